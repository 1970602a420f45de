// Writes small PLY files for the tests: one description, ASCII or binary of
// either byte order.
#pragma once

#include "support/BinaryWriter.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace PlyTest {

// Turns a list of Elem descriptions into the text and bytes of a PLY file. Write joins the results
// of Header and Body, which need the same elements and encoding to agree with each other. Rows
// hold every value as a double, and it is converted to the declared type only on output, by
// AppendBinary or AsciiNumber. Both look types up through BaseType, while the header keeps the
// type names as the caller spelled them.
enum class Encoding { Ascii, BinaryLittle, BinaryBig };

inline const char* FormatName(Encoding e) {
    switch (e) {
    case Encoding::Ascii: return "ascii";
    case Encoding::BinaryLittle: return "binary_little_endian";
    case Encoding::BinaryBig: return "binary_big_endian";
    }
    return "";
}

struct Prop {
    // A third argument makes the property a list: type int, name idx and count type uchar give
    // "property list uchar int idx".
    Prop(std::string type_, std::string name_, std::string countType_ = std::string())
        : type(std::move(type_)), name(std::move(name_)), countType(std::move(countType_)) {}

    std::string type;      // value type, or item type of a list
    std::string name;
    std::string countType; // empty: scalar
};

using Row = std::vector<std::vector<double>>;

struct Elem {
    Elem(std::string name_, std::vector<Prop> props_, std::vector<Row> rows_ = {})
        : name(std::move(name_)), props(std::move(props_)), rows(std::move(rows_)) {}

    std::string name;
    std::vector<Prop> props;
    // One row per instance, one vector per property: a scalar's single value
    // or a list's items.
    std::vector<Row> rows;
    // Written in the header instead of rows.size() when not empty.
    std::string declaredCount;
};

// Canonical type of a type name (aliases included).
inline std::string BaseType(const std::string& t) {
    // Names not listed pass through unchanged, so an unknown type is noticed only by AppendBinary,
    // which throws; AsciiNumber writes it as an integer.
    if (t == "int8") return "char";
    if (t == "uint8") return "uchar";
    if (t == "int16") return "short";
    if (t == "uint16") return "ushort";
    if (t == "int32") return "int";
    if (t == "uint32") return "uint";
    if (t == "float32") return "float";
    if (t == "float64" || t == "double64") return "double";
    return t;
}

// The value must fit the target type once its fraction is dropped, since C++ leaves the conversion
// undefined otherwise: 255.7 works as uchar, 256 does not.
inline void AppendBinary(std::string& out, const std::string& typeName, double value, bool big) {
    const std::string t = BaseType(typeName);
    const VorlixTest::ByteOrder order = big ? VorlixTest::ByteOrder::Big : VorlixTest::ByteOrder::Little;
    if (t == "char") {
        VorlixTest::PutValue(out, static_cast<int8_t>(value), order);
    } else if (t == "uchar") {
        VorlixTest::PutValue(out, static_cast<uint8_t>(value), order);
    } else if (t == "short") {
        VorlixTest::PutValue(out, static_cast<int16_t>(value), order);
    } else if (t == "ushort") {
        VorlixTest::PutValue(out, static_cast<uint16_t>(value), order);
    } else if (t == "int") {
        VorlixTest::PutValue(out, static_cast<int32_t>(value), order);
    } else if (t == "uint") {
        VorlixTest::PutValue(out, static_cast<uint32_t>(value), order);
    } else if (t == "float") {
        VorlixTest::PutValue(out, static_cast<float>(value), order);
    } else if (t == "double") {
        VorlixTest::PutValue(out, value, order);
    } else {
        throw std::invalid_argument("unknown PLY type " + typeName);
    }
}

inline std::string AsciiNumber(const std::string& typeName, double value) {
    const std::string t = BaseType(typeName);
    std::ostringstream s;
    if (t == "float" || t == "double") {
        // Nine significant digits identify every 32-bit float. A double is cut to nine as well.
        s.precision(9);
        s << value;
    } else {
        // Going through long long prints digits even for the char types, so a uchar of 65 becomes
        // "65" and not "A". The range of the type is not applied.
        s << static_cast<long long>(value);
    }
    return s.str();
}

// extraLines goes in verbatim between the format line and the first element, so it has to bring
// its own newline.
inline std::string Header(const std::vector<Elem>& elements, Encoding e, const std::string& extraLines = "") {
    std::string h = "ply\nformat ";
    h += FormatName(e);
    h += " 1.0\n";
    h += extraLines;
    for (const Elem& el : elements) {
        // Body still writes rows.size() rows, so a declaredCount lets the header disagree with the
        // data. It is pasted as text and need not be a number.
        h += "element " + el.name + " " +
             (el.declaredCount.empty() ? std::to_string(el.rows.size()) : el.declaredCount) + "\n";
        for (const Prop& p : el.props) {
            if (p.countType.empty()) {
                h += "property " + p.type + " " + p.name + "\n";
            } else {
                h += "property list " + p.countType + " " + p.type + " " + p.name + "\n";
            }
        }
    }
    h += "end_header\n";
    return h;
}

inline std::string Body(const std::vector<Elem>& elements, Encoding e) {
    std::string b;
    const bool big = e == Encoding::BinaryBig;
    for (const Elem& el : elements) {
        for (const auto& row : el.rows) {
            std::string line;
            // The properties drive the loop: surplus vectors in a row are ignored, and a row with
            // too few throws std::out_of_range from at().
            for (size_t p = 0; p < el.props.size(); ++p) {
                const Prop& prop = el.props[p];
                const std::vector<double>& values = row.at(p);
                if (e == Encoding::Ascii) {
                    if (!prop.countType.empty()) {
                        line += std::to_string(values.size()) + " ";
                    }
                    for (double v : values) line += AsciiNumber(prop.type, v) + " ";
                } else {
                    if (!prop.countType.empty()) {
                        // The count is converted like any other value, so a list must be short
                        // enough for its count type, such as 255 items for uchar.
                        AppendBinary(b, prop.countType, static_cast<double>(values.size()), big);
                    }
                    for (double v : values) AppendBinary(b, prop.type, v, big);
                }
            }
            if (e == Encoding::Ascii) {
                // Each number left a space behind it, and the last one goes here. A row without
                // any values leaves the line empty, where pop_back would be undefined.
                if (!line.empty()) line.pop_back();
                b += line + "\n";
            }
        }
    }
    return b;
}

inline std::string Write(const std::vector<Elem>& elements, Encoding e, const std::string& extraLines = "") {
    return Header(elements, e, extraLines) + Body(elements, e);
}

} // namespace PlyTest
