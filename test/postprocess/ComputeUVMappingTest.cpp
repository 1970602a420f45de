// Projected textures turned into computed texture-coordinate sets.
#include "postprocess/ComputeUVMappingProcess.h"

#include "core/ValidateDataStructure.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::SceneWithRoot;
using VorlixTest::ScopedTestLogger;

// A verbose mesh: each triangle gets its own three vertices.
vxMesh* MakeTriangles(const std::vector<vxVector3D>& corners, unsigned int material = 0) {
    // SetPositions has to come before SetFaces: the face count is read back from mNumVertices,
    // three vertices to a triangle, so 6 corners give 2 faces.
    vxMesh* mesh = new vxMesh();
    VorlixTest::SetPositions(mesh, corners);
    VorlixTest::SetFaces(mesh, VorlixTest::SeparateFaces(mesh->mNumVertices / 3));
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mMaterialIndex = material;
    return mesh;
}

// The corners are chosen so that x, y and z each span exactly 1. No projection axis meets a zero
// extent, which the collapsed and flat mesh tests cover separately.
vxMesh* UnitTriangle(unsigned int material = 0) {
    return MakeTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, material);
}

// Fills the slots from 0 upwards without a gap, so the first free slot is count. The mesh must
// already have its positions, since each array is sized by mNumVertices, and must hold no sets
// yet, since the pointers are simply overwritten.
void AddUVSets(vxMesh* mesh, unsigned int count) {
    for (unsigned int s = 0; s < count; ++s) {
        mesh->mTextureCoords[s] = new vxVector3D[mesh->mNumVertices]();
        mesh->mNumUVComponents[s] = 2;
    }
}

// A texture of the given type, projected by mapping (optionally about axis).
void AddProjectedTexture(vxMaterial* mat, vxTextureType type, int mapping, const vxVector3D* axis = nullptr,
                         unsigned int index = 0) {
    // All properties are stored under the same type and index, which is what ties the mapping and
    // the axis to this texture. With a null axis the key is left out entirely, so the step has to
    // fall back on its own default direction.
    const vxString file("tex.png");
    mat->AddProperty(&file, _VX_MATKEY_TEXTURE_BASE, type, index);
    mat->AddProperty(&mapping, 1, _VX_MATKEY_MAPPING_BASE, type, index);
    if (axis) mat->AddProperty(axis, 1, _VX_MATKEY_TEXMAP_AXIS_BASE, type, index);
}

// The material lands at index 0, the default material index of the mesh helpers above, so mesh and
// projection meet without further setup.
std::unique_ptr<vxScene> SceneWithTexture(vxMesh* mesh, int mapping, const vxVector3D* axis = nullptr) {
    vxMaterial* mat = new vxMaterial();
    AddProjectedTexture(mat, vxTextureType_Diffuse, mapping, axis);
    return SceneWithRoot({mesh}, {mat});
}

// A failed lookup is recorded with the key name but does not stop the test. The caller then gets
// -1, which is none of the slot numbers the tests compare with.
int IntProperty(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index = 0) {
    int value = -1;
    EXPECT_EQ(mat->Get<int>(key, type, index, value), vxReturn_SUCCESS) << key;
    return value;
}

// Asks only whether the key exists. Unlike IntProperty it records no failure when the key is
// missing, so a test can assert its absence.
bool HasProperty(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index = 0) {
    const vxMaterialProperty* prop = nullptr;
    return vxGetMaterialProperty(mat, key, type, index, &prop) == vxReturn_SUCCESS;
}

// u and v get a small tolerance because they may come from trigonometry and division. z is
// compared exactly, since a computed set has just two components and must leave the third at zero.
void ExpectUV(const vxVector3D& uv, float u, float v, const std::string& what) {
    EXPECT_NEAR(uv.x, u, 1e-5f) << what;
    EXPECT_NEAR(uv.y, v, 1e-5f) << what;
    EXPECT_EQ(uv.z, 0.f) << what;
}

