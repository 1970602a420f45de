// Whole .blend imports: node tree, legacy and polygon meshes, materials with
// embedded and procedural textures, lights, cameras and modifiers.
#include "BlendTypicalScene.h"

#include "formats/blend/BlenderImporter.h"
#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

using namespace Vorlix;
using VorlixTest::BlendSceneWriter;
using BlendTest::TypicalScene;
using Import = VorlixTest::MemoryImport<BlenderImporter>;

// A validated import of a .blend buffer.
struct BlendImport : Import {
    // Takes the data alone, which lets the refusal and corruption helpers use this type as a
    // template argument and build an import from a buffer.
    explicit BlendImport(const std::string& data) : Import(data, "blend") {}
};

namespace {

// Looks at direct children and returns the first match, or null if there is none, so callers
// assert the result before using it.
const vxNode* Child(const vxNode* n, const char* name) {
    for (unsigned int i = 0; i < n->mNumChildren; ++i) {
        if (std::string(n->mChildren[i]->mName.data) == name) return n->mChildren[i];
    }
    return nullptr;
}

// Runs the same checks on all eight combinations of pointer size, byte order and compression,
// since the encoding must not show in the imported scene. A failed ASSERT leaves the whole test,
// so later combinations are then not run.
TEST(BlenderImporter, TypicalSceneInEveryEncoding) {
    for (bool ptr64 : {false, true}) {
        for (bool little : {false, true}) {
            for (bool gzip : {false, true}) {
                SCOPED_TRACE(std::string(ptr64 ? "64" : "32") + (little ? " little" : " big") + (gzip ? " gzip" : ""));
                Import imp(TypicalScene(ptr64, little, gzip), "blend");
                ASSERT_TRUE(imp.scene) << imp.error;
                const vxScene* s = imp.scene;
                EXPECT_STREQ(s->mRootNode->mName.data, "<BlenderRoot>");
                // Four objects give three children here, because the one with a parent hangs below
                // the cube. The two-letter prefix of the stored names is dropped.
                ASSERT_EQ(s->mRootNode->mNumChildren, 3u);
                EXPECT_STREQ(s->mRootNode->mChildren[0]->mName.data, "Cube");
                EXPECT_STREQ(s->mRootNode->mChildren[1]->mName.data, "Sun");
                EXPECT_STREQ(s->mRootNode->mChildren[2]->mName.data, "Cam");

                const vxNode* cube = Child(s->mRootNode, "Cube");
                ASSERT_TRUE(cube);
                EXPECT_FLOAT_EQ(cube->mTransformation.a4, 1.f);
                EXPECT_FLOAT_EQ(cube->mTransformation.b4, 2.f);
                EXPECT_FLOAT_EQ(cube->mTransformation.c4, 3.f);
                const vxNode* child = Child(cube, "Child");
                ASSERT_TRUE(child);
                // The child's node holds what is left after its parent's world matrix.
                EXPECT_FLOAT_EQ(child->mTransformation.a4, 0.f);
                // World z of 8 less the parent's 3.
                EXPECT_FLOAT_EQ(child->mTransformation.c4, 5.f);

                // Each object gets its own meshes, one per material slot used, slot 0 first.
                ASSERT_EQ(s->mNumMeshes, 4u);
                ASSERT_EQ(cube->mNumMeshes, 2u);
                // The triangle is on slot 0 and so comes first, although the quad is the first
                // face in the file.
                const vxMesh* tri = s->mMeshes[cube->mMeshes[0]];
                const vxMesh* quad = s->mMeshes[cube->mMeshes[1]];
                EXPECT_STREQ(tri->mName.data, "Cube");
                EXPECT_EQ(tri->mNumFaces, 1u);
                EXPECT_EQ(tri->mNumVertices, 3u);
                EXPECT_EQ(tri->mPrimitiveTypes, unsigned(vxPrimitiveType_TRIANGLE));
                // Polygons of four corners stay whole; the importer does not triangulate them.
                EXPECT_EQ(quad->mFaces[0].mNumIndices, 4u);
                VorlixTest::ExpectVector(quad->mVertices[2], 1, 1, 0);
                VorlixTest::ExpectVector(quad->mNormals[2], 0, 0, 1);
                ASSERT_TRUE(tri->mTextureCoords[0]);
                // The second UV pair of the second face record, which shows that the UVs follow
                // their face into the split mesh.
                VorlixTest::ExpectVector(tri->mTextureCoords[0][1], 0.75f, 0.5f, 0);
                ASSERT_TRUE(quad->mColors[0]);
                // Colour bytes are unsigned: 255 is full, 128 about a half.
                VorlixTest::ExpectColor(quad->mColors[0][3], 1.f, 128 / 255.f, 3 / 255.f, 1.f);

                // The empty slot between the two materials adds none, so the quad's slot 2 becomes
                // material index 1.
                ASSERT_EQ(s->mNumMaterials, 2u);
                EXPECT_EQ(tri->mMaterialIndex, 0u);
                EXPECT_EQ(quad->mMaterialIndex, 1u);
                const vxMaterial* red = s->mMaterials[0];
                EXPECT_EQ(VorlixTest::MaterialName(red), "red");
                EXPECT_EQ(VorlixTest::MaterialName(s->mMaterials[1]), "blue");
                VorlixTest::ExpectColor(VorlixTest::MaterialColor(red, VX_MATKEY_COLOR_DIFFUSE), 1, 0, 0, 1);
                // Red 1 times emit 0.5.
                VorlixTest::ExpectColor(VorlixTest::MaterialColor(red, VX_MATKEY_COLOR_EMISSIVE), 0.5f, 0, 0, 1);
                // An embedded texture is named by its index in the scene, not by its path. The
                // clouds have no image, so a text describing them takes the place of a path.
                EXPECT_EQ(VorlixTest::MaterialString(red, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)), "*0");
                EXPECT_EQ(VorlixTest::MaterialString(red, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 1)),
                          "Procedural,num=0,type=Clouds");

                ASSERT_EQ(s->mNumTextures, 1u);
                // For compressed embedded data the width is the size in bytes and the height is 0.
                // Seven is the packed file's stated size, one less than its block holds.
                EXPECT_EQ(s->mTextures[0]->mWidth, 7u);
                EXPECT_EQ(s->mTextures[0]->mHeight, 0u);
                EXPECT_STREQ(s->mTextures[0]->achFormatHint, "png");
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->mTextures[0]->pcData), 7), "PNGDATA");

                ASSERT_EQ(s->mNumLights, 1u);
                EXPECT_EQ(s->mLights[0]->mType, vxLightSource_DIRECTIONAL);
                EXPECT_STREQ(s->mLights[0]->mName.data, "Sun");
                // The lamp's green of 0.5 times its energy of 2.
                EXPECT_FLOAT_EQ(s->mLights[0]->mColorDiffuse.g, 1.f);
                // The light points down its node's own negative z axis.
                EXPECT_FLOAT_EQ(s->mLights[0]->mDirection.z, -1.f);
                ASSERT_EQ(s->mNumCameras, 1u);
                EXPECT_STREQ(s->mCameras[0]->mName.data, "Cam");
                EXPECT_FALSE(s->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
            }
        }
    }
}

