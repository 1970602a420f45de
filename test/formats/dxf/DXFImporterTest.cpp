// DXF reader: entities, polylines, polyface meshes, blocks and insertions,
// layers, colours, the node tree and the material.
#include "DXFTestUtil.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/GeometryBudget.h"
#include "common/InputLimits.h"
#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace DXFTest;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

// Copies the indices into a vector, so that a whole face can be compared at once and a mismatch is
// printed with its values.
std::vector<unsigned int> Indices(const vxFace& face) {
    return std::vector<unsigned int>(face.mIndices, face.mIndices + face.mNumIndices);
}

// Turned positions carry rounding of the sine and cosine.
void ExpectNear(const vxVector3D& v, float x, float y, float z) {
    // Single-precision values near 100, such as the turned walls below, are about 0.000008 apart,
    // so a tolerance of 0.0001 allows several rounding steps and still catches a wrong position.
    EXPECT_NEAR(x, v.x, 1e-4f);
    EXPECT_NEAR(y, v.y, 1e-4f);
    EXPECT_NEAR(z, v.z, 1e-4f);
}

// Positions of a face's corners, in order.
std::vector<vxVector3D> Corners(const vxMesh* mesh, unsigned int face) {
    // Goes through the face's indices instead of assuming that corners lie one after another in
    // the vertex array. Callers index the result directly, so they must know how many corners the
    // face has.
    std::vector<vxVector3D> out;
    for (unsigned int i : Indices(mesh->mFaces[face])) out.push_back(mesh->mVertices[i]);
    return out;
}

// ---------------------------------------------------------------------------
// Reader frame

TEST(DXFImporter, DescriptionAndRecognition) {
    // Recognition rests on the file extension alone, in any case and also when a content check is
    // asked for. A file called just "dxf" has no extension and is turned down. The list of opened
    // files stays empty, which proves that nothing was read.
    DXFImporter reader;
    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Drawing Interchange Format (DXF) Importer", desc->mName);
    EXPECT_EQ(9u, desc->mFlags);
    EXPECT_STREQ("dxf", desc->mFileExtensions);

    VorlixTest::MapIOSystem io;
    io.files["a.txt"] = Entities(Dxf().triangle("0"));
    EXPECT_TRUE(reader.CanRead("plan.dxf", &io, false));
    EXPECT_TRUE(reader.CanRead("PLAN.DXF", &io, true));
    // The content is never looked at.
    EXPECT_FALSE(reader.CanRead("a.txt", &io, true));
    EXPECT_FALSE(reader.CanRead("dxf", &io, true));
    EXPECT_TRUE(io.opened.empty());
}

// ---------------------------------------------------------------------------
// 3D faces and lines

TEST(DXFImporter, FaceCornerSetups) {
    // The number of corners given decides the kind of face: three make a triangle, four a
    // quadrilateral and two a line. Vertices are not shared between faces, so the mesh has 3 + 4 +
    // 2 = 9 of them, and the indices run on from one face to the next.
    Dxf body;
    body.triangle("0");
    // Four distinct corners: a quadrilateral.
    body(0, "3DFACE")(8, "0").corner(0, 0, 0, 0).corner(1, 1, 0, 0).corner(2, 1, 1, 0).corner(3, 0, 1, 0);
    // A LINE of two corners.
    body(0, "LINE")(8, "0").corner(0, 5, 5, 5).corner(1, 6, 6, 6);
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* m = imp.mesh();
    EXPECT_STREQ("0", m->mName.data);
    ASSERT_EQ(3u, m->mNumFaces);
    ASSERT_EQ(9u, m->mNumVertices);
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas and pass the macro too many arguments.
    EXPECT_EQ((std::vector<unsigned int>{0, 1, 2}), Indices(m->mFaces[0]));
    EXPECT_EQ((std::vector<unsigned int>{3, 4, 5, 6}), Indices(m->mFaces[1]));
    EXPECT_EQ((std::vector<unsigned int>{7, 8}), Indices(m->mFaces[2]));
    ExpectVector(m->mVertices[1], 1, 0, 0);
    // Vertex 5 is the third corner of the quadrilateral, whose corners start at 3; vertex 8 is the
    // far end of the line.
    ExpectVector(m->mVertices[5], 1, 1, 0);
    ExpectVector(m->mVertices[8], 6, 6, 6);
    // A mesh takes all faces of its layer, whatever their kind, so its types are combined. The
    // quadrilateral counts as a polygon.
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON | vxPrimitiveType_LINE),
              m->mPrimitiveTypes);
    EXPECT_EQ(nullptr, m->mNormals);
    EXPECT_EQ(nullptr, m->mTextureCoords[0]);
    // Colours are there although no entity has a colour code, unlike normals and texture
    // coordinates, which stay null.
    ASSERT_NE(nullptr, m->mColors[0]);
}