// A missing set is a fatal failure here, but ASSERT_NE returns only from this helper; the calling
// test carries on.
void ExpectFinite(const vxMesh* mesh, unsigned int set, const std::string& what) {
    ASSERT_NE(mesh->mTextureCoords[set], nullptr) << what;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        const vxVector3D& uv = mesh->mTextureCoords[set][i];
        EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y) && std::isfinite(uv.z)) << what << " vertex " << i;
    }
}

// The second case combines two flags, so IsActive has to test its own bit rather than compare the
// whole value.
TEST(ComputeUVMappingTest, ActiveOnlyForItsFlag) {
    ComputeUVMappingProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_ComputeUVMapping));
    EXPECT_TRUE(step.IsActive(vxProcess_ComputeUVMapping | vxProcess_Triangulate));
    EXPECT_FALSE(step.IsActive(vxProcess_TextureTransform));
    EXPECT_FALSE(step.IsActive(0));
}

// Bounds and centre at the origin; the angles about Y are quarter turns.
TEST(ComputeUVMappingTest, CylinderAboutYFillsTheNextFreeSetAndRewritesTheMaterial) {
    vxMesh* mesh = MakeTriangles({{1, -1, 0}, {0, 1, 1}, {-1, 0, 0}, {0, 1, 1}, {-1, 0, 0}, {0, 0, -1}});
    // Slot 0 is taken beforehand, so the computed set must go to slot 1 and the material's source
    // index must become 1 as well.
    AddUVSets(mesh, 1);
    const vxVector3D axis(0, 1, 0);
    auto scene = SceneWithTexture(mesh, vxTextureMapping_Cylinder, &axis);

    ScopedTestLogger log;
    ComputeUVMappingProcess().Execute(scene.get());

    ASSERT_NE(mesh->mTextureCoords[1], nullptr);
    EXPECT_EQ(mesh->mTextureCoords[2], nullptr);
    const vxVector3D* uv = mesh->mTextureCoords[1];
    // The expected values fit u = atan2(x, z) / 2π + 0.5 and v = (y - min) / height. For (1,-1,0)
    // the angle is a quarter turn, giving 0.25 + 0.5 = 0.75, and y is at the minimum, giving 0.
    // For (0,0,-1) the half turn gives 1. That value survives the seam repair because the other
    // corners of its triangle have u 0.5 and 0.25, neither of them near 0.
    ExpectUV(uv[0], 0.75f, 0.f, "(1,-1,0)");
    ExpectUV(uv[1], 0.5f, 1.f, "(0,1,1)");
    ExpectUV(uv[2], 0.25f, 0.5f, "(-1,0,0)");
    ExpectUV(uv[5], 1.f, 0.5f, "(0,0,-1)");

    const vxMaterial* mat = scene->mMaterials[0];
    EXPECT_EQ(IntProperty(mat, _VX_MATKEY_MAPPING_BASE, vxTextureType_Diffuse), vxTextureMapping_UV);
    EXPECT_EQ(IntProperty(mat, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse), 1);
    EXPECT_TRUE(log.record().contains("Found non-UV mapped texture (Diffuse,0). Mapping type: Cylinder"));
    EXPECT_TRUE(log.record().contains("GenUVCoordsProcess begin"));
    EXPECT_TRUE(log.record().contains("GenUVCoordsProcess finished"));
}

// The rewritten properties are integers, as the validator (and the texture
// getters) expect.
TEST(ComputeUVMappingTest, RewrittenMaterialPassesValidation) {
    const vxVector3D axis(0, 1, 0);
    auto scene = SceneWithTexture(UnitTriangle(), vxTextureMapping_Sphere, &axis);
    ComputeUVMappingProcess().Execute(scene.get());

    const vxMaterialProperty* prop = nullptr;
    ASSERT_EQ(vxGetMaterialProperty(scene->mMaterials[0], _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse, 0, &prop),
              vxReturn_SUCCESS);
    // Type and length are checked on the raw property, because a lookup through an integer getter
    // would not show how the value was stored.
    EXPECT_EQ(prop->mType, vxPropertyTypeInfo_Integer);
    EXPECT_EQ(prop->mDataLength, 4u);
    EXPECT_NO_THROW(ValidateDSProcess().Execute(scene.get()));

    vxString path;
    // Both outputs start with values the step must not produce here, so a GetTexture call that
    // leaves them untouched fails the checks below.
    vxTextureMapping mapping = vxTextureMapping_Other;
    unsigned int uvindex = 99;
    ASSERT_EQ(scene->mMaterials[0]->GetTexture(vxTextureType_Diffuse, 0, &path, &mapping, &uvindex),
              vxReturn_SUCCESS);
    EXPECT_EQ(mapping, vxTextureMapping_UV);
    EXPECT_EQ(uvindex, 0u);
}

