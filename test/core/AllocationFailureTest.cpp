// An allocation the system refuses anywhere in an import, in a reader or in a
// step, ends the import with the error text and no scene, never with a crash,
// a leak or a scene that lost data unsaid. Every reader is run over a small
// model of its format; the steps that split, merge and move geometry over
// models with bones, texture coordinates and several meshes.
#include "ReaderFixtures.h"

#include <vorlix/Importer.h>
#include <vorlix/anim.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/MemoryAccount.h"
#include "common/SceneBytes.h"
#include "support/FailAllocation.h"
#include "support/ImportHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::ReaderFixture;

// The steps of a usual import.
constexpr unsigned int kUsualSteps = vxProcess_ValidateDataStructure | vxProcess_Triangulate |
                                     vxProcess_GenSmoothNormals | vxProcess_JoinVertices | vxProcess_CalcTangents;
// The steps that copy, split and merge much, around a graph kept or flattened.
constexpr unsigned int kReshapingSteps =
    vxProcess_ValidateDataStructure | vxProcess_Triangulate | vxProcess_SplitLargeMeshes | vxProcess_SortByPType |
    vxProcess_OptimizeMeshes | vxProcess_FindInstances | vxProcess_ComputeUVMapping | vxProcess_LimitBoneWeights |
    vxProcess_Debone | vxProcess_SplitByBoneCount;
constexpr unsigned int kGraphSteps = kReshapingSteps | vxProcess_OptimizeGraph;
constexpr unsigned int kFlatteningSteps = kReshapingSteps | vxProcess_PreTransformVertices;

struct ImportRun {
    ReaderFixture model;
    unsigned int flags;
    std::string name;
};

std::string Extension(const std::string& file) {
    const size_t dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : file.substr(dot + 1);
}

// One import of the model, on an importer set up before any allocation may fail. The
// limits of the steps are low enough that these small models give them work.
class ModelImport {
public:
    ModelImport(const ReaderFixture& model, unsigned int flags)
        : mModel(model), mFlags(flags), mHint(Extension(model.main)) {
        mImporter.SetPropertyInteger(VX_CONFIG_PP_SLM_TRIANGLE_LIMIT, 2);
        mImporter.SetPropertyInteger(VX_CONFIG_PP_SLM_VERTEX_LIMIT, 6);
        mImporter.SetPropertyInteger(VX_CONFIG_PP_LBW_MAX_WEIGHTS, 1);
        mImporter.SetPropertyInteger(VX_CONFIG_PP_SBBC_MAX_BONES, 1);
        if (model.files.size() > 1) {
            VorlixTest::MapIOSystem* io = new VorlixTest::MapIOSystem();
            io->files = model.files;
            mImporter.SetIOHandler(io);
        }
    }

    const vxScene* Read() {
        if (mModel.files.size() > 1) return mImporter.ReadFile(mModel.main, mFlags);
        const std::string& data = mModel.files.begin()->second;
        return mImporter.ReadFileFromMemory(data.data(), data.size(), mFlags, mHint.c_str());
    }
    const char* Error() const { return mImporter.GetErrorString(); }

private:
    Importer mImporter;
    const ReaderFixture& mModel;
    unsigned int mFlags;
    std::string mHint;
};

unsigned int CountNodes(const vxNode* node) {
    unsigned int n = 1;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) n += CountNodes(node->mChildren[i]);
    return n;
}

// What two imports of one model must share: the bytes of every part, the meshes with
// their streams and bones, the node tree, materials with their properties, animations.
std::string Summary(const vxScene* scene) {
    std::ostringstream out;
    out << "flags " << scene->mFlags << " bytes " << SceneBytes(scene) << " nodes " << CountNodes(scene->mRootNode);
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        const vxMesh* m = scene->mMeshes[i];
        out << " | mesh " << m->mNumVertices << '/' << m->mNumFaces << '/' << m->mPrimitiveTypes << " bones "
            << m->mNumBones << " material " << m->mMaterialIndex << " uv " << m->GetNumUVChannels() << " colors "
            << m->GetNumColorChannels() << " morphs " << m->mNumAnimMeshes;
    }
    for (unsigned int i = 0; i < scene->mNumMaterials; ++i) out << " | material " << scene->mMaterials[i]->mNumProperties;
    for (unsigned int i = 0; i < scene->mNumAnimations; ++i) {
        out << " | animation " << scene->mAnimations[i]->mNumChannels << '/' << scene->mAnimations[i]->mNumMeshChannels;
    }
    out << " | textures " << scene->mNumTextures << " lights " << scene->mNumLights << " cameras "
        << scene->mNumCameras;
    return out.str();
}

