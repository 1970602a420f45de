// Whole IFC files as exporters write them: members, walls and fittings, some with bodies
// cut by boxes and half-spaces, in files in metres and in millimetres. The solids must stay
// closed and keep the area and volume they must have.
#include "IfcImportFixture.h"

#include "support/TestLogStream.h"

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
    /** A length in metres as written in the file's unit. */
    std::string Length(double metres) const { return Num(metres * scale_); }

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

    int Placement(const vxVector3d& at, const vxVector3d& axis, const vxVector3d& ref) {
        return Add("IFCAXIS2PLACEMENT3D(" + Ref(Point(at)) + "," + Ref(Direction(axis)) + "," + Ref(Direction(ref)) +
                   ")");
    }

    /** A closed polyline of 2-D corners, its first point repeated at the end. */
    int ClosedPolyline(const std::vector<vxVector2d>& corners) {
        std::string points;
        for (const vxVector2d& c : corners) {
            points += Ref(Add("IFCCARTESIANPOINT((" + Num(c.x * scale_) + "," + Num(c.y * scale_) + "))")) + ",";
        }
        return Add("IFCPOLYLINE((" + points + points.substr(0, points.find(',')) + "))");
    }

    /** The half-space in front of the plane through p with the normal n (agreement flag
     *  false), within the prism over the boundary in the placement `position`. */
    int BoundedHalfSpace(const vxVector3d& p, const vxVector3d& n, int position, int boundary) {
        const int plane = Add("IFCPLANE(" + Ref(Placement(p, n, Perpendicular(n))) + ")");
        return Add("IFCPOLYGONALBOUNDEDHALFSPACE(" + Ref(plane) + ",.F.," + Ref(position) + "," + Ref(boundary) + ")");
    }

    int Difference(int first, int second, bool clipping = false) {
        return Add(std::string(clipping ? "IFCBOOLEANCLIPPINGRESULT" : "IFCBOOLEANRESULT") + "(.DIFFERENCE.," +
                   Ref(first) + "," + Ref(second) + ")");
    }

    std::string text;

private:
    static vxVector3d Perpendicular(const vxVector3d& n) {
        const vxVector3d other = std::abs(n.z) < 0.9 ? vxVector3d(0, 0, 1) : vxVector3d(1, 0, 0);
        return (other ^ n).Normalize();
    }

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
// in the Body subcontext (#17) as exporters draw it; `more` holds the attributes the class has
// after its tag.
std::string File(double scale, const char* cls, const Geometry& geometry, int body, const char* type,
                 const char* more = "") {
    const std::string units = scale == 1 ? "(#21,#22)" : "(#23,#22)";
    return StepFile(Project(units) + Site() + IfcTest::BuildingAndStorey() +
                    "#17=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#10,$,.MODEL_VIEW.,$);\n"
                    "#23=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
                    "#43=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(#100),#34);\n"
                    "#100=" + std::string(cls) + "('0part',#2,'Part',$,$,#101,#102,$" + more + ");\n"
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
    vxVector3d lo, hi; // the box of its corners
};

// Area and volume in square and cubic metres, the open edges, and the box in metres of the
// product's mesh (placed where its storey is, at the origin).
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
    m.lo = vxVector3d(1e300, 1e300, 1e300), m.hi = -m.lo;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        const vxVector3d p = vxVector3d(mesh->mVertices[i].x, mesh->mVertices[i].y, mesh->mVertices[i].z) / scale;
        m.lo = vxVector3d(std::min(m.lo.x, p.x), std::min(m.lo.y, p.y), std::min(m.lo.z, p.z));
        m.hi = vxVector3d(std::max(m.hi.x, p.x), std::max(m.hi.y, p.y), std::max(m.hi.z, p.z));
    }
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

// A convex solid as polygons wound counter-clockwise seen from outside, cut by one plane after
// another: the plain answer for a solid clipped by half-spaces that each reach over all of it.
struct ConvexSolid {
    std::vector<std::vector<vxVector3d>> faces;