TEST(ComputeUVMappingTest, EqualProjectionsShareOneSetAndDifferentAxesDoNot) {
    vxMesh* mesh = UnitTriangle();
    vxMaterial* mat = new vxMaterial();
    const vxVector3D y(0, 1, 0), x(1, 0, 0);
    // Mapping type and axis together decide whether a set is shared. Diffuse creates set 0 and
    // Specular reuses it. Ambient has the same type but another axis and gets set 1; Emissive has
    // the same axis but another type and gets set 2. Four textures thus need three sets.
    AddProjectedTexture(mat, vxTextureType_Diffuse, vxTextureMapping_Plane, &y);
    AddProjectedTexture(mat, vxTextureType_Specular, vxTextureMapping_Plane, &y);
    AddProjectedTexture(mat, vxTextureType_Ambient, vxTextureMapping_Plane, &x);
    AddProjectedTexture(mat, vxTextureType_Emissive, vxTextureMapping_Cylinder, &y);
    auto scene = SceneWithRoot({mesh}, {mat});

    ComputeUVMappingProcess().Execute(scene.get());

    EXPECT_EQ(mesh->GetNumUVChannels(), 3u);
    EXPECT_EQ(IntProperty(mat, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse), 0);
    EXPECT_EQ(IntProperty(mat, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Specular), 0);
    EXPECT_EQ(IntProperty(mat, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Ambient), 1);
    EXPECT_EQ(IntProperty(mat, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Emissive), 2);
}