// An L-shaped hexagon.
const float kL[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};

// A polygon mesh that also carries stale legacy faces, as later files do.
std::string PolygonScene(bool flatInXY) {
    // Of the BlendTest scenes this file imports just TypicalScene by name, so the tests below call
    // this function and not the one of the same name in the header.
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    w.Block("Object", 0x2000, {w.MakeObject("OBPoly", 1, 0x3000)});
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("MEPoly"));
    // One legacy face against three polygons, so the face count of the import tells which list was
    // read.
    mesh.Set<int32_t>("totvert", 13).Set<int32_t>("totface", 1).Set<int32_t>("totloop", 13).Set<int32_t>("totpoly", 3);
    mesh.Ptr("*mvert", 0x3100).Ptr("*mface", 0x3200).Ptr("*mloop", 0x3300).Ptr("*mpoly", 0x3400).Ptr("*mloopuv", 0x3500);
    mesh.Ptr("*mloopcol", 0x3600);
    w.Block("Mesh", 0x3000, {mesh}, "ME");

    // A quad, a concave hexagon (an L) and a triangle.
    std::vector<BlendSceneWriter::Record> verts = {w.Vert(0, 0, 0), w.Vert(1, 0, 0), w.Vert(1, 1, 0), w.Vert(0, 1, 0)};
    for (const auto& p : kL) {
        // The slope is linear in x and y, so the corners stay in one plane. As x and y do not
        // change, the test can check both forms against the same outline.
        verts.push_back(flatInXY ? w.Vert(p[0], p[1], 0) : w.Vert(p[0], p[1], 0.5f * p[0] + 0.25f * p[1]));
    }
    verts.push_back(w.Vert(5, 5, 5));
    verts.push_back(w.Vert(6, 5, 5));
    verts.push_back(w.Vert(5, 6, 5));
    w.Block("MVert", 0x3100, verts);
    w.Block("MFace", 0x3200, {w.Face(0, 1, 2, 3, 0)});
    std::vector<BlendSceneWriter::Record> loops, uvs, cols;
    for (int i = 0; i < 13; ++i) {
        loops.push_back(w.Loop(i));
        auto c = w.Make("MLoopCol");
        // At most 20 * 12 = 240, which fits a byte.
        c.Set<uint8_t>("r", static_cast<uint8_t>(20 * i)).Set<uint8_t>("a", 255);
        cols.push_back(c);
        auto uv = w.Make("MLoopUV");
        // Small whole numbers and halves are exact in a float, so the loop index can be read back
        // from u by a plain cast.
        uv.Set<float>("uv", {float(i), float(i) / 2});
        uvs.push_back(uv);
    }
    w.Block("MLoop", 0x3300, loops);
    w.Block("MLoopUV", 0x3500, uvs);
    w.Block("MLoopCol", 0x3600, cols);
    // First loop and loop count. The hexagon owns loops 4 to 9, which the test relies on when it
    // subtracts 4.
    w.Block("MPoly", 0x3400, {w.Poly(0, 4), w.Poly(4, 6), w.Poly(10, 3)});
    return w.Build();
}

