#include "formats/fbx/FBXProperties.h"
#include "formats/fbx/FBXUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Vorlix {
namespace FBX {

namespace {

// The name of a "P" record, or empty when it has fewer than four values.
std::string_view RecordName(const Element& element) {
    if (element.ValueCount() < 4) {
        return std::string_view();
    }
    return TokenStringView(element.FirstValue());
}

} // namespace

namespace {

// The values of a record read through its tokens: what cannot be read throws.
struct TokenValues {
    Token tok[7];
    bool Text(size_t i, std::string_view& out) const {
        out = TokenStringView(tok[i]);
        return true;
    }
    bool Int(size_t i, int& out) const {
        out = ParseTokenAsInt(tok[i]);
        return true;
    }
    bool Id(size_t i, uint64_t& out) const {
        out = ParseTokenAsID(tok[i]);
        return true;
    }
    bool Float(size_t i, float& out) const {
        out = ParseTokenAsFloat(tok[i]);
        return true;
    }
};

// What a property's type name makes of its value.
enum class TypeKind { String, Bool, Int, UInt64, Vector, Float, Other };

// By the name's length first: every record asks.
TypeKind KindOfType(std::string_view type) {
    using namespace std::string_view_literals;
    auto is = [type](std::string_view name) { return type == name; };
    switch (type.size()) {
    case 3: return is("int"sv) ? TypeKind::Int : TypeKind::Other;
    case 4:
        if (is("bool"sv) || is("Bool"sv)) {
            return TypeKind::Bool;
        }
        return is("enum"sv) ? TypeKind::Int : TypeKind::Other;
    case 5:
        if (is("Color"sv)) {
            return TypeKind::Vector;
        }
        return is("KTime"sv) || is("Float"sv) ? TypeKind::Float : TypeKind::Other;
    case 6:
        if (is("Vector"sv)) {
            return TypeKind::Vector;
        }
        return is("double"sv) || is("Number"sv) ? TypeKind::Float : TypeKind::Other;
    case 7: return is("KString"sv) ? TypeKind::String : TypeKind::Other;
    case 8: return is("Vector3D"sv) || is("ColorRGB"sv) ? TypeKind::Vector : TypeKind::Other;
    case 9: return is("ULongLong"sv) ? TypeKind::UInt64 : TypeKind::Other;
    case 11: return is("Lcl Scaling"sv) ? TypeKind::Vector : TypeKind::Other;
    case 12: return is("Lcl Rotation"sv) ? TypeKind::Vector : TypeKind::Other;
    case 15: return is("Lcl Translation"sv) ? TypeKind::Vector : TypeKind::Other;
    default: return TypeKind::Other;
    }
}

// The typed value of a record of `count` values into out, `read` telling
// whether there was one; false when `values` could not read one it needed.
template <typename Values>
bool ReadTyped(const Values& values, size_t count, Property& out, bool& read) {
    read = false;
    std::string_view type;
    if (!values.Text(1, type)) {
        return false;
    }
    // Records too short for their type's value read as absent.
    if (count < 5) {
        return true;
    }
    std::string_view text;
    int i = 0;
    uint64_t id = 0;
    float f[3] = {0.0f, 0.0f, 0.0f};
    switch (KindOfType(type)) {
    case TypeKind::String:
        if (!values.Text(4, text)) {
            return false;
        }
        out = Property(text);
        break;
    case TypeKind::Bool:
        if (!values.Int(4, i)) {
            return false;
        }
        out = Property(i != 0);
        break;
    case TypeKind::Int:
        if (!values.Int(4, i)) {
            return false;
        }
        out = Property(i);
        break;
    case TypeKind::UInt64:
        if (!values.Id(4, id)) {
            return false;
        }
        out = Property(id);
        break;
    case TypeKind::Vector:
        if (count < 7) {
            return true;
        }
        if (!values.Float(4, f[0]) || !values.Float(5, f[1]) || !values.Float(6, f[2])) {
            return false;
        }
        out = Property(vxVector3D(f[0], f[1], f[2]));
        break;
    case TypeKind::Float:
        if (!values.Float(4, f[0])) {
            return false;
        }
        out = Property(f[0]);
        break;
    case TypeKind::Other:
        return true;
    }
    read = true;
    return true;
}

} // namespace

namespace {

// What ReadProperty gives for a record when it can be read in place without
// a doubt: a binary record of strings and numbers. False when only the
// tokens can tell (and may have to report an error).
bool ReadInPlace(const Element& element, Property& out, bool& read) {
    const size_t count = element.ValueCount();
    if (count < 2) {
        read = false;
        return true;
    }
    BinaryRecordValues binary;
    return element.FirstValue().IsBinary() && binary.Decode(element, std::min<size_t>(count, 7)) &&
           ReadTyped(binary, count, out, read);
}

} // namespace

// A binary record is read in place; the tokens are made only for a value
// that must be reported.
bool ReadProperty(const Element& element, Property& out) {
    bool read = false;
    if (ReadInPlace(element, out, read)) {
        return read;
    }
    TokenValues tokens;
    element.CopyValues(std::min<size_t>(element.ValueCount(), 7), tokens.tok);
    ReadTyped(tokens, element.ValueCount(), out, read);
    return read;
}

std::string PropertyRecordName(const Element& element) {
    return std::string(RecordName(element));
}

namespace {

// The first eight of the n bytes at p as a big-endian number, the first byte
// the highest, zeros after a shorter text; read without a copy on the stack,
// which a wide read of it would wait for.
uint64_t HighBytes(const char* p, size_t n) {
    if (n >= 8) {
        return ReadNumber<uint64_t>(p, true);
    }
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        value |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (56 - 8 * i);
    }
    return value;
}

} // namespace

