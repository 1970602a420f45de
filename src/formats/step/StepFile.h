// Entity database of a STEP physical file (ISO 10303-21) and the EXPRESS value
// model its records are parsed into.
//
// Records stay raw argument text until an entity is first used; then the text
// is parsed into EXPRESS values (EXPRESS::LIST::Parse) and handed to the
// construct function the conversion schema holds for the record's type.
// Entity classes hold their attributes as Lazy<T> (references), Maybe<T>
// (optional values), ListOf<T, min, max> (aggregates), strings, doubles,
// 64-bit integers and shared EXPRESS values (selects), filled by GenericConvert.
#pragma once

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>

#include "common/LineSplitter.h"
#include "common/LogAux.h"
#include "common/StreamReader.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace Vorlix {

namespace STEP {

class DB;
class Object;
class LazyObject;

/** "None" for a line number or an entity id. */
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

/** prefix + "(line n) " + message; prefix + message when line is kNone. */
std::string AddLineNumber(const std::string& message, uint64_t line = kNone,
                          const std::string& prefix = std::string());
/** prefix + "(entity #id) " + message; prefix + message when id is kNone. */
std::string AddEntityID(const std::string& message, uint64_t id = kNone,
                        const std::string& prefix = std::string());

/** Malformed STEP text. */
class SyntaxError : public DeadlyImportError {
public:
    explicit SyntaxError(const std::string& message, uint64_t line = kNone);
};

/** A value of the wrong kind, a missing entity or an entity that cannot be built. */
class TypeError : public DeadlyImportError {
public:
    explicit TypeError(const std::string& message, uint64_t entity = kNone, uint64_t line = kNone);
};

namespace EXPRESS {

class LIST;
class ConversionSchema;

/** A parsed argument value; handed around as shared pointer to const. */
class DataType {
public:
    /** How a select or untyped value is stored in an entity member or list. */
    typedef std::shared_ptr<const DataType> Out;

    virtual ~DataType();

    template <typename T>
    const T& To() const {
        return dynamic_cast<const T&>(*this);
    }
    template <typename T>
    const T* ToPtr() const {
        return dynamic_cast<const T*>(this);
    }

    /** For an entity reference: the entity as T (null for another class; throws
     *  TypeError when the id is absent). Null for any other value. */
    template <typename T>
    const T* ResolveSelectPtr(const DB& db) const;

    /** Reads one value at `inout` and leaves it after the value. With a schema,
     *  typed values whose name the schema knows are unwrapped. */
    static std::shared_ptr<const DataType> Parse(const char*& inout, uint64_t line = kNone,
                                                 const ConversionSchema* schema = nullptr);
};

typedef DataType SELECT;
typedef DataType LOGICAL;

/** A value of one primitive type. */
template <typename T>
class PrimitiveDataType : public DataType {
public:
    /** How such a value is stored in an entity member or list. */
    typedef T Out;

    PrimitiveDataType() : value() {}
    PrimitiveDataType(const T& v) : value(v) {}

    operator const T&() const { return value; }
    const T& Get() const { return value; }

protected:
    T value;
};

typedef PrimitiveDataType<int64_t> INTEGER;
typedef PrimitiveDataType<double> REAL;
typedef PrimitiveDataType<double> NUMBER;
typedef PrimitiveDataType<std::string> STRING;

/** .NAME. (also .T., .F., .U.); a STRING holding the name without the dots. */
class ENUMERATION : public STRING {
public:
    ENUMERATION(const std::string& v) : STRING(v) {}
};

typedef ENUMERATION BOOLEAN;

/** #n: a reference to the entity with id n. */
class ENTITY : public PrimitiveDataType<uint64_t> {
public:
    ENTITY(uint64_t id) : PrimitiveDataType<uint64_t>(id) {}
};

/** ( ... , ... ): an ordered list of values. */
class LIST : public DataType {
public:
    typedef std::vector<std::shared_ptr<const DataType>> Members;

    size_t GetSize() const { return members.size(); }
    const std::shared_ptr<const DataType>& operator[](size_t index) const { return members[index]; }
    Members::const_iterator begin() const { return members.begin(); }
    Members::const_iterator end() const { return members.end(); }

