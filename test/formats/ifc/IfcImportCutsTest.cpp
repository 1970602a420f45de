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
