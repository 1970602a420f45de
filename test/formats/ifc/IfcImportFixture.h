// IFC test models written as STEP text, whole imports of them, and a model
// whose entities the conversion steps can be called on directly.
#pragma once

#include "formats/ifc/IFCImporter.h"
#include "formats/ifc/IfcImportInternal.h"

#include "core/MemoryIOSystem.h"
#include "support/ImportHelpers.h"

#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace IfcTest {

/** A STEP file of the given schema around the records of its DATA section. */
inline std::string StepFile(const std::string& records, const std::string& schema = "IFC2X3") {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('test.ifc','2026-01-01T00:00:00',('tester'),('vorlix'),'','','');\n"
           "FILE_SCHEMA(('" +
           schema + "'));\nENDSEC;\nDATA;\n" + records + "ENDSEC;\nEND-ISO-10303-21;\n";
}

/** A project (#1) with a model context (#10, world system #11) and metre and radian units
 *  (#21, #22, the assignment #20); #12 is the origin, #13 the z and #14 the x direction,
 *  #15 the 2D origin placement. */
inline std::string Project(const std::string& units = "(#21,#22)") {
    return "#1=IFCPROJECT('0proj',#2,'House',$,$,$,$,(#10),#20);\n"
           "#2=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,0);\n"
           "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#11,$);\n"
           "#11=IFCAXIS2PLACEMENT3D(#12,$,$);\n"
           "#12=IFCCARTESIANPOINT((0.,0.,0.));\n"
           "#13=IFCDIRECTION((0.,0.,1.));\n"
           "#14=IFCDIRECTION((1.,0.,0.));\n"
           "#15=IFCAXIS2PLACEMENT2D(#16,$);\n"
           "#16=IFCCARTESIANPOINT((0.,0.));\n"
           "#20=IFCUNITASSIGNMENT(" +
           units +
           ");\n"
           "#21=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
           "#22=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n";
}

/** A site #30 that the project aggregates, at the origin. */
inline std::string Site() {
    return "#30=IFCSITE('0site',#2,'Site',$,$,#31,$,$,.ELEMENT.,$,$,$,$,$);\n"
           "#31=IFCLOCALPLACEMENT($,#11);\n"
           "#40=IFCRELAGGREGATES('0ra1',#2,$,$,#1,(#30));\n";
}

/** A building #32 that the site aggregates and a storey #34 (placed by #35) that the building
 *  aggregates, both where the site is. */
inline std::string BuildingAndStorey() {
    return "#32=IFCBUILDING('0bldg',#2,'Building',$,$,#33,$,$,.ELEMENT.,$,$,$);\n"
           "#33=IFCLOCALPLACEMENT(#31,#11);\n"
           "#34=IFCBUILDINGSTOREY('0storey',#2,'Ground',$,$,#35,$,$,.ELEMENT.,0.);\n"
           "#35=IFCLOCALPLACEMENT(#33,#11);\n"
           "#41=IFCRELAGGREGATES('0ra2',#2,$,$,#30,(#32));\n"
           "#42=IFCRELAGGREGATES('0ra3',#2,$,$,#32,(#34));\n";
}

/** Site > building > storey (at z = 1) holding a wall (at x = 5) with an opening, a slab
 *  clipped by a plain and a polygonally bounded half-space, two chairs that map one
 *  representation, and a space. The wall's body is styled; the wall has one property set. */