// Plane mapping of one triangle with bounds x [0,2], y [0,1], z [0,4] under
// the different ways an axis is recognised.
TEST(ComputeUVMappingTest, PlaneMappingByAxis) {
    struct Case {
        const char* name;
        vxVector3D axis;
        float uv[3][2];
    };
    // Each uv row lists the three vertices (0,0,0), (2,1,0), (0,0,4) in order. For X, u is z / 4
    // and v is y / 1; for Y, u is x / 2 and v is z / 4. "near Y" is a unit vector whose dot
    // product with Y is 0.96, close enough to count as Y. With "-Y" the rotation maps z to -z, so
    // the range becomes [-4,0]: z = 0 gives v = 1 and z = 4 gives v = 0.
    const Case cases[] = {
        {"X", {1, 0, 0}, {{0, 0}, {0, 1}, {1, 0}}},
        {"Y", {0, 1, 0}, {{0, 0}, {1, 0}, {0, 1}}},
        {"Z", {0, 0, 1}, {{0, 0}, {1, 1}, {0, 0}}},
        {"near Y", {0, 0.96f, 0.28f}, {{0, 0}, {1, 0}, {0, 1}}},
        {"long X", {3, 0, 0}, {{0, 0}, {0, 1}, {1, 0}}},
        // No base axis: rotated onto +Y, which turns z around.
        {"-Y", {0, -1, 0}, {{0, 1}, {1, 1}, {0, 0}}},
        // No direction at all: projected along +Y.
        {"zero", {0, 0, 0}, {{0, 0}, {1, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        // Mesh and scene are built afresh for each case, since a run adds a set to the mesh and
        // turns the material's mapping into plain UV, leaving nothing to project the next time.
        vxMesh* mesh = MakeTriangles({{0, 0, 0}, {2, 1, 0}, {0, 0, 4}});
        auto scene = SceneWithTexture(mesh, vxTextureMapping_Plane, &c.axis);
        ComputeUVMappingProcess().Execute(scene.get());
        ASSERT_NE(mesh->mTextureCoords[0], nullptr) << c.name;
        for (unsigned int i = 0; i < 3; ++i) {
            ExpectUV(mesh->mTextureCoords[0][i], c.uv[i][0], c.uv[i][1], std::string(c.name) + " vertex " + std::to_string(i));
        }
    }
}

TEST(ComputeUVMappingTest, SphereAboutYPutsPolesAtTheEdgesAndTheCentreInTheMiddle) {
    // The corners span [-1,1] on all three axes, which puts the centre at the origin. They are
    // grouped so that no triangle has a corner with u near 0; otherwise the seam repair could move
    // the -z corner away from its expected u of 1.
    vxMesh* mesh = MakeTriangles({{0, 1, 0}, {1, 0, 0}, {0, 0, 0},
                                  {0, -1, 0}, {-1, 0, 0}, {0, 0, 1},
                                  {0, 0, -1}, {0.5f, 0, 0}, {0, 0.5f, 0}});
    // No axis is passed, so the expected poles at y = 1 and y = -1 also pin down Y as the default
    // direction.
    auto scene = SceneWithTexture(mesh, vxTextureMapping_Sphere);
    ComputeUVMappingProcess().Execute(scene.get());

    const vxVector3D* uv = mesh->mTextureCoords[0];
    ASSERT_NE(uv, nullptr);
    // The values fit v = asin(y) / π + 0.5, so y = 1 gives 0.5 + 0.5 = 1. At a pole x and z are
    // both zero and the angle counts as 0, hence u = 0.5. The centre vertex has no direction at
    // all and must still come out as (0.5, 0.5).
    ExpectUV(uv[0], 0.5f, 1.f, "north pole");
    ExpectUV(uv[1], 0.75f, 0.5f, "+x");
    ExpectUV(uv[2], 0.5f, 0.5f, "centre");
    ExpectUV(uv[3], 0.5f, 0.f, "south pole");
    ExpectUV(uv[4], 0.25f, 0.5f, "-x");
    ExpectUV(uv[6], 1.f, 0.5f, "-z");
}

// A mesh whose vertices all sit on one point: every extent and every
// direction from the centre is zero.
TEST(ComputeUVMappingTest, CollapsedMeshGivesFiniteCoordinates) {
    for (int mapping : {vxTextureMapping_Sphere, vxTextureMapping_Cylinder, vxTextureMapping_Plane}) {
        // The first axis is a base axis; the second has unit length but lies well away from X, Y
        // and Z, so it exercises the rotated path. The vectors in the braced list live until the
        // loop ends, so taking the address of axis is valid.
        for (const vxVector3D& axis : {vxVector3D(0, 1, 0), vxVector3D(0.6f, 0, 0.8f)}) {
            // The point is off the origin, so the zero extents and directions arise only after the
            // bounds or centre are subtracted.
            vxMesh* mesh = MakeTriangles({{2, 3, 4}, {2, 3, 4}, {2, 3, 4}});
            auto scene = SceneWithTexture(mesh, mapping, &axis);
            ComputeUVMappingProcess().Execute(scene.get());
            ExpectFinite(mesh, 0, std::string("mapping ") + std::to_string(mapping));
        }
    }
}

TEST(ComputeUVMappingTest, FlatMeshGivesFiniteHeight) {
    // All y values are equal, so the height to divide by is zero while the directions around the
    // axis are still defined. v must then be exactly 0, not merely finite.
    vxMesh* mesh = MakeTriangles({{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}});
    auto scene = SceneWithTexture(mesh, vxTextureMapping_Cylinder);
    ComputeUVMappingProcess().Execute(scene.get());
    ExpectFinite(mesh, 0, "cylinder");
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(mesh->mTextureCoords[0][i].y, 0.f);
}

// A face is repaired only if it has both a u near 0 and a u near 1: {0.05, 0.5, 0.08} has low
// values but no high one and stays as it is. If neither end is almost exactly 0 or 1, both move,
// as 0.02 becomes 1 and 0.95 becomes 0. Middle values such as 0.5 are left alone.
TEST(ComputeUVMappingTest, RemoveUVSeams) {
    struct Case {
        std::vector<float> in;
        std::vector<float> out;
    };
    const Case cases[] = {
        // zero flag set, one flag clear: the small values move to 1
        {{0.95f, 0.005f, 0.05f}, {0.95f, 1.f, 1.f}},
        // all three flags: only the value near 1 moves
        {{0.995f, 0.005f, 0.05f}, {0.f, 0.005f, 0.05f}},
        // zero and one flags without a near-zero value: values at 0 move to 1
        {{0.995f, 0.005f, 0.5f}, {0.995f, 1.f, 0.5f}},
        // only the near-zero flag
        {{0.02f, 0.5f, 0.95f}, {1.f, 0.5f, 0.f}},
        // no seam
        {{0.5f, 0.6f, 0.55f}, {0.5f, 0.6f, 0.55f}},
        {{0.05f, 0.5f, 0.08f}, {0.05f, 0.5f, 0.08f}},
        // polygons are repaired too
        {{0.95f, 0.5f, 0.05f, 0.3f}, {0.f, 0.5f, 1.f, 0.3f}},
    };
    for (const Case& c : cases) {
        vxMesh mesh;
        mesh.mNumVertices = static_cast<unsigned int>(c.in.size());
        mesh.mNumFaces = 1;
        mesh.mFaces = new vxFace[1];
        mesh.mFaces[0].mNumIndices = mesh.mNumVertices;
        mesh.mFaces[0].mIndices = new unsigned int[mesh.mNumVertices];
        // The coordinates live outside the mesh, which supplies only the faces. The constant 0.25
        // in y shows that the repair changes u and nothing else.
        std::vector<vxVector3D> uv;
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
            mesh.mFaces[0].mIndices[i] = i;
            uv.emplace_back(c.in[i], 0.25f, 0.f);
        }
        RemoveUVSeams(&mesh, uv.data());
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
            // c refers to an element of the array, so the pointer difference gives the case number
            // for the message.
            EXPECT_FLOAT_EQ(uv[i].x, c.out[i]) << "case " << (&c - cases) << " vertex " << i;
            EXPECT_EQ(uv[i].y, 0.25f);
        }
    }
}

// Both faces contain 0.95 and 0.05, a pair that would be moved in a valid polygon. The first is
// skipped for having two indices, the second because index 7 lies beyond the 3 vertices. A face
// with one bad index must be skipped as a whole, since repairing its valid corners would change
// uv[0] and uv[1].
TEST(ComputeUVMappingTest, RemoveUVSeamsSkipsLinesAndFacesWithBadIndices) {
    vxMesh mesh;
    mesh.mNumVertices = 3;
    mesh.mNumFaces = 2;
    mesh.mFaces = new vxFace[2];
    mesh.mFaces[0].mNumIndices = 2;
    mesh.mFaces[0].mIndices = new unsigned int[2]{0, 1};
    mesh.mFaces[1].mNumIndices = 3;
    mesh.mFaces[1].mIndices = new unsigned int[3]{0, 1, 7};
    std::vector<vxVector3D> uv = {{0.95f, 0, 0}, {0.05f, 0, 0}, {0.5f, 0, 0}};
    RemoveUVSeams(&mesh, uv.data());
    EXPECT_EQ(uv[0].x, 0.95f);
    EXPECT_EQ(uv[1].x, 0.05f);
}

TEST(ComputeUVMappingTest, MeshWithoutFreeSlotIsLeftAloneAndMaterialStillRewritten) {
    vxMesh* mesh = UnitTriangle();
    AddUVSets(mesh, VX_MAX_NUMBER_OF_TEXTURECOORDS);
    // Remembers the array addresses, so the check below notices a set that was freed and allocated
    // again as well as one that was lost.
    const vxVector3D* before[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) before[s] = mesh->mTextureCoords[s];
    auto scene = SceneWithTexture(mesh, vxTextureMapping_Sphere);

    ScopedTestLogger log;
    ComputeUVMappingProcess().Execute(scene.get());

    EXPECT_TRUE(log.record().contains("Unable to compute UV coordinates, no free UV slot found"));
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) EXPECT_EQ(mesh->mTextureCoords[s], before[s]);
    // The material is switched over even though no set was produced, and its source index falls
    // back to 0.
    EXPECT_EQ(IntProperty(scene->mMaterials[0], _VX_MATKEY_MAPPING_BASE, vxTextureType_Diffuse), 0);
    EXPECT_EQ(IntProperty(scene->mMaterials[0], _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse), 0);
}