// Corner 1 is required, and corner 3 may not come without corner 2. An entity that breaks this is
// dropped with one warning, and reading goes on behind it.
TEST(DXFImporter, BadCornerSetupsAreDropped) {
    struct Case {
        const char* what;
        Dxf entity;
    };
    std::vector<Case> cases = {
        {"corner 1 missing", Dxf()(0, "3DFACE").corner(0, 1, 1, 1)},
        {"line without second corner", Dxf()(0, "LINE").corner(0, 1, 1, 1)},
        {"corner 3 without corner 2", Dxf()(0, "3DFACE").corner(0, 0, 0, 0).corner(1, 1, 0, 0).corner(3, 2, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger log;
        Dxf body = c.entity;
        // The good triangle gives the import something to deliver. Without any geometry the file
        // would be refused, and the warning could not be told from a failure.
        body.triangle("keep");
        Import imp(Entities(body));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(1u, log.record().count("DXF: unexpected vertex setup in 3DFACE/LINE/FACE entity; ignoring"));
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        EXPECT_EQ(1u, imp.mesh()->mNumFaces);
        EXPECT_STREQ("keep", imp.mesh()->mName.data);
    }
}

TEST(DXFImporter, ColoursFromTheIndexTable) {
    struct Case {
        const char* value;  // null: no code 62
        vxColor4D color;
    };
    const std::vector<Case> cases = {
        {nullptr, {0.6f, 0.6f, 0.6f, 0.6f}}, {"256", {0.6f, 0.6f, 0.6f, 1.f}}, {"17", {1.f, 0.f, 0.f, 1.f}},
        {"5", {0.3f, 0.3f, 1.f, 1.f}},       {"-3", {0.6f, 0.6f, 0.6f, 1.f}},  {"15", {0.6f, 0.f, 1.f, 1.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "none");
        Dxf body;
        body(0, "3DFACE");
        if (c.value) body(62, c.value);
        body.corner(0, 0, 0, 0).corner(1, 1, 0, 0).corner(2, 0, 1, 0);
        Import imp(Entities(body));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // The entity has one colour, but the mesh stores colours per vertex, so it must be
        // repeated on all three corners.
        for (unsigned int i = 0; i < 3; ++i) {
            const vxColor4D& got = imp.mesh()->mColors[0][i];
            ExpectColor(got, c.color.r, c.color.g, c.color.b, c.color.a);
        }
    }
}

// ---------------------------------------------------------------------------
// Layers, nodes, material

TEST(DXFImporter, OneMeshPerLayerInOrderOfAppearance) {
    // Entities are gathered by layer. The second triangle on A joins the mesh that the first one
    // opened, although B lies between them, so the meshes are A with two faces and then B with
    // one.
    Import imp(Entities(Dxf().triangle("A", 0, 0, 0).triangle("B", 10, 0, 0).triangle("A", 20, 0, 0)));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_STREQ("A", imp.mesh(0)->mName.data);
    EXPECT_EQ(2u, imp.mesh(0)->mNumFaces);
    ExpectVector(Corners(imp.mesh(0), 1)[0], 20, 0, 0);
    EXPECT_STREQ("B", imp.mesh(1)->mName.data);
    EXPECT_EQ(1u, imp.mesh(1)->mNumFaces);

    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<DXF_ROOT>", root->mName.data);
    EXPECT_EQ(0u, root->mNumMeshes);
    ASSERT_EQ(2u, root->mNumChildren);
    // With more than one layer the root holds no mesh itself. Child i carries mesh i and its name,
    // and has no transformation of its own.
    for (unsigned int i = 0; i < 2; ++i) {
        const vxNode* child = root->mChildren[i];
        EXPECT_STREQ(imp.mesh(i)->mName.data, child->mName.data);
        EXPECT_EQ(root, child->mParent);
        ASSERT_EQ(1u, child->mNumMeshes);
        EXPECT_EQ(i, child->mMeshes[0]);
        EXPECT_TRUE(child->mTransformation.IsIdentity());
    }
}

// A single layer gets no child node: its mesh hangs on the root directly, which also carries the
// turn that makes z point along y.
TEST(DXFImporter, SingleLayerSitsOnTheTurnedRoot) {
    Import imp(Entities(Dxf().triangle("walls")));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_EQ(0u, root->mNumChildren);
    ASSERT_EQ(1u, root->mNumMeshes);
    EXPECT_EQ(0u, root->mMeshes[0]);
    // (x, y, z) -> (x, z, -y)
    const vxMatrix4x4 turn(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(turn, root->mTransformation);

    // The file names no material, so the reader supplies a single one, and the mesh refers to it
    // by index 0.
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    const vxMaterial* mat = imp.scene->mMaterials[0];
    EXPECT_EQ("DefaultMaterial", VorlixTest::MaterialName(mat));
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE), 0.9f, 0.9f, 0.9f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_SPECULAR), 1.f, 1.f, 1.f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_AMBIENT), 0.05f, 0.05f, 0.05f, 1.f);
    EXPECT_EQ(0u, imp.mesh()->mMaterialIndex);
}

TEST(DXFImporter, OverlongLayerNameLeavesTheMeshUnnamed) {
    // A name of this length is not shortened; mesh and node are left without one. The second layer
    // is needed for the check below, because a single layer would sit on the root and there would
    // be no child to look at.
    const std::string layer(1500, 'L');
    Import imp(Entities(Dxf().triangle(layer).triangle("short")));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_EQ(0u, imp.mesh(0)->mName.length);
    EXPECT_EQ(0u, imp.scene->mRootNode->mChildren[0]->mName.length);
}

