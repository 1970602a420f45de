// IFC import of a generated storey of 10^3 and 10^4 walls, each voided by two
// openings (the wall's faces are cut and the reveals built), and of one of 10^3
// members whose bodies are boolean differences: two rebates with their floors in one
// plane and the ends clipped by half-spaces in the end planes. Reports the time
// per product, whose flatness from 10^3 to 10^4 shows near-linear growth, and
// the peak resident set of the process.
#include "formats/ifc/IFCImporter.h"

#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>
#include <string>
#include <utility>

namespace {

// A project, site and storey; then per wall a placement along x, an extruded box body and
// two openings extruded through its thickness, with their voiding relationships.
std::string GenerateStorey(unsigned int walls) {
    // Ids below 100 are entities shared by all products: units (millimetres), axes, the spatial
    // structure, and the wall and opening profiles. Generated ids start at 100, so additions here
    // must stay below that.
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
    // Collects the wall references for the single containment relationship written after the loop.
    std::string contained;
    uint64_t id = 100;
    auto ref = [](uint64_t n) { return "#" + std::to_string(n); };
    for (unsigned int w = 0; w < walls; ++w) {
        // A wall takes 7 ids and each of its two openings 8, so wall w starts at 100 + 23 * w:
        // wall 1 is #123. An entity added here needs the matching increment raised too, or ids
        // collide.
        const uint64_t wall = id, place = id + 1, axis = id + 2, point = id + 3, shape = id + 4, rep = id + 5,
                       body = id + 6;
        id += 7;
        // The 4000 long walls stand 5000 apart, leaving gaps of 1000. The trailing point makes the
        // number a STEP real.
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
            // Placed relative to the wall's own placement, so the opening coordinates below are
            // the same for every wall.
            out += ref(oplace) + "=IFCLOCALPLACEMENT(" + ref(place) + ",#11);\n";
            out += ref(oshape) + "=IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(orep) + "));\n";
            out += ref(orep) + "=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(" + ref(osolid) + "));\n";
            out += ref(osolid) + "=IFCEXTRUDEDAREASOLID(#51," + ref(oaxis) + ",#13,400.);\n";
            // Takes y as the extrusion axis and x as the reference direction, which stands the
            // opening profile upright in the wall's face and sends its extrusion through the
            // thickness.
            out += ref(oaxis) + "=IFCAXIS2PLACEMENT3D(" + ref(opoint) + ",#15,#14);\n";
            // From y = -200 a depth of 400 reaches y = 200, passing the 200 thick wall by 100 on
            // both sides. Centred at x = -1000 or 1000 and z = 1500, the 900 by 1200 openings stay
            // inside the wall's outline and apart from each other.
            out += ref(opoint) + "=IFCCARTESIANPOINT((" + std::to_string(o ? 1000 : -1000) + ".,-200.,1500.));\n";
            out += ref(rel) + "=IFCRELVOIDSELEMENT('v" + std::to_string(opening) + "',#2,$,$," + ref(wall) + "," +
                   ref(opening) + ");\n";
        }
    }
    out += ref(id) + "=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(" + contained + "),#32);\n";
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
}