PropertyName::PropertyName(std::string_view t)
    : text(t), prefix(HighBytes(t.data(), t.size())), next(t.size() > 8 ? HighBytes(t.data() + 8, t.size() - 8) : 0) {}

PropertyTable::PropertyTable() : mElement(nullptr) {}

namespace {

bool IsPropertyRecord(const Element& e) {
    return e.KeyToken().Length() == 1 && *e.KeyToken().begin() == 'P';
}

} // namespace

// By name in byte order, equal names in the order they were read. An exporter
// writes a few lists of names, table after table: a table of the names of one
// sorted before, in the same order, sorts as that one did.
void PropertyTable::SortByName(std::vector<Record>& records, SortRoom& room) {
    const size_t n = records.size();
    auto sameNames = [&records, n](const SortedNames& seen) {
        if (seen.names.size() != n) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            if (!(records[i].name == seen.names[i])) {
                return false;
            }
        }
        return true;
    };
    const SortedNames* sorted = std::find_if(room.seen, room.seen + SortRoom::kRemembered, sameNames);
    if (sorted == room.seen + SortRoom::kRemembered) {
        SortedNames& made = room.seen[room.next];
        room.next = (room.next + 1) % SortRoom::kRemembered;
        // Names only with their whole order: a failed allocation leaves none.
        made.names.clear();
        made.order.clear();
        made.names.reserve(n);
        FindOrder(records, room.keys, made.order);
        for (const Record& r : records) {
            made.names.push_back(r.name);
        }
        sorted = &made;
    }
    const std::vector<uint32_t>& order = sorted->order;
    size_t inPlace = 0;
    while (inPlace < n && order[inPlace] == inPlace) {
        ++inPlace;
    }
    if (inPlace == n) {
        return;
    }
    room.spare.clear();
    room.spare.reserve(n);
    for (const uint32_t at : order) {
        room.spare.push_back(records[at]);
    }
    records.swap(room.spare);
}

