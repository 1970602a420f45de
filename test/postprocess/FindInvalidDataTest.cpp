// Invalid data removal: broken vertex arrays are deleted, meshes without
// usable positions leave the scene and the nodes, flat key tracks collapse.
#include "postprocess/FindInvalidDataProcess.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "core/ValidateDataStructure.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::AddChild;
using VorlixTest::MeshOf;
using VorlixTest::MeshRefs;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetMeshes;
using VorlixTest::TriangleMesh;

// Runs the invalid-data step on small hand-built scenes and compares the scene, its nodes and the
// captured log with what is expected. Whole scenes go through Execute, which also has to renumber
// the node references after a mesh is removed. Single meshes go straight to ProcessMesh from a
// table of cases, and key tracks are checked against an accuracy setting. The helpers hand out raw
// pointers into the scene, which the tests read again after the run. Message texts are matched
// literally, so rewording one in the step breaks a test here.
typedef std::vector<unsigned int> Indices;
typedef std::vector<vxVector3D> Vectors;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The caller owns the returned array. An empty list still gives a non-null pointer, so callers
// must test for empty first when a missing array is meant.
vxVector3D* CopyArray(const Vectors& v) {
    vxVector3D* out = new vxVector3D[v.size()];
    std::copy(v.begin(), v.end(), out);
    return out;
}

// Writes no mesh references on the root itself; tests about renumbering fill mNumMeshes and
// mMeshes after this call.
std::unique_ptr<vxScene> MakeScene(const std::vector<vxMesh*>& meshes) {
    std::unique_ptr<vxScene> scene(new vxScene());
    scene->mRootNode = new vxNode("root");
    SetMeshes(*scene, meshes);
    return scene;
}

// Overwrites the scene's animation array and count, so call it once per scene and only on one
// without animations. The channel targets "root", the name MakeScene gives the root node, so
// validation can resolve it. The returned channel stays part of the scene.
vxNodeAnim* AddChannel(vxScene& scene) {
    vxAnimation* anim = new vxAnimation();
    anim->mName = "anim";
    anim->mNumChannels = 1;
    anim->mChannels = new vxNodeAnim*[1];
    anim->mChannels[0] = new vxNodeAnim();
    anim->mChannels[0]->mNodeName = "root";
    scene.mNumAnimations = 1;
    scene.mAnimations = new vxAnimation*[1];
    scene.mAnimations[0] = anim;
    return anim->mChannels[0];
}

// Takes the pointer and the count by reference so that both change together. Earlier keys are
// freed first. A braced list passed as values takes no part in type deduction, so TKey comes from
// the keys argument alone.
template <typename TKey>
void SetKeys(TKey*& keys, unsigned int& count, const std::vector<TKey>& values) {
    delete[] keys;
    keys = new TKey[values.size()];
    std::copy(values.begin(), values.end(), keys);
    count = static_cast<unsigned int>(values.size());
}

TEST(FindInvalidDataProcess, FlagAccuracyAndFormat) {
    FindInvalidDataProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_FindInvalidData));
    // Every bit except the step's own is set, so a check for just any flag would be caught here.
    EXPECT_FALSE(step.IsActive(~unsigned(vxProcess_FindInvalidData)));
    EXPECT_FALSE(step.RequireVerboseFormat());
    EXPECT_EQ(0.f, step.GetAnimAccuracy());

    Importer importer;
    // An importer on which the property was not set must leave the accuracy at its default of 0.
    step.SetupProperties(&importer);
    EXPECT_EQ(0.f, step.GetAnimAccuracy());
    // 0.25 has an exact binary form, so the equality check below needs no tolerance.
    importer.SetPropertyFloat(VX_CONFIG_PP_FID_ANIM_ACCURACY, 0.25f);
    step.SetupProperties(&importer);
    EXPECT_EQ(0.25f, step.GetAnimAccuracy());
}

