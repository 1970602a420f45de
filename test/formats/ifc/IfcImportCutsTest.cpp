// Whole IFC files as exporters write them: members, walls and fittings, some with bodies
// cut by boxes and half-spaces, in files in metres and in millimetres. The solids must stay
// closed and keep the area and volume they must have.
#include "IfcImportFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using IfcTest::Import;
using IfcTest::Project;
using IfcTest::Site;
using IfcTest::StepFile;

// A number as exporters write it, with a decimal point.
std::string Num(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.12G", v);
    std::string s = buffer;
    if (s.find('.') == std::string::npos) {
        const size_t e = s.find('E');
        s.insert(e == std::string::npos ? s.size() : e, ".");
    }
    return s;
}

// A face of a brep or surface: its outer loop, then its inner ones.
using Loop = std::vector<vxVector3d>;
using Face = std::vector<Loop>;

// The records of a model's geometry from #1000 on, lengths given in metres and written in
// the file's unit (`scale` of them to the metre).
class Geometry {
public:
    explicit Geometry(double scale) : scale_(scale) {}

    int Add(const std::string& entity) {
        text += "#" + std::to_string(next_) + "=" + entity + ";\n";
        return next_++;
    }
    static std::string Ref(int id) { return "#" + std::to_string(id); }

    int Point(const vxVector3d& p) {
        return Add("IFCCARTESIANPOINT((" + Num(p.x * scale_) + "," + Num(p.y * scale_) + "," + Num(p.z * scale_) +
                   "))");
    }
    int Direction(const vxVector3d& d) {
        return Add("IFCDIRECTION((" + Num(d.x) + "," + Num(d.y) + "," + Num(d.z) + "))");
    }

    /** The box from lo to hi as a rectangle extruded along the axis 'x', 'y' or 'z'. */
    int Box(const vxVector3d& lo, const vxVector3d& hi, char axis) {
        const vxVector3d c = (lo + hi) * 0.5, d = hi - lo;
        int position = 0;
        double xDim = d.x, yDim = d.y, depth = d.z;
        if (axis == 'z') {
            position = Add("IFCAXIS2PLACEMENT3D(" + Ref(Point(vxVector3d(c.x, c.y, lo.z))) + ",$,$)");
        } else if (axis == 'x') {
            // Local x along y, local y along z.
            position = Add("IFCAXIS2PLACEMENT3D(" + Ref(Point(vxVector3d(lo.x, c.y, c.z))) + "," +
                           Ref(Direction(vxVector3d(1, 0, 0))) + "," + Ref(Direction(vxVector3d(0, 1, 0))) + ")");
            xDim = d.y, yDim = d.z, depth = d.x;
        } else {
            // Local x along z, local y along x.
            position = Add("IFCAXIS2PLACEMENT3D(" + Ref(Point(vxVector3d(c.x, lo.y, c.z))) + "," +
                           Ref(Direction(vxVector3d(0, 1, 0))) + "," + Ref(Direction(vxVector3d(0, 0, 1))) + ")");
            xDim = d.z, yDim = d.x, depth = d.y;
        }
        const int profile =
            Add("IFCRECTANGLEPROFILEDEF(.AREA.,$,#15," + Num(xDim * scale_) + "," + Num(yDim * scale_) + ")");
        return Add("IFCEXTRUDEDAREASOLID(" + Ref(profile) + "," + Ref(position) + ",#13," + Num(depth * scale_) + ")");
    }

    /** The half-space behind the plane through p with the normal n (agreement flag true). */
    int HalfSpace(const vxVector3d& p, const vxVector3d& n) {
        const int placement = Add("IFCAXIS2PLACEMENT3D(" + Ref(Point(p)) + "," + Ref(Direction(n)) + ",$)");
        return Add("IFCHALFSPACESOLID(" + Ref(Add("IFCPLANE(" + Ref(placement) + ")")) + ",.T.)");
    }

    /** A faceted brep of faces, each an outer loop and its inner ones, every corner written
     *  once per loop. */
    int Brep(const std::vector<Face>& faces) {
        return Add("IFCFACETEDBREP(" + Ref(Add("IFCCLOSEDSHELL((" + FaceList(faces) + "))")) + ")");
    }

    /** A surface of the faces. */
    int Surface(const std::vector<Face>& faces) {
        return Add("IFCFACEBASEDSURFACEMODEL((" + Ref(Add("IFCCONNECTEDFACESET((" + FaceList(faces) + "))")) + "))");
    }

    int Difference(int first, int second, bool clipping = false) {
        return Add(std::string(clipping ? "IFCBOOLEANCLIPPINGRESULT" : "IFCBOOLEANRESULT") + "(.DIFFERENCE.," +
                   Ref(first) + "," + Ref(second) + ")");
    }

