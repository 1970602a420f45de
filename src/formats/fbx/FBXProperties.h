// FBX property tables: "P" records indexed by name, parsed on first request,
// with an optional template table answering for missing names.
#pragma once

#include "formats/fbx/FBXParser.h"

#include <vorlix/vector3.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlix {
namespace FBX {

class Property {
public:
    virtual ~Property();

    template <typename T>
    const T* As() const {
        return dynamic_cast<const T*>(this);
    }
};

template <typename T>
class TypedProperty : public Property {
public:
    explicit TypedProperty(const T& value) : mValue(value) {}
    const T& Value() const { return mValue; }

private:
    T mValue;
};

typedef std::map<std::string, std::shared_ptr<Property>> SharedPropertyMap;

class PropertyTable {
public:
    PropertyTable();
    PropertyTable(const Element& element, std::shared_ptr<const PropertyTable> templateProps);
    ~PropertyTable();
    PropertyTable(const PropertyTable&) = delete;
    PropertyTable& operator=(const PropertyTable&) = delete;

    /** The property of that name, or null; asks the template for names the table lacks. */
    const Property* Get(std::string_view name) const;

    const Element* GetElement() const { return mElement; }
    const PropertyTable* TemplateProps() const { return mTemplateProps.get(); }

    /** Every readable property of this table not yet asked for through Get. */
    SharedPropertyMap GetUnparsedProperties() const;

private:
    // One "P" record per name (the last of the file), by length and name; its
    // property is made when it is first asked for.
    struct Record {
        std::string_view name;
        const Element* element;
        mutable std::unique_ptr<Property> property;
        mutable bool parsed;
    };

    std::vector<Record> mRecords;
    std::shared_ptr<const PropertyTable> mTemplateProps;
    const Element* mElement;
};

/** The typed property of a "P" record, or null for an unknown type or too few values. */
std::unique_ptr<Property> MakeTypedProperty(const Element& element);

/** The record's name, or empty when it has fewer than four values. */
std::string PropertyRecordName(const Element& element);

template <typename T>
T PropertyGet(const PropertyTable& in, std::string_view name, const T& defaultValue) {
    const Property* prop = in.Get(name);
    if (!prop) {
        return defaultValue;
    }
    const TypedProperty<T>* tprop = prop->As<TypedProperty<T>>();
    return tprop ? tprop->Value() : defaultValue;
}

template <typename T>
T PropertyGet(const PropertyTable& in, std::string_view name, bool& result) {
    const Property* prop = in.Get(name);
    const TypedProperty<T>* tprop = prop ? prop->As<TypedProperty<T>>() : nullptr;
    result = tprop != nullptr;
    return tprop ? tprop->Value() : T();
}

} // namespace FBX
} // namespace Vorlix
