// FBX document: the object index, property templates, global settings and
// connections of one file; objects are built on first request.
#pragma once

#include "formats/fbx/FBXImportSettings.h"
#include "formats/fbx/FBXParser.h"
#include "formats/fbx/FBXProperties.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Vorlix {
namespace FBX {

class Document;
class Object;
class Material;
class Geometry;
class NodeAttribute;
class AnimationStack;

/** dynamic_cast<const T*>, answered at once for an object that is exactly an E. */
template <typename T, typename E = T>
const T* ObjectCast(const Object* object);

/** An object of the document, built on first request. */
class LazyObject {
public:
    LazyObject(uint64_t id, const Element& element, const Document& doc);
    ~LazyObject();
    LazyObject(const LazyObject&) = delete;
    LazyObject& operator=(const LazyObject&) = delete;

    /** The object, or null when it is not modelled, is under construction or failed. */
    const Object* Get(bool dieOnError = false);

    template <typename T>
    const T* Get(bool dieOnError = false) {
        return ObjectCast<T>(Get(dieOnError));
    }

    uint64_t ID() const { return mId; }
    bool IsBeingConstructed() const { return (mFlags & BEING_CONSTRUCTED) != 0; }
    bool FailedToConstruct() const { return (mFlags & FAILED_TO_CONSTRUCT) != 0; }
    const Element& GetElement() const { return mElement; }
    const Document& GetDocument() const { return mDoc; }

private:
    enum Flags { BEING_CONSTRUCTED = 0x1, FAILED_TO_CONSTRUCT = 0x2 };

    const Document& mDoc;
    const Element& mElement;
    std::unique_ptr<const Object> mObject;
    const uint64_t mId;
    unsigned int mFlags;
};

/** Base of every object built from an element under "Objects". */
class Object {
public:
    Object(uint64_t id, const Element& element, std::string name);
    virtual ~Object();

    const Element& SourceElement() const { return mElement; }
    const std::string& Name() const { return mName; }
    uint64_t ID() const { return mId; }

protected:
    const Element& mElement;
    const std::string mName;
    const uint64_t mId;
};

template <typename T, typename E>
const T* ObjectCast(const Object* object) {
    static_assert(std::is_base_of<T, E>::value, "E is a T");
    if (object && typeid(*object) == typeid(E)) {
        return static_cast<const E*>(object);
    }
    return dynamic_cast<const T*>(object);
}

/** A link between two objects, optionally naming a property of the destination. */
class Connection {
public:
    Connection(uint64_t insertionOrder, LazyObject& src, LazyObject& dest, std::string_view prop);

    const Object* SourceObject() const;
    const Object* DestinationObject() const;
    LazyObject& LazySourceObject() const { return *mSrc; }
    LazyObject& LazyDestinationObject() const { return *mDest; }

    /** The destination's property an "OP" link names (a view of the file), else empty. */
    std::string_view PropertyName() const { return mProp; }
    /** The keys of the two objects' elements ("Model", "Geometry", ...). */
    std::string_view SourceKey() const { return mSrcKey; }
    std::string_view DestinationKey() const { return mDestKey; }
    uint64_t InsertionOrder() const { return mInsertionOrder; }
    bool Compare(const Connection* c) const { return mInsertionOrder < c->mInsertionOrder; }

    uint64_t src;
    uint64_t dest;

private:
    std::string_view mProp;
    uint64_t mInsertionOrder;
    LazyObject* mSrc;
    LazyObject* mDest;
    std::string_view mSrcKey;
    std::string_view mDestKey;
};

/** The connections from or to one object, in file order; with class names
 *  only those whose other end is an object of one of the classes. */
class ConnectionList {
public:
    static constexpr size_t kMaxClasses = 4;

    class const_iterator {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef const Connection* value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const Connection* const* pointer;
        typedef const Connection* reference;

        const_iterator(const ConnectionList& list, const Connection* const* at) : mList(&list), mAt(at) { Skip(); }
        const Connection* operator*() const { return *mAt; }
        const_iterator& operator++() {
            ++mAt;
            Skip();
            return *this;
        }
        bool operator==(const const_iterator& o) const { return mAt == o.mAt; }
        bool operator!=(const const_iterator& o) const { return mAt != o.mAt; }

    private:
        void Skip() {
            while (mAt != mList->mEnd && !mList->Keeps(**mAt)) {
                ++mAt;
            }
        }
        const ConnectionList* mList;
        const Connection* const* mAt;
    };

    ConnectionList(const Connection* const* begin, const Connection* const* end, bool bySource,
                   const char* const* classnames, size_t count);

    const_iterator begin() const { return const_iterator(*this, mBegin); }
    const_iterator end() const { return const_iterator(*this, mEnd); }
    size_t size() const;
    bool empty() const { return begin() == end(); }
    /** The i-th connection of the list (walks the list). */
    const Connection* operator[](size_t i) const;
    operator std::vector<const Connection*>() const;

private:
    bool Keeps(const Connection& c) const;