// A layer name ends at a NUL a damaged file puts in it, as the validator
// requires of a name read with no flags.
TEST(DXFImporter, LayerNameEndsAtANul) {
    // The length 6 is given because a string built from the literal alone would end at the NUL.
    // The flags are 0, so the import does not validate, and the validator is called by hand on the
    // next lines.
    Import imp(Entities(Dxf().triangle(std::string("wa\0lls", 6)).triangle("roof")), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_STREQ("wa", imp.mesh(0)->mName.data);
    EXPECT_EQ(2u, imp.mesh(0)->mName.length);
}

// ---------------------------------------------------------------------------
// Polylines

TEST(DXFImporter, PlainPolylineIsAChainOfSegments) {
    // 3D polylines as drawing programs write them: flag 8, closed 9, vertices flagged 32.
    struct Case {
        int flags;
        int vertices;
        std::vector<std::pair<float, float>> segments;  // x of each segment's two ends
    };
    const std::vector<Case> cases = {
        {8, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {9, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}},
        {9, 3, {{0, 1}, {1, 2}, {2, 0}}},
        // Two positions closed are still one segment.
        {9, 2, {{0, 1}}},
        {0, 2, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " / " + std::to_string(c.vertices));
        Dxf body;
        // The POLYLINE entity has coordinates too. They are not a vertex: counting them would add
        // a segment to each case.
        body.polyline(c.flags, "P")(10, 0.f)(20, 0.f)(30, 0.f);
        for (int i = 0; i < c.vertices; ++i) body(0, "VERTEX")(8, "P")(10, float(i))(20, 0.f)(30, 0.f)(70, "32");
        // The layer code behind SEQEND belongs to that entity and must not disturb the polyline
        // that has just ended.
        body.seqend()(8, "P");
        Import imp(Entities(body));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* m = imp.mesh();
        ASSERT_EQ(c.segments.size(), m->mNumFaces);
        EXPECT_EQ(unsigned(vxPrimitiveType_LINE), m->mPrimitiveTypes);
        for (unsigned int f = 0; f < m->mNumFaces; ++f) {
            ASSERT_EQ(2u, m->mFaces[f].mNumIndices);
            ExpectVector(Corners(m, f)[0], c.segments[f].first, 0, 0);
            ExpectVector(Corners(m, f)[1], c.segments[f].second, 0, 0);
        }
    }
}

// Flag 64 marks a polyface mesh: its VERTEX entities are first positions and then face records
// that refer to them by numbers starting at 1. Codes 71 and 72 announce four positions and three
// faces, which is what follows, so the count warnings must stay away.
TEST(DXFImporter, PolyfaceMeshFaces) {
    ScopedTestLogger log;
    Dxf body;
    body.polyline(64, "M")(71, "4")(72, "3");
    body.vertex(0, 0, 0, 192).vertex(1, 0, 0, 192).vertex(1, 1, 0, 192).vertex(0, 1, 0, 192);
    body.faceRecord({"1", "2", "3", "4"});
    // Index 0 is dropped: a two-corner face.
    body.faceRecord({"1", "2", "0"});
    // A negative (invisible-edge) index reads as 0 and is dropped too.
    body.faceRecord({"-2", "3", "4"});
    body.seqend();
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.mesh();
    ASSERT_EQ(3u, m->mNumFaces);
    ASSERT_EQ(4u, m->mFaces[0].mNumIndices);
    // The third index of the first record is 3, which is the third position, (1, 1, 0), and not
    // the fourth.
    ExpectVector(Corners(m, 0)[2], 1, 1, 0);
    ASSERT_EQ(2u, m->mFaces[1].mNumIndices);
    ExpectVector(Corners(m, 1)[1], 1, 0, 0);
    ASSERT_EQ(2u, m->mFaces[2].mNumIndices);
    // From -2, 3, 4 the last two are left, so the face starts at position 3, (1, 1, 0), and ends
    // at position 4, (0, 1, 0).
    ExpectVector(Corners(m, 2)[0], 1, 1, 0);
    ExpectVector(Corners(m, 2)[1], 0, 1, 0);
    // Two warnings; the logger folds the repeat.
    EXPECT_EQ(1u, log.record().count("DXF: invalid vertex index, indices are one-based."));
    EXPECT_TRUE(log.record().contains("Skipping one or more lines with the same contents"));
    EXPECT_FALSE(log.record().contains("unexpected vertex count"));
    EXPECT_FALSE(log.record().contains("unexpected face count"));
    EXPECT_FALSE(log.record().contains("0x128 flag"));
}

// None of these oddities stops the import. The announced counts of 9 and 7 are merely compared
// with the 3 positions and 1 face found, and positions without the 128 flag are still used.
TEST(DXFImporter, PolyfaceWarnings) {
    ScopedTestLogger log;
    Dxf body;
    body.polyline(64)(71, "9")(72, "7");
    body.vertex(0, 0, 0).vertex(1, 0, 0).vertex(1, 1, 0);  // flags without 128
    // A fifth index is dropped; codes choose no slot: three 71s give three indices.
    body(0, "VERTEX")(70, "128")(71, "1")(71, "2")(71, "3")(74, "1")(73, "2");
    body.seqend();
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The indices arrive as 1, 2, 3, 1, 2 in file order, and the first four, 1, 2, 3, 1, make the
    // face.
    EXPECT_EQ(4u, imp.mesh()->mFaces[0].mNumIndices);
    EXPECT_TRUE(log.record().contains("DXF: more than 4 indices per face not supported; ignoring"));
    EXPECT_TRUE(log.record().contains("DXF: expected vertex to be part of a polyface but the 0x128 flag isn't set"));
    EXPECT_TRUE(log.record().contains("DXF: unexpected vertex count in polymesh: 3, expected 9"));
    EXPECT_TRUE(log.record().contains("DXF: unexpected face count in polymesh: 1, expected 7"));
}

TEST(DXFImporter, PolyfaceWithTooFewVerticesIsDropped) {
    ScopedTestLogger log;
    Dxf body;
    // The face record has three valid indices, but they refer to just two positions. The number of
    // positions decides, and the whole mesh is dropped along with its layer.
    body.polyline(64, "gone").vertex(0, 0, 0, 192).vertex(1, 0, 0, 192).faceRecord({"1", "2", "1"}).seqend();
    body.triangle("kept");
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("DXF: not enough vertices for polymesh; ignoring"));
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_STREQ("kept", imp.mesh()->mName.data);
}