    std::string text;

private:
    std::string FaceList(const std::vector<Face>& faces) {
        std::string list;
        for (const auto& loops : faces) {
            std::string bounds;
            for (size_t l = 0; l < loops.size(); ++l) {
                std::string points;
                for (const vxVector3d& p : loops[l]) points += (points.empty() ? "" : ",") + Ref(Point(p));
                const int loop = Add("IFCPOLYLOOP((" + points + "))");
                const char* bound = l ? "IFCFACEBOUND(" : "IFCFACEOUTERBOUND(";
                bounds += (l ? "," : "") + Ref(Add(bound + Ref(loop) + ",.T.)"));
            }
            list += (list.empty() ? "" : ",") + Ref(Add("IFCFACE((" + bounds + "))"));
        }
        return list;
    }

    double scale_;
    int next_ = 1000;
};

// A file in metres (scale 1) or millimetres (scale 1000) whose storey holds the product #100
// of class `cls` (name "Part"), its body the item `body` of representation type `type`, drawn
// in the Body subcontext (#17) as exporters draw it.
std::string File(double scale, const char* cls, const Geometry& geometry, int body, const char* type) {
    const std::string units = scale == 1 ? "(#21,#22)" : "(#23,#22)";
    return StepFile(Project(units) + Site() + IfcTest::BuildingAndStorey() +
                    "#17=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#10,$,.MODEL_VIEW.,$);\n"
                    "#23=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
                    "#43=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(#100),#34);\n"
                    "#100=" + std::string(cls) + "('0part',#2,'Part',$,$,#101,#102,$);\n"
                    "#101=IFCLOCALPLACEMENT(#35,#11);\n"
                    "#102=IFCPRODUCTDEFINITIONSHAPE($,$,(#103));\n"
                    "#103=IFCSHAPEREPRESENTATION(#17,'Body','" + type + "',(#" + std::to_string(body) + "));\n" +
                    geometry.text);
}

// The one mesh of the product #100 of an imported file; null when it has none.
const vxMesh* PartMesh(const Import& imp) {
    if (!imp.scene) return nullptr;
    const vxNode* part = nullptr;
    const std::string suffix = "_Part_0part";
    std::function<void(const vxNode*)> find = [&](const vxNode* at) {
        const std::string own = at->mName.data;
        if (own.size() > suffix.size() && own.compare(own.size() - suffix.size(), suffix.size(), suffix) == 0) {
            part = at;
        }
        for (unsigned int i = 0; i < at->mNumChildren && !part; ++i) find(at->mChildren[i]);
    };
    find(imp.scene->mRootNode);
    if (!part || part->mNumMeshes != 1) return nullptr;
    return imp.scene->mMeshes[part->mMeshes[0]];
}

struct Measured {
    bool found = false;
    double area = 0, volume = 0;
    size_t open = 0;
};

// Area and volume in square and cubic metres, and the open edges, of the product's mesh.
Measured Measure(const std::string& file, double scale) {
    Measured m;
    const Import imp(file);
    EXPECT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = PartMesh(imp);
    if (!mesh) return m;
    m.found = true;
    m.area = IfcTest::MeshArea(mesh) / (scale * scale);
    m.volume = IfcTest::MeshVolume(mesh) / (scale * scale * scale);
    m.open = IfcTest::OpenEdges(mesh, 1e-6 * scale);
    return m;
}

// A beam 2 long (x), 0.1 wide (y) and 0.1 high (z), from x = 0 and z = 0.
const vxVector3d kBeamLo(0, -0.05, 0), kBeamHi(2, 0.05, 0.1);

struct Cut {
    vxVector3d lo, hi;
    char axis;
};