void PrintTo(const ImportRun& run, std::ostream* out) {
    *out << run.name;
}

class AllocationFailure : public ::testing::TestWithParam<ImportRun> {};

TEST_P(AllocationFailure, AnywhereIsAnErrorTextAndNoScene) {
    const ImportRun& run = GetParam();
    std::string reference;
    long allocations = 0;
    {
        ModelImport imp(run.model, run.flags);
        const VorlixTest::FailAllocation counting(LONG_MAX);
        const vxScene* scene = imp.Read();
        allocations = LONG_MAX - VorlixTest::AllocationsLeft().load();
        ASSERT_NE(nullptr, scene) << imp.Error();
        reference = Summary(scene);
    }
    // Every allocation up to a few hundred, then a few hundred more spread over the rest.
    const long stride = std::max(5L, (allocations - 250) / 250 | 1);
    for (long n = 0;; n += n < 250 ? 1 : stride) {
        ModelImport imp(run.model, run.flags);
        const vxScene* scene = nullptr;
        bool fired = false;
        {
            const VorlixTest::FailAllocation fail(n);
            scene = imp.Read();
            fired = fail.Fired();
        }
        if (!fired) break;
        if (scene) {
            EXPECT_EQ(reference, Summary(scene)) << "allocation " << n << " of " << allocations;
        } else {
            EXPECT_STREQ(kOutOfMemoryText, imp.Error()) << "allocation " << n << " of " << allocations;
        }
    }
}

std::vector<ImportRun> Runs(const std::vector<ReaderFixture>& models, unsigned int flags, const char* suffix = "") {
    std::vector<ImportRun> runs;
    for (const ReaderFixture& m : models) runs.push_back({m, flags, m.name + suffix});
    return runs;
}

// The models that give the reshaping steps work: bones, texture coordinates, several meshes.
std::vector<ReaderFixture> RiggedModels() {
    const char* names[] = {"x_text", "fbx_binary_skinned", "ms3d", "b3d", "collada", "ogre_xml", "md5_mesh_and_animation"};
    std::vector<ReaderFixture> all = VorlixTest::TextReaderFixtures();
    for (const auto& list : {VorlixTest::BinaryReaderFixtures(), VorlixTest::FileSetReaderFixtures()}) {
        all.insert(all.end(), list.begin(), list.end());
    }
    std::vector<ReaderFixture> rigged;
    for (const char* name : names) {
        for (const ReaderFixture& m : all) {
            if (m.name == name) rigged.push_back(m);
        }
    }
    return rigged;
}

std::string RunName(const ::testing::TestParamInfo<ImportRun>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Text, AllocationFailure, ::testing::ValuesIn(Runs(VorlixTest::TextReaderFixtures(), kUsualSteps)),
                         RunName);
INSTANTIATE_TEST_SUITE_P(Binary, AllocationFailure,
                         ::testing::ValuesIn(Runs(VorlixTest::BinaryReaderFixtures(), kUsualSteps)), RunName);
INSTANTIATE_TEST_SUITE_P(FileSets, AllocationFailure,
                         ::testing::ValuesIn(Runs(VorlixTest::FileSetReaderFixtures(), kUsualSteps)), RunName);
INSTANTIATE_TEST_SUITE_P(Steps, AllocationFailure,
                         ::testing::ValuesIn([] {
                             std::vector<ImportRun> runs = Runs(RiggedModels(), kGraphSteps, "_graph");
                             const std::vector<ImportRun> flat = Runs(RiggedModels(), kFlatteningSteps, "_flattened");
                             runs.insert(runs.end(), flat.begin(), flat.end());
                             return runs;
                         }()),
                         RunName);

} // namespace