// Runs the hexagon in a coordinate plane and tilted, since cutting a polygon means projecting it
// to two dimensions first.
TEST(BlenderImporter, PolygonsAreConvertedOnceWithTheirLoopUVs) {
    for (bool flat : {true, false}) {
        SCOPED_TRACE(flat ? "flat in a coordinate plane" : "tilted");
        Import imp(PolygonScene(flat), "blend");
        ASSERT_TRUE(imp.scene) << imp.error;
        ASSERT_EQ(imp.scene->mNumMeshes, 1u);
        const vxMesh* m = imp.mesh();
        // Quad, four triangles of the hexagon, the triangle; the stale legacy face is gone.
        ASSERT_EQ(m->mNumFaces, 6u);
        EXPECT_EQ(m->mFaces[0].mNumIndices, 4u);
        // Faces share no vertices: 4 for the quad, 3 for each of the hexagon's four triangles and
        // 3 for the last triangle.
        EXPECT_EQ(m->mNumVertices, 4u + 12u + 3u);
        ASSERT_TRUE(m->mTextureCoords[0]);
        ASSERT_TRUE(m->mColors[0]);
        // Vertex 2 comes from loop 2, whose red is 20 * 2 = 40.
        VorlixTest::ExpectColor(m->mColors[0][2], 40 / 255.f, 0, 0, 1);

        // Each corner's UV names its loop, so it maps back to the vertex: uv = (i, i / 2) at vertex i.
        double area = 0;
        // Polygon order is kept, so face 0 is the quad, faces 1 to 4 are the hexagon and face 5 is
        // the triangle.
        for (unsigned int f = 1; f < 5; ++f) {
            const vxFace& face = m->mFaces[f];
            ASSERT_EQ(face.mNumIndices, 3u);
            for (unsigned int k = 0; k < 3; ++k) {
                const vxVector3D uv = m->mTextureCoords[0][face.mIndices[k]];
                const int loop = static_cast<int>(uv.x);
                EXPECT_GE(loop, 4);
                EXPECT_LE(loop, 9);
                // The hexagon's first loop is 4, so loop 6, for example, must sit at kL[2] with x
                // = 2. This ties position and UV to the same corner.
                EXPECT_FLOAT_EQ(m->mVertices[face.mIndices[k]].x, kL[loop - 4][0]);
            }
            const vxVector3D& a = m->mVertices[face.mIndices[0]];
            const vxVector3D& b = m->mVertices[face.mIndices[1]];
            const vxVector3D& c = m->mVertices[face.mIndices[2]];
            // Projected onto the xy plane, every triangle keeps the polygon's winding.
            const double cross = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
            // Strictly greater, so a triangle without area fails as well as a reversed one.
            EXPECT_GT(cross, 0);
            // The cross product is twice the triangle's area.
            area += cross / 2;
        }
        // With all four triangles positive, a lost or doubled part of the shape would show in this
        // sum.
        EXPECT_NEAR(area, 3.0, 1e-5); // the L covers three unit squares
    }
}