TEST(ComputeUVMappingTest, MeshesWithDifferentFreeSlotsWarnAndTheLastSlotWins) {
    // first has slot 0 free and third, which already holds one set, has slot 1 free, yet both
    // share material 0 and it can store only one index. The later mesh decides, so the source
    // becomes 1. other uses the second material, which has no projection, and must gain no set.
    vxMesh* first = UnitTriangle(0);
    vxMesh* other = UnitTriangle(1);
    vxMesh* third = UnitTriangle(0);
    AddUVSets(third, 1);
    vxMaterial* projected = new vxMaterial();
    AddProjectedTexture(projected, vxTextureType_Diffuse, vxTextureMapping_Plane);
    auto scene = SceneWithRoot({first, other, third}, {projected, new vxMaterial()});

    ScopedTestLogger log;
    ComputeUVMappingProcess().Execute(scene.get());

    EXPECT_NE(first->mTextureCoords[0], nullptr);
    EXPECT_EQ(other->mTextureCoords[0], nullptr);
    EXPECT_NE(third->mTextureCoords[1], nullptr);
    // The text is matched verbatim, including the double space and the trailing blank, and must
    // appear once for the material.
    EXPECT_EQ(log.record().count("UV index mismatch. Not all meshes assigned to this material have equal numbers "
                                 "of UV channels. The UV index stored in  the material structure does therefore "
                                 "not apply for all meshes. "),
              1u);
    EXPECT_EQ(IntProperty(projected, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse), 1);
}

