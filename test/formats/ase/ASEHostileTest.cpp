// Hostile ASE files: floods of tiny objects, of sub-materials and of nodes that
// repeated parent names copy end within the import's memory allowance, with what
// fits kept.
#include "formats/ase/ASETestUtil.h"

#include "common/ObjectBudget.h"

#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <vorlix/material.h>

#include <gtest/gtest.h>

#include <string>

VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;
using namespace ASETest;
using VorlixTest::CutAtTheObjectBudget;
using VorlixTest::MaterialName;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetAllowance;

namespace {

// The allowance the floods below pass, and its bytes.
constexpr int kAllowanceMB = 4;
constexpr uint64_t kAllowance = kAllowanceMB * VorlixTest::kAllowanceMB;

// An import of the file under that allowance.
struct Lowered : Import {
    explicit Lowered(const std::string& text)
        : Import(text, "model.ase", vxProcess_ValidateDataStructure, VorlixTest::AllowanceSetup(kAllowanceMB)) {}
};

// The nodes, lights, cameras and skeleton bones of a scene; the root and the node below it
// that holds the objects are not counted.
uint64_t ObjectBytes(const vxScene& scene) {
    return (VorlixTest::CountNodes(scene.mRootNode) - 2) * ObjectBudget::BytesOf(ObjectBudget::Node) +
           uint64_t(scene.mNumLights) * ObjectBudget::BytesOf(ObjectBudget::Light) +
           uint64_t(scene.mNumCameras) * ObjectBudget::BytesOf(ObjectBudget::Camera) +
           VorlixTest::CountBones(scene) * ObjectBudget::BytesOf(ObjectBudget::Bone);
}

// Every empty object block (a dozen bytes) would make a node, a light or camera, a bone of the
// skeleton mesh and the reader's record of it: some kilobytes. The objects past the allowance
// are left out with one warning and the scene is marked incomplete; those kept are the first
// ones, and the import holds no more than its allowance.
TEST(ASEHostile, ObjectsPastTheObjectBudgetAreLeftOut) {
    for (const char* kind : {"LIGHTOBJECT", "CAMERAOBJECT", "HELPEROBJECT", "GEOMOBJECT"}) {
        SCOPED_TRACE(kind);
        const std::string file = VorlixTest::AseWithObjects(kind, 3000);

        ScopedTestLogger log(Logger::NORMAL_LOGGING);
        VorlixTest::MemoryMeter meter;
        const Lowered imp(file);
        ASSERT_TRUE(CutAtTheObjectBudget(imp.scene, imp.error, log.record(), "the objects past it are left out",
                                         SetAllowance(kAllowanceMB)));
        EXPECT_LT(meter.Peak(), kAllowance);

        const vxScene& scene = *imp.scene;
        EXPECT_LE(ObjectBytes(scene), kAllowance);
        const vxNode* objects = imp.root()->mChildren[0];
        EXPECT_GT(objects->mNumChildren, 200u);
        EXPECT_EQ("First", Name(objects->mChildren[0]->mName));
        EXPECT_EQ(nullptr, imp.root()->FindNode("Last"));
    }
}

// Every face with a sub-material of its own would make a mesh and a material of some
// kilobytes. Past the allowance the faces of further sub-materials join the mesh before them,
// or, when the meshes fit, the meshes of sub-materials whose materials no longer fit share one
// default material; one warning says which, and no face is lost.
TEST(ASEHostile, SubMaterialsPastTheObjectBudgetShareMeshesAndMaterials) {
    const unsigned int count = 3000;
    std::string subs = "*MATERIAL_NAME \"multi\"\n*NUMSUBMTLS " + std::to_string(count) + "\n";
    std::vector<vxVector3D> vertices = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)};
    std::vector<std::vector<unsigned>> faces;
    std::vector<int> ids;
    for (unsigned int i = 0; i < count; ++i) {
        subs += "*SUBMATERIAL " + std::to_string(i) + " {\n*MATERIAL_NAME \"s" + std::to_string(i) + "\"\n}\n";
        faces.push_back({0, 1, 2});
        ids.push_back(static_cast<int>(i));
    }
    const std::string file = Header() + MaterialList({subs}) +
                             GeomObject("Multi", MeshBlock(vertices, faces, "", ids), "", 0, 0, 0, MeshRef(0));

    const struct {
        int allowanceMB;
        bool meshesFit;
        const char* leftOut;
    } cases[] = {
        {4, false, "the faces of further sub-materials join the mesh before them"},
        {12, true, "the meshes of further materials share a default material"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftOut);
        ScopedTestLogger log(Logger::NORMAL_LOGGING);
        const Import imp(file, "model.ase", vxProcess_ValidateDataStructure, VorlixTest::AllowanceSetup(c.allowanceMB));
        ASSERT_TRUE(CutAtTheObjectBudget(imp.scene, imp.error, log.record(), c.leftOut, SetAllowance(c.allowanceMB)));
        const vxScene& scene = *imp.scene;
        uint64_t kept = 0;
        uint64_t bytes = uint64_t(scene.mNumMeshes) * ObjectBudget::BytesOf(ObjectBudget::Mesh);
        for (unsigned int i = 0; i < scene.mNumMeshes; ++i) kept += scene.mMeshes[i]->mNumFaces;
        EXPECT_EQ(count, kept);
        const unsigned int fallback = scene.mNumMaterials - 1;
        EXPECT_EQ("DefaultMaterial", MaterialName(scene.mMaterials[fallback]));
        EXPECT_EQ(fallback, scene.mMeshes[scene.mNumMeshes - 1]->mMaterialIndex);
        for (unsigned int i = 0; i < fallback; ++i) {
            EXPECT_EQ("s" + std::to_string(i), MaterialName(scene.mMaterials[i]));
            bytes += ObjectBudget::BytesOf(*scene.mMaterials[i]);
        }
        EXPECT_LE(bytes, c.allowanceMB * VorlixTest::kAllowanceMB);
        if (c.meshesFit) {
            EXPECT_EQ(count, scene.mNumMeshes);
            EXPECT_GT(scene.mNumMaterials, 100u);
            EXPECT_LT(scene.mNumMaterials, count);
        } else {
            ASSERT_GT(scene.mNumMeshes, 100u);
            ASSERT_LT(scene.mNumMeshes, count);
            EXPECT_EQ(count - (scene.mNumMeshes - 1), scene.mMeshes[scene.mNumMeshes - 1]->mNumFaces);
        }
    }
}

// Children of a parent name that four objects have are placed below each of them. Past the
// allowance further copies are left out, with one warning; every child is placed once.
TEST(ASEHostile, CopiesBelowRepeatedParentNamesPastTheObjectBudgetAreLeftOut) {
    const unsigned int children = 300;
    std::string file = Header();
    for (int i = 0; i < 4; ++i) file += "*HELPEROBJECT {\n\t*NODE_NAME \"P\"\n}\n";
    for (unsigned int i = 0; i < children; ++i) file += "*HELPEROBJECT {\n\t*NODE_PARENT \"P\"\n}\n";

    ScopedTestLogger log(Logger::NORMAL_LOGGING);
    const Lowered imp(file);
    ASSERT_TRUE(CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                     "further copies of nodes below parents of a repeated name are left out",
                                     SetAllowance(kAllowanceMB)));
    const vxScene& scene = *imp.scene;
    EXPECT_LE(ObjectBytes(scene), kAllowance);
    const vxNode* objects = imp.root()->mChildren[0];
    ASSERT_EQ(4u, objects->mNumChildren);
    EXPECT_EQ(children, objects->mChildren[0]->mNumChildren);
    EXPECT_LT(objects->mChildren[3]->mNumChildren, children);
}

} // namespace