    /** The cursor must stand on '('; it is left after the matching ')'. */
    static std::shared_ptr<const LIST> Parse(const char*& inout, uint64_t line = kNone,
                                             const ConversionSchema* schema = nullptr);

private:
    friend struct ListAccess;
    Members members;
};

/** $: an unset (optional) argument. */
class UNSET : public DataType {};

/** *: an argument given as derived. */
class ISDERIVED : public DataType {};

/** Builds a new entity object (the caller owns it) from a record's arguments. */
typedef Object* (*ConstructFunction)(const DB& db, const LIST& params);

/** Lower-case EXPRESS names and their construct functions (null for names that
 *  are known but cannot be built: defined types, selects, enumerations). The
 *  map's own name strings serve as interned type names, so the schema must
 *  outlive every database read with it. */
class ConversionSchema {
public:
    struct SchemaEntry {
        const char* name;
        ConstructFunction func;
    };
    typedef std::map<std::string, ConstructFunction> ConverterMap;

    ConversionSchema() = default;
    ConversionSchema(const SchemaEntry* entries, size_t count) { Assign(entries, count); }
    ConversionSchema(const ConversionSchema&) = delete;
    ConversionSchema& operator=(const ConversionSchema&) = delete;

    /** Replaces the content with the given rows (a later row of equal name wins). */
    void Assign(const SchemaEntry* entries, size_t count);
    /** Replaces the content with the given map. */
    ConversionSchema& operator=(const ConverterMap& map) {
        converters = map;
        return *this;
    }

    /** The construct function, or null when the name is absent or maps to null. */
    ConstructFunction FindConverter(const std::string& name) const;
    /** True when the name is a key, with or without a function. */
    bool IsKnownName(const std::string& name) const;
    /** The map's own copy of the name, or null when absent. */
    const char* InternedName(const std::string& name) const;

    const ConverterMap& GetConverters() const { return converters; }

private:
    ConverterMap converters;
};

} // namespace EXPRESS

using EXPRESS::ConstructFunction;

/** The three header fields; only fileSchema is filled by the reader. */
struct HeaderInfo {
    std::string timestamp;
    std::string application;
    std::string fileSchema;
};

/** Base of every built entity (entity classes derive from it virtually). */
class Object {
public:
    explicit Object(const char* name = "unknown") : id(kNone), className(name) {}
    virtual ~Object();

    uint64_t GetID() const { return id; }
    const char* GetClassName() const { return className; }

    template <typename T>
    const T& To() const {
        return dynamic_cast<const T&>(*this);
    }
    template <typename T>
    const T* ToPtr() const {
        return dynamic_cast<const T*>(this);
    }

    /** The entity id; set by the database once the object is built. */
    uint64_t id;
    /** Class name in the schema's CamelCase form; "unknown" by default. */
    const char* className;
};

/** One DATA record: raw argument text until first use, then the built object. */
class LazyObject {
public:
    /** Takes ownership of `args` (from new[]) once constructed; enters the
     *  record's references into the inverse index when its type is whitelisted. */
    LazyObject(DB& db, uint64_t id, uint64_t line, const char* type, const char* args);
    ~LazyObject();

    LazyObject(const LazyObject&) = delete;
    LazyObject& operator=(const LazyObject&) = delete;

    /** Builds the object unless it is built already. */
    void LazyInit() const;

    const Object& operator*() const {
        if (!object) LazyInit();
        return *object;
    }
    const Object* operator->() const { return &**this; }

    /** The built object as T; std::bad_cast when it is not a T. */
    template <typename T>
    const T& To() const {
        return dynamic_cast<const T&>(**this);
    }
    /** The built object as T; null when it is not a T. */
    template <typename T>
    const T* ToPtr() const {
        return dynamic_cast<const T*>(&**this);
    }
    /** True when the (built) object is a T. */
    template <typename T>
    bool IsA() const {
        return ToPtr<T>() != nullptr;
    }

    uint64_t GetID() const { return id; }
    const char* GetType() const { return typeName; }
    const DB& GetDB() const { return owner; }
    bool IsBuilt() const { return object != nullptr; }
    /** The unparsed argument text; null once built. */
    const char* GetArgs() const { return argText; }

    const uint64_t id;
    /** Interned lower-case type name (the schema's own copy). */
    const char* const typeName;

private:
    void IndexReferences();

    DB& owner;
    mutable const char* argText;
    mutable Object* object;
    mutable bool building;
    // The error of a build that failed, thrown again by later attempts.
    mutable std::unique_ptr<std::string> failure;
};

/** The entity records of one file. */
class DB : public LogFunctions<DB> {
public:
    typedef std::map<uint64_t, const LazyObject*> ObjectMap;
    typedef std::set<const LazyObject*> ObjectSet;
    typedef std::map<std::string, ObjectSet> ObjectMapByType;
    typedef std::multimap<uint64_t, uint64_t> RefMap;
    typedef std::pair<RefMap::const_iterator, RefMap::const_iterator> RefMapRange;
    typedef std::set<const char*> InverseWhitelist;