// One mesh object whose polygons each have their own corners.
std::string PolygonsScene(const std::vector<std::vector<vxVector3D>>& polygons) {
    // Corners are not shared between polygons: each adds one vertex and one loop, so both counts
    // are equal and loop i uses vertex i.
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    w.Block("Object", 0x2000, {w.MakeObject("OBLine", 1, 0x3000)});
    std::vector<BlendSceneWriter::Record> verts, loops, polys;
    for (const std::vector<vxVector3D>& corners : polygons) {
        // Must run before the corners are added, while the loop count is still this polygon's
        // first loop. Two polygons of 2000 corners get the ranges (0, 2000) and (2000, 2000).
        polys.push_back(w.Poly(static_cast<int>(loops.size()), static_cast<int>(corners.size())));
        for (const vxVector3D& c : corners) {
            // The loop goes in before its vertex, so the current vertex count is the index that
            // vertex is about to get.
            loops.push_back(w.Loop(static_cast<int>(verts.size())));
            verts.push_back(w.Vert(c.x, c.y, c.z));
        }
    }
    // Made after the loop because its totals are known only then.
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("MELine"));
    mesh.Set<int32_t>("totvert", static_cast<int32_t>(verts.size()))
        .Set<int32_t>("totloop", static_cast<int32_t>(loops.size()))
        .Set<int32_t>("totpoly", static_cast<int32_t>(polys.size()));
    // No legacy face array is given, so the faces can come from nowhere but the polygons.
    mesh.Ptr("*mvert", 0x3100).Ptr("*mloop", 0x3300).Ptr("*mpoly", 0x3400);
    w.Block("Mesh", 0x3000, {mesh}, "ME");
    w.Block("MVert", 0x3100, verts);
    w.Block("MLoop", 0x3300, loops);
    w.Block("MPoly", 0x3400, polys);
    return w.Build();
}

// A polygon of five corners on one line has no plane to be cut in: it is split as a fan.
TEST(BlenderImporter, PolygonWithoutAreaIsSplitAsAFan) {
    std::vector<vxVector3D> line;
    // Corners (0, 0), (1, 1) and so on to (4, 4), all on the diagonal.
    for (int i = 0; i < 5; ++i) line.emplace_back(float(i), float(i), 0.f);

    // Has to exist before the import runs in order to record what it logs.
    VorlixTest::ScopedTestLogger log;
    Import imp(PolygonsScene({line}), "blend");
    ASSERT_TRUE(imp.scene) << imp.error;
    const vxMesh* m = imp.mesh();
    // Splitting n corners gives n - 2 triangles, also when they enclose nothing.
    ASSERT_EQ(m->mNumFaces, 3u);
    for (unsigned int f = 0; f < 3; ++f) {
        ASSERT_EQ(m->mFaces[f].mNumIndices, 3u);
        // Every triangle of the fan starts at the first corner and takes the next two.
        EXPECT_FLOAT_EQ(m->mVertices[m->mFaces[f].mIndices[0]].x, 0.f);
        // The corner's x is its index, so the last triangle, f = 2, reads 0, 3, 4.
        EXPECT_FLOAT_EQ(m->mVertices[m->mFaces[f].mIndices[1]].x, float(f + 1));
        EXPECT_FLOAT_EQ(m->mVertices[m->mFaces[f].mIndices[2]].x, float(f + 2));
    }
    // The import succeeds and the degenerate polygon is reported as a log message.
    EXPECT_TRUE(log.record().contains("BLEND_TESS: A polygon without area is split as a fan"));
}

// Polygons of corners in random order cross themselves everywhere: past its bound on work the
// ear search gives up and the rest is split without ear tests, which the mesh says once.
TEST(BlenderImporter, TangledPolygonsPastTheEarSearchBoundAreSplitWithOneWarning) {
    // The fixed seed repeats the same polygons on a given standard library. The checks below do
    // not depend on the exact points, just on the corners being many and tangled.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    // Two such polygons, so a message logged per polygon would be counted twice below.
    std::vector<std::vector<vxVector3D>> polygons(2);
    for (auto& corners : polygons) {
        for (int i = 0; i < 2000; ++i) corners.emplace_back(u(rng), u(rng), 0.f);
    }
    VorlixTest::ScopedTestLogger log;
    Import imp(PolygonsScene(polygons), "blend");
    ASSERT_TRUE(imp.scene) << imp.error;
    // Giving up the search loses no triangles: 2000 corners still give 1998 for each polygon.
    EXPECT_EQ(2u * 1998u, imp.mesh()->mNumFaces);
    EXPECT_EQ(1u, log.record().count("BLEND_TESS: Polygons too large or tangled for the ear search within its work "
                                     "bound are split without ear tests"));
}