    // Keeps what lies behind the plane through p with the normal n; the cut closes it.
    void Cut(const vxVector3d& p, const vxVector3d& n) {
        std::vector<std::vector<vxVector3d>> kept;
        std::vector<vxVector3d> cap;
        for (const auto& face : faces) {
            std::vector<vxVector3d> out;
            for (size_t i = 0; i < face.size(); ++i) {
                const vxVector3d& a = face[i];
                const vxVector3d& b = face[(i + 1) % face.size()];
                const double da = (a - p) * n, db = (b - p) * n;
                if (da <= 0) out.push_back(a);
                if ((da <= 0) != (db <= 0)) {
                    out.push_back(a + (b - a) * (da / (da - db)));
                    cap.push_back(out.back());
                }
            }
            if (out.size() >= 3) kept.push_back(out);
        }
        if (cap.size() >= 3) {
            // The cut's corners in turn around their centre, counter-clockwise seen along n.
            vxVector3d centre;
            for (const vxVector3d& c : cap) centre += c;
            centre /= static_cast<double>(cap.size());
            const vxVector3d u = (cap[0] - centre).Normalize(), v = n ^ u;
            const auto angle = [&](const vxVector3d& x) { return std::atan2((x - centre) * v, (x - centre) * u); };
            std::sort(cap.begin(), cap.end(),
                      [&](const vxVector3d& a, const vxVector3d& b) { return angle(a) < angle(b); });
            kept.push_back(cap);
        }
        faces = kept;
    }

    double Volume() const {
        double volume = 0;
        for (const auto& f : faces) {
            for (size_t i = 1; i + 1 < f.size(); ++i) volume += f[0] * (f[i] ^ f[i + 1]);
        }
        return volume / 6;
    }

    double Area() const {
        double area = 0;
        for (const auto& f : faces) {
            vxVector3d n;
            for (size_t i = 1; i + 1 < f.size(); ++i) n += (f[i] - f[0]) ^ (f[i + 1] - f[0]);
            area += n.Length() / 2;
        }
        return area;
    }