// The same project, site and storey holding members 2000 long, 100 by 100 in section,
// each with a body of its own: clipped at both ends by half-spaces in its end planes and
// rebated twice from above, the rebates' floors at one height.
std::string GenerateMembers(unsigned int members) {
    std::string out = GenerateStorey(0);
    // With no walls the containment relationship gets the first generated id, #100. Cutting from
    // there also drops the end-of-file lines and leaves the shared entities; it relies on
    // GenerateStorey starting at 100.
    out.erase(out.find("#100=IFCRELCONTAINED"));
    // The beam runs along x from 0 to 2000, with z from 0 to 100. The half-space planes lie
    // exactly in its end faces and face inwards, so the clips remove nothing but force coplanar
    // handling. The rebates start at z = 60, cutting 40 deep over x 200 to 400 and 1250 to 1450.
    out += "#52=IFCRECTANGLEPROFILEDEF(.AREA.,$,#16,100.,100.);\n"
           "#53=IFCAXIS2PLACEMENT3D(#54,#14,#15);\n#54=IFCCARTESIANPOINT((0.,0.,50.));\n"
           "#56=IFCPLANE(#57);\n#57=IFCAXIS2PLACEMENT3D(#12,#14,$);\n"
           "#59=IFCPLANE(#60);\n#60=IFCAXIS2PLACEMENT3D(#61,#62,$);\n#61=IFCCARTESIANPOINT((2000.,0.,0.));\n"
           "#62=IFCDIRECTION((-1.,0.,0.));\n#66=IFCRECTANGLEPROFILEDEF(.AREA.,$,#16,200.,200.);\n"
           "#68=IFCAXIS2PLACEMENT3D(#69,$,$);\n#69=IFCCARTESIANPOINT((300.,0.,60.));\n"
           "#72=IFCAXIS2PLACEMENT3D(#73,$,$);\n#73=IFCCARTESIANPOINT((1350.,0.,60.));\n";
    out.reserve(static_cast<size_t>(members) * 1000 + out.size());
    std::string contained;
    uint64_t id = 100;
    auto ref = [](uint64_t n) { return "#" + std::to_string(n); };
    for (unsigned int m = 0; m < members; ++m) {
        // Fifteen ids a member, so member m starts at 100 + 15 * m; the increment below must match
        // this list.
        const uint64_t member = id, place = id + 1, axis = id + 2, point = id + 3, shape = id + 4, rep = id + 5,
                       beam = id + 6, start = id + 7, end = id + 8, clipped = id + 9, clipped2 = id + 10,
                       rebate = id + 11, cut = id + 12, rebate2 = id + 13, cut2 = id + 14;
        id += 15;
        out += ref(member) + "=IFCMEMBER('m" + std::to_string(m) + "',#2,'Member',$,$," + ref(place) + "," +
               ref(shape) + ",$);\n";
        out += ref(place) + "=IFCLOCALPLACEMENT(#33," + ref(axis) + ");\n";
        out += ref(axis) + "=IFCAXIS2PLACEMENT3D(" + ref(point) + ",$,$);\n";
        out += ref(point) + "=IFCCARTESIANPOINT((0.," + std::to_string(m * 300) + ".,0.));\n";
        out += ref(shape) + "=IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(rep) + "));\n";
        // Refers to the last result of the chain written below: beam, clipped, clipped2, cut,
        // cut2, each the first operand of the next. STEP allows such forward references.
        out += ref(rep) + "=IFCSHAPEREPRESENTATION(#10,'Body','Clipping',(" + ref(cut2) + "));\n";
        out += ref(beam) + "=IFCEXTRUDEDAREASOLID(#52,#53,#13,2000.);\n";
        out += ref(start) + "=IFCHALFSPACESOLID(#56,.T.);\n" + ref(end) + "=IFCHALFSPACESOLID(#59,.T.);\n";
        out += ref(clipped) + "=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.," + ref(beam) + "," + ref(start) + ");\n";
        out += ref(clipped2) + "=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.," + ref(clipped) + "," + ref(end) + ");\n";
        out += ref(rebate) + "=IFCEXTRUDEDAREASOLID(#66,#68,#13,100.);\n";
        out += ref(cut) + "=IFCBOOLEANRESULT(.DIFFERENCE.," + ref(clipped2) + "," + ref(rebate) + ");\n";
        out += ref(rebate2) + "=IFCEXTRUDEDAREASOLID(#66,#72,#13,100.);\n";
        out += ref(cut2) + "=IFCBOOLEANRESULT(.DIFFERENCE.," + ref(cut) + "," + ref(rebate2) + ");\n";
        contained += (m ? "," : "") + ref(member);
    }
    out += ref(id) + "=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(" + contained + "),#32);\n";
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
}

// Generates each file once per size and kind and keeps it until the process ends. Generated text
// is never empty, so an empty entry means not yet made, and map references stay valid when other
// entries are added.
const std::string& Cached(unsigned int count, bool members) {
    static std::map<std::pair<unsigned int, bool>, std::string> files;
    std::string& file = files[{count, members}];
    if (file.empty()) file = members ? GenerateMembers(count) : GenerateStorey(count);
    return file;
}

void ImportProducts(benchmark::State& state, bool members) {
    const unsigned int walls = static_cast<unsigned int>(state.range(0));
    const std::string& file = Cached(walls, members);
    for (auto _ : state) {
        Vorlix::Importer importer;
        const vxScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "ifc");
        // Each wall or member must give exactly one mesh; openings must give none of their own. A
        // wrong count stops the run with an error, so a faulty import does not pass as a fast one.
        if (!scene || scene->mNumMeshes != walls) {
            state.SkipWithError(scene ? "unexpected mesh count" : importer.GetErrorString());
            return;
        }
    }
    // A wall counts with its two openings, so 1000 walls are 3000 products, while a member counts
    // as one.
    const double products = members ? walls : 3.0 * walls;
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
    state.counters["products"] = products;
    // The rate flag divides by the elapsed time and the invert flag takes the reciprocal: 3000
    // products over 2 iterations in 6 s give 1000 a second, shown as 0.001 s each.
    state.counters["s_per_product"] =
        benchmark::Counter(products * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB. It is the high-water mark of the whole process, cached files
    // included, so a later benchmark cannot show less than an earlier one.
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_IfcStoreyImport(benchmark::State& state) {
    ImportProducts(state, false);
}
// Two fixed iterations bound the run time at the larger size. Real time also makes the per-product
// counter follow wall-clock time instead of the main thread's CPU time.
BENCHMARK(BM_IfcStoreyImport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_IfcBooleanMembersImport(benchmark::State& state) {
    ImportProducts(state, true);
}
BENCHMARK(BM_IfcBooleanMembersImport)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