    ~DB();
    DB(const DB&) = delete;
    DB& operator=(const DB&) = delete;

    const HeaderInfo& Header() const { return header; }
    const ObjectMap& ObjectsById() const { return objects; }
    const ObjectMapByType& ObjectsByType() const { return objectsByType; }
    /** Referenced id -> id of a record that mentions it (whitelisted types only). */
    const RefMap& InverseRefs() const { return refs; }
    /** The records of a tracked type; null when the type is not tracked. */
    const ObjectSet* ObjectsOfType(const std::string& type) const;

    /** The record with this id, or null. */
    const LazyObject* FindObject(uint64_t id) const;
    /** The record with this id; TypeError "requested entity is not present" otherwise. */
    const LazyObject& MustGetObject(uint64_t id) const;

    /** True when the text ended before the DATA section's "ENDSEC;": records may be missing. */
    bool Truncated() const { return truncated; }

    /** Number of objects built so far. */
    size_t EvaluatedCount() const { return evaluated; }
    /** The schema given to ReadFile; null before. */
    const EXPRESS::ConversionSchema* Schema() const { return schema; }

private:
    friend class LazyObject;
    friend struct DBAccess;

    explicit DB(const std::shared_ptr<LittleEndianStreamReader>& reader);

    HeaderInfo header;
    ObjectMap objects;
    ObjectMapByType objectsByType;
    RefMap refs;
    InverseWhitelist inverseWhitelist;
    std::shared_ptr<LittleEndianStreamReader> reader;
    std::unique_ptr<LineSplitter> splitter;
    mutable size_t evaluated = 0;
    const EXPRESS::ConversionSchema* schema = nullptr;
    // Column of the splitter's current line where the DATA section begins.
    size_t dataColumn = 0;
    bool truncated = false;
    // Every record created, also those a later record of equal id replaced.
    std::deque<LazyObject> records;
};

/** Builds a database over the rest of the stream and reads its header. */
std::unique_ptr<DB> ReadFileHeader(std::shared_ptr<IOStream> stream);

/** Reads the DATA section. `typesToTrack` get an entry in the type index;
 *  records of `inverseIndicesToTrack` feed the inverse-reference index. Names
 *  are lower-case schema names. */
void ReadFile(DB& db, const EXPRESS::ConversionSchema& schema, const char* const* typesToTrack,
              size_t typesToTrackCount, const char* const* inverseIndicesToTrack,
              size_t inverseIndicesToTrackCount);

/** Decodes the escape sequences of a string literal in place (\S\, \X\, \X2\,
 *  \X4\); false at the first sequence it cannot decode. */
bool StringToUTF8(std::string& text);

/** A reference to an entity of class T; built and tested only when used. */
template <typename T>
class Lazy {
public:
    typedef Lazy Out;

    Lazy(const LazyObject* target = nullptr) : obj(target) {}

    /** Null when empty or the entity is not a T. */
    operator const T*() const { return obj ? obj->ToPtr<T>() : nullptr; }
    /** TypeError when empty; std::bad_cast when the entity is not a T. */
    operator const T&() const { return Target(); }
    const T& operator*() const { return Target(); }
    const T* operator->() const { return &Target(); }

    const LazyObject* GetLazyObject() const { return obj; }

    const LazyObject* obj;

private:
    const T& Target() const {
        if (!obj) throw TypeError("requested entity is not present");
        return obj->To<T>();
    }
};

/** An optional value: absent until a conversion into it succeeded. */
template <typename T>
class Maybe {
public:
    typedef Maybe Out;

    Maybe() : value(), have(false) {}
    explicit Maybe(const T& v) : value(v), have(true) {}

    explicit operator bool() const { return have; }
    operator const T&() const { return value; }
    const T& Get() const { return value; }
    const T* operator->() const { return &value; }

    void Set(const T& v) {
        value = v;
        have = true;
    }
    void Reset() {
        value = T();
        have = false;
    }