inline std::string Building() {
    return Project() + Site() +
           "#32=IFCBUILDING('0bldg',#2,'Building',$,$,#33,$,$,.ELEMENT.,$,$,$);\n"
           "#33=IFCLOCALPLACEMENT(#31,#11);\n"
           "#34=IFCBUILDINGSTOREY('0storey',#2,'Ground',$,$,#35,$,$,.ELEMENT.,0.);\n"
           "#35=IFCLOCALPLACEMENT(#33,#36);\n"
           "#36=IFCAXIS2PLACEMENT3D(#37,$,$);\n"
           "#37=IFCCARTESIANPOINT((0.,0.,1.));\n"
           "#41=IFCRELAGGREGATES('0ra2',#2,$,$,#30,(#32));\n"
           "#42=IFCRELAGGREGATES('0ra3',#2,$,$,#32,(#34));\n"
           "#43=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(#150,#100,#200,#300,#400,#500),#34);\n"
           // wall
           "#100=IFCWALLSTANDARDCASE('0wall',#2,'Wall',$,$,#101,#102,$);\n"
           "#101=IFCLOCALPLACEMENT(#35,#103);\n"
           "#103=IFCAXIS2PLACEMENT3D(#104,$,$);\n"
           "#104=IFCCARTESIANPOINT((5.,0.,0.));\n"
           "#102=IFCPRODUCTDEFINITIONSHAPE($,$,(#105,#106));\n"
           "#105=IFCSHAPEREPRESENTATION(#10,'Axis','Curve2D',(#107));\n"
           "#107=IFCPOLYLINE((#16,#108));\n"
           "#108=IFCCARTESIANPOINT((4.,0.));\n"
           "#106=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#109));\n"
           "#109=IFCEXTRUDEDAREASOLID(#110,#11,#13,3.);\n"
           "#110=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,4.,0.2);\n"
           "#113=IFCSTYLEDITEM(#109,(#114),$);\n"
           "#114=IFCPRESENTATIONSTYLEASSIGNMENT((#115));\n"
           "#115=IFCSURFACESTYLE('Brick',.BOTH.,(#116));\n"
           "#116=IFCSURFACESTYLERENDERING(#117,0.25,$,$,$,$,$,$,.FLAT.);\n"
           "#117=IFCCOLOURRGB($,0.8,0.2,0.1);\n"
           // opening through the wall's thickness, from 1 m to 2 m above its foot
           "#150=IFCOPENINGELEMENT('0open',#2,'Opening',$,$,#151,#152,$);\n"
           "#151=IFCLOCALPLACEMENT(#101,#11);\n"
           "#152=IFCPRODUCTDEFINITIONSHAPE($,$,(#155));\n"
           "#155=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#156));\n"
           "#156=IFCEXTRUDEDAREASOLID(#157,#158,#13,0.6);\n"
           "#157=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,1.,1.);\n"
           "#158=IFCAXIS2PLACEMENT3D(#159,#161,#14);\n"
           "#159=IFCCARTESIANPOINT((0.,-0.3,1.5));\n"
           "#161=IFCDIRECTION((0.,1.,0.));\n"
           "#160=IFCRELVOIDSELEMENT('0rv',#2,$,$,#100,#150);\n"
           // property set of the wall
           "#170=IFCPROPERTYSET('0ps',#2,'Pset_Wall',$,(#171,#172,#173));\n"
           "#171=IFCPROPERTYSINGLEVALUE('Width',$,IFCLENGTHMEASURE(0.2),$);\n"
           "#172=IFCPROPERTYSINGLEVALUE('area',$,IFCAREAMEASURE(12.),$);\n"
           "#173=IFCPROPERTYSINGLEVALUE('Height',$,IFCLABEL('three'),$);\n"
           "#174=IFCRELDEFINESBYPROPERTIES('0rp',#2,$,$,(#100),#170);\n"
           // slab with two clippings
           "#200=IFCSLAB('0slab',#2,'Slab',$,$,#201,#202,$,.FLOOR.);\n"
           "#201=IFCLOCALPLACEMENT(#35,#11);\n"
           "#202=IFCPRODUCTDEFINITIONSHAPE($,$,(#203));\n"
           "#203=IFCSHAPEREPRESENTATION(#10,'Body','Clipping',(#204));\n"
           "#204=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#205,#220);\n"
           "#205=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#206,#210);\n"
           "#206=IFCEXTRUDEDAREASOLID(#207,#11,#13,0.5);\n"
           "#207=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,10.,10.);\n"
           "#210=IFCHALFSPACESOLID(#211,.T.);\n"
           "#211=IFCPLANE(#212);\n"
           "#212=IFCAXIS2PLACEMENT3D(#213,#214,$);\n"
           "#213=IFCCARTESIANPOINT((4.,0.,0.));\n"
           "#214=IFCDIRECTION((-1.,0.,0.));\n"
           "#220=IFCPOLYGONALBOUNDEDHALFSPACE(#221,.T.,#11,#224);\n"
           "#221=IFCPLANE(#222);\n"
           "#222=IFCAXIS2PLACEMENT3D(#223,#225,$);\n"
           "#223=IFCCARTESIANPOINT((0.,0.,0.25));\n"
           "#225=IFCDIRECTION((0.,0.,-1.));\n"
           "#224=IFCPOLYLINE((#226,#227,#228,#229,#226));\n"
           "#226=IFCCARTESIANPOINT((-6.,-6.));\n"
           "#227=IFCCARTESIANPOINT((0.,-6.));\n"
           "#228=IFCCARTESIANPOINT((0.,6.));\n"
           "#229=IFCCARTESIANPOINT((-6.,6.));\n"
           // two chairs, one representation map
           "#300=IFCFURNISHINGELEMENT('0chair1',#2,'Chair',$,$,#301,#302,$);\n"
           "#301=IFCLOCALPLACEMENT(#35,#303);\n"
           "#303=IFCAXIS2PLACEMENT3D(#304,$,$);\n"
           "#304=IFCCARTESIANPOINT((1.,1.,0.));\n"
           "#302=IFCPRODUCTDEFINITIONSHAPE($,$,(#305));\n"
           "#305=IFCSHAPEREPRESENTATION(#10,'Body','MappedRepresentation',(#306));\n"
           "#306=IFCMAPPEDITEM(#310,#307);\n"
           "#307=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#12,$,$);\n"
           "#310=IFCREPRESENTATIONMAP(#11,#311);\n"
           "#311=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#312));\n"
           "#312=IFCEXTRUDEDAREASOLID(#313,#11,#13,0.8);\n"
           "#313=IFCCIRCLEPROFILEDEF(.AREA.,$,#15,0.3);\n"
           "#400=IFCFURNISHINGELEMENT('0chair2',#2,$,$,$,#301,#402,$);\n"
           "#402=IFCPRODUCTDEFINITIONSHAPE($,$,(#405));\n"
           "#405=IFCSHAPEREPRESENTATION(#10,'Body','MappedRepresentation',(#406));\n"
           "#406=IFCMAPPEDITEM(#310,#407);\n"
           "#407=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#408,2.,$);\n"
           "#408=IFCCARTESIANPOINT((0.,2.,0.));\n"
           // a space
           "#500=IFCSPACE('0space',#2,'Room',$,$,#501,#302,$,.ELEMENT.,.INTERNAL.,$);\n"
           "#501=IFCLOCALPLACEMENT(#35,#11);\n";
}