// Most tables are a few records: their positions are sorted by insertion;
// the others by their names' numbers.
void PropertyTable::FindOrder(const std::vector<Record>& records, std::vector<SortKey>& keys,
                              std::vector<uint32_t>& out) {
    const size_t n = records.size();
    out.resize(n);
    uint32_t* const order = out.data();
    constexpr size_t kByInsertion = 16;
    if (n <= kByInsertion) {
        auto before = [](const Record& a, const Record& b) {
            return a.name < b.name || (a.name == b.name && a.position < b.position);
        };
        for (size_t i = 0; i < n; ++i) {
            size_t j = i;
            for (; j > 0 && before(records[i], records[order[j - 1]]); --j) {
                order[j] = order[j - 1];
            }
            order[j] = static_cast<uint32_t>(i);
        }
        return;
    }
    keys.resize(n);
    for (size_t i = 0; i < n; ++i) {
        keys[i] = SortKey{records[i].name.prefix, records[i].name.next, static_cast<uint32_t>(i)};
    }
    std::sort(keys.begin(), keys.end(), [&records](const SortKey& a, const SortKey& b) {
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        if (a.next != b.next) {
            return a.next < b.next;
        }
        const int c = records[a.index].name.text.compare(records[b.index].name.text);
        return c != 0 ? c < 0 : a.index < b.index;
    });
    for (size_t i = 0; i < n; ++i) {
        order[i] = keys[i].index;
    }
}

PropertyTable::PropertyTable(const Element& element, std::shared_ptr<const PropertyTable> templateProps, Store* store)
    : mTemplateProps(std::move(templateProps)), mElement(&element) {
    // An empty table may be written without a nested list.
    const Scope* scope = element.Compound();
    if (!scope) {
        return;
    }
    // The records in key order, equal keys in file order: with only "P"
    // records that is the file's order.
    const size_t count = scope->size();
    const bool onlyRecords = std::all_of(scope->begin(), scope->end(), IsPropertyRecord);
    const ElementCollection byKey = onlyRecords ? ElementCollection{nullptr, nullptr} : scope->Elements();
    auto at = [&](size_t i) -> const Element& { return onlyRecords ? scope->begin()[i] : *byKey.first[i].second; };

    // Warnings go out in the order of the records they are about, also when
    // a record cannot be read; of two records with one name the later wins.
    struct Note {
        size_t at;
        const char* text;
        PropertyName name;
    };
    std::vector<Note> notes;
    std::vector<Record>& records = store ? store->mScratch : mOwned;
    records.clear();
    SortRoom ownRoom;
    auto byName = [&] { SortByName(records, store ? store->mSort : ownRoom); };
    auto report = [&](size_t upTo) {
        for (size_t i = 1; i < records.size(); ++i) {
            if (records[i].name == records[i - 1].name && records[i].position < upTo) {
                notes.push_back(Note{records[i].position, nullptr, records[i].name});
            }
        }
        std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.at < b.at; });
        for (const Note& n : notes) {
            if (n.text) {
                Util::DOMWarning(n.text, &at(n.at));
            } else {
                Util::DOMWarning("duplicate property name, will hide previous value: " + std::string(n.name.text),
                                 &at(n.at));
            }
        }
    };

    records.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Element& record = at(i);
        if (!IsPropertyRecord(record)) {
            notes.push_back(Note{i, "expected only P elements in property table", PropertyName()});
            continue;
        }
        // A binary record of strings and numbers is read in place at once,
        // its name with its value; the others as ReadInPlace reads them.
        std::string_view name;
        BinaryRecordValues binary;
        const size_t values = record.ValueCount();
        const bool inPlace = values >= 4 && record.FirstValue().IsBinary() &&
                             binary.Decode(record, std::min<size_t>(values, 7)) && binary.Text(0, name);
        if (!inPlace) {
            try {
                name = RecordName(record);
            } catch (...) {
                byName();
                report(i);
                throw;
            }
        }
        if (name.empty()) {
            notes.push_back(Note{i, "could not read property name", PropertyName()});
            continue;
        }
        // Read while the record is at hand, when that cannot fail.
        records.push_back(Record{PropertyName(name), &record, static_cast<uint32_t>(i), false, false, false, Property()});
        Record& made = records.back();
        made.decoded = inPlace ? ReadTyped(binary, values, made.property, made.present)
                               : ReadInPlace(record, made.property, made.present);
    }
    byName();
    report(count);

    // One record per name: the last of each run of equal names.
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i + 1 < records.size() && records[i + 1].name == records[i].name) {
            continue;
        }
        if (kept != i) {
            records[kept] = records[i];
        }
        ++kept;
    }
    records.resize(kept);
    mCount = kept;
    if (!store || kept == 0) {
        mRecords = records.data();
        return;
    }
    Record* placed = store->mPool.Allocate<Record>(kept);
    std::uninitialized_copy(records.begin(), records.end(), placed);
    mRecords = placed;
}