// Until SEQEND arrives everything belongs to the open polyline. The later layer name replaces the
// earlier one, and the four positions form one chain of three segments; two separate polylines
// would have given one segment each.
TEST(DXFImporter, PolylineWithoutSeqendAbsorbsTheNextOne) {
    Dxf body;
    body.polyline(0, "first").vertex(0, 0, 0).vertex(1, 0, 0);
    // No SEQEND: this POLYLINE's layer and vertices belong to the first one.
    body.polyline(0, "second").vertex(2, 0, 0).vertex(3, 0, 0).seqend();
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_STREQ("second", imp.mesh()->mName.data);
    // One chain through all four positions.
    EXPECT_EQ(3u, imp.mesh()->mNumFaces);
}

TEST(DXFImporter, PolylineOfOneVertexGivesNoMesh) {
    // Such a layer would be a mesh without faces or vertices.
    Dxf body;
    // One position makes no segment, so the layer ends up without faces. Next to other geometry it
    // simply disappears; when it is all there is, as in the second half of the test, the import is
    // refused.
    body.polyline(0, "dot").vertex(1, 2, 3).seqend();
    body.triangle("face");
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_STREQ("face", imp.mesh()->mName.data);

    Dxf only;
    only.polyline(0, "dot").vertex(1, 2, 3).seqend();
    Import none(Entities(only));
    EXPECT_EQ(nullptr, none.scene);
    EXPECT_NE(std::string::npos, none.error.find("DXF: this file contains no 3d data")) << none.error;
}

TEST(DXFImporter, FaceRecordOfOnlyZeroIndicesIsLeftOut) {
    Dxf body;
    body.polyline(64).vertex(0, 0, 0, 192).vertex(1, 0, 0, 192).vertex(1, 1, 0, 192);
    // Zero indices are dropped one by one, and the second record has nothing left after that. It
    // must not become a face with no corners, whereas a record that keeps two corners stays, as
    // PolyfaceMeshFaces shows.
    body.faceRecord({"1", "2", "3"}).faceRecord({"0", "0", "0"}).seqend();
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, imp.mesh()->mNumFaces);
}

// ---------------------------------------------------------------------------
// Blocks and insertions

// A BLOCK as drawing programs write it: handle, subclass markers, name twice.
Dxf Block(const std::string& name, float bx, float by, float bz, const Dxf& content) {
    // Wraps the content between BLOCK and ENDBLK. Codes 10, 20 and 30 in the head are the base
    // point, the spot of the block that lands on the insertion point. Layer "0" belongs to the
    // BLOCK entity itself; the content brings its own layers.
    Dxf block;
    block(0, "BLOCK")(5, "20")(100, "AcDbEntity")(8, "0")(100, "AcDbBlockBegin")(2, name)(70, "0");
    block(10, bx)(20, by)(30, bz)(3, name)(1, "");
    block.add(content);
    block(0, "ENDBLK")(5, "21")(100, "AcDbEntity")(8, "0")(100, "AcDbBlockEnd");
    return block;
}

Dxf BlockWithTriangle(const std::string& name, float bx, float by, float bz) {
    // The triangle has its first corner at (0, 0, 0) and its second at (1, 0, 0). The insertion
    // tests follow these two points.
    return Block(name, bx, by, bz, Dxf().triangle("blk"));
}

Dxf Insert(const std::string& name, float ix, float iy, float iz, float sx = 1, float sy = 1, float sz = 1,
           float angle = 0) {
    // Writes the insertion point, the three scales and the angle in degrees, also where they equal
    // the defaults. Inserts below leaves them out and so relies on the reader to supply them.
    Dxf d;
    d(0, "INSERT")(5, "2F")(100, "AcDbEntity")(8, "0")(100, "AcDbBlockReference")(2, name);
    d(10, ix)(20, iy)(30, iz)(41, sx)(42, sy)(43, sz)(50, angle);
    return d;
}

// `count` insertions of a block, written as short as a file may.
Dxf Inserts(const std::string& name, int count) {
    // Keeping the text of an insertion tiny matters to the tests on limits, where a short file has
    // to ask for a very large result.
    Dxf d;
    for (int i = 0; i < count; ++i) d(0, "INSERT")(2, name);
    return d;
}