/** A whole import of an IFC text (hint "ifc"), validated. */
struct Import : VorlixTest::MemoryImport<Vorlix::IFCImporter> {
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "ifc", flags) {}
};

/** The node of that name below (or at) `node`, depth first; null when there is none. */
inline const vxNode* FindNode(const vxNode* node, const std::string& name) {
    if (!node) return nullptr;
    if (name == node->mName.data) return node;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) {
        if (const vxNode* found = FindNode(node->mChildren[i], name)) return found;
    }
    return nullptr;
}

inline std::vector<std::string> ChildNames(const vxNode* node) {
    std::vector<std::string> names;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) names.push_back(node->mChildren[i]->mName.data);
    return names;
}

/** The entity database of a STEP text with the IFC schema, and conversion data over its
 *  project #1, for calling the conversion steps on single entities. */
class Model {
public:
    explicit Model(const std::string& records, bool withProject = true) {
        const std::string text = StepFile((withProject ? Project() : std::string()) + records);
        uint8_t* bytes = new uint8_t[text.size()];
        std::memcpy(bytes, text.data(), text.size());
        db = Vorlix::STEP::ReadFileHeader(std::make_shared<Vorlix::MemoryIOStream>(bytes, text.size(), true));
        Vorlix::IFC::GetSchema(schema);
        const char* tracked[] = {"ifcsite", "ifcbuilding", "ifcproject"};
        const char* inverse[] = {"ifcrelcontainedinspatialstructure", "ifcrelaggregates", "ifcrelvoidselement",
                                 "ifcreldefinesbyproperties", "ifcpropertyset", "ifcstyleditem"};
        Vorlix::STEP::ReadFile(*db, schema, tracked, 3, inverse, 6);
        if (withProject) {
            conv.reset(new Vorlix::IFC::ConversionData(*db, Get<Vorlix::IFC::IfcProject>(1), nullptr, settings));
        }
    }