TEST(ComputeUVMappingTest, NonVerboseSceneIsRefusedBeforeAnythingChanges) {
    vxMesh* mesh = UnitTriangle();
    auto scene = SceneWithTexture(mesh, vxTextureMapping_Sphere);
    // The flag alone triggers the refusal; the geometry itself still has separate vertices for its
    // triangle.
    scene->mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;

    try {
        ComputeUVMappingProcess().Execute(scene.get());
        // Reached only if Execute returns normally. Catching by hand instead of using EXPECT_THROW
        // lets the test compare the message too.
        FAIL() << "no exception";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ(e.what(), "Post-processing order mismatch: expecting pseudo-indexed (\"verbose\") vertices here");
    }
    EXPECT_EQ(mesh->mTextureCoords[0], nullptr);
    EXPECT_EQ(IntProperty(scene->mMaterials[0], _VX_MATKEY_MAPPING_BASE, vxTextureType_Diffuse),
              vxTextureMapping_Sphere);
}

TEST(ComputeUVMappingTest, OtherMappingIsReportedAndLeftAlone) {
    vxMesh* mesh = UnitTriangle();
    auto scene = SceneWithTexture(mesh, vxTextureMapping_Other);
    ScopedTestLogger log;
    ComputeUVMappingProcess().Execute(scene.get());

    EXPECT_TRUE(log.record().contains("Mapping type: Other"));
    EXPECT_EQ(mesh->mTextureCoords[0], nullptr);
    EXPECT_EQ(IntProperty(scene->mMaterials[0], _VX_MATKEY_MAPPING_BASE, vxTextureType_Diffuse),
              vxTextureMapping_Other);
    // The source key must be missing altogether, not just zero. This sets Other apart from Box,
    // where the material is rewritten despite the lack of a real projection.
    EXPECT_FALSE(HasProperty(scene->mMaterials[0], _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse));
}

TEST(ComputeUVMappingTest, BoxMappingLeavesAZeroSetAndRewritesTheMaterial) {
    vxMesh* mesh = UnitTriangle();
    auto scene = SceneWithTexture(mesh, vxTextureMapping_Box);
    ScopedTestLogger log;
    ComputeUVMappingProcess().Execute(scene.get());

    EXPECT_TRUE(log.record().contains("Mapping type currently not implemented"));
    // Unlike Other, Box does take up a slot. The new array must be zeroed, because no projection
    // writes to it afterwards.
    ASSERT_NE(mesh->mTextureCoords[0], nullptr);
    for (unsigned int i = 0; i < 3; ++i) ExpectUV(mesh->mTextureCoords[0][i], 0.f, 0.f, "box");
    EXPECT_EQ(IntProperty(scene->mMaterials[0], _VX_MATKEY_MAPPING_BASE, vxTextureType_Diffuse), 0);
    EXPECT_EQ(IntProperty(scene->mMaterials[0], _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse), 0);
}

