// A toy conversion schema and helpers for the STEP reader tests.
//
//   toypoint(coords: LIST [1:3] OF REAL)
//   toyline(start: toypoint, end: toypoint, name: OPTIONAL label)
//   toypair(first: any entity, second: any entity), built by dereferencing both
//   toyboom: a construct function that throws a non-STEP error
//   toylabel, toylength: defined types (no construct function)
#pragma once

#include "formats/step/StepFileReader.h"

#include "core/MemoryIOSystem.h"
#include "support/TestFiles.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace VorlixTest {
namespace Step {

using namespace Vorlix::STEP;
namespace X = Vorlix::STEP::EXPRESS;

struct ToyPoint : Object {
    ToyPoint() : Object("ToyPoint") {}
    ListOf<X::REAL, 1, 3> coords;
};

struct ToyLine : Object {
    ToyLine() : Object("ToyLine") {}
    Lazy<ToyPoint> start;
    Lazy<ToyPoint> end;
    Maybe<std::string> name;
};

struct ToyPair : Object {
    ToyPair() : Object("ToyPair") {}
};

inline void ExpectArguments(const X::LIST& params, size_t count, const char* cls) {
    if (params.GetSize() < count) {
        throw TypeError("expected " + std::to_string(count) + " arguments to " + cls);
    }
}

inline Object* ConstructPoint(const DB& db, const X::LIST& params) {
    ExpectArguments(params, 1, "ToyPoint");
    std::unique_ptr<ToyPoint> point(new ToyPoint);
    GenericConvert(point->coords, params[0], db);
    return point.release();
}

inline Object* ConstructLine(const DB& db, const X::LIST& params) {
    ExpectArguments(params, 3, "ToyLine");
    std::unique_ptr<ToyLine> line(new ToyLine);
    GenericConvert(line->start, params[0], db);
    GenericConvert(line->end, params[1], db);
    if (!params[2]->ToPtr<X::UNSET>()) {
        GenericConvert(line->name, params[2], db);
    }
    return line.release();
}

// Builds both referenced entities while it is built itself.
inline Object* ConstructPair(const DB& db, const X::LIST& params) {
    ExpectArguments(params, 2, "ToyPair");
    for (size_t i = 0; i < 2; ++i) {
        db.MustGetObject(params[i]->To<X::ENTITY>().Get()).LazyInit();
    }
    return new ToyPair;
}

inline Object* ConstructBoom(const DB&, const X::LIST&) {
    throw std::runtime_error("boom");
}

/** The toy schema; one per test, since it must outlive the databases read with it. */
inline std::unique_ptr<X::ConversionSchema> MakeToySchema() {
    static const X::ConversionSchema::SchemaEntry rows[] = {
        {"toypoint", &ConstructPoint}, {"toyline", &ConstructLine}, {"toypair", &ConstructPair},
        {"toyboom", &ConstructBoom},   {"toylabel", nullptr},       {"toylength", nullptr},
    };
    return std::unique_ptr<X::ConversionSchema>(
        new X::ConversionSchema(rows, sizeof(rows) / sizeof(rows[0])));
}

/** A stream over a copy of the text (exact size, so reads past it show under ASan). */
inline std::shared_ptr<Vorlix::IOStream> TextStream(const std::string& text) {
    SaveSeed("ifc", text.data(), text.size());
    uint8_t* copy = new uint8_t[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    return std::make_shared<Vorlix::MemoryIOStream>(copy, text.size(), true);
}

/** The header of the file. */
inline std::unique_ptr<DB> ReadHeader(const std::string& text) {
    return ReadFileHeader(TextStream(text));
}

/** Header and DATA section, tracking toypoint and toyline and indexing toyline's references. */
inline std::unique_ptr<DB> ReadAll(const std::string& text, const X::ConversionSchema& schema,
                                   std::vector<const char*> tracked = {"toypoint", "toyline"},
                                   std::vector<const char*> inverse = {"toyline"}) {
    std::unique_ptr<DB> db = ReadHeader(text);
    ReadFile(*db, schema, tracked.data(), tracked.size(), inverse.data(), inverse.size());
    return db;
}

/** A file around the given DATA lines. */
inline std::string StepFile(const std::string& data, const std::string& schemaName = "TOY1") {
    return "ISO-10303-21;\n"
           "HEADER;\n"
           "FILE_DESCRIPTION(('toy model'),'2;1');\n"
           "FILE_NAME('toy.stp','2026-01-01T00:00:00',('me'),(''),'gen','gen','');\n"
           "FILE_SCHEMA(('" +
           schemaName +
           "'));\n"
           "ENDSEC;\n"
           "DATA;\n" +
           data +
           "ENDSEC;\n"
           "END-ISO-10303-21;\n";
}

} // namespace Step
} // namespace VorlixTest
