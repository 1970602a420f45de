// STEP physical-file reading: a generated file of about 10 MB (10^5 entities)
// and 100 MB (10^6 entities) of typical building-model records, read into the
// entity database (destruction not timed), and read, built entity by entity
// and destroyed.
//
// Counters: bytes_per_second is file bytes per second of wall time; peak_MB is
// how far one read (in an extra, untimed run) raised the resident set above
// where it started, from the kernel's high-water mark; db_MB is what the
// database still holds once the read is done.
#include "formats/step/StepFileReader.h"

#include "core/MemoryIOSystem.h"

#include <benchmark/benchmark.h>

#include "ResidentMemory.h"

#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

namespace STEP = Vorlix::STEP;
namespace X = Vorlix::STEP::EXPRESS;

// Ignores the parameter list, so the build benchmark times the database's own work per entity and
// not the conversion of attributes.
STEP::Object* ConstructAny(const STEP::DB&, const X::LIST&) {
    return new STEP::Object("Any");
}

// Each record type that GenerateFile writes needs a row with a constructor here, in lower case
// although the file spells the names in capitals. The rows are static like the schema, so they
// live as long as it does.
const X::ConversionSchema& Schema() {
    static const X::ConversionSchema::SchemaEntry rows[] = {
        {"ifccartesianpoint", &ConstructAny}, {"ifcpolyloop", &ConstructAny},
        {"ifcpropertysinglevalue", &ConstructAny}, {"ifcwallstandardcase", &ConstructAny},
        {"ifcreldefinesbyproperties", &ConstructAny}, {"ifclabel", nullptr}, {"ifclengthmeasure", nullptr},
    };
    static const X::ConversionSchema schema(rows, sizeof(rows) / sizeof(rows[0]));
    return schema;
}

// A building model's mix of records, about 100 bytes each on average: points,
// loops, property values, walls, and one relationship in twenty (the kind whose
// references the reader indexes backwards).
std::string GenerateFile(size_t entities) {
    std::string out = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
                      "FILE_NAME('bench.ifc','2026-01-01T00:00:00',(''),(''),'gen','gen','');\n"
                      "FILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n";
    out.reserve(entities * 110 + 1024);
    char line[512];
    for (size_t i = 1; i <= entities; ++i) {
        // Back references to earlier records. The guards keep the unsigned subtraction from
        // wrapping for small i; the first record that uses a reference is i = 9, which gets a = 2,
        // b = 4 and c = 6.
        const size_t a = i > 7 ? i - 7 : 1, b = i > 5 ? i - 5 : 1, c = i > 3 ? i - 3 : 1;
        int n = 0;
        // Out of twenty records, eight are points, four loops, four property values, three walls
        // and one a relationship, so 100000 entities hold 5000 relationships and 15000 walls.
        switch (i % 20) {
        case 0:
            n = std::snprintf(line, sizeof(line),
                              "#%zu=IFCRELDEFINESBYPROPERTIES('0Ld$2B9Xz4kQ0$Ud_7kF3g',#%zu,$,$,(#%zu,#%zu),#%zu);\n", i,
                              a, b, c, i - 1);
            break;
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
            // The remainders vary the coordinates while bounding their whole parts: i = 100001
            // gives 10, 385 and 198 before the fixed fractions.
            n = std::snprintf(line, sizeof(line), "#%zu=IFCCARTESIANPOINT((%zu.18750000000001,-%zu.50392001739,%zu.003906250017));\n",
                              i, i % 99991, i % 3113, i % 211);
            break;
        case 9: case 10: case 11: case 12:
            n = std::snprintf(line, sizeof(line), "#%zu=IFCPOLYLOOP((#%zu,#%zu,#%zu,#%zu,#%zu,#%zu));\n", i, a, b, c, i - 1, a,
                              b);
            break;
        case 13: case 14: case 15: case 16:
            n = std::snprintf(line, sizeof(line),
                              "#%zu=IFCPROPERTYSINGLEVALUE('Reference',$,IFCLABEL('Basic Wall:Generic - %zumm Exterior'),$);\n",
                              i, 100 + i % 900);
            break;
        default:
            n = std::snprintf(line, sizeof(line),
                              "#%zu=IFCWALLSTANDARDCASE('3vB2YO$MX4xv5uCqZZG05x',#%zu,'Basic Wall:Generic - 200mm:%zu',"
                              "$,'Basic Wall:Generic - 200mm:%zu',#%zu,#%zu,'%zu');\n",
                              i, a, i, i % 977, b, c, i);
        }
        // The returned length equals the bytes written only while a record fits in the buffer; a
        // longer record format needs a larger line array.
        out.append(line, static_cast<size_t>(n));
    }
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
}