    void Bounds(vxVector3d& lo, vxVector3d& hi) const {
        lo = vxVector3d(1e300, 1e300, 1e300), hi = -lo;
        for (const auto& f : faces) {
            for (const vxVector3d& p : f) {
                lo = vxVector3d(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                hi = vxVector3d(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
            }
        }
    }
};

// The slab of one face of a hip roof over a plan 10 long (x) as a CAD exporter writes it: the
// face's outline in the roof plane, from the eave's underside along x = 0 ... 10 up the slope
// (+y), extruded along the roof's normal through the slab's 0.4, and clipped in turn by
// half-spaces each bounded by the outline again, drawn in the extrusion's placement.
struct RoofSlab {
    double sine, cosine; // of the pitch
    std::vector<vxVector2d> outline;
    struct Clip {
        vxVector3d point, normal; // the normal points at what goes
    };
    std::vector<Clip> clips;

    static constexpr double kThickness = 0.4;

    // The point of the slab `along` up the slope from the eave and `up` out of its underside.
    vxVector3d At(double x, double along, double up) const {
        return vxVector3d(x, along * cosine - up * sine, along * sine + up * cosine);
    }

    int Write(Geometry& g) const {
        const int position = g.Placement(vxVector3d(0, 0, 0), vxVector3d(0, -sine, cosine), vxVector3d(1, 0, 0));
        const int profile =
            g.Add("IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$," + Geometry::Ref(g.ClosedPolyline(outline)) + ")");
        int body = g.Add("IFCEXTRUDEDAREASOLID(" + Geometry::Ref(profile) + "," + Geometry::Ref(position) + ",#13," +
                         g.Length(kThickness) + ")");
        for (const Clip& clip : clips) {
            const int boundary = g.ClosedPolyline(outline);
            body = g.Difference(body, g.BoundedHalfSpace(clip.point, clip.normal, position, boundary), true);
        }
        return body;
    }

    ConvexSolid Expected() const {
        std::vector<vxVector3d> under, top;
        for (const vxVector2d& o : outline) {
            under.push_back(At(o.x, o.y, 0));
            top.push_back(At(o.x, o.y, kThickness));
        }
        ConvexSolid solid;
        solid.faces.push_back(std::vector<vxVector3d>(under.rbegin(), under.rend()));
        solid.faces.push_back(top);
        for (size_t i = 0; i < outline.size(); ++i) {
            const size_t j = (i + 1) % outline.size();
            solid.faces.push_back({under[i], under[j], top[j], top[i]});
        }
        for (const Clip& clip : clips) solid.Cut(clip.point, clip.normal);
        return solid;
    }
};

TEST(IfcImportCuts, RoofSlabsClippedAlongTheirOutlineKeepTheirShape) {
    // Where a clip's boundary runs along the slab's edges, the faces ending there must go
    // whole where the clip takes them, without slivers left along the boundary; the roof's
    // hip, ridge and eave cuts pass through edges of the slab or lie in the plane of a face.
    enum class Eave { PlumbThroughUnderside, Level, InEndPlane };
    enum class Ridge { PlumbAcross, PlumbThroughTop, PlumbThroughUnderside };
    const struct {
        const char* what;
        double rise, run;
        bool hipsInOutline; // else the outline is a rectangle the hip cuts take the ends off
        Eave eave;
        Ridge ridge;
        bool eaveFirst; // else the hips go first, then the ridge and the eave
    } cases[] = {
        // By hand: 0.5 thick plumb over the plan, 10 - 2y wide for y = 0 ... 4, so 12 m3 in the
        // box 10 x 4 x 3.5.
        {"plumb cuts, the eave's through the underside's edge", 3, 4, false, Eave::PlumbThroughUnderside,
         Ridge::PlumbAcross, false},
        {"a steep roof, the ridge cut through the top's edge", 4, 3, false, Eave::PlumbThroughUnderside,
         Ridge::PlumbThroughTop, false},
        {"a low roof", 5, 12, false, Eave::PlumbThroughUnderside, Ridge::PlumbThroughTop, false},
        {"the eave and a ridge cut along the underside's edge first", 1, 1, false, Eave::PlumbThroughUnderside,
         Ridge::PlumbThroughUnderside, true},
        {"hips in the outline cut plumb through the top's edges, a level eave cut taking a wedge 0.26 deep", 3, 4,
         true, Eave::Level, Ridge::PlumbAcross, false},
        {"hips in the outline, a square eave clipped in the plane of its end", 5, 12, true, Eave::InEndPlane,
         Ridge::PlumbThroughTop, false},
    };
    for (const auto& c : cases) {
        RoofSlab roof;
        const double slope = std::hypot(c.rise, c.run);
        roof.sine = c.rise / slope, roof.cosine = c.run / slope;
        const double t = RoofSlab::kThickness, length = 4.2 / roof.cosine + 0.5;
        // Hips at 45 degrees in plan. A rectangle is cut plumb through the underside's eave
        // corners; an outline narrowing along the underside's hips is cut plumb through the
        // top's hip edges, which takes a wedge off below them.
        const double hip = c.hipsInOutline ? length * roof.cosine : 0.0;
        roof.outline = {{0, 0}, {10, 0}, {10 - hip, length}, {hip, length}};
        const double inset = c.hipsInOutline ? t * roof.sine : 0.0;
        const RoofSlab::Clip left{vxVector3d(inset, 0, 0), vxVector3d(-1, 1, 0)};
        const RoofSlab::Clip right{vxVector3d(10 - inset, 0, 0), vxVector3d(1, 1, 0)};
        RoofSlab::Clip eave, ridge;
        switch (c.eave) {
        case Eave::PlumbThroughUnderside: eave = {vxVector3d(0, 0, 0), vxVector3d(0, -1, 0)}; break;
        case Eave::Level: eave = {vxVector3d(0, 0, 0.26), vxVector3d(0, 0, -1)}; break;
        case Eave::InEndPlane: eave = {vxVector3d(0, 0, 0), vxVector3d(0, -roof.cosine, -roof.sine)}; break;
        }
        switch (c.ridge) {
        case Ridge::PlumbAcross: ridge = {vxVector3d(0, 4, 0), vxVector3d(0, 1, 0)}; break;
        case Ridge::PlumbThroughTop: ridge = {roof.At(0, length, t), vxVector3d(0, 1, 0)}; break;
        case Ridge::PlumbThroughUnderside: ridge = {roof.At(0, length, 0), vxVector3d(0, 1, 0)}; break;
        }
        roof.clips = c.eaveFirst ? std::vector<RoofSlab::Clip>{eave, ridge, left, right}
                                 : std::vector<RoofSlab::Clip>{left, right, ridge, eave};
        const ConvexSolid expected = roof.Expected();
        vxVector3d lo, hi;
        expected.Bounds(lo, hi);
        for (const double scale : {1.0, 1000.0}) {
            SCOPED_TRACE(std::string(c.what) + (scale == 1 ? ", in metres" : ", in millimetres"));
            Geometry g(scale);
            const int body = roof.Write(g);
            const Measured m = Measure(File(scale, "IFCSLAB", g, body, "Clipping", ",.ROOF."), scale);
            ASSERT_TRUE(m.found);
            EXPECT_EQ(0u, m.open);
            EXPECT_NEAR(expected.Volume(), m.volume, 1e-6 * expected.Volume());
            EXPECT_NEAR(expected.Area(), m.area, 1e-6 * expected.Area());
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(lo[axis], m.lo[axis], 1e-5) << axis;
                EXPECT_NEAR(hi[axis], m.hi[axis], 1e-5) << axis;
            }
        }
    }
}

// Cutting every polygon of a solid by every edge of what cuts it is bounded in work: a prism of
// 2000 sides cut by half-spaces bounded by 3000 corners is kept whole, and the import says so
// once for the two cuts.
TEST(IfcImportCuts, BooleansPastTheirWorkBoundKeepTheFirstOperandAndSaySoOnce) {
    const double pi = std::acos(-1.0);
    Geometry g(1);
    std::vector<vxVector2d> ring, boundary;
    for (int i = 0; i < 2000; ++i) ring.emplace_back(std::cos(2 * pi * i / 2000), std::sin(2 * pi * i / 2000));
    for (int i = 0; i < 3000; ++i) boundary.emplace_back(2 * std::cos(2 * pi * i / 3000), 2 * std::sin(2 * pi * i / 3000));
    const int profile = g.Add("IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$," + Geometry::Ref(g.ClosedPolyline(ring)) + ")");
    const int prism = g.Add("IFCEXTRUDEDAREASOLID(" + Geometry::Ref(profile) + ",#11,#13,1.)");
    const int position = g.Placement(vxVector3d(0, 0, 0), vxVector3d(0, 0, 1), vxVector3d(1, 0, 0));
    const int bound = g.ClosedPolyline(boundary);
    const int first = g.Difference(prism, g.BoundedHalfSpace(vxVector3d(0, 0, 0.5), vxVector3d(0, 0, 1), position, bound), true);
    const int second =
        g.Difference(first, g.BoundedHalfSpace(vxVector3d(0, 0, 0.25), vxVector3d(0, 0, 1), position, bound), true);

    VorlixTest::ScopedTestLogger log;
    const Import imp(File(1, "IFCMEMBER", g, second, "Clipping"));
    const vxMesh* mesh = PartMesh(imp);
    ASSERT_NE(nullptr, mesh) << imp.error;
    EXPECT_NEAR(pi, IfcTest::MeshVolume(mesh), 0.01);
    EXPECT_EQ(1u, log.record().count(
                      "IFC: IfcBooleanResult: operands with too many corners to cut are left uncut, keeping the first "
                      "operand"));
}

} // namespace
