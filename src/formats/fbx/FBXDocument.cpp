// FBX document: header, templates, global settings, object index, connections.
#include "formats/fbx/FBXDocument.h"
#include "formats/fbx/FBXAnimation.h"
#include "formats/fbx/FBXSearch.h"
#include "formats/fbx/FBXUtil.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <exception>

namespace Vorlix {
namespace FBX {

using namespace Util;

namespace {

// File versions read: 7.1 (FBX 2011) to 7.5, whose binary records have 64-bit fields.
constexpr unsigned int kLowestVersion = 7100;
constexpr unsigned int kHighestVersion = 7500;

} // namespace

namespace {

// The text before a NUL that a damaged file put in a name.
std::string BeforeNul(std::string name) {
    // Without a NUL, find returns npos and min picks the full size, so the name stays whole;
    // "Arm", a NUL and "x" shrink to the three characters of "Arm".
    name.resize(std::min(name.size(), name.find('\0')));
    return name;
}

} // namespace

// The element is held by reference, so the parser's tree has to outlive the object.
Object::Object(uint64_t id, const Element& element, std::string name)
    : mElement(element), mName(BeforeNul(std::move(name))), mId(id) {}

Object::~Object() = default;

// Neither end is built here. The ids and element keys are copied out at once, so lists can be
// filtered by key without touching the objects; the keys are views into the elements' tokens, not
// copies of the text.
Connection::Connection(uint64_t insertionOrder, LazyObject& src, LazyObject& dest, std::string_view prop)
    : src(src.ID()), dest(dest.ID()), mProp(prop), mInsertionOrder(insertionOrder), mSrc(&src), mDest(&dest),
      mSrcKey(src.GetElement().KeyToken().begin(), src.GetElement().KeyToken().Length()),
      mDestKey(dest.GetElement().KeyToken().begin(), dest.GetElement().KeyToken().Length()) {}

// The first request for an end builds it. Null means it is not modelled, failed, or is still under
// construction further up the call chain, which happens when links form a cycle, so callers have
// to check.
const Object* Connection::SourceObject() const {
    return LazySourceObject().Get();
}

const Object* Connection::DestinationObject() const {
    return LazyDestinationObject().Get();
}

// A null array means no filter, while a non-null array with count 0 is a filter that matches
// nothing. The array itself is not kept, but the views in mClasses point at its strings, which
// must outlive the list.
ConnectionList::ConnectionList(const Connection* const* begin, const Connection* const* end, bool bySource,
                               const char* const* classnames, size_t count)
    : mBegin(begin), mEnd(end), mBySource(bySource), mFiltered(classnames != nullptr),
      mClassCount(classnames ? std::min(count, kMaxClasses) : 0) {
    for (size_t i = 0; i < mClassCount; ++i) {
        mClasses[i] = classnames[i];
    }
}

// Without class names every connection counts; with them the one whose
// other end's key equals one of the names.
bool ConnectionList::Keeps(const Connection& c) const {
    if (!mFiltered) {
        return true;
    }
    // The list is fixed at one end, so the filter looks at the opposite one: a list by source
    // tests destination keys, and a list by destination tests source keys.
    const std::string_view k = mBySource ? c.DestinationKey() : c.SourceKey();
    for (size_t i = 0; i < mClassCount; ++i) {
        if (k == mClasses[i]) {
            return true;
        }
    }
    return false;
}

// The iterator skips filtered connections as it advances, so the count needs a full walk; mEnd -
// mBegin would include the connections that were filtered out.
size_t ConnectionList::size() const {
    size_t n = 0;
    for (auto it = begin(); it != end(); ++it) {
        ++n;
    }
    return n;
}

// Walks from the front, so looping over indices costs quadratic time; iterate instead. An index at
// or past the end gives null.
const Connection* ConnectionList::operator[](size_t i) const {
    auto it = begin();
    for (; i > 0 && it != end(); --i) {
        ++it;
    }
    return it == end() ? nullptr : *it;
}

// Copies the filtered pointers into a vector that no longer depends on this list. The connections
// themselves still belong to the document.
ConnectionList::operator std::vector<const Connection*>() const {
    return std::vector<const Connection*>(begin(), end());
}

FileGlobalSettings::FileGlobalSettings(const Document& doc, std::shared_ptr<const PropertyTable> props)
    : mProps(std::move(props)), mDoc(doc) {}

int FileGlobalSettings::TimeMode() const {
    const int mode = PropertyGet<int>(*mProps, "TimeMode", 0);
    // Values outside 0 to 14 fall back to 0, the same result as an absent property: both 15 and -1
    // give 0.
    return (mode < 0 || mode > 14) ? 0 : mode;
}

// Settings and parser are kept by reference and must outlive the document. Objects have to be read
// before connections, because each connection end is resolved through the finished object index.
// No object is built in these steps; templates and connections are in place before the first one
// is requested from outside.
Document::Document(const Parser& parser, const ImportSettings& settings) : mSettings(settings), mParser(parser) {
    ReadHeader();
    ReadPropertyTemplates();
    ReadGlobalSettings();
    ReadObjects();
    ReadConnections();
}

// Members are destroyed in reverse order of declaration, so the objects and templates go before
// mPropertyStore, which holds the records their property tables use.
Document::~Document() = default;

void Document::ReadHeader() {
    const Scope& sc = mParser.GetRootScope();
    const Element* ehead = sc["FBXHeaderExtension"];
    if (!ehead || !ehead->Compound()) {
        // The code below relies on DOMError not returning, since it dereferences the compound
        // straight away.
        DOMError("no FBXHeaderExtension dictionary found");
    }
    const Scope& shead = *ehead->Compound();
    mFbxVersion = static_cast<unsigned int>(ParseTokenAsInt(GetRequiredToken(GetRequiredElement(shead, "FBXVersion", ehead), 0)));

    if (mFbxVersion < kLowestVersion) {
        DOMError("unsupported, old format version, supported are versions 7.1 to 7.5 (7100 to 7500)");
    }
    // A newer version is fatal in strict mode and otherwise only warned about, whereas one below
    // 7100 is refused in both modes. 7100 and 7500 themselves pass.
    if (mFbxVersion > kHighestVersion) {
        if (mSettings.strictMode) {
            DOMError("unsupported, newer format version, supported are versions 7.1 to 7.5 (7100 to 7500)"
                     " (turn off strict mode to try anyhow) ");
        }
        DOMWarning("unsupported, newer format version, supported are versions 7.1 to 7.5 (7100 to 7500),"
                   " trying to read it nevertheless");
    }

    if (const Element* ecreator = shead["Creator"]) {
        mCreator = ParseTokenAsString(GetRequiredToken(*ecreator, 0));
    }
    const Element* etimestamp = shead["CreationTimeStamp"];
    // A file without a time stamp keeps the seven zeros. Once the block exists, all seven fields
    // are required, stored in the order of the names below.
    if (etimestamp && etimestamp->Compound()) {
        const Scope& stimestamp = *etimestamp->Compound();
        const char* const fields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
        for (size_t i = 0; i < 7; ++i) {
            mCreationTimeStamp[i] =
                static_cast<unsigned int>(ParseTokenAsInt(GetRequiredToken(GetRequiredElement(stimestamp, fields[i]), 0)));
        }
    }
}

void Document::ReadPropertyTemplates() {
    const Scope& sc = mParser.GetRootScope();
    const Element* edefs = sc["Definitions"];
    // Templates only supply defaults, so a file without them still loads, and lookups by template
    // name then find nothing.
    if (!edefs || !edefs->Compound()) {
        DOMWarning("no Definitions dictionary found");
        return;
    }
    const Scope& sdefs = *edefs->Compound();
    for (auto range = sdefs.FindAll("ObjectType"); range.first != range.second; ++range.first) {
        const Element& el = *range.first->second;
        const Scope* sc2 = el.Compound();
        if (!sc2) {
            DOMWarning("expected nested scope in ObjectType, ignoring", &el);
            continue;
        }
        if (el.Tokens().empty()) {
            DOMWarning("expected name for ObjectType element, ignoring", &el);
            continue;
        }
        const std::string oname = ParseTokenAsString(*el.Tokens()[0]);
        for (auto templs = sc2->FindAll("PropertyTemplate"); templs.first != templs.second; ++templs.first) {
            const Element& tel = *templs.first->second;
            const Scope* tsc = tel.Compound();
            if (!tsc) {
                DOMWarning("expected nested scope in PropertyTemplate, ignoring", &tel);
                continue;
            }
            if (tel.Tokens().empty()) {
                DOMWarning("expected name for PropertyTemplate element, ignoring", &tel);
                continue;
            }
            const std::string pname = ParseTokenAsString(*tel.Tokens()[0]);
            if (const Element* props = (*tsc)["Properties70"]) {
                // The key joins both names with a dot: object type "Deformer" with template
                // "FbxSkin" becomes "Deformer.FbxSkin", the form GetPropertyTable searches for. A
                // repeated pair replaces the earlier table. The null parent means a template has
                // no defaults beneath it.
                mTemplates[oname + "." + pname] = mPropertyStore.Make(*props, nullptr);
            }
        }
    }
}

void Document::ReadGlobalSettings() {
    const Scope& sc = mParser.GetRootScope();
    const Element* ehead = sc["GlobalSettings"];
    if (!ehead || !ehead->Compound()) {
        DOMWarning("no GlobalSettings dictionary found");
        // An empty table stands in, so that GlobalSettings() can dereference mGlobals and its
        // getters return their defaults.
        mGlobals.reset(new FileGlobalSettings(*this, std::make_shared<const PropertyTable>()));
        return;
    }
    std::shared_ptr<const PropertyTable> props = GetPropertyTable(*this, "", *ehead, *ehead->Compound(), true);
    if (!props) {
        DOMError("GlobalSettings dictionary contains no property table");
    }
    mGlobals.reset(new FileGlobalSettings(*this, props));
}

void Document::ReadObjects() {
    const Scope& sc = mParser.GetRootScope();
    const Element* eobjects = sc["Objects"];
    if (!eobjects || !eobjects->Compound()) {
        DOMError("no Objects dictionary found");
    }
    // The objects in key order, equal keys in file order; of two with one id
    // the later stays. The warnings about the earlier ones go out in that
    // order, also when an object further on fails.
    struct Entry {
        uint64_t id;
        // Place in the file, counted from 1 for real objects; it restores file order for the
        // warnings after the sort by id.
        size_t at;
        const Element* element;
    };
    std::vector<Entry> entries;
    entries.reserve(eobjects->Compound()->size() + 1);
    // The Objects element itself is entered under id 0, so connections to id 0 resolve to an
    // object instead of being dropped. This is also why an id of 0 is refused in the loop below,
    // and why mObjects is not empty after this method.
    entries.push_back(Entry{0, 0, eobjects});
    auto sortById = [&entries] {
        // Stability matters: equal ids keep their file order, and the choice of the surviving
        // object below depends on it.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    };
    auto warnDuplicates = [&entries](size_t upTo) {
        std::vector<const Entry*> later;
        for (size_t i = 1; i < entries.size(); ++i) {
            // Equal ids are neighbours after the sort, so comparing with the previous entry finds
            // them. Three objects with one id give two warnings, attached to the second and third
            // elements.
            if (entries[i].id == entries[i - 1].id && entries[i].at < upTo) {
                later.push_back(&entries[i]);
            }
        }
        std::sort(later.begin(), later.end(), [](const Entry* a, const Entry* b) { return a->at < b->at; });
        for (const Entry* e : later) {
            DOMWarning("encountered duplicate object id, ignoring first occurrence", e->element);
        }
    };

    size_t at = 1;
    for (const auto& el : eobjects->Compound()->Elements()) {
        const Element& element = *el.second;
        try {
            if (element.ValueCount() == 0) {
                DOMError("expected ID after object key", &element);
            }
            const char* err = nullptr;
            const uint64_t id = ParseTokenAsID(element.FirstValue(), err);
            if (err) {
                DOMError(err, &element);
            }
            if (id == 0) {
                DOMError("encountered object with implicitly defined id 0", &element);
            }
            entries.push_back(Entry{id, at++, &element});
            if (el.first == "AnimationStack") {
                // Collected while still in file order, which the sort by id would lose.
                mAnimationStacks.push_back(id);
            }
        } catch (...) {
            sortById();
            warnDuplicates(at);
            throw;
        }
    }
    sortById();
    warnDuplicates(at);

    mObjects.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Skips an entry when the next one has the same id. With entries 0, 5 (first), 5 (second),
        // index 1 is passed over and index 2 is stored, so ids in mObjects are unique and
        // ascending, as the binary search and the connection runs require.
        if (i + 1 < entries.size() && entries[i + 1].id == entries[i].id) {
            continue;
        }
        const Entry& e = entries[i];
        mObjectStore.emplace_back(e.id, *e.element, *this);
        // The address stays valid because a deque does not move its elements when it grows at the
        // end. Connections keep such pointers too, so the store must not become a container that
        // relocates.
        mObjects.emplace_back(e.id, &mObjectStore.back());
    }
    HashObjects();
}

namespace {

// Slots a lookup tries before it searches the sorted objects: ids that a
// file made collide cost a search each, never a walk of the table.
constexpr size_t kMaxProbes = 8;

// The product wraps at 64 bits and its top bits choose the slot. With shift equal to 64 minus the
// table's bit count, the result is below the slot count. A shift of 64 would be undefined, so the
// table must be sized first.
size_t Slot(uint64_t id, unsigned shift) {
    return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> shift);
}

} // namespace

// Objects are asked for by id for every connection and link: a table of
// twice as many slots finds most in one probe, where a search takes a dozen
// dependent reads. An object that finds no free slot near its own is left
// to the search.
void Document::HashObjects() {
    size_t slots = 16;
    unsigned bits = 4;
    // Keeps the slot count a power of two, with bits as its logarithm, so that wrapping can use a
    // mask. For 100 objects the loop goes from 16 up to 256 slots and 8 bits, giving a shift of
    // 56.
    while (slots < 2 * mObjects.size()) {
        slots *= 2;
        ++bits;
    }
    mSlotShift = 64 - bits;
    mObjectSlots.assign(slots, 0);
    for (size_t i = 0; i < mObjects.size(); ++i) {
        size_t s = Slot(mObjects[i].first, mSlotShift);
        for (size_t probe = 0; probe < kMaxProbes; ++probe, s = (s + 1) & (slots - 1)) {
            if (mObjectSlots[s] == 0) {
                // Stored plus one because 0 marks a free slot; the object at position 0 is stored
                // as 1.
                mObjectSlots[s] = static_cast<uint32_t>(i + 1);
                break;
            }
        }
    }
}

namespace {

// Links from a property ("PO", "PP": type, id, property, id[, property])
// carry nothing the conversion reads.
bool IsPropertySource(std::string_view type) {
    return type == "PO" || type == "PP";
}

// The type, ids and property of a binary connection read in place; false
// when its tokens must read it (and report what they cannot).
bool ReadConnectionInPlace(const Element& el, std::string_view& type, uint64_t& src, uint64_t& dest,
                           std::string_view& prop) {
    const size_t count = el.ValueCount();
    BinaryRecordValues values;
    // Four values cover the longest form read here: type, source id, destination id and property.
    if (count == 0 || !el.FirstValue().IsBinary() || !values.Decode(el, std::min<size_t>(count, 4)) ||
        !values.Text(0, type)) {
        return false;
    }
    if (IsPropertySource(type)) {
        // Returns with both ids still unset, so the caller has to test the type before it uses
        // them.
        return true;
    }
    if (count < 3 || !values.Id(1, src) || !values.Id(2, dest)) {
        return false;
    }
    // An "OP" link must carry its property name; for other types prop stays empty.
    return type != "OP" || (count >= 4 && values.Text(3, prop));
}

} // namespace

void Document::ReadConnections() {
    const Scope& sc = mParser.GetRootScope();
    const Element* econns = sc["Connections"];
    if (!econns || !econns->Compound()) {
        DOMError("no Connections dictionary found");
    }
    uint64_t insertionOrder = 0;
    size_t propertySources = 0;
    mConnections.reserve(econns->Compound()->size());
    // The positions of the two ends in the object index.
    std::vector<uint32_t> sources, destinations;
    sources.reserve(econns->Compound()->size());
    destinations.reserve(econns->Compound()->size());
    for (const Element& el : *econns->Compound()) {
        // Entries with a key other than "C" are passed over without a warning.
        if (el.KeyToken().Length() != 1 || *el.KeyToken().begin() != 'C') {
            continue;
        }
        uint64_t src = 0;
        uint64_t dest = 0;
        std::string_view type;
        std::string_view prop;
        if (!ReadConnectionInPlace(el, type, src, dest, prop)) {
            try {
                Token values[4];
                el.CopyValues(std::min<size_t>(el.ValueCount(), 4), values);
                auto value = [&](unsigned int index) -> const Token& {
                    if (index >= el.ValueCount()) {
                        // Reports the missing value by throwing, so the default-filled token
                        // behind it is not read as data.
                        GetRequiredToken(el, index);
                    }
                    return values[index];
                };
                type = TokenStringView(value(0));
                if (!IsPropertySource(type)) {
                    src = ParseTokenAsID(value(1));
                    dest = ParseTokenAsID(value(2));
                    if (type == "OP") {
                        prop = TokenStringView(value(3));
                    }
                }
            } catch (const std::exception& e) {
                PassResourceFailures();
                DOMWarning(std::string("ignoring unreadable connection: ") + e.what(), &el);
                // One unreadable connection is dropped and reading goes on; the rest of the file
                // is still usable.
                continue;
            }
        }
        if (IsPropertySource(type)) {
            // Counted rather than reported one by one, so a file with thousands of these links
            // yields a single warning.
            ++propertySources;
            continue;
        }

        // ObjectIndex answers with the size of mObjects for an unknown id, hence the comparison.
        const size_t source = ObjectIndex(src);
        if (source == mObjects.size()) {
            DOMWarning("source object for connection does not exist", &el);
            continue;
        }
        const size_t destination = ObjectIndex(dest);
        if (destination == mObjects.size()) {
            DOMWarning("destination object for connection does not exist", &el);
            continue;
        }
        // The order number advances for stored connections alone, so it equals the position in
        // mConnections. The two vectors below grow in step with it: entry i of each describes
        // connection i.
        mConnections.emplace_back(insertionOrder++, *mObjects[source].second, *mObjects[destination].second, prop);
        sources.push_back(static_cast<uint32_t>(source));
        destinations.push_back(static_cast<uint32_t>(destination));
    }
    if (propertySources != 0) {
        DOMWarning("ignoring " + std::to_string(propertySources) + " connections from properties (PO, PP)");
    }

    // Runs after the loop because the index stores addresses of elements in mConnections; growing
    // that vector later could move them and leave the index dangling.
    IndexConnections(sources, mBySource, mSourceStarts);
    IndexConnections(destinations, mByDestination, mDestinationStarts);
}

// By the id of one end, file order among the connections of one object: the
// objects are in id order, so the connections are counted out by the
// position of that end's object, without reading them, and where each
// object's run starts is kept, so that a lookup reads none either.
void Document::IndexConnections(const std::vector<uint32_t>& ends, std::vector<const Connection*>& index,
                                std::vector<uint32_t>& starts) {
    starts.assign(mObjects.size() + 1, 0);
    for (uint32_t end : ends) {
        // Counting one place higher makes the running sum below turn counts into start positions.
        // For three objects and ends 2, 0, 2 the counts are 0, 1, 0, 2 and the sums 0, 1, 1, 3:
        // object 2 owns positions 1 and 2, and object 1 has an empty run.
        ++starts[end + 1];
    }
    for (size_t i = 1; i < starts.size(); ++i) {
        starts[i] += starts[i - 1];
    }
    // A separate write cursor per object, so that starts is left intact for lookups.
    std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
    index.resize(ends.size());
    for (size_t i = 0; i < ends.size(); ++i) {
        // Going through the connections in file order and advancing the cursor keeps that order
        // inside each run. In the example above, connection 1 lands at position 0, and connections
        // 0 and 2 at 1 and 2.
        index[next[ends[i]]++] = &mConnections[i];
    }
}

const std::vector<const AnimationStack*>& Document::AnimationStacks() const {
    // Returns the cached list once it holds a stack, or the empty list when the file names none.
    if (!mAnimationStacksResolved.empty() || mAnimationStacks.empty()) {
        return mAnimationStacksResolved;
    }
    mAnimationStacksResolved.reserve(mAnimationStacks.size());
    for (uint64_t id : mAnimationStacks) {
        LazyObject* lazy = GetObject(id);
        const AnimationStack* stack = lazy ? lazy->Get<AnimationStack>() : nullptr;
        if (!stack) {
            DOMWarning("failed to read AnimationStack object");
            // A stack that cannot be built is left out, so the result can be shorter than
            // AnimationStackIds() and positions in the two need not match.
            continue;
        }
        mAnimationStacksResolved.push_back(stack);
    }
    return mAnimationStacksResolved;
}

size_t Document::ObjectIndex(uint64_t id) const {
    // Before HashObjects has run there are no slots, and mSlotShift is still at the 64 that Slot
    // cannot take.
    if (!mObjectSlots.empty()) {
        const size_t mask = mObjectSlots.size() - 1;
        size_t s = Slot(id, mSlotShift);
        for (size_t probe = 0; probe < kMaxProbes; ++probe, s = (s + 1) & mask) {
            const uint32_t at = mObjectSlots[s];
            // A free slot: the id was never placed (it would be here or before).
            if (at == 0) {
                return mObjects.size();
            }
            if (mObjects[at - 1].first == id) {
                return at - 1;
            }
        }
    }
    // Reached when all the probed slots hold other ids. The object may then be one that
    // HashObjects could not place, so the sorted array decides.
    const ObjectMap::value_type* const first = mObjects.data();
    const ObjectMap::value_type* it = LowerBound(first, mObjects.size(), id,
                                                 [](const ObjectMap::value_type& e, uint64_t v) { return e.first < v; });
    const size_t at = static_cast<size_t>(it - first);
    // The size test comes first, since the search may end one past the last object, where nothing
    // may be read.
    return at == mObjects.size() || it->first != id ? mObjects.size() : at;
}

LazyObject* Document::GetObject(uint64_t id) const {
    const size_t at = ObjectIndex(id);
    return at == mObjects.size() ? nullptr : mObjects[at].second;
}

ConnectionList Document::GetConnectionsSequenced(uint64_t id, bool isSrc, const char* const* classnames,
                                                 size_t count) const {
    const std::vector<const Connection*>& index = isSrc ? mBySource : mByDestination;
    const std::vector<uint32_t>& starts = isSrc ? mSourceStarts : mDestinationStarts;
    const size_t at = ObjectIndex(id);
    // An unknown id gives the size of mObjects, and starts has one entry more than that, so the
    // test catches it before starts is read. It also covers starts that are still empty.
    if (at + 1 >= starts.size()) {
        return ConnectionList(nullptr, nullptr, isSrc, classnames, count);
    }
    // The next object's start is this one's end; the extra last entry serves the final object. An
    // object without connections gets two equal pointers, an empty list.
    return ConnectionList(index.data() + starts[at], index.data() + starts[at + 1], isSrc, classnames, count);
}

ConnectionList Document::GetConnectionsBySourceSequenced(uint64_t source) const {
    return GetConnectionsSequenced(source, true, nullptr, 0);
}

ConnectionList Document::GetConnectionsBySourceSequenced(uint64_t source, const char* classname) const {
    // Passing the address of the parameter is fine, as the list copies a view of the name and not
    // the pointer to this local.
    return GetConnectionsSequenced(source, true, &classname, 1);
}

ConnectionList Document::GetConnectionsBySourceSequenced(uint64_t source, const char* const* classnames,
                                                         size_t count) const {
    return GetConnectionsSequenced(source, true, classnames, count);
}

ConnectionList Document::GetConnectionsByDestinationSequenced(uint64_t dest) const {
    return GetConnectionsSequenced(dest, false, nullptr, 0);
}

ConnectionList Document::GetConnectionsByDestinationSequenced(uint64_t dest, const char* classname) const {
    return GetConnectionsSequenced(dest, false, &classname, 1);
}

ConnectionList Document::GetConnectionsByDestinationSequenced(uint64_t dest, const char* const* classnames,
                                                              size_t count) const {
    return GetConnectionsSequenced(dest, false, classnames, count);
}

namespace Util {

std::shared_ptr<const PropertyTable> GetPropertyTable(const Document& doc, std::string_view templateName,
                                                      const Element& element, const Scope& sc, bool noWarn) {
    const Element* props = sc["Properties70"];
    std::shared_ptr<const PropertyTable> templateProps;
    if (!templateName.empty()) {
        // Searches by view without building a string, which the map's transparent std::less<>
        // comparator allows.
        const auto it = doc.Templates().find(templateName);
        if (it != doc.Templates().end()) {
            templateProps = it->second;
        }
    }
    if (!props) {
        if (!noWarn) {
            DOMWarning("property table (Properties70) not found", &element);
        }
        // With no table of its own, the object shares the template's table directly, or the
        // store's empty one, so callers need no null check.
        return templateProps ? templateProps : doc.PropertyStore().Empty();
    }
    // The object's own records go over the template, which is passed along as the fallback; it may
    // be null here.
    return doc.PropertyStore().Make(*props, std::move(templateProps));
}

std::shared_ptr<const PropertyTable> GetPropertyTable(const Document& doc, std::string_view prefix,
                                                      std::string_view className, const Element& element,
                                                      const Scope& sc, bool noWarn) {
    // Built on the stack for the class names files carry.
    char buffer[64];
    // The joined name needs no terminator, so exactly 64 characters still fit. "Deformer.Fbx" with
    // "Cluster" takes 19. The view of the buffer is used for the lookup during this call and not
    // kept.
    if (prefix.size() + className.size() <= sizeof(buffer)) {
        std::memcpy(buffer, prefix.data(), prefix.size());
        std::memcpy(buffer + prefix.size(), className.data(), className.size());
        return GetPropertyTable(doc, std::string_view(buffer, prefix.size() + className.size()), element, sc,
                                noWarn);
    }
    // Longer names take the heap but reach the same lookup, so the result does not depend on the
    // length.
    std::string name(prefix);
    name.append(className);
    return GetPropertyTable(doc, name, element, sc, noWarn);
}

} // namespace Util
} // namespace FBX
} // namespace Vorlix
