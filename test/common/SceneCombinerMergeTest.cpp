// Joining meshes, bones and materials. The inputs of MergeMeshes are
// deleted by it, so ASan reports any array the result still shares with them.
#include "common/SceneCombiner.h"

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::AllFaces;
using VorlixTest::ScopedTestLogger;

typedef std::vector<unsigned int> Indices;

// A mesh whose positions are (tag, i, 0); faces as given.
vxMesh* MakeMesh(float tag, unsigned int numVertices, const std::vector<Indices>& faces) {
    auto* mesh = new vxMesh();
    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    // Position x names the source mesh and y the vertex's index in it, so both can still be read
    // from a joined mesh after the inputs are gone.
    for (unsigned int i = 0; i < numVertices; ++i) mesh->mVertices[i] = vxVector3D(tag, float(i), 0.f);
    VorlixTest::SetFaces(mesh, faces);
    mesh->mPrimitiveTypes = VorlixTest::PrimitiveTypesOf(faces);
    return mesh;
}

// Only y changes with the index: Filled(3, 5) ends with (5, 7, 5). The constant x is enough to
// tell which mesh an element came from.
vxVector3D* Filled(unsigned int n, float value) {
    auto* out = new vxVector3D[n];
    for (unsigned int i = 0; i < n; ++i) out[i] = vxVector3D(value, value + i, value);
    return out;
}

// The offset goes into a single matrix entry, which is enough to make two bones of one name agree
// or differ. The helper of the same name has to be called with its namespace, or this function
// would be meant.
void AddBone(vxMesh* mesh, const char* name, const VorlixTest::WeightList& weights, float offsetX = 0.f) {
    VorlixTest::AddBone(mesh, name, weights)->mOffsetMatrix.a4 = offsetX;
}

// The input meshes are deleted by the merge, so callers must take whatever they need from them
// beforehand and not touch them later. The result belongs to the returned pointer.
std::unique_ptr<vxMesh> Merge(std::vector<vxMesh*> meshes) {
    vxMesh* out = nullptr;
    SceneCombiner::MergeMeshes(&out, 0, meshes.begin(), meshes.end());
    return std::unique_ptr<vxMesh>(out);
}

// Validates a scene of the one mesh (ownership stays with the caller).
void ExpectValid(vxMesh* mesh, unsigned int sceneFlags) {
    vxScene scene;
    scene.mFlags = sceneFlags;
    VorlixTest::SetUpScene(scene, {mesh});
    VorlixTest::ExpectValid(&scene);
    // The scene would delete its meshes when it goes out of scope; clearing the entry first leaves
    // the mesh to the caller's pointer and avoids a second delete.
    scene.mMeshes[0] = nullptr;
}

TEST(SceneCombinerMerge, MeshesJoinVerticesAndTakeOverShiftedFaces) {
    vxMesh* a = MakeMesh(1.f, 3, {{0, 1, 2}});
    vxMesh* b = MakeMesh(2.f, 4, {{0, 1, 2}, {2, 3, 0}, {3}});
    a->mName = std::string("first");
    b->mName = std::string("second");
    a->mMaterialIndex = 4;
    b->mMaterialIndex = 7;
    // Has to be read before the merge, which deletes b. Afterwards only the address is compared,
    // so the old mesh isn't touched.
    const unsigned int* movedArray = b->mFaces[1].mIndices;

    std::unique_ptr<vxMesh> out = Merge({a, b});
    ASSERT_TRUE(out);
    EXPECT_EQ(7u, out->mNumVertices);
    EXPECT_EQ(4u, out->mNumFaces);
    // Indices of the second mesh are raised by the three vertices before it: {2, 3, 0} becomes {5,
    // 6, 3} and {3} becomes {6}.
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {3, 4, 5}, {5, 6, 3}, {6}}), AllFaces(*out));
    // The index arrays are taken over, not copied.
    EXPECT_EQ(movedArray, out->mFaces[2].mIndices);
    // Vertices 0 to 2 come from a and 3 to 6 from b; number 5, for example, holds (2, 2, 0).
    for (unsigned int i = 0; i < 7; ++i) {
        EXPECT_EQ(i < 3 ? 1.f : 2.f, out->mVertices[i].x);
        EXPECT_EQ(float(i < 3 ? i : i - 3), out->mVertices[i].y);
    }
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE | vxPrimitiveType_POINT), out->mPrimitiveTypes);
    // The material comes from the first mesh, the 7 of the second is lost, and neither name is
    // kept. Meshes of different materials shouldn't be joined if both materials matter.
    EXPECT_EQ(4u, out->mMaterialIndex);
    EXPECT_EQ(0u, out->mName.length);
    EXPECT_FALSE(out->HasBones());
    EXPECT_EQ(nullptr, out->mNormals);
    // Vertices 3, 5 and 6 are each used by two faces, so the scene is marked as non-verbose for
    // the validation.
    ExpectValid(out.get(), VX_SCENE_FLAGS_NON_VERBOSE_FORMAT);
}

