#include "formats/fbx/FBXProperties.h"
#include "formats/fbx/FBXUtil.h"

#include <algorithm>
#include <cstdint>

namespace Vorlix {
namespace FBX {

Property::~Property() = default;

namespace {

bool IsOneOf(std::string_view s, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (s == n) {
            return true;
        }
    }
    return false;
}

// The text of a string value; throws as ParseTokenAsString does.
std::string_view StringValue(const Token& t) {
    const char* err = nullptr;
    const std::string_view text = TokenStringView(t, err);
    if (err) {
        ThrowParseError(err, &t);
    }
    return text;
}

// The order records are looked up in: by length, then by bytes; most names
// differ in length, which settles them at once.
bool NameBefore(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The name of a "P" record, or empty when it has fewer than four values.
std::string_view RecordName(const Element& element) {
    if (element.ValueCount() < 4) {
        return std::string_view();
    }
    return StringValue(element.FirstValue());
}

} // namespace

std::unique_ptr<Property> MakeTypedProperty(const Element& element) {
    const size_t count = element.ValueCount();
    if (count < 2) {
        return nullptr;
    }
    Token tok[7];
    element.CopyValues(std::min<size_t>(count, 7), tok);
    const std::string_view type = StringValue(tok[1]);
    // Records too short for their type's value read as absent.
    if (count < 5) {
        return nullptr;
    }
    const Token& value = tok[4];
    if (type == "KString") {
        return std::unique_ptr<Property>(new TypedProperty<std::string>(ParseTokenAsString(value)));
    }
    if (type == "bool" || type == "Bool") {
        return std::unique_ptr<Property>(new TypedProperty<bool>(ParseTokenAsInt(value) != 0));
    }
    if (type == "int" || type == "enum") {
        return std::unique_ptr<Property>(new TypedProperty<int>(ParseTokenAsInt(value)));
    }
    if (type == "ULongLong") {
        return std::unique_ptr<Property>(new TypedProperty<uint64_t>(ParseTokenAsID(value)));
    }
    if (IsOneOf(type, {"Vector3D", "ColorRGB", "Vector", "Color", "Lcl Translation", "Lcl Rotation", "Lcl Scaling"})) {
        if (count < 7) {
            return nullptr;
        }
        const vxVector3D v(ParseTokenAsFloat(tok[4]), ParseTokenAsFloat(tok[5]), ParseTokenAsFloat(tok[6]));
        return std::unique_ptr<Property>(new TypedProperty<vxVector3D>(v));
    }
    if (IsOneOf(type, {"double", "Number", "KTime", "Float"})) {
        return std::unique_ptr<Property>(new TypedProperty<float>(ParseTokenAsFloat(value)));
    }
    return nullptr;
}

std::string PropertyRecordName(const Element& element) {
    return std::string(RecordName(element));
}

PropertyTable::PropertyTable() : mElement(nullptr) {}

PropertyTable::PropertyTable(const Element& element, std::shared_ptr<const PropertyTable> templateProps)
    : mTemplateProps(std::move(templateProps)), mElement(&element) {
    // An empty table may be written without a nested list.
    const Scope* scope = element.Compound();
    if (!scope) {
        return;
    }
    // The records in key order, equal keys in file order: with only "P"
    // records that is the file's order.
    std::vector<const Element*> order;
    order.reserve(scope->size());
    if (std::all_of(scope->begin(), scope->end(), [](const Element& e) { return e.KeyToken().Length() == 1 && *e.KeyToken().begin() == 'P'; })) {
        for (const Element& e : *scope) {
            order.push_back(&e);
        }
    } else {
        for (const ScopeEntry& e : scope->Elements()) {
            order.push_back(e.second);
        }
    }

    // Warnings go out in the order of the records they are about, also when
    // a record cannot be read; of two records with one name the later wins.
    struct Note {
        size_t at;
        const char* text;
        std::string_view name;
    };
    std::vector<Note> notes;
    std::vector<size_t> positions; // of each record, in the order of mRecords
    auto report = [&](size_t upTo) {
        for (size_t i = 1; i < mRecords.size(); ++i) {
            if (mRecords[i].name == mRecords[i - 1].name && positions[i] < upTo) {
                notes.push_back(Note{positions[i], nullptr, mRecords[i].name});
            }
        }
        std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.at < b.at; });
        for (const Note& n : notes) {
            if (n.text) {
                Util::DOMWarning(n.text, order[n.at]);
            } else {
                Util::DOMWarning("duplicate property name, will hide previous value: " + std::string(n.name), order[n.at]);
            }
        }
    };
    auto byName = [&] {
        std::vector<size_t> perm(mRecords.size());
        for (size_t i = 0; i < perm.size(); ++i) {
            perm[i] = i;
        }
        std::stable_sort(perm.begin(), perm.end(),
                         [&](size_t a, size_t b) { return NameBefore(mRecords[a].name, mRecords[b].name); });
        std::vector<Record> sorted;
        std::vector<size_t> sortedPositions;
        sorted.reserve(perm.size());
        sortedPositions.reserve(perm.size());
        for (size_t i : perm) {
            sorted.push_back(std::move(mRecords[i]));
            sortedPositions.push_back(positions[i]);
        }
        mRecords.swap(sorted);
        positions.swap(sortedPositions);
    };

