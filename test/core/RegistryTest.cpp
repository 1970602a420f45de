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

// Pins down what a new importer contains by turning the dynamic type of each reader and step into
// its class name and comparing whole lists, so an added, dropped or moved entry fails. The
// position of a name in the reader list is also the importer's index, which the extension lookups
// rely on. The later tests look into the importer's state: the store its steps share, and which
// steps answer to which flag bits. The names are read from mangled type names, so the comparisons
// hold only for compilers that use that scheme.
std::string ClassName(const std::type_info& t) {
    // Itanium mangling of Vorlix::Name: N6Vorlix<len><name>E
    std::string n = t.name();
    const std::string prefix = "N6Vorlix";
    // A name of another form comes back unchanged and shows up as a mismatch in the lists.
    if (n.compare(0, prefix.size(), prefix) != 0) return n;
    // For N6Vorlix14FlipUVsProcessE the digits start at 8 and give 14, which leaves i at 10.
    size_t i = prefix.size(), len = 0;
    while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i]))) len = len * 10 + (n[i++] - '0');
    // The length cuts off the closing E.
    return n.substr(i, len);
}

} // namespace

TEST(Registry, StepsInTheirFixedOrder) {
    std::vector<BaseProcess*> steps;
    // The steps created here belong to the caller, so the loop deletes each one after reading its
    // type, which needs the live object.
    GetPostProcessingStepInstanceList(steps);
    std::vector<std::string> names;
    for (BaseProcess* p : steps) {
        names.push_back(ClassName(typeid(*p)));
        delete p;
    }
    // The order carries meaning: the spatial sort is computed ahead of the vertex normals,
    // tangents and joining and destroyed after them, and large meshes are split by triangles
    // before joining but by vertices after it.
    const std::vector<std::string> expected = {
        "MakeLeftHandedProcess", "FlipUVsProcess", "FlipWindingOrderProcess", "RemoveVCProcess",
        "RemoveRedundantMatsProcess", "FindInstancesProcess", "OptimizeGraphProcess", "FindDegeneratesProcess",
        "ComputeUVMappingProcess", "TextureTransformProcess", "PretransformVerticesProcess", "TriangulateProcess",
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
    for (size_t i = 0; i < imp.GetImporterCount(); ++i) {
        const BaseImporter* reader = imp.GetImporter(i);
        // Dereferencing gives the type of the actual reader, not of the base class. Names are
        // stored in index order for the lookups at the end.
        names.push_back(ClassName(typeid(*reader)));
    }
    // Where formats share an extension the order of the readers can matter, so a new reader needs
    // a deliberate place in this list.
    const std::vector<std::string> expected = {
        "XFileImporter",
        "ObjFileImporter",
        "Discreet3DSImporter",
        "MD3Importer",
        "MD2Importer",
        "PLYImporter",
        "MDLImporter",
        "ASEImporter",
        "HMPImporter",
        "SMDImporter",
        "MDCImporter",
        "MD5Importer",
        "STLImporter",
        "LWOImporter",
        "DXFImporter",
        "NFFImporter",
        "RAWImporter",
        "OFFImporter",
        "AC3DImporter",
        "BVHImporter",
        "IRRMeshImporter",
        "IRRImporter",
        "Q3DImporter",
        "B3DImporter",
        "ColladaImporter",
        "TerragenImporter",
        "CSMImporter",
        "UnrealImporter",
        "LWSImporter",
        "OgreImporter",
        "MS3DImporter",
        "COBImporter",
        "BlenderImporter",
        "Q3BSPFileImporter",
        "NDOImporter",
        "IFCImporter",
        "XGLImporter",
        "FBXImporter",
    };
    EXPECT_EQ(expected, names);
    // Extensions lead to their reader, in any spelling.
    const struct {
        // Written as a caller might pass it: bare, with a dot, with "*." or in capitals.
        const char* extension;
        const char* reader;
    } lookups[] = {
        {"*.OBJ", "ObjFileImporter"},
        {".obj", "ObjFileImporter"},
        {"3ds", "Discreet3DSImporter"},
        {"md3", "MD3Importer"},
        {"md2", "MD2Importer"},
        {"mdl", "MDLImporter"},
        {"ase", "ASEImporter"},
        {"hmp", "HMPImporter"},
        {"mdc", "MDCImporter"},
        {"stl", "STLImporter"},
        {"lwo", "LWOImporter"},
        {"LXO", "LWOImporter"},
        {"lws", "LWSImporter"},
        {"mot", "LWSImporter"},
        {"enff", "NFFImporter"},
        {"cob", "COBImporter"},
        {"smd", "SMDImporter"},
        {"md5mesh", "MD5Importer"},
        {"uc", "UnrealImporter"},
        {"pk3", "Q3BSPFileImporter"},
        {"x", "XFileImporter"},
        {"dxf", "DXFImporter"},
        {"ac", "AC3DImporter"},
        {"bvh", "BVHImporter"},
        {"csm", "CSMImporter"},
        {"blend", "BlenderImporter"},
        {"fbx", "FBXImporter"},
        {"irrmesh", "IRRMeshImporter"},
        {"irr", "IRRImporter"},
        {"xgl", "XGLImporter"},
        {"ZGL", "XGLImporter"},
        {"mesh", "OgreImporter"},
        {"ifc", "IFCImporter"},
        {"IFCZIP", "IFCImporter"},
    };
    for (const auto& l : lookups) {
        const size_t i = imp.GetImporterIndex(l.extension);
        // An index past the end would mean that no reader was found, and it must stop the test
        // before names is indexed. For "*.OBJ" the index is 1, which holds ObjFileImporter.
        ASSERT_LT(i, names.size()) << l.extension;
        EXPECT_EQ(names[i], l.reader) << l.extension;
    }
}

TEST(Registry, EveryBuiltInStepGetsTheSharedStore) {
    Importer imp;
    // Pointers are compared, so a step with a store of its own fails even if the contents are
    // alike.
    for (BaseProcess* p : imp.Pimpl()->mPostProcessingSteps) EXPECT_EQ(imp.Pimpl()->mPPShared, p->GetSharedData());
}

TEST(Registry, FlagMaskAgainstTheSteps) {
    Importer imp;
    const std::vector<BaseProcess*>& steps = imp.Pimpl()->mPostProcessingSteps;
    // Gives the names of the active steps in list order, so the expected lists below must follow
    // that order as well.
    auto active = [&](unsigned int flags) {
        std::vector<std::string> names;
        for (BaseProcess* p : steps) {
            if (p->IsActive(flags)) names.push_back(ClassName(typeid(*p)));
        }
        return names;
    };
    // Instance finding is off while pre-transforming is on.
    EXPECT_EQ(std::vector<std::string>{"FindInstancesProcess"}, active(0x100000));
    // This is the value above with 0x100 added: that bit turns pre-transforming on, and instance
    // finding drops out although its own bit is still set.
    EXPECT_EQ(std::vector<std::string>{"PretransformVerticesProcess"}, active(0x100100));
    // The spatial-sort pair answers to face normals but not smooth normals alone.
    EXPECT_EQ((std::vector<std::string>{"GenFaceNormalsProcess", "ComputeSpatialSortProcess", "DestroySpatialSortProcess"}),
              active(vxProcess_GenNormals));
    // Smooth normals alone activate neither half of the spatial-sort pair.
    EXPECT_EQ(std::vector<std::string>{"GenVertexNormalsProcess"}, active(vxProcess_GenSmoothNormals));
    // Both splitting variants share one bit.
    EXPECT_EQ((std::vector<std::string>{"SplitLargeMeshesProcess_Triangle", "SplitLargeMeshesProcess_Vertex"}),
              active(vxProcess_SplitLargeMeshes));
    EXPECT_TRUE(active(0x4000).empty());
    // Validation is a named flag, but no step in this list answers to it, so the loop below has to
    // skip it.
    EXPECT_TRUE(active(vxProcess_ValidateDataStructure).empty());

    // Every named bit but validation has a step; 0x4000 and the top bits have none.
    for (unsigned int bit = 1; bit <= 0x4000000u; bit <<= 1) {
        if (bit == 0x4000 || bit == vxProcess_ValidateDataStructure) continue;
        EXPECT_FALSE(active(bit).empty()) << std::hex << bit;
        // A bit that activates a step must also be accepted as a flag, so the two checks keep the
        // flag table and the steps in agreement.
        EXPECT_TRUE(imp.ValidateFlags(bit)) << std::hex << bit;
    }
    EXPECT_FALSE(imp.ValidateFlags(0x4000));
    // The first bit beyond the loop, 0x4000000 shifted once more.
    EXPECT_FALSE(imp.ValidateFlags(0x8000000));
}