PropertyTable::~PropertyTable() = default;

std::shared_ptr<const PropertyTable> PropertyTable::Store::Make(const Element& element,
                                                                std::shared_ptr<const PropertyTable> templateProps) {
    return std::allocate_shared<PropertyTable>(Placer<PropertyTable>(mPool), element, std::move(templateProps), this);
}

std::shared_ptr<const PropertyTable> PropertyTable::Store::Empty() {
    if (!mEmpty) {
        mEmpty = std::allocate_shared<PropertyTable>(Placer<PropertyTable>(mPool));
    }
    return mEmpty;
}

const Property* PropertyTable::Get(std::string_view text) const {
    const PropertyName name(text);
    const Record* const end = mRecords + mCount;
    const Record* const it = std::lower_bound(mRecords, end, name,
                                              [](const Record& r, const PropertyName& n) { return r.name < n; });
    if (it != end && it->name == name) {
        return Get(&*it);
    }
    return mTemplateProps ? mTemplateProps->Get(text) : nullptr;
}

const Property* PropertyTable::Get(Found found) {
    if (!found) {
        return nullptr;
    }
    if (!found->parsed) {
        // A record that fails to read stays absent from then on.
        found->parsed = true;
        if (!found->decoded) {
            found->present = ReadProperty(*found->element, found->property);
        }
    }
    return found->present ? &found->property : nullptr;
}

// Both lists ascend: one step along one of them at a time.
void PropertyTable::FindOwn(const PropertyNameList& names, Found* out) const {
    const size_t count = names.size();
    size_t k = 0;
    for (size_t r = 0; r < mCount && k < count;) {
        const PropertyName& name = names.Sorted(k);
        if (mRecords[r].name < name) {
            ++r;
        } else {
            out[names.Given(k++)] = mRecords[r].name == name ? &mRecords[r] : nullptr;
        }
    }
    for (; k < count; ++k) {
        out[names.Given(k)] = nullptr;
    }
}

// The records do not move once the table is made, so where they are stays true.
const PropertyTable::Found* PropertyTable::FindAllKept(const PropertyNameList& names) const {
    if (!mKept || mKept->names != &names) {
        std::unique_ptr<FoundList> kept(new FoundList());
        FindAll(names, kept->found);
        kept->names = &names;
        mKept = std::move(kept);
    }
    return mKept->found;
}

void PropertyTable::FindAll(const PropertyNameList& names, Found* out) const {
    FindOwn(names, out);
    if (!mTemplateProps) {
        return;
    }
    const Found* fromTemplate = nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!out[i]) {
            if (!fromTemplate) {
                fromTemplate = mTemplateProps->FindAllKept(names);
            }
            out[i] = fromTemplate[i];
        }
    }
}

PropertyNameList::PropertyNameList(std::initializer_list<const char*> names) {
    const char* const* given = names.begin();
    mCount = std::min(names.size(), kMax);
    for (size_t i = 0; i < mCount; ++i) {
        mGiven[i] = static_cast<uint8_t>(i);
    }
    std::sort(mGiven, mGiven + mCount,
              [given](uint8_t a, uint8_t b) { return PropertyName(given[a]) < PropertyName(given[b]); });
    for (size_t k = 0; k < mCount; ++k) {
        mSorted[k] = PropertyName(given[mGiven[k]]);
    }
}

void PropertyTable::UnparsedProperties(std::vector<NamedProperty>& out) const {
    out.clear();
    // By name, so that of two unreadable records the first by name fails.
    NamedProperty p;
    for (const Record* it = mRecords; it != mRecords + mCount; ++it) {
        const Record& r = *it;
        if (r.parsed) {
            continue;
        }
        if (r.decoded) {
            p.value = r.property;
        }
        if (r.decoded ? r.present : ReadProperty(*r.element, p.value)) {
            p.name = r.name;
            p.element = r.element;
            out.push_back(p);
        }
    }
}

} // namespace FBX
} // namespace Vorlix