    mRecords.reserve(order.size());
    positions.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const Element& record = *order[i];
        if (!(record.KeyToken().Length() == 1 && *record.KeyToken().begin() == 'P')) {
            notes.push_back(Note{i, "expected only P elements in property table", std::string_view()});
            continue;
        }
        std::string_view name;
        try {
            name = RecordName(record);
        } catch (...) {
            byName();
            report(i);
            throw;
        }
        if (name.empty()) {
            notes.push_back(Note{i, "could not read property name", std::string_view()});
            continue;
        }
        mRecords.push_back(Record{name, &record, nullptr, false});
        positions.push_back(i);
    }
    byName();
    report(order.size());

    // One record per name: the last of each run of equal names.
    size_t kept = 0;
    for (size_t i = 0; i < mRecords.size(); ++i) {
        if (i + 1 < mRecords.size() && mRecords[i + 1].name == mRecords[i].name) {
            continue;
        }
        if (kept != i) {
            mRecords[kept] = std::move(mRecords[i]);
        }
        ++kept;
    }
    mRecords.resize(kept);
}

PropertyTable::~PropertyTable() = default;

const Property* PropertyTable::Get(std::string_view name) const {
    const auto it = std::lower_bound(mRecords.begin(), mRecords.end(), name,
                                     [](const Record& r, std::string_view n) { return NameBefore(r.name, n); });
    if (it != mRecords.end() && it->name == name) {
        if (!it->parsed) {
            // A record that fails to read stays absent from then on.
            it->parsed = true;
            it->property = MakeTypedProperty(*it->element);
        }
        return it->property.get();
    }
    return mTemplateProps ? mTemplateProps->Get(name) : nullptr;
}

SharedPropertyMap PropertyTable::GetUnparsedProperties() const {
    // By name, so that of two unreadable records the first by name fails.
    std::vector<const Record*> unparsed;
    for (const Record& r : mRecords) {
        if (!r.parsed) {
            unparsed.push_back(&r);
        }
    }
    std::sort(unparsed.begin(), unparsed.end(), [](const Record* a, const Record* b) { return a->name < b->name; });
    SharedPropertyMap result;
    for (const Record* r : unparsed) {
        std::unique_ptr<Property> prop = MakeTypedProperty(*r->element);
        if (prop) {
            result.emplace_hint(result.end(), std::string(r->name), std::shared_ptr<Property>(prop.release()));
        }
    }
    return result;
}

} // namespace FBX
} // namespace Vorlix