TEST(SceneCombinerMerge, EmptyRangesGiveNull) {
    std::vector<vxMesh*> meshes;
    vxMesh* mesh = reinterpret_cast<vxMesh*>(&meshes); // any non-null value
    SceneCombiner::MergeMeshes(&mesh, 0, meshes.begin(), meshes.end());
    // The pointer started out non-null, so null here shows that the call writes its output even
    // when there is nothing to join.
    EXPECT_EQ(nullptr, mesh);

    std::vector<vxMaterial*> materials;
    vxMaterial* mat = reinterpret_cast<vxMaterial*>(&materials);
    SceneCombiner::MergeMaterials(&mat, materials.begin(), materials.end());
    EXPECT_EQ(nullptr, mat);
}

TEST(SceneCombinerMerge, TheFirstMeshDecidesTheStreams) {
    // One logger serves all three blocks. Its record is cleared between them so that each count
    // covers a single merge.
    ScopedTestLogger log;
    {
        // First with normals, second without: zeros and one warning.
        vxMesh* a = MakeMesh(1.f, 3, {{0, 1, 2}});
        vxMesh* b = MakeMesh(2.f, 3, {{0, 1, 2}});
        a->mNormals = Filled(3, 5.f);
        std::unique_ptr<vxMesh> out = Merge({a, b});
        ASSERT_NE(nullptr, out->mNormals);
        EXPECT_EQ(vxVector3D(5.f, 7.f, 5.f), out->mNormals[2]);
        // Vertices 3 to 5 belong to the second mesh. They get zero vectors so that the normal
        // array still has one element per vertex.
        for (unsigned int i = 3; i < 6; ++i) EXPECT_EQ(vxVector3D(), out->mNormals[i]);
        EXPECT_EQ(1u, log.record().count("JoinMeshes: Normals expected but input mesh contains no normals"));
        ExpectValid(out.get(), 0);
    }
    log.record().clear();
    {
        // The other way round: no normals and no warning.
        vxMesh* a = MakeMesh(1.f, 3, {{0, 1, 2}});
        vxMesh* b = MakeMesh(2.f, 3, {{0, 1, 2}});
        b->mNormals = Filled(3, 5.f);
        std::unique_ptr<vxMesh> out = Merge({a, b});
        EXPECT_EQ(nullptr, out->mNormals);
        // Normals found only in a later mesh are dropped without a message, so the order of the
        // inputs decides whether data is lost.
        EXPECT_FALSE(log.record().contains("JoinMeshes"));
    }
    log.record().clear();
    {
        // Texture sets with the first mesh's component counts, colours and
        // tangents; the second mesh lacks UV set 1 and colours, the third
        // has tangents without bitangents.
        vxMesh* a = MakeMesh(1.f, 3, {{0, 1, 2}});
        vxMesh* b = MakeMesh(2.f, 3, {{0, 1, 2}});
        vxMesh* c = MakeMesh(3.f, 3, {{0, 1, 2}});
        for (vxMesh* m : {a, b, c}) {
            m->mTextureCoords[0] = Filled(3, m->mVertices[0].x);
            // The component counts differ on purpose: the result must follow the first mesh, with
            // 3 for set 0 and, further down, 2 for set 1 although c has 3 there.
            m->mNumUVComponents[0] = m == a ? 3 : 2;
        }
        a->mTextureCoords[1] = Filled(3, 9.f);
        a->mNumUVComponents[1] = 2;
        c->mTextureCoords[1] = Filled(3, 8.f);
        c->mNumUVComponents[1] = 3;
        for (vxMesh* m : {a, c}) {
            m->mColors[0] = new vxColor4D[3];
            for (unsigned int i = 0; i < 3; ++i) m->mColors[0][i] = vxColor4D(1.f, 0.5f, 0.25f, 1.f);
        }
        for (vxMesh* m : {a, b}) {
            m->mTangents = Filled(3, 1.f);
            m->mBitangents = Filled(3, 2.f);
        }
        c->mTangents = Filled(3, 3.f); // no bitangents: not taken
        std::unique_ptr<vxMesh> out = Merge({a, b, c});

        EXPECT_EQ(2u, out->GetNumUVChannels());
        EXPECT_EQ(3u, out->mNumUVComponents[0]);
        EXPECT_EQ(2u, out->mNumUVComponents[1]);
        // Each mesh has three vertices, so 0 to 2 come from a, 3 to 5 from b and 6 to 8 from c.
        // Index 6 therefore shows c's value 3, and index 4 of set 1 falls in b, which lacks that
        // set.
        EXPECT_EQ(3.f, out->mTextureCoords[0][6].x);
        EXPECT_EQ(vxVector3D(), out->mTextureCoords[1][4]);
        EXPECT_EQ(8.f, out->mTextureCoords[1][6].x);
        EXPECT_EQ(1u, out->GetNumColorChannels());
        EXPECT_EQ(vxColor4D(1.f, 0.5f, 0.25f, 1.f), out->mColors[0][2]);
        EXPECT_EQ(vxColor4D(), out->mColors[0][3]);
        EXPECT_EQ(vxColor4D(1.f, 0.5f, 0.25f, 1.f), out->mColors[0][6]);
        ASSERT_TRUE(out->HasTangentsAndBitangents());
        // Vertex 7 belongs to c. Its tangents are discarded too, since tangents and bitangents are
        // taken only as a pair.
        EXPECT_EQ(vxVector3D(), out->mTangents[7]);
        EXPECT_EQ(vxVector3D(), out->mBitangents[7]);
        // Each gap is reported once: b's missing uv set 1, b's missing colours and c's incomplete
        // tangents.
        EXPECT_EQ(1u, log.record().count("JoinMeshes: UVs expected but input mesh contains no UVs"));
        EXPECT_EQ(1u, log.record().count("JoinMeshes: VCs expected but input mesh contains no VCs"));
        EXPECT_EQ(1u, log.record().count("JoinMeshes: Tangents expected but input mesh contains no tangents"));
        ExpectValid(out.get(), 0);
    }
}

