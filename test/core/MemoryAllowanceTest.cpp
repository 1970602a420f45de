// The memory allowance of whole imports: the steps book what they add.
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/MemoryAccount.h"
#include "common/SceneBytes.h"

#include <gtest/gtest.h>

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

// Triangulation adds a face for every quad: at an allowance just above what the read scene
// holds the step is refused with the message, at a larger one it runs.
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
        int limit;
        bool imports;
    } cases[] = {{tight, false}, {tight + 4, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        Importer importer;
        importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, c.limit);
        const vxScene* scene = importer.ReadFileFromMemory(obj.data(), obj.size(),
                                                           vxProcess_Triangulate | vxProcess_GenNormals, "obj");
        EXPECT_EQ(c.imports, scene != nullptr) << importer.GetErrorString();
        if (!c.imports) {
            const std::string error = importer.GetErrorString();
            EXPECT_EQ(0u, error.find("TriangulateProcess: The triangles of the polygons would take the import past its "
                                     "memory allowance of " +
                                     std::to_string(c.limit) + " MB"))
                << error;
        }
    }
}

} // namespace