    const Connection* const* mBegin;
    const Connection* const* mEnd;
    bool mBySource;
    bool mFiltered;
    size_t mClassCount;
    std::string_view mClasses[kMaxClasses];
};

/** The objects by id; they live in the document's store. */
typedef std::vector<std::pair<uint64_t, LazyObject*>> ObjectMap;
typedef std::map<std::string, std::shared_ptr<const PropertyTable>, std::less<>> PropertyTemplateMap;

class FileGlobalSettings {
public:
    FileGlobalSettings(const Document& doc, std::shared_ptr<const PropertyTable> props);

    const PropertyTable& Props() const { return *mProps; }
    const Document& GetDocument() const { return mDoc; }

    /** 0 when absent or outside 0..14. */
    int TimeMode() const;
    float CustomFrameRate() const { return PropertyGet<float>(*mProps, "CustomFrameRate", -1.0f); }

private:
    std::shared_ptr<const PropertyTable> mProps;
    const Document& mDoc;
};

class Document {
public:
    Document(const Parser& parser, const ImportSettings& settings);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    LazyObject* GetObject(uint64_t id) const;

    bool IsBinary() const { return mParser.IsBinary(); }
    unsigned int FBXVersion() const { return mFbxVersion; }
    const std::string& Creator() const { return mCreator; }
    const unsigned int* CreationTimeStamp() const { return mCreationTimeStamp; }
    const FileGlobalSettings& GlobalSettings() const { return *mGlobals; }
    const PropertyTemplateMap& Templates() const { return mTemplates; }
    /** The objects by id. */
    const ObjectMap& Objects() const { return mObjects; }
    const ImportSettings& Settings() const { return mSettings; }

    ConnectionList GetConnectionsBySourceSequenced(uint64_t source) const;
    ConnectionList GetConnectionsBySourceSequenced(uint64_t source, const char* classname) const;
    /** At most ConnectionList::kMaxClasses class names. */
    ConnectionList GetConnectionsBySourceSequenced(uint64_t source, const char* const* classnames, size_t count) const;
    ConnectionList GetConnectionsByDestinationSequenced(uint64_t dest) const;
    ConnectionList GetConnectionsByDestinationSequenced(uint64_t dest, const char* classname) const;
    ConnectionList GetConnectionsByDestinationSequenced(uint64_t dest, const char* const* classnames,
                                                        size_t count) const;

    const std::vector<uint64_t>& AnimationStackIds() const { return mAnimationStacks; }

    /** Objects under construction at once; their links build further objects. */
    unsigned int& ConstructionDepth() const { return mConstructionDepth; }
    /** Where the document's property tables keep their records. */
    PropertyTable::Store& PropertyStore() const { return mPropertyStore; }
    /** The stacks that could be built, in file order; the same list on every call. */
    const std::vector<const AnimationStack*>& AnimationStacks() const;

private:
    ConnectionList GetConnectionsSequenced(uint64_t id, bool isSrc, const char* const* classnames,
                                           size_t count) const;

    void ReadHeader();
    void ReadPropertyTemplates();
    void ReadGlobalSettings();
    void ReadObjects();
    void ReadConnections();
    // The position in mObjects of the object with the id; mObjects.size() for none.
    size_t ObjectIndex(uint64_t id) const;
    void HashObjects();
    void IndexConnections(const std::vector<uint32_t>& ends, std::vector<const Connection*>& index,
                          std::vector<uint32_t>& starts);

    const ImportSettings& mSettings;
    const Parser& mParser;
    // The records of every property table, which the tables below use.
    mutable PropertyTable::Store mPropertyStore;
    std::deque<LazyObject> mObjectStore;
    ObjectMap mObjects;
    // mObjects by id, hashed: a slot holds the position of an object plus one, 0 when free.
    std::vector<uint32_t> mObjectSlots;
    unsigned mSlotShift = 64;
    PropertyTemplateMap mTemplates;
    // The connections in file order, and by source and by destination (each in file order).
    std::vector<Connection> mConnections;
    std::vector<const Connection*> mBySource;
    std::vector<const Connection*> mByDestination;
    // By the position of an object in mObjects, where its connections start
    // in mBySource and in mByDestination; one more than there are objects.
    std::vector<uint32_t> mSourceStarts;
    std::vector<uint32_t> mDestinationStarts;
    unsigned int mFbxVersion = 0;
    std::string mCreator;
    unsigned int mCreationTimeStamp[7] = {0, 0, 0, 0, 0, 0, 0};
    std::vector<uint64_t> mAnimationStacks;
    mutable std::vector<const AnimationStack*> mAnimationStacksResolved;
    std::unique_ptr<FileGlobalSettings> mGlobals;
    mutable unsigned int mConstructionDepth = 0;
};

namespace Util {

/** The object's "Properties70" table over the named template; never null. */
std::shared_ptr<const PropertyTable> GetPropertyTable(const Document& doc, std::string_view templateName,
                                                      const Element& element, const Scope& sc,
                                                      bool noWarn = false);

/** The same over the template named prefix + className ("Deformer.Fbx" + "Skin"). */
std::shared_ptr<const PropertyTable> GetPropertyTable(const Document& doc, std::string_view prefix,
                                                      std::string_view className, const Element& element,
                                                      const Scope& sc, bool noWarn);

} // namespace Util
} // namespace FBX
} // namespace Vorlix