std::string ModifierScene(int type, int flag, int levels) {
    // As with the polygon scene, the tests here use this function and not the header's. The quad
    // has no materials, so without modifiers it is one mesh of one face.
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    auto obj = w.MakeObject("OBTri", 1, 0x3000);
    // The modifier pointer must be set before the record is copied into the Object block.
    w.SetModifiers(obj, 0x6000);
    w.Block("Object", 0x2000, {obj});
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("METri"));
    mesh.Set<int32_t>("totvert", 4).Set<int32_t>("totface", 1);
    mesh.Ptr("*mvert", 0x3100).Ptr("*mface", 0x3200);
    w.Block("Mesh", 0x3000, {mesh}, "ME");
    // Starts at x = 1, so after mirroring in x the first vertex is at -1 and differs from the
    // original.
    w.Block("MVert", 0x3100, {w.Vert(1, 0, 0), w.Vert(2, 0, 0), w.Vert(2, 1, 0), w.Vert(1, 1, 0)});
    w.Block("MFace", 0x3200, {w.Face(0, 1, 2, 3, 0)});

    // The list runs in a circle: the record names itself as next.
    auto head = w.ModifierHead(type, "Mod", 0x6000);
    // Type 5 uses flag and leaves levels unused; any other type does the opposite.
    if (type == 5) {
        auto m = w.Make("MirrorModifierData");
        m.Nested("modifier", head).Set<int16_t>("flag", static_cast<int16_t>(flag));
        w.Block("MirrorModifierData", 0x6000, {m});
    } else {
        auto m = w.Make("SubsurfModifierData");
        m.Nested("modifier", head).Set<int16_t>("levels", static_cast<int16_t>(levels));
        w.Block("SubsurfModifierData", 0x6000, {m});
    }
    return w.Build();
}

// The two kinds differ in what they leave behind: a mirror adds a second mesh to the node, while a
// subdivision refines the mesh in place and the count stays at one.
TEST(BlenderImporter, MirrorAndSubdivisionModifiers) {
    {
        Import imp(ModifierScene(5, 0x8, 0), "blend");
        ASSERT_TRUE(imp.scene) << imp.error;
        ASSERT_EQ(imp.scene->mNumMeshes, 2u);
        const vxNode* node = imp.scene->mRootNode->mChildren[0];
        ASSERT_EQ(node->mNumMeshes, 2u);
        // The original comes first in the node's list and the mirrored copy second.
        const vxMesh* copy = imp.scene->mMeshes[node->mMeshes[1]];
        EXPECT_FLOAT_EQ(copy->mVertices[0].x, -1.f);
        // One mirrored axis reverses the winding.
        EXPECT_EQ(copy->mFaces[0].mIndices[0], 3u);
    }
    {
        VorlixTest::ScopedTestLogger log;
        Import imp(ModifierScene(1, 0, 40), "blend");
        ASSERT_TRUE(imp.scene) << imp.error;
        ASSERT_EQ(imp.scene->mNumMeshes, 1u);
        // Each level splits a quad in four, so six levels give 4 to the power 6. Unclamped, 40
        // levels would be far beyond what memory can hold.
        EXPECT_EQ(imp.mesh()->mNumFaces, 4096u); // clamped to six levels
        EXPECT_TRUE(log.record().contains("clamped"));
    }
}

// At one corner per byte a file may make its size plus 2048 corners: a quad refined six times
// would make 16384, so it is refined as often as they allow, with one warning.
TEST(BlenderImporter, SubdivisionIsBoundedByTheFileSize) {
    const std::string file = ModifierScene(1, 0, 6);
    // The file's bytes times the one corner per byte set below, plus the fixed 2048.
    const uint64_t allowed = file.size() + 2048;
    // Keeps the test meaningful: should the scene grow until level 6 fits, nothing would be
    // lowered and no warning would come.
    ASSERT_LT(allowed, 16384u);
    // Becomes the highest level that fits. Level n needs 4 * 4^n corners, and the shift below is
    // that need for n + 1. With 10000 allowed, 4096 still passes and raises the level to 5, then
    // 16384 stops it.
    unsigned int level = 0;
    while (uint64_t(16) << (2 * level) <= allowed) ++level;
    VorlixTest::ScopedTestLogger log;
    const Import imp(file, "blend", 0, {{VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, 1}});
    ASSERT_TRUE(imp.scene) << imp.error;
    // 1 << (2 * level) is 4 to the power of level, the faces made from one quad.
    EXPECT_EQ(1u << (2 * level), imp.mesh()->mNumFaces);
    // The message states both the level reached and the limit in corners, so the limit computed
    // above has to match the importer's exactly.
    EXPECT_EQ(1u, log.record().count("BLEND: Subdivision modifiers are applied at level " + std::to_string(level) +
                                     " instead of 6 to fit " + std::to_string(allowed) +
                                     " corners, the limit IMPORT_MAX_GENERATED_CORNERS_PER_BYTE sets"));
}