TEST(FindInvalidDataProcess, MeshWithBrokenPositionsLeavesSceneAndNodes) {
    ScopedTestLogger log;
    vxMesh* broken = TriangleMesh();
    // One bad component of one vertex is enough to make the positions unusable.
    broken->mVertices[1].y = kNaN;
    vxMesh* first = TriangleMesh();
    vxMesh* last = TriangleMesh();
    std::unique_ptr<vxScene> scene = MakeScene({first, broken, last});
    vxNode* root = scene->mRootNode;
    root->mNumMeshes = 3;
    root->mMeshes = new unsigned int[3]{0, 1, 2};
    // This node loses its only mesh but has a child with valid ones, so the renumbering has to go
    // on below a node that ends up empty.
    vxNode* onlyBroken = AddChild(root, "onlyBroken", {1});
    // With mesh 1 gone, old index 0 stays 0 and old 2 becomes 1, so {2, 1, 0} turns into {1, 0}:
    // the order is kept, not sorted.
    vxNode* mixed = AddChild(onlyBroken, "mixed", {2, 1, 0});
    vxNode* empty = AddChild(root, "empty", {});

    FindInvalidDataProcess().Execute(scene.get());

    ASSERT_EQ(2u, scene->mNumMeshes);
    // Comparing pointers shows that the surviving meshes are the same objects, moved up in the
    // array and not copied.
    EXPECT_EQ(first, scene->mMeshes[0]);
    EXPECT_EQ(last, scene->mMeshes[1]);
    EXPECT_EQ((Indices{0, 1}), MeshRefs(root));
    EXPECT_EQ(0u, onlyBroken->mNumMeshes);
    EXPECT_EQ(nullptr, onlyBroken->mMeshes);
    EXPECT_EQ((Indices{1, 0}), MeshRefs(mixed));
    EXPECT_EQ(0u, empty->mNumMeshes);

    EXPECT_TRUE(log.record().contains(
        "FindInvalidDataProcess fails on mesh positions: INF/NAN was found in a vector component"));
    EXPECT_TRUE(log.record().contains("Deleting mesh: Unable to continue without vertex positions"));
    EXPECT_TRUE(log.record().contains("FindInvalidDataProcess finished. Found issues ..."));
    // Validation throws on a broken structure, so this would also catch a reference to a removed
    // mesh that the checks above miss.
    EXPECT_NO_THROW(ValidateDSProcess().Execute(scene.get()));
}

TEST(FindInvalidDataProcess, NoMeshRemainingKeepsTheRestOfTheScene) {
    ScopedTestLogger log;
    // A skeleton whose only mesh has all positions equal: the nodes and the
    // animation are what remains.
    std::unique_ptr<vxScene> scene = MakeScene({MeshOf({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}})});
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned int[1]{0};
    VorlixTest::AddChild(scene->mRootNode, "bone");
    vxAnimation* anim = new vxAnimation();
    anim->mDuration = 1.0;
    vxNodeAnim* channel = new vxNodeAnim();
    channel->mNodeName.Set("bone");
    channel->mNumPositionKeys = 1;
    channel->mPositionKeys = new vxVectorKey[1];
    VorlixTest::Append(anim->mChannels, anim->mNumChannels, channel);
    VorlixTest::Append(scene->mAnimations, scene->mNumAnimations, anim);

    FindInvalidDataProcess().Execute(scene.get());
    EXPECT_EQ(0u, scene->mNumMeshes);
    EXPECT_EQ(nullptr, scene->mMeshes);
    EXPECT_EQ(0u, scene->mRootNode->mNumMeshes);
    EXPECT_EQ(1u, scene->mNumAnimations);
    // A scene without meshes is only acceptable when marked incomplete, so the flag has to be set
    // before the validation below.
    EXPECT_TRUE(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    EXPECT_TRUE(log.record().contains("FindInvalidDataProcess: no meshes remain, the scene is kept without them"));
    VorlixTest::ExpectValid(scene.get());

    // Without a node nothing is left: the run fails and leaves a freeable scene.
    std::unique_ptr<vxScene> bare = MakeScene({MeshOf({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}})});
    delete bare->mRootNode;
    // Cleared so that the scene's destructor does not free the deleted node a second time.
    bare->mRootNode = nullptr;
    // A try block instead of EXPECT_THROW, because the message text is checked too.
    try {
        FindInvalidDataProcess().Execute(bare.get());
        FAIL() << "expected DeadlyImportError";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ("No meshes remaining", e.what());
    }
    // Count and array must agree even after the exception, since the scene is still destroyed at
    // the end of the test.
    EXPECT_EQ(0u, bare->mNumMeshes);
    EXPECT_EQ(nullptr, bare->mMeshes);
}