TEST(DXFImporter, InsertionsPlaceScaleAndTurnTheBlock) {
    // The block's base point lands on the insertion point; the block is
    // scaled, then turned counter-clockwise about z (degrees) around it.
    struct Case {
        const char* what;
        vxVector3D base, insert, scale;
        float angle;
        vxVector3D firstCorner;   // where the block's (0, 0, 0) lands
        vxVector3D secondCorner;  // where the block's (1, 0, 0) lands
    };
    // The base point is subtracted, then the scale applied, then the turn, and the insertion point
    // added last. Turn around the base point: (0, 0, 0) - (1, 0, 0) = (-1, 0, 0), turned by 180
    // degrees (1, 0, 0), plus (5, 5, 0) gives (6, 5, 0). Scale, then turn: (1, 0, 0) becomes (2,
    // 0, 0) and then (0, 2, 0); turning first would give (0, 1, 0), as y is scaled by 1.
    const std::vector<Case> cases = {
        {"base point and insertion point", {1, 1, 0}, {3, 0, 0}, {1, 1, 1}, 0, {2, -1, 0}, {3, -1, 0}},
        {"insertion point is not scaled", {0, 0, 0}, {1, 0, 0}, {2, 2, 2}, 0, {1, 0, 0}, {3, 0, 0}},
        {"defaults copy unchanged", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0, {0, 0, 0}, {1, 0, 0}},
        {"scale around the base point", {0, 0, 1}, {0, 0, 0}, {1, 1, 3}, 0, {0, 0, -3}, {1, 0, -3}},
        {"quarter turn", {0, 0, 0}, {1, 0, 0}, {1, 1, 1}, 90, {1, 0, 0}, {1, 1, 0}},
        {"turn around the base point", {1, 0, 0}, {5, 5, 0}, {1, 1, 1}, 180, {6, 5, 0}, {5, 5, 0}},
        {"scale, then turn", {0, 0, 0}, {0, 0, 0}, {2, 1, 1}, 90, {0, 0, 0}, {0, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger log;
        const std::string file =
            File({Section("BLOCKS", BlockWithTriangle("B", c.base.x, c.base.y, c.base.z)),
                  Section("ENTITIES", Insert("B", c.insert.x, c.insert.y, c.insert.z, c.scale.x, c.scale.y,
                                             c.scale.z, c.angle))});
        Import imp(file);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        // The copy keeps the block's own layer.
        EXPECT_STREQ("blk", imp.mesh()->mName.data);
        ASSERT_EQ(1u, imp.mesh()->mNumFaces);
        const std::vector<vxVector3D> corners = Corners(imp.mesh(), 0);
        // Two corners are compared because the first often lies on the centre of the turn, where a
        // wrong angle or scale would not show.
        ExpectNear(corners[0], c.firstCorner.x, c.firstCorner.y, c.firstCorner.z);
        ExpectNear(corners[1], c.secondCorner.x, c.secondCorner.y, c.secondCorner.z);
        EXPECT_FALSE(log.record().contains("rotation"));
    }
}

TEST(DXFImporter, EntitiesComeBeforeInsertedCopies) {
    // The drawing's own triangle stands between two insertions and is put on the block's layer on
    // purpose: all three faces then share a mesh, where their order can be seen. The file order is
    // 5, 100, 7, the expected order 100, 5, 7.
    Dxf entities = Insert("B", 5, 0, 0);
    entities.triangle("blk", 100, 0, 0);
    entities.add(Insert("B", 7, 0, 0));
    Import imp(File({Section("BLOCKS", BlockWithTriangle("B", 0, 0, 0)), Section("ENTITIES", entities)}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(3u, imp.mesh()->mNumFaces);
    ExpectVector(Corners(imp.mesh(), 0)[0], 100, 0, 0);
    ExpectVector(Corners(imp.mesh(), 1)[0], 5, 0, 0);
    ExpectVector(Corners(imp.mesh(), 2)[0], 7, 0, 0);
}

TEST(DXFImporter, UnresolvedAndSelfReferencesAreSkipped) {
    // Both names must end in the same warning and add no faces. If the drawing's own entities
    // could be reached by a name, an insertion among them would insert the list it stands in.
    for (const char* name : {"Missing", "$VORLIX_ENTITIES_MAGIC"}) {
        SCOPED_TRACE(name);
        ScopedTestLogger log;
        Dxf entities = Insert(name, 1, 0, 0);
        entities.triangle("real");
        Import imp(Entities(entities));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(1u, log.record().count(std::string("DXF: Failed to resolve block reference: ") + name +
                                         "; skipping"));
        EXPECT_EQ(1u, imp.mesh()->mNumFaces);
    }
}

TEST(DXFImporter, LaterBlockOfTheSameNameWins) {
    Dxf blocks = BlockWithTriangle("B", 0, 0, 0);
    // The second block differs in its base point alone. Its corner lands at 0 - (-10) = 10, while
    // the first block would have put it at 0, so the position tells which one was used.
    blocks.add(BlockWithTriangle("B", -10, 0, 0));
    Import imp(File({Section("BLOCKS", blocks), Section("ENTITIES", Insert("B", 0, 0, 0))}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.mesh()->mNumFaces);
    ExpectVector(Corners(imp.mesh(), 0)[0], 10, 0, 0);
}

TEST(DXFImporter, InsertionsWithinBlocksAreExpanded) {
    // A window inserted twice into a wall, the wall inserted turned into the plan.
    Dxf wall;
    // The wall mixes its own triangles with insertions, so that both the order of the faces and
    // the combined placement can be checked.
    wall.triangle("wall");
    wall.add(Insert("Window", 10, 0, 0));
    wall.triangle("wall", 0, 5, 0);
    wall.add(Insert("Window", 20, 0, 0, 2, 2, 2));
    Dxf blocks = Block("Window", 0, 0, 0, Dxf().triangle("glass"));
    blocks.add(Block("Wall", 0, 0, 0, wall));
    ScopedTestLogger log;
    Import imp(File({Section("BLOCKS", blocks), Section("ENTITIES", Insert("Wall", 0, 100, 0, 1, 1, 1, 90))}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_FALSE(log.record().contains("INSERT"));

    // The wall's own faces first (both of them), then the windows in order.
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_STREQ("wall", imp.mesh(0)->mName.data);
    ASSERT_EQ(2u, imp.mesh(0)->mNumFaces);
    // Turned a quarter about the wall's insertion point (0, 100, 0).
    ExpectNear(Corners(imp.mesh(0), 0)[1], 0, 101, 0);
    ExpectNear(Corners(imp.mesh(0), 1)[0], -5, 100, 0);
    EXPECT_STREQ("glass", imp.mesh(1)->mName.data);
    ASSERT_EQ(2u, imp.mesh(1)->mNumFaces);
    // A window is placed in the wall first and with the wall afterwards. The first starts at x =
    // 10 and lands on y = 110. The second starts at 20 and is twice as large, so its edge runs
    // from 120 to 122 instead of 121.
    ExpectNear(Corners(imp.mesh(1), 0)[0], 0, 110, 0);
    ExpectNear(Corners(imp.mesh(1), 0)[1], 0, 111, 0);
    ExpectNear(Corners(imp.mesh(1), 1)[0], 0, 120, 0);
    ExpectNear(Corners(imp.mesh(1), 1)[1], 0, 122, 0);
}

// The inner insertion of A is met while A is still being expanded and is treated like an unknown
// name; following it would not come to an end. A also names B before B has been read, so the order
// of the blocks in the file does not matter.
TEST(DXFImporter, BlocksInsertingEachOtherAreCutAtTheRepeat) {
    // A inserts B, B inserts A again: each is expanded once on the way down.
    Dxf a = Dxf().triangle("a");
    a.add(Insert("B", 10, 0, 0));
    Dxf b = Dxf().triangle("b");
    b.add(Insert("A", 10, 0, 0));
    Dxf blocks = Block("A", 0, 0, 0, a);
    blocks.add(Block("B", 0, 0, 0, b));
    ScopedTestLogger log;
    Import imp(File({Section("BLOCKS", blocks), Section("ENTITIES", Insert("A", 0, 0, 0))}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, log.record().count("DXF: Failed to resolve block reference: A; skipping"));
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_EQ(1u, imp.mesh(0)->mNumFaces);
    EXPECT_EQ(1u, imp.mesh(1)->mNumFaces);
    // B sits at the 10 of its insertion in A. A second round would have put another copy of A at
    // 20.
    ExpectVector(Corners(imp.mesh(1), 0)[0], 10, 0, 0);
}

// A block is a template and is drawn only where something inserts it. The message differs from the
// one in SectionNameMustMatchWhole, where not even a block was found.
TEST(DXFImporter, BlocksOnlyFileHasNoEntitiesBlock) {
    Import imp(File({Section("BLOCKS", BlockWithTriangle("B", 0, 0, 0))}));
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("DXF: no ENTITIES data block loaded")) << imp.error;
}

TEST(DXFImporter, InsertionAmplificationIsBounded) {
    // 5,000 quads inserted 300 times would add 6 M corners: what each copied quad places is
    // booked as generated geometry, and past an allowance the caller lowers the insertions are
    // cut with one warning naming it, the scene marked incomplete; so they are past a rate of
    // corners per byte the caller lowers.
    Dxf quad;
    // Leaves out the layer and the z values to keep the text short, which raises the number of
    // corners produced per byte of input.
    quad(0, "3DFACE")(10, "0")(20, "0")(11, "1")(21, "0")(12, "1")(22, "1")(13, "0")(23, "1");
    Dxf block;
    block(0, "BLOCK")(2, "Big");
    for (int i = 0; i < 5000; ++i) block.add(quad);
    block(0, "ENDBLK");
    // The triangle on its own layer comes first and makes mesh 0, so mesh 1 holds nothing but
    // copied quads, and its faces can be counted against the limits.
    const std::string file =
        File({Section("BLOCKS", block), Section("ENTITIES", Dxf().triangle("own").add(Inserts("Big", 300)))});
    const int mb = 16;
    {
        ScopedTestLogger log;
        const VorlixTest::MemoryImport<DXFImporter> imp(file, "dxf", 0, VorlixTest::AllowanceKeys(mb));
        ASSERT_TRUE(VorlixTest::CutAtTheAllowance(imp.scene, imp.error, log.record(), "Generated geometry",
                                                  VorlixTest::SetAllowance(mb),
                                                  "the block insertions past it are skipped"));
        ASSERT_EQ(2u, imp.scene->mNumMeshes);
        EXPECT_EQ(1u, imp.mesh(0)->mNumFaces);
        const uint64_t limit = mb * VorlixTest::kAllowanceMB;
        // The cost of one copied quad: its four corners plus a fixed amount for the face itself.
        const uint64_t quadBytes = 4 * GeometryBudget::kBytesPerCorner + DXFImporter::kBytesPerInsertedLine;
        EXPECT_LE(imp.mesh(1)->mNumFaces * quadBytes, limit);
        // Without this lower bound the test would also pass if the cut came much too early. More
        // than half of the allowance must have been used.
        EXPECT_GT(imp.mesh(1)->mNumFaces * quadBytes, limit / 2);
    }
    {
        ScopedTestLogger log;
        const VorlixTest::MemoryImport<DXFImporter> imp(
            file, "dxf", 0, VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, 1}}));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        EXPECT_EQ(1u, log.record().count(std::string("the limit ") + VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE +
                                         " sets for " + std::to_string(file.size()) + " bytes of input; the block "
                                         "insertions past it are skipped"));
        // Four corners per quad, at one corner per byte of input, plus the amount that is granted
        // whatever the size of the file.
        EXPECT_LE(imp.mesh(1)->mNumFaces * 4, file.size() + GeometryBudget::kAllowanceBytes);
    }

    // Two insertions are taken whole.
    const VorlixTest::MemoryImport<DXFImporter> ok(File({Section("BLOCKS", block), Section("ENTITIES", Inserts("Big", 2))}),
                                                   "dxf", 0, VorlixTest::AllowanceKeys(mb));
    ASSERT_NE(nullptr, ok.scene) << ok.error;
    // Two insertions of 5000 quads stay within the same 16 MB, so nothing is cut, and the scene
    // must not be marked incomplete.
    EXPECT_EQ(10000u, ok.mesh()->mNumFaces);
    EXPECT_FALSE(ok.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

TEST(DXFImporter, NestedInsertionsOfEmptyBlocksAreBounded) {
    // 200 x 200 x 200 insertions of nothing would be eight million visits, and so would 200 x
    // 200 insertions of a block of 200 insertions of a block that does not exist (found by
    // fuzzing): the visits are bounded by the file's size, with one warning, and the scene is
    // marked incomplete.
    Dxf empty = Block("Top", 0, 0, 0, Inserts("Mid", 200));
    empty.add(Block("Mid", 0, 0, 0, Inserts("Empty", 200)));
    empty.add(Block("Empty", 0, 0, 0, Dxf()));
    Dxf unknown = Block("Top", 0, 0, 0, Inserts("Mid", 200));
    unknown.add(Block("Mid", 0, 0, 0, Inserts("Nowhere", 200)));
    for (const Dxf& blocks : {empty, unknown}) {
        ScopedTestLogger log;
        const std::string file =
            File({Section("BLOCKS", blocks), Section("ENTITIES", Dxf().triangle("own").add(Inserts("Top", 200)))});
        Import imp(file, 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // Worked out from the constants and the size of this very file, so the expected warning
        // follows when either changes. A larger file may make more visits.
        const uint64_t visits = Limits::kInsertionVisitAllowance + Limits::kInsertionVisitsPerByte * file.size();
        EXPECT_EQ(1u, log.record().count("DXF: block insertions beyond " + std::to_string(visits) + " are skipped"));
        EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        // The drawing's own triangle is untouched by the cut, which affects insertions alone.
        EXPECT_EQ(1u, imp.mesh()->mNumFaces);
    }
}

// ---------------------------------------------------------------------------
// Line reader and file structure

TEST(DXFImporter, GroupCodesAndValuesAreTrimmedAtTheFront) {
    // "  8" after the first line reads as 8; a value's leading blanks go too.
    std::string text = "0\nSECTION\n  2\n  ENTITIES\n0\n3DFACE\n  8\n   lay\n";
    text += Dxf().corner(0, 0, 0, 0).corner(1, 1, 0, 0).corner(2, 0, 1, 0).text + "0\nENDSEC\n0\nEOF\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("lay", imp.mesh()->mName.data);
}

TEST(DXFImporter, SectionNameMustMatchWhole) {
    // A trailing blank keeps ENTITIES from opening its section.
    Import imp("0\nSECTION\n2\nENTITIES \n" + Dxf().triangle("0").text + "0\nENDSEC\n0\nEOF\n");
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("DXF: no data blocks loaded")) << imp.error;
}

TEST(DXFImporter, CommentsAreLoggedBetweenSectionsOnly) {
    ScopedTestLogger log;
    Dxf body;
    // The comment stands inside ENTITIES, where code 999 is passed over without a message.
    body(999, "inside").triangle("0");
    Dxf file;
    file(999, "first")(999, "second").add(Section("ENTITIES", body))(999, "last")(0, "EOF");
    Import imp(file.text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("DXF Comment: first"));
    EXPECT_TRUE(log.record().contains("DXF Comment: second"));
    EXPECT_TRUE(log.record().contains("DXF Comment: last"));
    EXPECT_FALSE(log.record().contains("inside"));
}

TEST(DXFImporter, ControlGroupsAreSkipped) {
    ScopedTestLogger log;
    // The group's lines look like pairs but are passed over whole.
    Dxf body;
    // Three lines lie between the braces: 10, 99 and 102. Layer and corners come after the group
    // and must be read as if it were not there.
    body(0, "3DFACE")(102, "{APP")(10, "99")(102, "}")(8, "lay");
    body.corner(0, 0, 0, 0).corner(1, 1, 0, 0).corner(2, 0, 1, 0);
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("DXF: skipped over control group (3 lines)"));
    EXPECT_STREQ("lay", imp.mesh()->mName.data);
    ExpectVector(imp.mesh()->mVertices[0], 0, 0, 0);
}

TEST(DXFImporter, EmptyLineEndsAControlGroup) {
    ScopedTestLogger log;
    // The skip stops at the empty line; the pair after it is read normally.
    std::string text = "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n102\n{APP\n330\n\n8\nlay\n";
    text += Dxf().corner(0, 0, 0, 0).corner(1, 1, 0, 0).corner(2, 0, 1, 0).text + "0\nENDSEC\n0\nEOF\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("DXF: skipped over control group (1 lines)"));
    EXPECT_STREQ("lay", imp.mesh()->mName.data);
}

TEST(DXFImporter, MissingEofMarkerWarnsOnce) {
    ScopedTestLogger log;
    // Section closes itself with ENDSEC but writes no EOF pair, so the text simply stops. That is
    // worth a warning but no refusal.
    Import imp(Section("ENTITIES", Dxf().triangle("0")).text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, log.record().count("DXF: EOF reached, but did not encounter DXF EOF marker"));

    // Without a final line end, and cut inside the section.
    Dxf cut;
    cut(0, "SECTION")(2, "ENTITIES").triangle("0");
    std::string text = cut.text;
    // Removes the last line end, so the final coordinate stops with the text. It must still count
    // as a full line, or the third corner would be incomplete.
    text.pop_back();
    Import imp2(text);
    ASSERT_NE(nullptr, imp2.scene) << imp2.error;
    EXPECT_EQ(3u, imp2.mesh()->mNumVertices);
}

TEST(DXFImporter, NothingAfterTheEofMarkerIsRead) {
    ScopedTestLogger log;
    std::string file = Entities(Dxf().triangle("0"));
    // A reader that went on past the marker would deliver a second mesh for this section and log
    // the comment added below.
    file += Section("ENTITIES", Dxf().triangle("later")).text;
    file += "999\nafter\n";
    Import imp(file);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_FALSE(log.record().contains("after"));
    EXPECT_FALSE(log.record().contains("EOF reached"));
}

TEST(DXFImporter, UnknownSectionsAreWalkedPairByPair) {
    ScopedTestLogger log;
    Dxf objects;
    objects(0, "DICTIONARY")(999, "in objects")(5, "C");
    Dxf header;
    header(9, "$ACADVER")(1, "AC1009")(999, "in header");
    // The pair 2, ENTITIES inside TABLES follows a TABLE and not a SECTION, so it must not open
    // the entities. The comment in OBJECTS is logged because that section is walked pair by pair,
    // while the one in HEADER is not.
    Import imp(File({Section("HEADER", header), Section("TABLES", Dxf()(0, "TABLE")(2, "ENTITIES")(0, "ENDTAB")),
                     Section("OBJECTS", objects), Section("ENTITIES", Dxf().triangle("0"))}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("DXF Comment: in objects"));
    EXPECT_FALSE(log.record().contains("in header"));
    EXPECT_EQ(1u, imp.scene->mNumMeshes);
}

TEST(DXFImporter, CommaIsADecimalSeparator) {
    Dxf body;
    // Read with the comma as the end of the number, the first corner would be at 1 instead of 1.5.
    body(0, "3DFACE")(10, "1,5")(20, "0")(30, "0")(11, "2")(21, "0")(31, "0")(12, "0")(22, "1")(32, "0");
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ExpectVector(imp.mesh()->mVertices[0], 1.5f, 0, 0);
}

TEST(DXFImporter, CrLfLineEnds) {
    std::string text = Entities(Dxf().triangle("crlf"));
    std::string crlf;
    // Puts a carriage return before each line feed. If it stayed in the values, the layer would
    // not compare equal to "crlf", and section names, which must match whole, would not be found.
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    Import imp(crlf);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("crlf", imp.mesh()->mName.data);
}

// A drawing as CAD programs write it: subclass markers, mostly 2-D entities
// that are not read, some of them inside a block.
TEST(DXFImporter, UnsupportedEntitiesWarnOncePerKind) {
    ScopedTestLogger log;
    Dxf header;
    header(9, "$ACADVER")(1, "AC1015")(9, "$INSUNITS")(70, "4");
    Dxf tables;
    tables(0, "TABLE")(2, "LAYER")(70, "1")(0, "LAYER")(2, "walls")(70, "0")(62, "7")(6, "CONTINUOUS")(0, "ENDTAB");
    // The block holds an ARC that is not read and a LINE that is. The insertion must still bring
    // the line, and the ARC shares its one warning with the ARC among the entities.
    Dxf blocks;
    blocks(0, "BLOCK")(8, "0")(2, "DOOR")(70, "0")(10, "0")(20, "0")(30, "0");
    blocks(0, "ARC")(8, "0")(10, "0")(20, "0")(30, "0")(40, "1")(50, "0")(51, "90");
    blocks(0, "LINE")(8, "doors").corner(0, 0, 0, 0).corner(1, 1, 0, 0);
    blocks(0, "ENDBLK");
    Dxf entities;
    // The entity repeats codes 10 and 20 for its points. They have to be passed over with it and
    // must not reach the entities that follow.
    entities(0, "LWPOLYLINE")(5, "2A")(100, "AcDbEntity")(8, "walls")(100, "AcDbPolyline")(90, "2")(70, "0");
    entities(10, "0")(20, "0")(10, "4")(20, "0");
    entities(0, "CIRCLE")(8, "walls")(10, "1")(20, "1")(30, "0")(40, "0.5");
    entities(0, "CIRCLE")(8, "walls")(10, "2")(20, "1")(30, "0")(40, "0.5");
    entities(0, "ARC")(8, "walls")(10, "0")(20, "0")(30, "0")(40, "1")(50, "0")(51, "90");
    entities(0, "MTEXT")(8, "text")(10, "0")(20, "0")(30, "0")(1, "Plan");
    entities(0, "LINE")(5, "2B")(100, "AcDbEntity")(8, "walls")(100, "AcDbLine").corner(0, 0, 0, 0).corner(1, 4, 0, 0);
    entities.triangle("roof");
    entities(0, "INSERT")(8, "0")(2, "DOOR")(10, "2")(20, "0")(30, "0");
    Import imp(File({Section("HEADER", header), Section("TABLES", tables), Section("BLOCKS", blocks),
                     Section("ENTITIES", entities)}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    // CIRCLE and ARC each occur twice in the file, yet a count of exactly one is expected: the
    // warning is given per kind, not per entity.
    for (const char* kind : {"LWPOLYLINE", "CIRCLE", "ARC", "MTEXT"}) {
        EXPECT_EQ(1u, log.record().count(std::string("DXF: skipping entities of unsupported kind ") + kind)) << kind;
    }
    // SEQEND and ENDSEC also follow a code 0, like an entity, but they close something and must
    // not be reported as unsupported.
    EXPECT_FALSE(log.record().contains("unsupported kind SEQEND"));
    EXPECT_FALSE(log.record().contains("unsupported kind ENDSEC"));

    // The LINE, the roof triangle and the door's line, one mesh per layer.
    ASSERT_EQ(3u, imp.scene->mNumMeshes);
    EXPECT_STREQ("walls", imp.mesh(0)->mName.data);
    EXPECT_STREQ("roof", imp.mesh(1)->mName.data);
    EXPECT_STREQ("doors", imp.mesh(2)->mName.data);
    // The line ends at x = 1 in the block and is inserted at 2, which gives 3. Although the
    // insertion is on layer "0", the copy stays on "doors".
    ExpectVector(imp.mesh(2)->mVertices[1], 3, 0, 0);
}

// A polyline whose vertices hold other entities keeps its SEQEND quiet too.
TEST(DXFImporter, SeqendAfterPolylineIsNoEntity) {
    ScopedTestLogger log;
    Dxf body;
    body.polyline(0, "p").vertex(0, 0, 0).vertex(1, 0, 0).seqend();
    // A second SEQEND and a VERTEX with no polyline open. Both are known words of the format, so
    // neither may be reported as an unsupported kind.
    body(0, "SEQEND")(0, "VERTEX")(10, "0");
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_FALSE(log.record().contains("unsupported kind"));
}

} // namespace
