// The built-in readers and steps of a new importer, and what the flag table implies.
#include <vorlix/BaseImporter.h>
#include <vorlix/BaseProcess.h>
#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>

#include "core/ImporterRegistry.h"
#include "core/ImporterState.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Vorlix;

namespace {

std::string ClassName(const std::type_info& t) {
    // Itanium mangling of Vorlix::Name: N6Vorlix<len><name>E
    std::string n = t.name();
    const std::string prefix = "N6Vorlix";
    if (n.compare(0, prefix.size(), prefix) != 0) return n;
    size_t i = prefix.size(), len = 0;
    while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i]))) len = len * 10 + (n[i++] - '0');
    return n.substr(i, len);
}

} // namespace

TEST(Registry, StepsInTheirFixedOrder) {
    std::vector<BaseProcess*> steps;
    GetPostProcessingStepInstanceList(steps);
    std::vector<std::string> names;
    for (BaseProcess* p : steps) {
        names.push_back(ClassName(typeid(*p)));
        delete p;
    }
    const std::vector<std::string> expected = {
        "MakeLeftHandedProcess", "FlipUVsProcess", "FlipWindingOrderProcess", "RemoveVCProcess",
        "RemoveRedundantMatsProcess", "FindInstancesProcess", "OptimizeGraphProcess", "FindDegeneratesProcess",
        "ComputeUVMappingProcess", "TextureTransformStep", "PretransformVertices", "TriangulateProcess",
        "SortByPTypeProcess", "FindInvalidDataProcess", "OptimizeMeshesProcess", "FixInfacingNormalsProcess",
        "SplitByBoneCountProcess", "SplitLargeMeshesProcess_Triangle", "GenFaceNormalsProcess",
        "ComputeSpatialSortProcess", "GenVertexNormalsProcess", "CalcTangentsProcess", "JoinVerticesProcess",
        "DestroySpatialSortProcess", "SplitLargeMeshesProcess_Vertex", "DeboneProcess", "LimitBoneWeightsProcess",
        "ImproveCacheLocalityProcess"};
    EXPECT_EQ(expected, names);
}

TEST(Registry, ReadersInTheirRelativeOrder) {
    Importer imp;
    std::vector<std::string> names;
    for (size_t i = 0; i < imp.GetImporterCount(); ++i) names.push_back(ClassName(typeid(*imp.GetImporter(i))));
    const std::vector<std::string> expected = {
        "ObjFileImporter", "Discreet3DSImporter", "PLYImporter",      "ASEImporter", "STLImporter",  "NFFImporter", "RAWImporter",
        "OFFImporter",     "Q3DImporter",         "B3DImporter",      "ColladaLoader", "TerragenImporter", "MS3DImporter", "COBImporter", "NDOImporter",
        "FBXImporter"};
    EXPECT_EQ(expected, names);
    EXPECT_EQ(0u, imp.GetImporterIndex("*.OBJ"));
    EXPECT_EQ(imp.GetImporterIndex("obj"), imp.GetImporterIndex(".obj"));
    EXPECT_EQ(1u, imp.GetImporterIndex("3ds"));
    EXPECT_EQ(3u, imp.GetImporterIndex("ase"));
    EXPECT_EQ(4u, imp.GetImporterIndex("stl"));
    EXPECT_EQ(5u, imp.GetImporterIndex("enff"));
}

TEST(Registry, EveryBuiltInStepGetsTheSharedStore) {
    Importer imp;
    for (BaseProcess* p : imp.Pimpl()->mPostProcessingSteps) EXPECT_EQ(imp.Pimpl()->mPPShared, p->GetSharedData());
}

TEST(Registry, FlagMaskAgainstTheSteps) {
    Importer imp;
    const std::vector<BaseProcess*>& steps = imp.Pimpl()->mPostProcessingSteps;
    auto active = [&](unsigned int flags) {
        std::vector<std::string> names;
        for (BaseProcess* p : steps) {
            if (p->IsActive(flags)) names.push_back(ClassName(typeid(*p)));
        }
        return names;
    };
    // Instance finding is off while pre-transforming is on.
    EXPECT_EQ(std::vector<std::string>{"FindInstancesProcess"}, active(0x100000));
    EXPECT_EQ(std::vector<std::string>{"PretransformVertices"}, active(0x100100));
    // The spatial-sort pair answers to face normals but not smooth normals alone.
    EXPECT_EQ((std::vector<std::string>{"GenFaceNormalsProcess", "ComputeSpatialSortProcess", "DestroySpatialSortProcess"}),
              active(vxProcess_GenNormals));
    EXPECT_EQ(std::vector<std::string>{"GenVertexNormalsProcess"}, active(vxProcess_GenSmoothNormals));
    // Both splitting variants share one bit.
    EXPECT_EQ((std::vector<std::string>{"SplitLargeMeshesProcess_Triangle", "SplitLargeMeshesProcess_Vertex"}),
              active(vxProcess_SplitLargeMeshes));
    EXPECT_TRUE(active(0x4000).empty());
    EXPECT_TRUE(active(vxProcess_ValidateDataStructure).empty());

    // Every named bit but validation has a step; 0x4000 and the top bits have none.
    for (unsigned int bit = 1; bit <= 0x4000000u; bit <<= 1) {
        if (bit == 0x4000 || bit == vxProcess_ValidateDataStructure) continue;
        EXPECT_FALSE(active(bit).empty()) << std::hex << bit;
        EXPECT_TRUE(imp.ValidateFlags(bit)) << std::hex << bit;
    }
    EXPECT_FALSE(imp.ValidateFlags(0x4000));
    EXPECT_FALSE(imp.ValidateFlags(0x8000000));
}
