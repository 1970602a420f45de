// Shared by the binding tests: a STEP database over IFC records written in
// the test, the binding's class and attribute tables read from the tree, and
// argument texts of the right or the wrong kind for an attribute.
#pragma once

#include "core/MemoryIOSystem.h"
#include "formats/ifc/IfcSchema.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace VorlixTest {

/** The records of one IFC file, read with the binding's schema. */
class IfcFile {
public:
    explicit IfcFile(const std::string& records) {
        Vorlix::IFC::GetSchema(schema);
        text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('t.ifc','',(''),(''),'','','');\n"
               "FILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n" +
               records + "ENDSEC;\nEND-ISO-10303-21;\n";
        SaveSeed("ifc", text.data(), text.size());
        std::shared_ptr<Vorlix::IOStream> stream(new Vorlix::MemoryIOStream(
            reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        db = Vorlix::STEP::ReadFileHeader(stream);
        Vorlix::STEP::ReadFile(*db, schema, nullptr, 0, nullptr, 0);
    }

    /** The entity with this id, built now if needed. */
    const Vorlix::STEP::Object& Get(uint64_t id) const { return *db->MustGetObject(id); }

    /** The text of the error building the entity throws; "" when it builds. */
    std::string BuildError(uint64_t id) const {
        try {
            Get(id);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    Vorlix::STEP::EXPRESS::ConversionSchema schema;
    std::string text;
    std::unique_ptr<Vorlix::STEP::DB> db;
};

struct TableAttr {
    size_t index = 0;
    std::string name, express, held, accepts;
};

struct TableClass {
    std::string name, base, fill;
    size_t n = 0, read = 0;
    std::vector<TableAttr> attrs;
};

/** The class rows (in file order) and converted attributes of the binding's table. */
inline std::vector<TableClass> ReadBindingTable() {
    std::ifstream in(std::string(VORLIX_SOURCE_DIR) + "/src/formats/ifc/schema/ifc2x3.tsv");
    EXPECT_TRUE(in.good());
    std::vector<TableClass> classes;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) cells.push_back(cell);
        if (cells.size() == 6 && cells[0] == "class") {
            TableClass c;
            c.name = cells[1];
            c.base = cells[2] == "-" ? "" : cells[2];
            c.n = std::stoul(cells[3]);
            c.fill = cells[4];
            c.read = std::stoul(cells[5]);
            classes.push_back(c);
        } else if (cells.size() == 7 && cells[0] == "attr") {
            TableAttr a;
            a.index = std::stoul(cells[2]);
            a.name = cells[3];
            a.express = cells[4];
            a.held = cells[5];
            a.accepts = cells[6];
            classes.back().attrs.push_back(a);
        }
    }
    return classes;
}

inline std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

inline std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

inline bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

/** "Maybe<X>" -> "X"; anything else unchanged. */
inline std::string Required(const std::string& held) {
    return StartsWith(held, "Maybe<") ? held.substr(6, held.size() - 7) : held;
}

/** "ListOf<E,min,max>" -> E, min; false for any other form. */
inline bool ListElement(const std::string& held, std::string& element, int& minCount) {
    if (!StartsWith(held, "ListOf<")) return false;
    const std::string inner = held.substr(7, held.size() - 8);
    const size_t maxComma = inner.rfind(',');
    const size_t minComma = inner.rfind(',', maxComma - 1);
    element = inner.substr(0, minComma);
    minCount = std::stoi(inner.substr(minComma + 1, maxComma - minComma - 1));
    return true;
}

/** An argument text that converts into a member held so. */
inline std::string ValidArgument(const std::string& held) {
    const std::string h = Required(held);
    std::string element;
    int minCount = 0;
    if (ListElement(h, element, minCount)) {
        std::string out = "(";
        for (int i = 0; i < (minCount > 1 ? minCount : 1); ++i) out += (i ? "," : "") + ValidArgument(element);
        return out + ")";
    }
    if (StartsWith(h, "Lazy<")) return "#99999";
    if (h == "string") return "'v'";
    if (h == "double") return "1.5";
    if (h == "int64") return "3";
    return "'s'"; // select
}

/** The conversion's message for a value of the wrong kind; "" for a select, which takes any value. */
inline std::string WrongKindMessage(const std::string& held) {
    const std::string h = Required(held);
    if (StartsWith(h, "ListOf<")) return "type error reading aggregate";
    if (StartsWith(h, "Lazy<")) return "type error reading entity";
    if (h == "select") return "";
    return "type error reading literal field";
}

/** An argument text of the wrong kind for a member held so ("" for a select). */
inline std::string WrongArgument(const std::string& held) {
    const std::string h = Required(held);
    if (StartsWith(h, "ListOf<") || StartsWith(h, "Lazy<")) return "'x'";
    if (h == "string" || h == "int64") return "2.5";
    if (h == "double") return "2";
    return "";
}

/** " - expected argument i to Class to be a `TYPE`" */
inline std::string Suffix(const TableClass& c, const TableAttr& a) {
    return " - expected argument " + std::to_string(a.index) + " to " + c.name + " to be a `" + a.express + "`";
}

} // namespace VorlixTest