    template <typename T>
    const T& Get(uint64_t id) const {
        return db->MustGetObject(id).To<T>();
    }

    Vorlix::IFC::Settings settings;
    Vorlix::STEP::EXPRESS::ConversionSchema schema;
    std::unique_ptr<Vorlix::STEP::DB> db;
    std::unique_ptr<Vorlix::IFC::ConversionData> conv;
};

/** Area of the faces of a scene mesh (planar polygons). */
inline double MeshArea(const vxMesh* mesh) {
    double area = 0;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        vxVector3d n;
        for (unsigned int i = 0; i < face.mNumIndices; ++i) {
            const vxVector3D& p = mesh->mVertices[face.mIndices[i]];
            const vxVector3D& q = mesh->mVertices[face.mIndices[(i + 1) % face.mNumIndices]];
            n += vxVector3d(p.x, p.y, p.z) ^ vxVector3d(q.x, q.y, q.z);
        }
        area += n.Length() / 2;
    }
    return area;
}

/** Volume enclosed by the faces of a scene mesh: right only when they close it and face outwards. */
inline double MeshVolume(const vxMesh* mesh) {
    double volume = 0;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        const vxVector3D& a = mesh->mVertices[face.mIndices[0]];
        for (unsigned int i = 1; i + 1 < face.mNumIndices; ++i) {
            const vxVector3D& b = mesh->mVertices[face.mIndices[i]];
            const vxVector3D& c = mesh->mVertices[face.mIndices[i + 1]];
            volume += vxVector3d(a.x, a.y, a.z) * (vxVector3d(b.x, b.y, b.z) ^ vxVector3d(c.x, c.y, c.z));
        }
    }
    return volume / 6;
}

/** How much of the polygon edges of a scene mesh no other polygon runs back along: 0 for a
 *  closed surface whose polygons agree in orientation. Edges are split at every corner lying
 *  on them, so polygons that meet in T-junctions still match; corners closer than `tolerance`
 *  are one. */
inline size_t OpenEdges(const vxMesh* mesh, double tolerance) {
    std::vector<vxVector3d> points;
    std::vector<size_t> corner(mesh->mNumVertices);
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        const vxVector3d p(mesh->mVertices[i].x, mesh->mVertices[i].y, mesh->mVertices[i].z);
        size_t k = 0;
        while (k < points.size() && (points[k] - p).Length() > tolerance) ++k;
        if (k == points.size()) points.push_back(p);
        corner[i] = k;
    }
    std::map<std::pair<size_t, size_t>, int> edges; // (a, b) minus (b, a), a < b
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        for (unsigned int i = 0; i < face.mNumIndices; ++i) {
            const size_t a = corner[face.mIndices[i]], b = corner[face.mIndices[(i + 1) % face.mNumIndices]];
            if (a == b) continue;
            const vxVector3d d = points[b] - points[a];
            const double length = d.Length();
            std::vector<std::pair<double, size_t>> along{{0.0, a}, {length, b}};
            for (size_t k = 0; k < points.size(); ++k) {
                const double t = (points[k] - points[a]) * d / length;
                if (k == a || k == b || t <= tolerance || t >= length - tolerance) continue;
                if ((points[a] + d * (t / length) - points[k]).Length() <= tolerance) along.emplace_back(t, k);
            }
            std::sort(along.begin(), along.end());
            for (size_t j = 0; j + 1 < along.size(); ++j) {
                const size_t from = along[j].second, to = along[j + 1].second;
                if (from < to) ++edges[{from, to}];
                else --edges[{to, from}];
            }
        }
    }
    size_t open = 0;
    for (const auto& e : edges) open += static_cast<size_t>(std::abs(e.second));
    return open;
}

/** Polygon counts of a mesh, in order. */
inline std::vector<unsigned int> Counts(const Vorlix::IFC::TempMesh& mesh) {
    return mesh.vertexCounts;
}

} // namespace IfcTest