TEST(FindInvalidDataProcess, NodeIndicesOutOfRangeAreDropped) {
    vxMesh* broken = TriangleMesh();
    broken->mVertices[0].x = kInf;
    std::unique_ptr<vxScene> scene = MakeScene({TriangleMesh(), broken});
    scene->mRootNode->mNumMeshes = 3;
    // Of two meshes, 7 is out of range and 1 is removed for its infinite position, so only the
    // reference to 0 remains.
    scene->mRootNode->mMeshes = new unsigned int[3]{7, 0, 1};
    FindInvalidDataProcess().Execute(scene.get());
    EXPECT_EQ((Indices{0}), MeshRefs(scene->mRootNode));
}

// Which arrays survive ProcessMesh.
struct ArrayCase {
    // Becomes the last part of the test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    Vectors positions;
    std::vector<Indices> faces;
    std::vector<Vectors> uvs;
    Vectors normals, tangents, bitangents;
    // In the cases below, 0 means nothing was removed, 1 that some array was dropped but the mesh
    // stays usable, and 2 that the positions failed.
    int result;
    // Sets are counted from 0 without gaps: a bad set takes the later ones with it. With sets
    // good, flat, good, 1 is left; with a bad set 0, none is.
    unsigned int uvSetsLeft;
    // tangentsLeft also stands for the bitangents, as the two are kept or dropped as a pair.
    bool normalsLeft, tangentsLeft;
    // Part of an expected message, or null to skip that check.
    const char* logged;
};

// These must stay above the lists and the case table built from them, because objects in one
// source file are initialised in the order they are defined.
const vxVector3D P0(0, 0, 0), P1(1, 0, 0), P2(0, 1, 0), P3(1, 1, 0), N(0, 0, 1), Z(0, 0, 0);
const vxVector3D T(1, 0, 0), B(0, 1, 0);

// GoogleTest finds this by argument type; without it a failing case would be printed as raw bytes.
void PrintTo(const ArrayCase& c, std::ostream* os) {
    *os << c.name;
}

class FindInvalidDataArrays : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(FindInvalidDataArrays, ProcessMesh) {
    const ArrayCase& c = GetParam();
    ScopedTestLogger log;
    // No scene owns this mesh, so the test has to free it.
    std::unique_ptr<vxMesh> mesh(MeshOf(c.positions, c.faces));
    for (size_t s = 0; s < c.uvs.size(); ++s) {
        mesh->mTextureCoords[s] = CopyArray(c.uvs[s]);
        // Two components are declared although CopyArray fills all three, which lets a case place
        // a NaN in the unused third one.
        mesh->mNumUVComponents[s] = 2;
    }
    // An empty list means the mesh has no such array, so the pointer stays null.
    if (!c.normals.empty()) mesh->mNormals = CopyArray(c.normals);
    if (!c.tangents.empty()) mesh->mTangents = CopyArray(c.tangents);
    if (!c.bitangents.empty()) mesh->mBitangents = CopyArray(c.bitangents);

    FindInvalidDataProcess step;
    EXPECT_EQ(c.result, step.ProcessMesh(mesh.get()));
    EXPECT_EQ(c.uvSetsLeft, mesh->GetNumUVChannels());
    for (unsigned int s = c.uvSetsLeft; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) {
        EXPECT_EQ(nullptr, mesh->mTextureCoords[s]);
        EXPECT_EQ(0u, mesh->mNumUVComponents[s]);
    }
    EXPECT_EQ(c.normalsLeft, mesh->mNormals != nullptr);
    EXPECT_EQ(c.tangentsLeft, mesh->mTangents != nullptr);
    EXPECT_EQ(c.tangentsLeft, mesh->mBitangents != nullptr);
    if (c.logged) {
        EXPECT_TRUE(log.record().contains(c.logged)) << c.logged;
    }
    // A mesh reported as unchanged must not have logged a failure either.
    if (c.result == 0) {
        EXPECT_FALSE(log.record().contains("fails on mesh"));
    }
}