// A lower allowance lowers the level the modifier asks for, with one warning; without a
// limit it stays.
TEST(BlenderImporter, SubdivisionFollowsTheAllowance) {
    const std::string file = ModifierScene(1, 0, 6);
    // A limit of 0 behaves like an unset one and keeps level 6. One megabyte is too little for
    // level 6 but enough for level 5.
    const struct {
        int limitMB; // -1: not set
        unsigned int level;
    } cases[] = {{-1, 6}, {0, 6}, {1, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limitMB);
        VorlixTest::ScopedTestLogger log;
        // Passed through GivenKeys because -1 stands for a key that is not set, which is a
        // different case from setting it to 0.
        const Import imp(file, "blend", 0, VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, c.limitMB}}));
        ASSERT_TRUE(imp.scene) << imp.error;
        // 4096 faces at level 6 and 1024 at level 5.
        EXPECT_EQ(1u << (2 * c.level), imp.mesh()->mNumFaces);
        EXPECT_EQ(c.level == 6 ? 0u : 1u, log.record().count("BLEND: Subdivision modifiers are applied at level " +
                                                             std::to_string(c.level) +
                                                             " instead of 6 to fit the import's memory allowance of " +
                                                             std::to_string(c.limitMB) + " MB"));
    }
}

TEST(BlenderImporter, ModifierListNamingAnObjectIsSkipped) {
    // The object's modifier list starts at the object itself, which the
    // scene's base list converted first.
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    auto obj = w.MakeObject("OBSelf", 0, 0);
    // The list's address is the object's own, so reading a modifier there finds an Object record,
    // which does not begin with a modifier head.
    w.SetModifiers(obj, 0x2000);
    w.Block("Object", 0x2000, {obj});
    VorlixTest::ScopedTestLogger log;
    Import imp(w.Build(), "blend");
    // A bad modifier list costs the modifiers and a log message, not the import.
    ASSERT_TRUE(imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("BlendModifier: expected a `modifier` member at offset 0"));
}

TEST(BlenderImporter, MalformedScenesFailWithTheirText) {
    BlendSceneWriter noScene;
    // A valid record, but no scene to reach it from.
    noScene.Block("Object", 0x2000, {noScene.MakeObject("OBx", 0, 0)});

    BlendSceneWriter allParented;
    allParented.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    // The object names itself as parent, so none is left to stand at the top of the tree.
    allParented.Block("Object", 0x2000, {allParented.MakeObject("OBx", 0, 0, 0x2000)});

    BlendSceneWriter badIndex;
    badIndex.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    badIndex.Block("Object", 0x2000, {badIndex.MakeObject("OBx", 1, 0x3000)});
    auto mesh = badIndex.Make("Mesh");
    // Sets no more than the importer needs to reach the face, where it is to fail.
    mesh.Set<int32_t>("totvert", 3).Set<int32_t>("totface", 1).Ptr("*mvert", 0x3100).Ptr("*mface", 0x3200);
    badIndex.Block("Mesh", 0x3000, {mesh});
    badIndex.Block("MVert", 0x3100, {badIndex.Vert(0, 0, 0), badIndex.Vert(1, 0, 0), badIndex.Vert(1, 1, 0)});
    // Three vertices allow indices 0 to 2. The second corner is 3, one past the end, and the
    // expected text names that corner as v2.
    badIndex.Block("MFace", 0x3200, {badIndex.Face(0, 3, 1, 0, 0)});

    // A later file: the scene holds its objects in collections, not in a base list.
    VorlixTest::BlendFileWriter later(true, true);
    // This writer starts without structs, so the ones the scene needs are declared here. Their
    // order matters: blocks refer to a struct by its index, counted from 0.
    later.AddStruct({"ID", {{"char", "name[66]"}}});
    later.AddStruct({"ListBase", {{"void", "*first"}, {"void", "*last"}}});
    later.AddStruct({"Collection", {{"ID", "id"}}});
    later.AddStruct({"Scene", {{"ID", "id"}, {"Collection", "*master_collection"}, {"ListBase", "base"}}});
    // The 3 is the index of Scene in the order declared above. Its record keeps a base list member
    // too, so the collection member is what tells this layout apart.
    later.AddBlock("SC", 0x100, 3, 1, later.Make("Scene").bytes);
    // The four bytes that begin a Zstandard frame, then zeros. The expected text shows that the
    // format is recognised by its start and refused by name, not reported as missing the BLENDER
    // magic.
    std::string zstd = "\x28\xb5\x2f\xfd" + std::string(32, '\0');

    // Each entry holds a label, the file's bytes and the error text expected for it.
    VorlixTest::ExpectAllRefused<BlendImport>({
        {"zstd", zstd, "BLEND: Zstandard-compressed files (saved by Blender 3.0 and later) are not supported"},
        {"no scene record", noScene.Build(), "BLEND: There is not a single `Scene` record to load"},
        {"every object has a parent", allParented.Build(), "BLEND: Expected at least one object with no parent"},
        {"vertex index", badIndex.Build(), "BLEND: Vertex index v2 out of range"},
        {"not a blend file", "hello", "BLEND: BLENDER magic bytes are missing"},
        {"collections", later.Build(), "BLEND: Scenes organised in collections (Blender 2.80 and later) are not supported"},
    });
}

