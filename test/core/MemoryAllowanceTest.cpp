// The memory allowance of whole imports: the steps book what they add, and an
// allocation the system refuses anywhere in an import ends it with an error
// text and no scene, never with a crash or a scene that lost data unsaid.
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/MemoryAccount.h"
#include "common/SceneBytes.h"
#include "formats/fbx/FbxTestScene.h"
#include "support/FailAllocation.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;

constexpr uint64_t kMB = uint64_t(1) << 20;

// A grid of n x n quads as OBJ text.
std::string QuadGrid(int n) {
    std::ostringstream obj;
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) obj << "v " << x << ' ' << y << " 0\n";
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x + 1;
            obj << "f " << a << ' ' << a + 1 << ' ' << a + n + 2 << ' ' << a + n + 1 << '\n';
        }
    }
    return obj.str();
}

// Triangulation adds a face for every quad, joining holds its tables and new streams beside the
// mesh: at an allowance just above what the read scene holds each step is refused with the
// message, at a larger one it runs.
TEST(MemoryAllowance, StepsBookWhatTheyAdd) {
    const std::string obj = QuadGrid(175);
    uint64_t sceneBytes = 0;
    {
        Importer importer;
        const vxScene* scene = importer.ReadFileFromMemory(obj.data(), obj.size(), 0, "obj");
        ASSERT_NE(nullptr, scene) << importer.GetErrorString();
        sceneBytes = SceneBytes(scene);
    }
    const int tight = static_cast<int>(sceneBytes / kMB + 1);
    const struct {
        unsigned int flags;
        const char* refusal;
    } steps[] = {
        {vxProcess_Triangulate | vxProcess_GenNormals, "TriangulateProcess: The triangles of the polygons"},
        {vxProcess_JoinVertices, "JoinVerticesProcess: Joining the vertices of a mesh"},
    };
    for (const auto& step : steps) {
        for (const int limit : {tight, tight + 16, 0}) {
            SCOPED_TRACE(std::string(step.refusal) + ", " + std::to_string(limit) + " MB");
            Importer importer;
            importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, limit);
            const vxScene* scene = importer.ReadFileFromMemory(obj.data(), obj.size(), step.flags, "obj");
            EXPECT_EQ(limit != tight, scene != nullptr) << importer.GetErrorString();
            if (limit == tight) {
                const std::string error = importer.GetErrorString();
                EXPECT_EQ(0u, error.find(std::string(step.refusal) + " would take the import past its memory "
                                         "allowance of " + std::to_string(limit) + " MB"))
                    << error;
            }
        }
    }
}

struct Model {
    const char* hint;
    std::string data;
};

std::vector<Model> Models() {
    using namespace FbxTest;
    MeshSpec mesh;
    mesh.compress = true;
    SceneSpec fbx;
    fbx.objects = {Obj("Model", 1, "M", "Mesh"), MeshNode(5, "G", mesh)};
    fbx.connections = {Link(1, 0), Link(5, 1)};
    return {
        {"obj", "o a\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1 4/1\ng b\nf 1 2 3\n"},
        {"ply", "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
                "4 0 1 2 3\n"},
        {"fbx", SceneFile(fbx, true)},
    };
}

// Meshes, nodes and materials of a scene, for comparing two imports.
std::string Summary(const vxScene* scene) {
    std::ostringstream out;
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        const vxMesh* m = scene->mMeshes[i];
        out << "mesh " << m->mNumVertices << '/' << m->mNumFaces << '/' << m->mPrimitiveTypes << ' ';
    }
    out << "nodes " << scene->mRootNode->mNumChildren << " materials " << scene->mNumMaterials;
    return out.str();
}

TEST(MemoryAllowance, AllocationFailureAnywhereIsAnErrorTextAndNoScene) {
    const unsigned int flags = vxProcess_ValidateDataStructure | vxProcess_Triangulate | vxProcess_GenSmoothNormals |
                               vxProcess_JoinVertices;
    for (const Model& model : Models()) {
        SCOPED_TRACE(model.hint);
        std::string reference;
        {
            Importer importer;
            const vxScene* scene = importer.ReadFileFromMemory(model.data.data(), model.data.size(), flags, model.hint);
            ASSERT_NE(nullptr, scene) << importer.GetErrorString();
            reference = Summary(scene);
        }
        // Every allocation up to a few hundred, then every seventh.
        for (long n = 0;; n += n < 400 ? 1 : 7) {
            Importer importer;
            const vxScene* scene = nullptr;
            bool fired = false;
            {
                const VorlixTest::FailAllocation fail(n);
                scene = importer.ReadFileFromMemory(model.data.data(), model.data.size(), flags, model.hint);
                fired = fail.Fired();
            }
            if (!fired) break;
            if (scene) {
                EXPECT_EQ(reference, Summary(scene)) << "allocation " << n;
            } else {
                EXPECT_STREQ(kOutOfMemoryText, importer.GetErrorString()) << "allocation " << n;
            }
        }
    }
}

// An importer whose construction fails leaves nothing behind (the leak check sees it).
TEST(MemoryAllowance, AFailedImporterConstructionLeavesNothing) {
    for (long n = 0;; ++n) {
        const VorlixTest::FailAllocation fail(n);
        try {
            const Importer importer;
        } catch (const std::bad_alloc&) {
            EXPECT_TRUE(fail.Fired());
            continue;
        }
        if (!fail.Fired()) break;
    }
}

} // namespace
