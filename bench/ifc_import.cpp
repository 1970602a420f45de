// IFC import of a generated storey of 10^3 and 10^4 walls, each voided by two
// openings (the wall's faces are cut and the reveals built). Reports the time
// per product, whose flatness from 10^3 to 10^4 shows near-linear growth, and
// the peak resident set of the process.
#include "formats/ifc/IFCImporter.h"

#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>
#include <string>

namespace {

// A project, site and storey; then per wall a placement along x, an extruded box body and
// two openings extruded through its thickness, with their voiding relationships.
std::string GenerateStorey(unsigned int walls) {
    std::string out = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('generated'),'2;1');\n"
                      "FILE_NAME('storey.ifc','',(''),(''),'','','');\nFILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n"
                      "#1=IFCPROJECT('0proj',#2,'P',$,$,$,$,(#10),#20);\n"
                      "#2=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,0);\n"
                      "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#11,$);\n"
                      "#11=IFCAXIS2PLACEMENT3D(#12,$,$);\n#12=IFCCARTESIANPOINT((0.,0.,0.));\n"
                      "#13=IFCDIRECTION((0.,0.,1.));\n#14=IFCDIRECTION((1.,0.,0.));\n#15=IFCDIRECTION((0.,1.,0.));\n"
                      "#16=IFCAXIS2PLACEMENT2D(#17,$);\n#17=IFCCARTESIANPOINT((0.,0.));\n"
                      "#20=IFCUNITASSIGNMENT((#21));\n#21=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
                      "#30=IFCSITE('0site',#2,'Site',$,$,#31,$,$,.ELEMENT.,$,$,$,$,$);\n#31=IFCLOCALPLACEMENT($,#11);\n"
                      "#32=IFCBUILDINGSTOREY('0storey',#2,'Ground',$,$,#33,$,$,.ELEMENT.,0.);\n"
                      "#33=IFCLOCALPLACEMENT(#31,#11);\n"
                      "#40=IFCRELAGGREGATES('0ra1',#2,$,$,#1,(#30));\n#41=IFCRELAGGREGATES('0ra2',#2,$,$,#30,(#32));\n"
                      "#50=IFCRECTANGLEPROFILEDEF(.AREA.,$,#16,4000.,200.);\n"
                      "#51=IFCRECTANGLEPROFILEDEF(.AREA.,$,#16,900.,1200.);\n";
    out.reserve(static_cast<size_t>(walls) * 2600 + out.size());
    std::string contained;
    uint64_t id = 100;
    auto ref = [](uint64_t n) { return "#" + std::to_string(n); };
    for (unsigned int w = 0; w < walls; ++w) {
        const uint64_t wall = id, place = id + 1, axis = id + 2, point = id + 3, shape = id + 4, rep = id + 5,
                       body = id + 6;
        id += 7;
        const std::string x = std::to_string(w * 5000) + ".";
        out += ref(wall) + "=IFCWALLSTANDARDCASE('w" + std::to_string(w) + "',#2,'Wall',$,$," + ref(place) + "," +
               ref(shape) + ",$);\n";
        out += ref(place) + "=IFCLOCALPLACEMENT(#33," + ref(axis) + ");\n";
        out += ref(axis) + "=IFCAXIS2PLACEMENT3D(" + ref(point) + ",$,$);\n";
        out += ref(point) + "=IFCCARTESIANPOINT((" + x + ",0.,0.));\n";
        out += ref(shape) + "=IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(rep) + "));\n";
        out += ref(rep) + "=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(" + ref(body) + "));\n";
        out += ref(body) + "=IFCEXTRUDEDAREASOLID(#50,#11,#13,3000.);\n";
        contained += (w ? "," : "") + ref(wall);
        for (int o = 0; o < 2; ++o) {
            const uint64_t opening = id, oplace = id + 1, oshape = id + 2, orep = id + 3, osolid = id + 4,
                           oaxis = id + 5, opoint = id + 6, rel = id + 7;
            id += 8;
            out += ref(opening) + "=IFCOPENINGELEMENT('o" + std::to_string(w) + "_" + std::to_string(o) +
                   "',#2,$,$,$," + ref(oplace) + "," + ref(oshape) + ",$);\n";
            out += ref(oplace) + "=IFCLOCALPLACEMENT(" + ref(place) + ",#11);\n";
            out += ref(oshape) + "=IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(orep) + "));\n";
            out += ref(orep) + "=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(" + ref(osolid) + "));\n";
            out += ref(osolid) + "=IFCEXTRUDEDAREASOLID(#51," + ref(oaxis) + ",#13,400.);\n";
            out += ref(oaxis) + "=IFCAXIS2PLACEMENT3D(" + ref(opoint) + ",#15,#14);\n";
            out += ref(opoint) + "=IFCCARTESIANPOINT((" + std::to_string(o ? 1000 : -1000) + ".,-200.,1500.));\n";
            out += ref(rel) + "=IFCRELVOIDSELEMENT('v" + std::to_string(opening) + "',#2,$,$," + ref(wall) + "," +
                   ref(opening) + ");\n";
        }
    }
    out += ref(id) + "=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(" + contained + "),#32);\n";
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
}

const std::string& CachedStorey(unsigned int walls) {
    static std::map<unsigned int, std::string> files;
    std::string& file = files[walls];
    if (file.empty()) file = GenerateStorey(walls);
    return file;
}

void BM_IfcStoreyImport(benchmark::State& state) {
    const unsigned int walls = static_cast<unsigned int>(state.range(0));
    const std::string& file = CachedStorey(walls);
    for (auto _ : state) {
        Vorlix::Importer importer;
        const vxScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "ifc");
        if (!scene || scene->mNumMeshes != walls) {
            state.SkipWithError(scene ? "unexpected mesh count" : importer.GetErrorString());
            return;
        }
    }
    const double products = 3.0 * walls;
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
    state.counters["products"] = products;
    state.counters["s_per_product"] =
        benchmark::Counter(products * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_IfcStoreyImport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