TEST(IfcImportCuts, CutsInAPlaneThatHoldsAFaceAlreadyCloseTheSolid) {
    // A second cut whose floor or wall lies in the plane of a face the first cut made: rebates
    // of a frame member with their floors at one height, notches whose walls line up, the
    // openings of a wall one above the other. The cutters are drawn as exporters draw them,
    // in plan (extruded along z) or in the elevation (through the width, along y), or along
    // the member (x).
    const struct {
        const char* what;
        const char* cls;
        vxVector3d lo, hi;
        char axis;
        std::vector<Cut> cuts;
        double volume, area;
        vxVector3d apart; // the second cut moved out of the plane it shares
    } cases[] = {
        {"rebates apart, floors at one height, cut from above", "IFCMEMBER", kBeamLo, kBeamHi, 'x',
         {{{0.2, -0.1, 0.06}, {0.4, 0.1, 0.2}, 'z'}, {{1.2, -0.1, 0.06}, {1.5, 0.1, 0.2}, 'z'}},
         0.018, 0.796, {0, 0, 1}},
        {"rebates apart, floors at one height, cut through the width", "IFCMEMBER", kBeamLo, kBeamHi, 'x',
         {{{0.2, -0.1, 0.06}, {0.4, 0.1, 0.2}, 'y'}, {{1.2, -0.1, 0.06}, {1.5, 0.1, 0.2}, 'y'}},
         0.018, 0.796, {0, 0, 1}},
        {"overlapping rebates, one floor, cut from above", "IFCMEMBER", kBeamLo, kBeamHi, 'x',
         {{{0.2, -0.1, 0.06}, {0.4, 0.1, 0.2}, 'z'}, {{0.3, -0.1, 0.06}, {0.6, 0.1, 0.2}, 'z'}},
         0.0184, 0.796, {0, 0, 1}},
        {"overlapping rebates, one floor, cut through the width", "IFCMEMBER", kBeamLo, kBeamHi, 'x',
         {{{0.2, -0.1, 0.06}, {0.4, 0.1, 0.2}, 'y'}, {{0.3, -0.1, 0.06}, {0.6, 0.1, 0.2}, 'y'}},
         0.0184, 0.796, {0, 0, 1}},
        {"a rebate along the member and a latch notch on its floor", "IFCCOLUMN", kBeamLo, kBeamHi, 'x',
         {{{-0.1, 0.02, 0.06}, {2.1, 0.1, 0.2}, 'x'}, {{0.8, -0.1, 0.06}, {1.0, 0.1, 0.2}, 'z'}},
         0.02 - 2 * 0.03 * 0.04 - 0.2 * 0.07 * 0.04,
         0.82 - 2 * 0.03 * 0.04 - 2 * 0.2 * 0.04 + 2 * 0.07 * 0.04, {0, 0, 1}},
        {"notches at one end whose walls line up, cut through the width", "IFCBEAM", kBeamLo, kBeamHi, 'x',
         {{{-0.1, -0.1, 0.08}, {0.3, 0.1, 0.2}, 'y'}, {{-0.1, -0.1, -0.1}, {0.3, 0.1, 0.02}, 'y'}},
         0.0188, 0.796, {1, 0, 0}},
        {"notches at one end whose walls line up, cut along the beam", "IFCBEAM", kBeamLo, kBeamHi, 'x',
         {{{-0.1, -0.1, 0.08}, {0.3, 0.1, 0.2}, 'x'}, {{-0.1, -0.1, -0.1}, {0.3, 0.1, 0.02}, 'x'}},
         0.0188, 0.796, {1, 0, 0}},
        {"wall openings whose jambs line up", "IFCWALL", {0, 0, 0}, {4, 0.2, 3}, 'z',
         {{{1.0, -0.1, 0.5}, {1.8, 0.3, 1.0}, 'y'}, {{1.0, -0.1, 1.5}, {1.8, 0.3, 2.5}, 'y'}}, 2.16, 25.64, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        for (const double scale : {1.0, 1000.0}) {
            for (const double shift : {0.0, 0.0005}) {
                SCOPED_TRACE(std::string(c.what) + (scale == 1 ? ", in metres" : ", in millimetres") +
                             (shift ? ", the second cut moved by 0.5 mm" : ""));
                Geometry g(scale);
                int body = g.Box(c.lo, c.hi, c.axis);
                for (size_t i = 0; i < c.cuts.size(); ++i) {
                    const vxVector3d move = c.apart * (i ? shift : 0.0);
                    body = g.Difference(body, g.Box(c.cuts[i].lo + move, c.cuts[i].hi + move, c.cuts[i].axis));
                }
                const Measured m = Measure(File(scale, c.cls, g, body, "Clipping"), scale);
                ASSERT_TRUE(m.found);
                EXPECT_EQ(0u, m.open);
                // Moving the cutter changes the solid by less than a thousandth.
                const double slack = shift ? 2e-3 : 1e-6;
                EXPECT_NEAR(c.volume, m.volume, slack * c.volume);
                EXPECT_NEAR(c.area, m.area, slack * c.area);
            }
        }
    }
}

TEST(IfcImportCuts, HalfSpacesInAFacePlaneKeepTheFace) {
    const struct {
        const char* what;
        std::function<int(Geometry&)> body;
        double volume, area;
    } cases[] = {
        // The beam clipped at both ends by half-spaces in its end planes: nothing goes.
        {"half-spaces in the end planes",
         [](Geometry& g) {
             const int beam = g.Box(kBeamLo, kBeamHi, 'x');
             const int start = g.Difference(beam, g.HalfSpace(vxVector3d(0, 0, 0), vxVector3d(1, 0, 0)), true);
             return g.Difference(start, g.HalfSpace(vxVector3d(2, 0, 0), vxVector3d(-1, 0, 0)), true);
         },
         0.02, 0.82},
        // A half-space in the floor plane of a rebate takes what is above it: the floor stays
        // and the cut closes the top around it.
        {"a half-space in the floor plane of a rebate",
         [](Geometry& g) {
             const int beam = g.Box(kBeamLo, kBeamHi, 'x');
             const int rebate = g.Difference(beam, g.Box({0.2, -0.1, 0.06}, {0.4, 0.1, 0.2}, 'z'));
             return g.Difference(rebate, g.HalfSpace(vxVector3d(0, 0, 0.06), vxVector3d(0, 0, -1)), true);
         },
         0.012, 0.652},
        // The half-space in the end plane, on the beam's side: nothing is left.
        {"a half-space in the end plane over the whole beam",
         [](Geometry& g) {
             const int beam = g.Box(kBeamLo, kBeamHi, 'x');
             return g.Difference(beam, g.HalfSpace(vxVector3d(0, 0, 0), vxVector3d(-1, 0, 0)), true);
         },
         0, 0},
    };
    for (const auto& c : cases) {
        for (const double scale : {1.0, 1000.0}) {
            SCOPED_TRACE(std::string(c.what) + (scale == 1 ? ", in metres" : ", in millimetres"));
            Geometry g(scale);
            const int body = c.body(g);
            const Measured m = Measure(File(scale, "IFCBEAM", g, body, "Clipping"), scale);
            EXPECT_EQ(c.area > 0, m.found);
            EXPECT_EQ(0u, m.open);
            EXPECT_NEAR(c.volume, m.volume, 1e-6 * c.volume);
            EXPECT_NEAR(c.area, m.area, 1e-6 * c.area);
        }
    }
}

TEST(IfcImportCuts, SmallObjectsKeepTheirFacesInEveryUnit) {
    // A fitting 16 cm long and 4 cm across, faceted as a sixteen-sided prism, the leg of a
    // chair, 2 by 2 cm and 45 cm high, and a small face with a hole: every face of the
    // fitting, the leg's ends, and the face and its hole are smaller than 4 by 4 cm.
    const int sides = 16;
    const double r = 0.02, length = 0.16, pi = 3.14159265358979323846;
    std::vector<Face> fitting(2, Face(1));
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * pi * i / sides, b = 2 * pi * (i + 1) / sides;
        const vxVector3d p(r * std::cos(a), r * std::sin(a), 0), q(r * std::cos(b), r * std::sin(b), 0);
        fitting.push_back({{p, q, q + vxVector3d(0, 0, length), p + vxVector3d(0, 0, length)}});
        fitting[0][0].insert(fitting[0][0].begin(), p);
        fitting[1][0].push_back(p + vxVector3d(0, 0, length));
    }
    // The face of a cover 3 by 3 cm with a square hole of 1 cm, its inner loop wound against
    // the outer one.
    const auto square = [](double half) {
        return Loop{{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    };
    Loop hole = square(0.005);
    std::reverse(hole.begin(), hole.end());
    const std::vector<Face> cover{{square(0.015), hole}};
    const double section = sides / 2.0 * r * r * std::sin(2 * pi / sides);
    const double perimeter = sides * 2 * r * std::sin(pi / sides);
    const struct {
        const char* what;
        const char* cls;
        const char* type;
        std::function<int(Geometry&)> body;
        double volume, area;
    } cases[] = {
        {"a faceted fitting", "IFCFLOWFITTING", "Brep", [&](Geometry& g) { return g.Brep(fitting); },
         section * length, 2 * section + perimeter * length},
        {"the face of a cover with a hole", "IFCPLATE", "SurfaceModel", [&](Geometry& g) { return g.Surface(cover); },
         -1, 8e-4},
        {"a chair leg", "IFCFURNISHINGELEMENT", "SweptSolid",
         [](Geometry& g) { return g.Box({0, 0, 0}, {0.02, 0.02, 0.45}, 'z'); }, 0.02 * 0.02 * 0.45,
         4 * 0.02 * 0.45 + 2 * 0.02 * 0.02},
    };
    for (const auto& c : cases) {
        for (const double scale : {1.0, 1000.0}) {
            SCOPED_TRACE(std::string(c.what) + (scale == 1 ? ", in metres" : ", in millimetres"));
            Geometry g(scale);
            const int body = c.body(g);
            const Measured m = Measure(File(scale, c.cls, g, body, c.type), scale);
            ASSERT_TRUE(m.found);
            EXPECT_NEAR(c.area, m.area, 1e-6 * c.area);
            if (c.volume < 0) continue; // a surface, not a solid
            EXPECT_EQ(0u, m.open);
            EXPECT_NEAR(c.volume, m.volume, 1e-6 * c.volume);
        }
    }
}

} // namespace
