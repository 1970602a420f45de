// IFC property sets as string metadata of product nodes.
#include "formats/ifc/IfcImportInternal.h"

#include "common/InputLimits.h"

#include <vorlix/metadata.h>
#include <vorlix/scene.h>

#include <locale>
#include <sstream>

namespace Vorlix {
namespace IFC {

namespace {

// The text of a single value: strings and enumerations as they are, a REAL narrowed to
// float in "%g" style, an INTEGER in decimal; false for any other kind.
bool ValueText(const STEP::EXPRESS::DataType* value, std::string& out, bool quoteText) {
    // A null value fails each of these casts and so ends in the false at the bottom.
    if (const auto* text = dynamic_cast<const STEP::EXPRESS::PrimitiveDataType<std::string>*>(value)) {
        const std::string& s = *text;
        out = quoteText ? "'" + s + "'" : s;
        return true;
    }
    if (const auto* real = dynamic_cast<const STEP::EXPRESS::PrimitiveDataType<double>*>(value)) {
        std::ostringstream stream;
        // Keeps the decimal point a point whatever the global locale. The stream's default of six
        // significant digits turns 1234567.0 into 1.23457e+06.
        stream.imbue(std::locale::classic());
        stream << static_cast<float>(static_cast<double>(*real));
        out = stream.str();
        return true;
    }
    if (const auto* integer = dynamic_cast<const STEP::EXPRESS::PrimitiveDataType<int64_t>*>(value)) {
        out = std::to_string(static_cast<int64_t>(*integer));
        return true;
    }
    return false;
}

} // namespace

// Walks one list of properties and recurses through CollectProperty for complex ones. The prefix
// carries the names of the enclosing properties and depth their number; owner is used only to find
// the record that missing entries are reported against, and may be null.
void CollectProperties(const STEP::ListOf<STEP::Lazy<IfcProperty>, 1, 0>& list, ConversionData& conv,
                       PropertyMap& properties, const std::string& prefix, unsigned int depth,
                       const STEP::Object* owner) {
    const STEP::LazyObject* holder = owner ? conv.db.FindObject(owner->GetID()) : nullptr;
    for (const auto& lazy : list) {
        // A property that does not convert is left out alone; a missing one is the holder's.
        if (!lazy.GetLazyObject()) {
            ReportSkipped(conv, holder, "a property it names is not in the file, or of a type the IFC2x3 schema "
                                        "does not know");
            continue;
        }
        // Resolved is called inside the lambda, so that a failure while reading the entity falls
        // under the same guard as one while collecting it.
        Guarded(conv, lazy.GetLazyObject(),
                [&] { CollectProperty(Resolved(lazy), conv, properties, prefix, depth); });
    }
}

void CollectProperty(const IfcProperty& property, ConversionData& conv, PropertyMap& properties,
                     const std::string& prefix, unsigned int depth) {
    // Nested names are joined with dots: property C inside B inside A is stored as A.B.C. An equal
    // key met later overwrites the earlier text.
    const std::string key = prefix.empty() ? property.Name : prefix + "." + property.Name;
    if (const auto* single = dynamic_cast<const IfcPropertySingleValue*>(&property)) {
        std::string text;
        // An absent value, or one of a kind ValueText does not handle, leaves no key at all,
        // unlike the last branch, which stores an empty text.
        if (single->NominalValue && ValueText(single->NominalValue.Get().get(), text, false)) {
            properties[key] = text;
        }
    } else if (const auto* listValue = dynamic_cast<const IfcPropertyListValue*>(&property)) {
        std::string text = "[";
        for (size_t i = 0; i < listValue->ListValues.size(); ++i) {
            std::string element;
            // An element without text still gets its comma, so positions hold: the text a, an
            // unsupported value and the integer 3 give ['a',,3].
            if (ValueText(listValue->ListValues[i].get(), element, true)) text += element;
            if (i + 1 < listValue->ListValues.size()) text += ",";
        }
        properties[key] = text + "]";
    } else if (const auto* complex = dynamic_cast<const IfcComplexProperty*>(&property)) {
        // The set's own properties have depth 0. The bound ends the recursion even when a complex
        // property contains itself; only the one at the limit is dropped, and its siblings go on.
        if (depth < Limits::kMaxIfcPropertyNesting) {
            CollectProperties(complex->HasProperties, conv, properties, key, depth + 1, complex);
        } else {
            Log::LogError("maximum nesting level for IfcComplexProperty reached, skipping this property.");
        }
    } else {
        properties[key] = std::string();
    }
}

void CollectPropertySets(uint64_t id, ConversionData& conv, PropertyMap& properties) {
    const STEP::LazyObject* lazy = conv.db.FindObject(id);
    if (!lazy) return;
    // The id may name any kind of relation; those that are not property relations end here
    // quietly, as do definitions other than property sets below.
    const IfcRelDefinesByProperties* rel = lazy->ToPtr<IfcRelDefinesByProperties>();
    if (!rel) return;
    const IfcPropertySetDefinition& definition = Resolved(rel->RelatingPropertyDefinition);
    const auto* set = dynamic_cast<const IfcPropertySet*>(&definition);
    if (!set) return;
    // A set shared by many products is read once.
    auto known = conv.property_sets.find(set);
    if (known == conv.property_sets.end()) {
        // Collected apart from the product's map, so that entries from its other sets do not enter
        // the cache. The result is stored only once complete, and its key is the set's address, so
        // the entity must outlive the cache.
        PropertyMap own;
        CollectProperties(set->HasProperties, conv, own, std::string(), 0, set);
        known = conv.property_sets.emplace(set, std::move(own)).first;
    }
    // On equal keys the set handled last wins.
    for (const auto& entry : known->second) properties[entry.first] = entry.second;
}

// Expects a node without metadata, because the pointer is overwritten without freeing an old
// object. An empty map leaves the node untouched.
void AttachMetadata(vxNode& node, const PropertyMap& properties) {
    if (properties.empty()) return;
    vxMetadata* data = new vxMetadata();
    node.mMetaData = data;
    data->mKeys = new vxString[properties.size()];
    data->mValues = new vxMetadataEntry[properties.size()];
    data->mNumProperties = static_cast<unsigned int>(properties.size());
    unsigned int i = 0;
    for (const auto& entry : properties) {
        data->mKeys[i].Set(entry.first);
        // The tag tells readers how to cast mData, so it must match the vxString allocated next.
        data->mValues[i].mType = vxMetadataType_String;
        data->mValues[i].mData = new vxString(entry.second);
        ++i;
    }
}

} // namespace IFC
} // namespace Vorlix
