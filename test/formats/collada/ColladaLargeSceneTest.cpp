// Collada scenes of many objects as exporters write them import whole within
// the default memory allowance of their file.
#include "formats/collada/ColladaTestDocs.h"

#include "support/ColladaScenes.h"
#include "support/FailAllocation.h"
#include "support/MemoryAllowance.h"

#include <vorlix/material.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A hundred instances of a mesh of 20,000 triangles, each bound to a material of its own: each
// gets a copy of the mesh, and all of them fit.
TEST(ColladaLargeScene, InstancesUnderMaterialsOfTheirOwnFitTheDefaultAllowance) {
    const std::string doc = VorlixTest::DaeOfLinkedDuplicates(20000, 100, true);
    VorlixTest::MemoryMeter meter;
    const VorlixTest::UnseededImport<Vorlix::ColladaImporter> imp(doc, "dae", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    ASSERT_EQ(100u, imp.scene->mNumMeshes);
    ASSERT_EQ(100u, imp.scene->mNumMaterials);
    for (unsigned int i = 0; i < imp.scene->mNumMeshes; ++i) {
        const vxMesh* mesh = imp.scene->mMeshes[i];
        ASSERT_EQ(60000u, mesh->mNumVertices) << i;
        ASSERT_EQ(20000u, mesh->mNumFaces) << i;
        ASSERT_TRUE(mesh->HasNormals() && mesh->HasTextureCoords(0)) << i;
    }
    std::set<std::string> names;
    for (unsigned int i = 0; i < imp.scene->mNumMaterials; ++i) {
        names.insert(VorlixTest::MaterialName(imp.scene->mMaterials[i]));
    }
    EXPECT_EQ(100u, names.size());
    EXPECT_LT(meter.Peak(), 256 * VorlixTest::kAllowanceMB + 64 * doc.size());
}

} // namespace