// Each size is generated once, on first request, and shared by both benchmarks. Later insertions
// into a std::map do not move its entries, so the returned reference stays valid.
const std::string& CachedFile(size_t entities) {
    static std::map<size_t, std::string> cache;
    std::string& file = cache[entities];
    if (file.empty()) file = GenerateFile(entities);
    return file;
}

// The header call comes first because it creates the database that ReadFile then fills from the
// same file. Walls are passed as the tracked type and relationships as the one indexed backwards;
// both names must match the spelling in Schema.
std::unique_ptr<STEP::DB> Read(const std::string& file) {
    auto stream = std::make_shared<Vorlix::MemoryIOStream>(reinterpret_cast<const uint8_t*>(file.data()),
                                                          file.size(), false);
    std::unique_ptr<STEP::DB> db = STEP::ReadFileHeader(stream);
    const char* const tracked[] = {"ifcwallstandardcase"};
    const char* const inverse[] = {"ifcreldefinesbyproperties"};
    STEP::ReadFile(*db, Schema(), tracked, 1, inverse, 1);
    return db;
}

using VorlixBench::StatusKb;

void MemoryCounters(benchmark::State& state, const std::string& file) {
    // Hands free heap pages left by earlier runs back to the system, so that they do not raise the
    // baseline and hide part of what the read needs.
    malloc_trim(0);
    VorlixBench::ResetPeak();
    const long before = StatusKb("VmRSS:");
    std::unique_ptr<STEP::DB> db = Read(file);
    // Drops what the read has already freed, leaving the live database in VmRSS; db must therefore
    // stay in scope until the counters are set. The high-water mark does not fall with the trim,
    // so the peak can still be read afterwards. A rise of 102400 kB is reported as 100 MB.
    malloc_trim(0);
    state.counters["db_MB"] = static_cast<double>(StatusKb("VmRSS:") - before) / 1024.0;
    state.counters["peak_MB"] = static_cast<double>(StatusKb("VmHWM:") - before) / 1024.0;
}

void BM_StepRead(benchmark::State& state) {
    const std::string& file = CachedFile(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<STEP::DB> db = Read(file);
        // The generated ids run from 1 to the entity count without repeats, so a smaller map means
        // that records were dropped.
        if (db->ObjectsById().size() != static_cast<size_t>(state.range(0))) state.SkipWithError("records lost");
        benchmark::DoNotOptimize(db.get());
        state.PauseTiming();
        // Destroyed by hand while the clock is stopped; left to the end of the scope, the
        // destructor would run inside the timed part.
        db.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
    MemoryCounters(state, file);
}

void BM_StepReadAndBuild(benchmark::State& state) {
    const std::string& file = CachedFile(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<STEP::DB> db = Read(file);
        // Forces every entity to be constructed, which the count below then confirms. The database
        // goes out of scope with the clock running, so its destruction is part of this result,
        // unlike in BM_StepRead.
        for (const auto& entry : db->ObjectsById()) entry.second->LazyInit();
        if (db->EvaluatedCount() != static_cast<size_t>(state.range(0))) state.SkipWithError("objects not built");
        benchmark::DoNotOptimize(db.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

BENCHMARK(BM_StepRead)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepReadAndBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