// A quad on material slot 0 and a triangle on slot 1 of a list of two materials, as a variant
// changes it; the per-face arrays are as long as the variant says.
struct MeshVariant {
    // The defaults describe a valid mesh. These two counts are what the mesh claims; the blocks
    // hold four vertices and two faces whatever is set here, so a higher claim runs past the
    // array.
    int totvert = 4;
    int totface = 2;
    // 3 is the last valid vertex, and 0 would turn the quad into a triangle.
    int v4 = 3;           // the quad's fourth corner
    // 0 and 1 are in the list of two; 2 is the first slot beyond it.
    int triangleSlot = 1; // the triangle's material slot
    // Makes the second entry of the list null without shortening the list, so slot 1 stays in
    // range.
    bool emptySecondSlot = false;
    // For this and the next two counts, 0 leaves out both the mesh's pointer and the block, so the
    // channel is absent. Two faces need 2 UV records of either kind and 8 colours.
    int uvFaces = 0;    // MTFace records
    int oldUVFaces = 0; // TFace records
    int colors = 0;     // MCol records, four per face
};

std::string MeshVariantScene(const MeshVariant& v) {
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    w.Block("Object", 0x2000, {w.MakeObject("OBMesh", 1, 0x3000)});
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("MEMesh"));
    mesh.Set<int32_t>("totvert", v.totvert).Set<int32_t>("totface", v.totface);
    mesh.Ptr("*mvert", 0x3100).Ptr("*mface", 0x3200).Ptr("**mat", 0x3500);
    // Set under the same condition as the block is written, so the pointer does not name an
    // address without a block.
    if (v.uvFaces) mesh.Ptr("*mtface", 0x3300);
    if (v.oldUVFaces) mesh.Ptr("*tface", 0x3310);
    if (v.colors) mesh.Ptr("*mcol", 0x3400);
    w.Block("Mesh", 0x3000, {mesh}, "ME");
    w.Block("MVert", 0x3100, {w.Vert(0, 0, 0), w.Vert(1, 0, 0), w.Vert(1, 1, 0), w.Vert(0, 1, 0)});
    w.Block("MFace", 0x3200, {w.Face(0, 1, 2, v.v4, 0), w.Face(0, 1, 2, 0, v.triangleSlot)});
    std::vector<BlendSceneWriter::Record> uvs, oldUVs, colors;
    for (int i = 0; i < v.uvFaces; ++i) {
        uvs.push_back(w.Make("MTFace"));
        uvs.back().Set<float>("uv", {0, 0, 1, 0, 1, 1, 0, 1});
    }
    for (int i = 0; i < v.oldUVFaces; ++i) {
        oldUVs.push_back(w.Make("TFace"));
        // The u of 0.5 and the last pair's v of 0.25 do not occur in the newer UV records above,
        // so a test can tell which array was read.
        oldUVs.back().Set<float>("uv", {0.5f, 0, 0.5f, 0.5f, 0.5f, 1, 0.5f, 0.25f});
    }
    for (int i = 0; i < v.colors; ++i) {
        colors.push_back(w.Make("MCol"));
        // 51 of 255 is a fifth, which the colour check reads as 0.2.
        colors.back().Set<uint8_t>("a", 255).Set<uint8_t>("r", 51);
    }
    if (!uvs.empty()) w.Block("MTFace", 0x3300, uvs);
    if (!oldUVs.empty()) w.Block("TFace", 0x3310, oldUVs);
    if (!colors.empty()) w.Block("MCol", 0x3400, colors);
    w.PointerBlock(0x3500, {0x5000, v.emptySecondSlot ? 0u : 0x5100u});
    // Both materials are written even if the second slot is empty; then nothing points at the
    // second one.
    for (const uint64_t at : {0x5000u, 0x5100u}) {
        auto mat = w.Make("Material");
        mat.Nested("id", w.Id(at == 0x5000u ? "MAfirst" : "MAsecond"));
        w.Block("Material", at, {mat}, "MA");
    }
    return w.Build();
}