TEST(SceneCombinerMerge, BonesOfEqualNamesAreJoined) {
    ScopedTestLogger log;
    vxMesh* a = MakeMesh(1.f, 3, {{0, 1, 2}});
    vxMesh* b = MakeMesh(2.f, 3, {{0, 1, 2}});
    vxMesh* c = MakeMesh(3.f, 3, {{0, 1, 2}});
    AddBone(a, "Arm", {{0, 1.f}, {1, 1.f}, {2, 0.5f}}, 1.f);
    AddBone(a, "Leg", {{2, 0.5f}});
    // Same name but another offset matrix: the weights are still joined, the first matrix is kept
    // and a warning is logged.
    AddBone(b, "Arm", {{0, 1.f}, {2, 1.f}}, 2.f); // other matrix
    AddBone(c, "Head", {{1, 1.f}});
    AddBone(c, "Arm", {{0, 1.f}}, 1.f);

    std::unique_ptr<vxMesh> out = Merge({a, b, c});
    ASSERT_EQ(3u, out->mNumBones);
    const vxBone* arm = out->mBones[0];
    EXPECT_STREQ("Arm", arm->mName.data);
    EXPECT_EQ(1.f, arm->mOffsetMatrix.a4);
    ASSERT_EQ(6u, arm->mNumWeights);
    // The vertex bases are 0, 3 and 6. The first mesh gives 0, 1, 2, the second turns 0 and 2 into
    // 3 and 5, and the third turns 0 into 6.
    const unsigned int ids[] = {0, 1, 2, 3, 5, 6};
    for (unsigned int i = 0; i < 6; ++i) EXPECT_EQ(ids[i], arm->mWeights[i].mVertexId);
    EXPECT_EQ(0.5f, arm->mWeights[2].mWeight);
    // Bones appear in the order in which their names are first met. Head comes last, although c
    // lists it before its own Arm.
    EXPECT_STREQ("Leg", out->mBones[1]->mName.data);
    EXPECT_STREQ("Head", out->mBones[2]->mName.data);
    EXPECT_EQ(7u, out->mBones[2]->mWeights[0].mVertexId);
    // One warning for b's Arm; c's Arm has the first matrix.
    EXPECT_EQ(1u, log.record().count("Bones with equal names but different offset matrices can't be joined at the moment"));
}