TEST(ComputeUVMappingTest, UnusedMaterialAndEmptyMeshStillSwitchToUV) {
    // This mesh has no vertices, so there is nothing to compute and its slot stays null. The
    // second material is not referenced by any mesh. Both must still end up with UV mapping and
    // source 0.
    vxMesh* empty = new vxMesh();
    empty->mMaterialIndex = 0;
    vxMaterial* usedByEmpty = new vxMaterial();
    AddProjectedTexture(usedByEmpty, vxTextureType_Diffuse, vxTextureMapping_Sphere);
    vxMaterial* unused = new vxMaterial();
    AddProjectedTexture(unused, vxTextureType_Diffuse, vxTextureMapping_Cylinder);
    // An existing source is replaced, not duplicated.
    const int oldSource = 5;
    unused->AddProperty(&oldSource, 1, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse, 0);
    // Taken after the old source was added, so mapping and source both exist already. Rewriting
    // must replace them in place; appending either one would raise the count.
    const unsigned int propsBefore = unused->mNumProperties;
    auto scene = SceneWithRoot({empty}, {usedByEmpty, unused});

    ComputeUVMappingProcess().Execute(scene.get());

    EXPECT_EQ(empty->mTextureCoords[0], nullptr);
    for (const vxMaterial* mat : {usedByEmpty, unused}) {
        EXPECT_EQ(IntProperty(mat, _VX_MATKEY_MAPPING_BASE, vxTextureType_Diffuse), 0);
        EXPECT_EQ(IntProperty(mat, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse), 0);
    }
    EXPECT_EQ(unused->mNumProperties, propsBefore);
}

TEST(ComputeUVMappingTest, EachMeshIsVisitedOnceForEachProjectionOfItsMaterial) {
    // A material per mesh, each with two projections: every mesh gets its
    // two sets without the step walking the other meshes for them.
    const unsigned int count = 300;
    std::vector<vxMesh*> meshes;
    std::vector<vxMaterial*> materials;
    const vxVector3D axisZ(0, 0, 1);
    for (unsigned int i = 0; i < count; ++i) {
        // Each triangle is shifted along x by its index and refers to the material with the same
        // index. Both the offset and the material have to be matched per mesh for the results to
        // be right.
        meshes.push_back(MakeTriangles({{float(i), 0, 0}, {float(i) + 1, 0, 0}, {float(i), 1, 1}}, i));
        materials.push_back(new vxMaterial());
        AddProjectedTexture(materials.back(), vxTextureType_Diffuse, vxTextureMapping_Sphere);
        AddProjectedTexture(materials.back(), vxTextureType_Specular, vxTextureMapping_Plane, &axisZ);
    }
    auto scene = SceneWithRoot(meshes, materials);
    // The step is a named object here because its visit counter is read after Execute.
    ComputeUVMappingProcess step;
    step.Execute(scene.get());

    // 300 meshes with two projections each make 600 visits. Scanning all meshes for each of the
    // 600 projections would make 180000.
    EXPECT_EQ(step.GetNumMeshVisits(), size_t(2 * count));
    for (unsigned int i = 0; i < count; ++i) {
        ASSERT_NE(meshes[i]->mTextureCoords[1], nullptr) << i;
        EXPECT_EQ(IntProperty(materials[i], _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse), 0);
        EXPECT_EQ(IntProperty(materials[i], _VX_MATKEY_UVWSRC_BASE, vxTextureType_Specular), 1);
        // Vertex 1 is (i + 1, 0, 0): y is at its minimum and x at its maximum. The expected (0, 1)
        // therefore fixes that a Z axis takes u from y and v from x.
        ExpectUV(meshes[i]->mTextureCoords[1][1], 0.f, 1.f, "plane " + std::to_string(i));
    }
}

} // namespace