    T value;
    bool have;
};

/** An aggregate; min and max (0: unbounded) only warn when it is converted. */
template <typename TElem, uint64_t MinCount, uint64_t MaxCount = 0>
class ListOf : public std::vector<typename TElem::Out> {
public:
    typedef ListOf Out;
    typedef typename TElem::Out OutScalar;
    static constexpr uint64_t kMinCount = MinCount;
    static constexpr uint64_t kMaxCount = MaxCount;
    static_assert(MaxCount == 0 || MinCount <= MaxCount, "ListOf: min above max");
};

/** Conversion of one value into a member of type T (see the specialisations). */
template <typename T>
struct InternGenericConvert;

template <>
struct InternGenericConvert<std::string> {
    void operator()(std::string& out, const std::shared_ptr<const EXPRESS::DataType>& in,
                    const DB& db) const;
};
template <>
struct InternGenericConvert<double> {
    void operator()(double& out, const std::shared_ptr<const EXPRESS::DataType>& in,
                    const DB& db) const;
};
template <>
struct InternGenericConvert<int64_t> {
    void operator()(int64_t& out, const std::shared_ptr<const EXPRESS::DataType>& in,
                    const DB& db) const;
};
template <>
struct InternGenericConvert<std::shared_ptr<const EXPRESS::DataType>> {
    void operator()(std::shared_ptr<const EXPRESS::DataType>& out,
                    const std::shared_ptr<const EXPRESS::DataType>& in, const DB&) const {
        out = in;
    }
};

namespace Intern {
/** The record an entity reference names (null when absent); TypeError for a non-reference. */
const LazyObject* ConvertReference(const std::shared_ptr<const EXPRESS::DataType>& in, const DB& db);
/** The value as list; warns when its size lies outside [min, max]. TypeError for a non-list. */
const EXPRESS::LIST& CheckAggregate(const std::shared_ptr<const EXPRESS::DataType>& in,
                                    uint64_t minCount, uint64_t maxCount);
[[noreturn]] void RethrowOfAggregate(const TypeError& error);
} // namespace Intern

template <typename T>
struct InternGenericConvert<Lazy<T>> {
    void operator()(Lazy<T>& out, const std::shared_ptr<const EXPRESS::DataType>& in,
                    const DB& db) const {
        out = Lazy<T>(Intern::ConvertReference(in, db));
    }
};

/** Conversion of a list value into a ListOf<T, min, max> member. */
template <typename TElem, uint64_t MinCount, uint64_t MaxCount>
struct InternGenericConvertList {
    void operator()(ListOf<TElem, MinCount, MaxCount>& out,
                    const std::shared_ptr<const EXPRESS::DataType>& in, const DB& db) const {
        typedef typename TElem::Out Stored;
        const EXPRESS::LIST& list = Intern::CheckAggregate(in, MinCount, MaxCount);
        const size_t count = list.GetSize();
        out.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            out.push_back(Stored());
            try {
                InternGenericConvert<Stored>()(out.back(), list[i], db);
            } catch (const TypeError& error) {
                Intern::RethrowOfAggregate(error);
            }
        }
    }
};

template <typename TElem, uint64_t MinCount, uint64_t MaxCount>
struct InternGenericConvert<ListOf<TElem, MinCount, MaxCount>>
    : InternGenericConvertList<TElem, MinCount, MaxCount> {};

/** Converts one argument into one member. */
template <typename T>
inline void GenericConvert(T& member, const std::shared_ptr<const EXPRESS::DataType>& in,
                           const DB& db) {
    InternGenericConvert<T>()(member, in, db);
}

template <typename TElem, uint64_t MinCount, uint64_t MaxCount>
inline void GenericConvert(ListOf<TElem, MinCount, MaxCount>& member,
                           const std::shared_ptr<const EXPRESS::DataType>& in, const DB& db) {
    InternGenericConvertList<TElem, MinCount, MaxCount>()(member, in, db);
}

/** The value first; the member is marked present only when that succeeded. */
template <typename T>
inline void GenericConvert(Maybe<T>& member, const std::shared_ptr<const EXPRESS::DataType>& in,
                           const DB& db) {
    GenericConvert(member.value, in, db);
    member.have = true;
}

template <typename T>
const T* EXPRESS::DataType::ResolveSelectPtr(const DB& db) const {
    const ENTITY* entity = ToPtr<ENTITY>();
    if (!entity) {
        return nullptr;
    }
    return db.MustGetObject(entity->Get()).ToPtr<T>();
}

} // namespace STEP

// The STEP layer logs without a prefix.
template <>
const std::string LogFunctions<STEP::DB>::log_prefix;

} // namespace Vorlix