TEST(SceneCombinerMerge, ANanInAnOffsetMatrixCountsAsADifference) {
    ScopedTestLogger log;
    vxMesh* a = MakeMesh(1.f, 1, {{0}});
    vxMesh* b = MakeMesh(2.f, 1, {{0}});
    // Both matrices hold the same NaN, yet they count as different because a NaN never compares
    // equal to itself. The joined bone keeps the first matrix, NaN included.
    AddBone(a, "Arm", {{0, 1.f}}, std::numeric_limits<float>::quiet_NaN());
    AddBone(b, "Arm", {{0, 1.f}}, std::numeric_limits<float>::quiet_NaN());
    std::unique_ptr<vxMesh> out = Merge({a, b});
    ASSERT_EQ(1u, out->mNumBones);
    EXPECT_TRUE(std::isnan(out->mBones[0]->mOffsetMatrix.a4));
    EXPECT_EQ(1u, log.record().count("Bones with equal names but different offset matrices"));
}

TEST(SceneCombinerMerge, BoneGroupsAreAppendedAndMatchedByHash) {
    vxMesh a, b;
    // Building the bone list needs no positions, so the meshes have a vertex count only. It
    // doesn't delete its inputs either, which is why they can live on the stack here.
    a.mNumVertices = 4;
    b.mNumVertices = 2;
    AddBone(&a, "Arm", {{0, 1.f}});
    AddBone(&b, "Leg", {{0, 1.f}});
    AddBone(&b, "Arm", {{1, 1.f}});

    std::list<BoneWithHash> groups;
    std::vector<vxMesh*> first{&a};
    SceneCombiner::BuildUniqueBoneList(groups, first.begin(), first.end());
    std::vector<vxMesh*> both{&a, &b};
    // Passes only b but keeps the groups of the first call: Arm gains a second source and Leg
    // becomes a new group at the end.
    SceneCombiner::BuildUniqueBoneList(groups, both.begin() + 1, both.end());

    // The second call starts its vertex bases at 0 again.
    ASSERT_EQ(2u, groups.size());
    const BoneWithHash& arm = groups.front();
    // The group points to the name inside the first bone instead of copying it, so the meshes must
    // outlive the use of the list.
    EXPECT_EQ(&a.mBones[0]->mName, arm.name);
    ASSERT_EQ(2u, arm.sources.size());
    EXPECT_EQ(b.mBones[1], arm.sources[1].first);
    EXPECT_EQ(0u, arm.sources[1].second);
    EXPECT_EQ(&b.mBones[0]->mName, groups.back().name);
}