TEST(BlenderImporter, MeshChannelsAndSlots) {
    // Goes from mesh to material index to name, so the checks do not depend on the order of the
    // materials.
    const auto materialOf = [](const vxScene* s, unsigned int m) {
        return VorlixTest::MaterialName(s->mMaterials[s->mMeshes[m]->mMaterialIndex]);
    };
    {
        SCOPED_TRACE("every channel");
        MeshVariant v;
        // Just enough records for two faces: one UV record and four colours for each.
        v.uvFaces = 2;
        v.colors = 8;
        Import imp(MeshVariantScene(v), "blend");
        ASSERT_TRUE(imp.scene) << imp.error;
        ASSERT_EQ(imp.scene->mNumMeshes, 2u);
        EXPECT_EQ(materialOf(imp.scene, 0), "first");
        EXPECT_EQ(materialOf(imp.scene, 1), "second");
        for (unsigned int m = 0; m < 2; ++m) {
            const vxMesh* mesh = imp.scene->mMeshes[m];
            ASSERT_TRUE(mesh->mTextureCoords[0]);
            ASSERT_TRUE(mesh->mColors[0]);
            EXPECT_NEAR(mesh->mColors[0][0].r, 0.2f, 1e-6f);
        }
        // The quad's third corner has UV (1, 1).
        EXPECT_FLOAT_EQ(imp.scene->mMeshes[0]->mTextureCoords[0][2].x, 1.f);
    }
    {
        SCOPED_TRACE("old face UVs and an empty slot");
        MeshVariant v;
        v.oldUVFaces = 2;
        v.emptySecondSlot = true;
        Import imp(MeshVariantScene(v), "blend");
        ASSERT_TRUE(imp.scene) << imp.error;
        ASSERT_EQ(imp.scene->mNumMeshes, 2u);
        // A face on an empty slot is given the default material; it is not refused like a slot
        // beyond the list.
        EXPECT_EQ(materialOf(imp.scene, 1), "DefaultMaterial");
        const vxMesh* quad = imp.scene->mMeshes[0];
        ASSERT_TRUE(quad->mTextureCoords[0]);
        EXPECT_EQ(quad->mNumUVComponents[0], 2u);
        // The fourth pair of the old UV record, so all four corners are read from it.
        EXPECT_FLOAT_EQ(quad->mTextureCoords[0][3].y, 0.25f);
    }

    // Applies one change to an otherwise valid mesh, so a refusal can be put down to that change.
    // The parameter is a plain function pointer, so the lambdas passed in cannot capture anything.
    const auto variant = [](void (*change)(MeshVariant&)) {
        MeshVariant v;
        change(v);
        return MeshVariantScene(v);
    };
    // Each value is wrong by exactly one, to test the bounds at their edge: 3 faces where two are
    // stored, or 7 colours where two faces need 8.
    VorlixTest::ExpectAllRefused<BlendImport>({
        {"face count beyond its array", variant([](MeshVariant& v) { v.totface = 3; }),
         "BLEND: Number of faces is larger than the corresponding array"},
        {"vertex count beyond its array", variant([](MeshVariant& v) { v.totvert = 5; }),
         "BLEND: Number of vertices is larger than the corresponding array"},
        {"fourth corner beyond the vertices", variant([](MeshVariant& v) { v.v4 = 4; }),
         "BLEND: Vertex index v4 out of range"},
        {"slot beyond the material list", variant([](MeshVariant& v) { v.triangleSlot = 2; }),
         "BLEND: Material index is out of range"},
        {"fewer UV faces than faces", variant([](MeshVariant& v) { v.uvFaces = 1; }),
         "BLEND: Number of UV faces is larger than the corresponding UV face array (#1)"},
        {"fewer old UV faces than faces", variant([](MeshVariant& v) { v.oldUVFaces = 1; }),
         "BLEND: Number of faces is larger than the corresponding UV face array (#2)"},
        {"fewer colours than corners", variant([](MeshVariant& v) { v.colors = 7; }),
         "BLEND: Number of faces is larger than the corresponding color face array"},
    });
}

TEST(BlenderImporter, SceneWithoutMeshesIsIncomplete) {
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    // Type 0 with no data address, an object that is just a node.
    w.Block("Object", 0x2000, {w.MakeObject("OBEmpty", 0, 0)});
    Import imp(w.Build(), "blend");
    ASSERT_TRUE(imp.scene) << imp.error;
    // A scene without meshes still imports and keeps its nodes; the flag is what tells the caller
    // that geometry is absent.
    EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    EXPECT_STREQ(imp.scene->mRootNode->mChildren[0]->mName.data, "Empty");
}

TEST(BlenderImporter, EveryPrefixAndFlippedByteEndsCleanly) {
    // The 32-bit big-endian form is used uncompressed, so that a changed byte reaches the code
    // reading the blocks and is not caught by decompression first.
    VorlixTest::ExpectCorruptionsEndCleanly(
        TypicalScene(false, false), VorlixTest::Corruptions().Prefixes(7).Bytes(3).Masks({0xa5}),
        VorlixTest::ReadAs<BlendImport>, [](const BlendImport& imp, const VorlixTest::Corruption& c) {
            // A file cut short must give no scene. One with a changed byte may still load, for
            // example if the byte lies in a colour, so there a clean end is enough.
            if (c.kind == VorlixTest::Corruption::Prefix) {
                EXPECT_EQ(nullptr, imp.scene);
            }
        });
}

} // namespace
