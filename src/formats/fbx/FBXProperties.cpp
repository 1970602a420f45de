#include "formats/fbx/FBXProperties.h"
#include "formats/fbx/FBXUtil.h"

#include <cstdint>

namespace Vorlix {
namespace FBX {

Property::~Property() = default;

namespace {

bool IsOneOf(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (s == n) {
            return true;
        }
    }
    return false;
}

} // namespace

std::unique_ptr<Property> MakeTypedProperty(const Element& element) {
    const TokenPtrList& tok = element.Tokens();
    if (tok.size() < 2) {
        return nullptr;
    }
    const std::string type = ParseTokenAsString(*tok[1]);
    // Records too short for their type's value read as absent.
    if (tok.size() < 5) {
        return nullptr;
    }
    const Token& value = *tok[4];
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
        if (tok.size() < 7) {
            return nullptr;
        }
        const vxVector3D v(ParseTokenAsFloat(*tok[4]), ParseTokenAsFloat(*tok[5]), ParseTokenAsFloat(*tok[6]));
        return std::unique_ptr<Property>(new TypedProperty<vxVector3D>(v));
    }
    if (IsOneOf(type, {"double", "Number", "KTime", "Float"})) {
        return std::unique_ptr<Property>(new TypedProperty<float>(ParseTokenAsFloat(value)));
    }
    return nullptr;
}

std::string PropertyRecordName(const Element& element) {
    const TokenPtrList& tok = element.Tokens();
    if (tok.size() < 4) {
        return std::string();
    }
    return ParseTokenAsString(*tok[0]);
}

PropertyTable::PropertyTable() : mElement(nullptr) {}

PropertyTable::PropertyTable(const Element& element, std::shared_ptr<const PropertyTable> templateProps)
    : mTemplateProps(std::move(templateProps)), mElement(&element) {
    // An empty table may be written without a nested list.
    const Scope* scope = element.Compound();
    if (!scope) {
        return;
    }
    for (const auto& v : scope->Elements()) {
        const Element& record = *v.second;
        if (v.first != "P") {
            Util::DOMWarning("expected only P elements in property table", &record);
            continue;
        }
        const std::string name = PropertyRecordName(record);
        if (name.empty()) {
            Util::DOMWarning("could not read property name", &record);
            continue;
        }
        auto it = mLazyProps.find(name);
        if (it != mLazyProps.end()) {
            Util::DOMWarning("duplicate property name, will hide previous value: " + name, &record);
            it->second = &record;
            continue;
        }
        mLazyProps[name] = &record;
    }
}

PropertyTable::~PropertyTable() = default;

const Property* PropertyTable::Get(const std::string& name) const {
    auto it = mProps.find(name);
    if (it != mProps.end()) {
        return it->second.get();
    }
    auto lazy = mLazyProps.find(name);
    if (lazy != mLazyProps.end()) {
        std::unique_ptr<Property>& slot = mProps[name];
        slot = MakeTypedProperty(*lazy->second);
        return slot.get();
    }
    return mTemplateProps ? mTemplateProps->Get(name) : nullptr;
}

SharedPropertyMap PropertyTable::GetUnparsedProperties() const {
    SharedPropertyMap result;
    for (const auto& entry : mLazyProps) {
        if (mProps.count(entry.first) != 0) {
            continue;
        }
        std::unique_ptr<Property> prop = MakeTypedProperty(*entry.second);
        if (prop) {
            result[entry.first] = std::shared_ptr<Property>(prop.release());
        }
    }
    return result;
}

} // namespace FBX
} // namespace Vorlix