TEST(SceneCombinerMerge, MaterialsKeepTheFirstOfEqualKeys) {
    vxMaterial m1, m2;
    const vxColor3D red(1, 0, 0), blue(0, 0, 1);
    const vxString tex1(std::string("a.png")), tex2(std::string("b.png"));
    m1.AddProperty(&red, 1, VX_MATKEY_COLOR_DIFFUSE);
    // The two textures share a key but differ in texture type, so they count as separate
    // properties. Only the diffuse colour is present twice.
    m1.AddProperty(&tex1, _VX_MATKEY_TEXTURE_BASE, vxTextureType_Diffuse, 0);
    m2.AddProperty(&blue, 1, VX_MATKEY_COLOR_DIFFUSE);
    m2.AddProperty(&tex2, _VX_MATKEY_TEXTURE_BASE, vxTextureType_Specular, 0);
    const float shininess = 8.f;
    m2.AddProperty(&shininess, 1, VX_MATKEY_SHININESS);

    std::vector<vxMaterial*> in{&m1, &m2};
    vxMaterial* raw = nullptr;
    SceneCombiner::MergeMaterials(&raw, in.begin(), in.end());
    // The result belongs to the caller, while the inputs remain as they are; unlike MergeMeshes,
    // this function doesn't delete them, so they may be stack objects.
    std::unique_ptr<vxMaterial> out(raw);
    ASSERT_TRUE(out);
    EXPECT_EQ(4u, out->mNumProperties);
    // Room is reserved for all input properties, 2 + 3 = 5, before the repeated colour is skipped,
    // which leaves 4 in use.
    EXPECT_EQ(5u, out->mNumAllocated);

    vxColor3D diffuse;
    ASSERT_EQ(vxReturn_SUCCESS, out->Get(VX_MATKEY_COLOR_DIFFUSE, diffuse));
    EXPECT_EQ(red, diffuse);
    vxString path;
    ASSERT_EQ(vxReturn_SUCCESS, out->GetTexture(vxTextureType_Diffuse, 0, &path));
    EXPECT_STREQ("a.png", path.data);
    ASSERT_EQ(vxReturn_SUCCESS, out->GetTexture(vxTextureType_Specular, 0, &path));
    EXPECT_STREQ("b.png", path.data);
    float s = 0.f;
    ASSERT_EQ(vxReturn_SUCCESS, out->Get(VX_MATKEY_SHININESS, s));
    EXPECT_EQ(8.f, s);

    // The inputs are unchanged and share nothing with the result.
    EXPECT_EQ(2u, m1.mNumProperties);
    EXPECT_EQ(3u, m2.mNumProperties);
    // Every pair of data pointers must differ: inputs and result each free their own properties,
    // and a shared block would be freed twice.
    for (unsigned int i = 0; i < out->mNumProperties; ++i) {
        for (const vxMaterial* m : in)
            for (unsigned int k = 0; k < m->mNumProperties; ++k) EXPECT_NE(m->mProperties[k]->mData, out->mProperties[i]->mData);
    }
}

TEST(SceneCombinerMerge, MaterialsWithoutPropertiesGiveAnEmptyMaterial) {
    vxMaterial m1, m2;
    std::vector<vxMaterial*> in{&m1, &m2};
    vxMaterial* raw = nullptr;
    // Materials without properties still give an object, whereas an empty range gives null.
    SceneCombiner::MergeMaterials(&raw, in.begin(), in.end());
    std::unique_ptr<vxMaterial> out(raw);
    ASSERT_TRUE(out);
    EXPECT_EQ(0u, out->mNumProperties);
    // It still grows.
    const float f = 1.f;
    // Neither input holds a property to reserve room for, so adding one must work from an empty
    // start; growth by doubling alone would stay at 0.
    EXPECT_EQ(vxReturn_SUCCESS, out->AddProperty(&f, 1, VX_MATKEY_SHININESS));
    EXPECT_EQ(1u, out->mNumProperties);
}

} // namespace