const Vectors kQuad{P0, P1, P2, P3};
const Vectors kUV{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
const Vectors kFlat{{0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}};
// Together the two triangles use all four vertices, so no value in a four-element array escapes
// the check as unused.
const std::vector<Indices> kTris{{0, 1, 2}, {1, 3, 2}};

// Several cases differ only in which vertices count. In zeroNormalOnLineOfTriangleMesh the zero
// normal belongs to vertex 3, used only by the line {3, 4}, so it is accepted. In
// identicalAroundUnusedVertex the used vertices 0, 2 and 3 are all equal, but vertex 2 is compared
// with the differing vertex 1, so the positions pass. Equal normals are allowed, as on a flat
// mesh, while equal tangents are not.
const ArrayCase kArrayCases[] = {
    {"valid", kQuad, kTris, {kUV}, {N, N, N, N}, {T, T, B, T}, {B, B, T, B}, 0, 1, true, true, nullptr},
    {"uvSet1Identical", kQuad, kTris, {kUV, kFlat, kUV}, {}, {}, {}, 1, 1, false, false,
     "FindInvalidDataProcess fails on mesh uvcoords: All vectors are identical"},
    {"uvSet0Inf", kQuad, kTris, {{{0, 0, 0}, {kInf, 0, 0}, {0, 1, 0}, {1, 1, 0}}, kUV}, {}, {}, {}, 1, 0, false, false,
     "FindInvalidDataProcess fails on mesh uvcoords: INF/NAN was found in a vector component"},
    // The third component counts even for two-component sets.
    {"uvThirdComponentNaN", kQuad, kTris, {{{0, 0, 0}, {1, 0, kNaN}, {0, 1, 0}, {1, 1, 0}}}, {}, {}, {}, 1, 0, false,
     false, "INF/NAN"},
    {"zeroNormalOnTriangle", kQuad, kTris, {}, {N, Z, N, N}, {}, {}, 1, 0, false, false,
     "FindInvalidDataProcess fails on mesh normals: Found zero-length vector"},
    {"allNormalsEqualIsFlat", kQuad, kTris, {}, {N, N, N, N}, {}, {}, 0, 0, true, false, nullptr},
    {"zeroNormalOnLineOfTriangleMesh", {P0, P1, P2, P3, {2, 2, 0}}, {{0, 1, 2}, {3, 4}}, {}, {N, N, N, Z, N}, {}, {},
     0, 0, true, false, nullptr},
    {"pointsAndLinesNormalsUnchecked", {P0, P1, P2}, {{0}, {1, 2}}, {}, {Z, {kNaN, 0, 0}, Z}, {}, {}, 0, 0, true,
     false, nullptr},
    {"nanOnUnusedVertex", {P0, P1, P2, {kNaN, kNaN, kNaN}}, {{0, 1, 2}}, {}, {N, N, N, Z}, {}, {}, 0, 0, true, false,
     nullptr},
    {"noFacesLooksAtEveryVertex", {P0, P1, {kNaN, 0, 0}}, {}, {}, {}, {}, {}, 2, 0, false, false,
     "positions: INF/NAN was found"},
    {"singleVertexNeverIdentical", {P1}, {{0}}, {Vectors{P0}}, {}, {}, {}, 0, 1, false, false,
     nullptr},
    {"identicalPositionsFail", {P1, P1, P1}, {{0, 1, 2}}, {}, {}, {}, {}, 2, 0, false, false,
     "positions: All vectors are identical"},
    // A used vertex is compared with the one before it in the array, used or not.
    {"identicalAroundUnusedVertex", {P1, P2, P1, P1}, {{0, 2, 3}}, {}, {}, {}, {}, 0, 0, false, false, nullptr},
    {"tangentsIdenticalDropBoth", kQuad, kTris, {kUV}, {N, N, N, N}, {T, T, T, T}, {B, P1, B, B}, 1, 1, true, false,
     "tangents: All vectors are identical"},
    {"bitangentsNaNDropBoth", kQuad, kTris, {}, {N, N, N, N}, {T, P2, T, T}, {B, B, {0, kNaN, 0}, B}, 1, 0, true,
     false, "bitangents: INF/NAN"},
    {"indicesOutOfRangeArePassedOver", {P0, P1, P2}, {{0, 1, 2}, {0, 5, 2}, {0xFFFFFFFFu, 1, 2}}, {}, {N, N, N}, {},
     {}, 0, 0, true, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, FindInvalidDataArrays, ::testing::ValuesIn(kArrayCases),
                         [](const ::testing::TestParamInfo<ArrayCase>& info) { return std::string(info.param.name); });

TEST(FindInvalidDataProcess, FlatTracksCollapseToTheirFirstKey) {
    ScopedTestLogger log;
    std::unique_ptr<vxScene> scene = MakeScene({TriangleMesh()});
    vxNodeAnim* ch = AddChannel(*scene);
    const vxVector3D v(1, 2, 3);
    // The first key lies at 0.5 and not at 0, so the check below shows that its own time is kept.
    SetKeys(ch->mPositionKeys, ch->mNumPositionKeys,
            {{0.5, v}, {1.0, v}, {2.0, v}, {3.0, v}, {4.0, v}});
    // These two rotations differ, so this track must keep both keys while the other two collapse.
    SetKeys(ch->mRotationKeys, ch->mNumRotationKeys,
            {{0.0, vxQuaternion(1, 0, 0, 0)}, {1.0, vxQuaternion(0.f, 1.f, 0.f, 0.f)}});
    SetKeys(ch->mScalingKeys, ch->mNumScalingKeys, {{0.0, vxVector3D(1, 1, 1)}, {2.0, vxVector3D(1, 1, 1)}});

    FindInvalidDataProcess().Execute(scene.get());

    ASSERT_EQ(1u, ch->mNumPositionKeys);
    EXPECT_EQ(0.5, ch->mPositionKeys[0].mTime);
    EXPECT_EQ(v, ch->mPositionKeys[0].mValue);
    EXPECT_EQ(2u, ch->mNumRotationKeys);
    EXPECT_EQ(1u, ch->mNumScalingKeys);
    // Two tracks collapse, yet the message comes once for the run.
    EXPECT_EQ(1u, log.record().count("Simplified dummy tracks with just one key"));
    // Tracks do not count as issues.
    EXPECT_TRUE(log.record().contains("FindInvalidDataProcess finished. Everything seems to be OK."));
    EXPECT_NO_THROW(ValidateDSProcess().Execute(scene.get()));
}

TEST(FindInvalidDataProcess, AccuracyDecidesWhetherKeysMatch) {
    struct Case {
        float accuracy;
        vxVector3D second;
        // 1 when the second key matches the first and the track collapses, 2 when it does not.
        unsigned int keysLeft;
    };
    // The x difference of 0.005 exceeds an accuracy of 0 but lies within 0.01. Identical keys
    // match even with a negative accuracy, and a NaN must count as a difference, so its key is not
    // lost.
    const Case cases[] = {
        {0.f, {1.005f, 2, 3}, 2},
        {0.01f, {1.005f, 2, 3}, 1},
        {0.01f, {1, 2, 3.5f}, 2},
        {-1.f, {1, 2, 3}, 1},
        {0.01f, {kNaN, 2, 3}, 2},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because Execute shortens the track in place.
        std::unique_ptr<vxScene> scene = MakeScene({TriangleMesh()});
        vxNodeAnim* ch = AddChannel(*scene);
        SetKeys(ch->mPositionKeys, ch->mNumPositionKeys, {{0.0, vxVector3D(1, 2, 3)}, {1.0, c.second}});
        Importer importer;
        importer.SetPropertyFloat(VX_CONFIG_PP_FID_ANIM_ACCURACY, c.accuracy);
        FindInvalidDataProcess step;
        step.SetupProperties(&importer);
        step.Execute(scene.get());
        EXPECT_EQ(c.keysLeft, ch->mNumPositionKeys) << "accuracy " << c.accuracy << " x " << c.second.x;
    }
}

TEST(FindInvalidDataProcess, EpsilonCompareQuaternionsIncludesW) {
    const vxQuatKey a(0.0, vxQuaternion(1.f, 0.f, 0.f, 0.f));
    // Differs from the other key by 0.05 in one component, between the two tolerances used below.
    // The times 0 and 5 differ far more, so they must not enter the comparison.
    const vxQuatKey b(5.0, vxQuaternion(1.05f, 0.f, 0.f, 0.f));
    EXPECT_TRUE(FindInvalidDataProcess::EpsilonCompare(a, b, 0.1f));
    EXPECT_FALSE(FindInvalidDataProcess::EpsilonCompare(a, b, 0.01f));
}

TEST(FindInvalidDataProcess, NothingWrongLeavesSceneAsItIs) {
    ScopedTestLogger log;
    vxMesh* mesh = TriangleMesh();
    std::unique_ptr<vxScene> scene = MakeScene({mesh});
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned int[1]{0};
    FindInvalidDataProcess().Execute(scene.get());
    ASSERT_EQ(1u, scene->mNumMeshes);
    // The same pointer as before, so a valid mesh is neither replaced nor copied.
    EXPECT_EQ(mesh, scene->mMeshes[0]);
    EXPECT_NE(nullptr, mesh->mVertices);
    EXPECT_EQ((Indices{0}), MeshRefs(scene->mRootNode));
    EXPECT_TRUE(log.record().contains("FindInvalidDataProcess begin"));
    EXPECT_TRUE(log.record().contains("FindInvalidDataProcess finished. Everything seems to be OK."));
}

} // namespace
