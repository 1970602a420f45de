// The memory allowance of whole imports: the steps book what they add; an importer
// whose construction fails leaves nothing behind.
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/MemoryAccount.h"
#include "common/SceneBytes.h"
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
