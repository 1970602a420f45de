// Reordering triangles for a FIFO vertex cache.
#include "postprocess/ImproveCacheLocalityProcess.h"

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::AllFaces;
using VorlixTest::PrimitiveTypesOf;
using VorlixTest::SceneWithRoot;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SeparateFaces;
using VorlixTest::SetFaces;
using VorlixTest::ValidationError;

// One value is usually the corner list of a single face, so comparing two of them is sensitive to
// corner order as well as to which vertices are used.
typedef std::vector<unsigned int> Indices;

// The primitive mask is derived from the face sizes, so a test that wants mask and faces to
// disagree has to overwrite mPrimitiveTypes afterwards. The mesh comes back as a raw pointer that
// nothing here frees.
vxMesh* MakeMesh(unsigned int numVertices, const std::vector<Indices>& faces) {
    vxMesh* mesh = new vxMesh();
    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    // Using v as the x coordinate keeps all positions distinct, so no two vertices coincide.
    for (unsigned int v = 0; v < numVertices; ++v) mesh->mVertices[v] = vxVector3D(float(v), float(v % 7), 0.f);
    SetFaces(mesh, faces);
    mesh->mPrimitiveTypes = PrimitiveTypesOf(faces);
    return mesh;
}

// One node referencing every mesh; vertices are shared between faces.
std::unique_ptr<vxScene> MakeScene(const std::vector<vxMesh*>& meshes) {
    std::unique_ptr<vxScene> scene = SceneWithRoot(meshes);
    scene->mFlags = VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
    return scene;
}

// Works on a copy and sorts whole faces only, never the corners inside one. Comparing two sorted
// lists thus catches lost, duplicated and rotated faces while ignoring the order of the faces.
std::vector<Indices> Sorted(std::vector<Indices> faces) {
    std::sort(faces.begin(), faces.end());
    return faces;
}

// A grid of w x h quads, vertices row by row, two triangles per quad. The
// quads are shuffled by a fixed stride, so the input order reuses only the
// two vertices its triangles share within a quad.
std::vector<Indices> Grid(unsigned int w, unsigned int h) {
    const size_t quads = static_cast<size_t>(w) * h;
    const size_t stride = 7919; // prime, coprime with every size used here
    std::vector<Indices> faces;
    for (size_t i = 0; i < quads; ++i) {
        // Because stride and quads share no factor, i * stride modulo quads hits each quad exactly
        // once. For a 4 x 4 grid, i = 1 gives 7919 % 16 = 15, the last quad.
        const size_t q = (i * stride) % quads;
        const unsigned int x = static_cast<unsigned int>(q % w), y = static_cast<unsigned int>(q / w);
        // A row has w + 1 vertices, one more than its quads. Quad 15 of a 4 x 4 grid has x = 3 and
        // y = 3, so a = 3 * 5 + 3 = 18, b = 19, c = 23 and d = 24, the last of the 25 vertices.
        const unsigned int a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
        faces.push_back({a, b, c});
        faces.push_back({b, d, c});
    }
    return faces;
}

const std::vector<Indices> kExampleFaces = {{7, 11, 10}, {0, 1, 4}, {3, 7, 6}, {5, 6, 9},  {1, 2, 5},  {6, 10, 9},
                                            {1, 5, 4},   {6, 7, 10}, {2, 3, 6}, {5, 9, 8}, {2, 6, 5}, {4, 5, 8}};

TEST(ImproveCacheLocalityTest, WorkedExampleWithDepthThree) {
    ScopedTestLogger log;
    auto scene = MakeScene({MakeMesh(12, kExampleFaces)});
    ImproveCacheLocalityProcess step;
    // The mesh has 12 vertices, which the default depth of 12 would skip as already fitting the
    // cache.
    step.mCacheDepth = 3;

    // The return value is the total number of misses in the new order, not a per-face average.
    // With three FIFO slots, {0, 1, 4} misses 3 times, {1, 2, 5} twice because 1 is still held,
    // and {1, 5, 4} twice because loading 2 and 5 pushed out 0 and 1; the full list adds up to 25.
    EXPECT_FLOAT_EQ(step.ProcessMesh(scene->mMeshes[0], 0), 25.f);
    const std::vector<Indices> expected = {{0, 1, 4}, {1, 2, 5}, {1, 5, 4},   {4, 5, 8},  {5, 9, 8},  {5, 6, 9},
                                           {2, 6, 5}, {3, 7, 6}, {6, 10, 9}, {6, 7, 10}, {2, 3, 6}, {7, 11, 10}};
    EXPECT_EQ(AllFaces(*scene->mMeshes[0]), expected);
    // The input order misses 34 times: 34 / 12 = 2.833333 against 25 / 12 = 2.083333, and the 9
    // misses saved are 26.5% of 34.
    EXPECT_TRUE(log.record().contains("Mesh 0 | ACMR in: 2.833333 out: 2.083333 | ~26.5%"));
    EXPECT_EQ(ValidationError(scene.get()), "");

    // Through Execute: the same order is stable and the summary is logged.
    auto again = MakeScene({MakeMesh(12, kExampleFaces)});
    // Emptied so that lines logged by the direct ProcessMesh call cannot satisfy the checks on
    // Execute.
    log.record().clear();
    step.Execute(again.get());
    EXPECT_EQ(AllFaces(*again->mMeshes[0]), expected);
    EXPECT_TRUE(log.record().contains("ImproveCacheLocalityProcess begin"));
    EXPECT_TRUE(log.record().contains("Cache relevant are 1 meshes (12 faces). Average output ACMR is 2.083333"));
    EXPECT_TRUE(log.record().contains("ImproveCacheLocalityProcess finished. "));

    // At normal severity the per-mesh line is not written.
    auto quiet = MakeScene({MakeMesh(12, kExampleFaces)});
    ScopedTestLogger normal(Logger::NORMAL_LOGGING);
    step.Execute(quiet.get());
    EXPECT_FALSE(normal.record().contains("ACMR in:"));
}

TEST(ImproveCacheLocalityTest, ReorderedGridKeepsEveryFaceAndMissesLess) {
    ScopedTestLogger log;
    const std::vector<Indices> input = Grid(40, 30);
    auto scene = MakeScene({MakeMesh(41 * 31, input)});
    ImproveCacheLocalityProcess step;
    step.Execute(scene.get());

    const std::vector<Indices> output = AllFaces(*scene->mMeshes[0]);
    EXPECT_NE(output, input);
    // Same faces, each with its own corner order.
    EXPECT_EQ(Sorted(output), Sorted(input));
    EXPECT_EQ(ValidationError(scene.get()), "");

    // The misses of the output order are what the summary reports, and fewer than before.
    ImproveCacheLocalityProcess measure;
    auto before = MakeScene({MakeMesh(41 * 31, input)});
    // ProcessMesh reorders in place, so the second call measures a mesh that is already optimized
    // and must not make it worse.
    const float first = measure.ProcessMesh(before->mMeshes[0], 0);
    const float second = measure.ProcessMesh(before->mMeshes[0], 0);
    EXPECT_GT(first, 0.f);
    EXPECT_LE(second, first);
    // At four misses per two-triangle quad the shuffled input costs about 2.0 misses per face. The
    // bound asks for fewer than 3600 misses over 2400 faces.
    EXPECT_LT(first / input.size(), 1.5f);
    EXPECT_TRUE(log.record().contains("Cache relevant are 1 meshes (2400 faces)"));
}

// Every case must come out with its faces untouched and must not count towards the summary. Apart
// from the first, the meshes have more than 12 vertices, so the vertex count is not what stops
// them.
TEST(ImproveCacheLocalityTest, MeshesLeftAlone) {
    struct Case {
        const char* what;
        unsigned int numVertices;
        std::vector<Indices> faces;
        const char* message; // expected log text, or null for a silent skip
        bool error;          // whether the text is an error line
    };
    const std::vector<Indices> separate = SeparateFaces(6);
    std::vector<Indices> mixed = Grid(4, 4);
    // This adds a face with the single index 3, a point, and not a face of three zeros.
    mixed.push_back({3});
    std::vector<Indices> outOfRange = Grid(4, 4);
    // A 4 x 4 grid has vertices 0 to 24, so 25 is the first index past the end.
    outOfRange[5][1] = 25;
    std::vector<Indices> tooShort = Grid(4, 4);
    tooShort[3].pop_back();

    const std::vector<Case> cases = {
        {"no more vertices than the cache", 12, {{0, 1, 2}, {2, 1, 3}, {3, 1, 0}}, nullptr, false},
        {"points and triangles", 25, mixed, "This algorithm works on triangle meshes only", true},
        {"no vertex reuse", 18, separate, "Mesh 0: Not suitable for vcache optimization", false},
        {"index out of range", 25, outOfRange, "Mesh 0: faces are not all triangles", true},
        {"face of two indices under a triangle mask", 25, tooShort, "Mesh 0: faces are not all triangles", true},
    };
    for (const Case& c : cases) {
        ScopedTestLogger log;
        vxMesh* mesh = MakeMesh(c.numVertices, c.faces);
        // MakeMesh would derive the mask from the two-index face as well. Forcing a pure triangle
        // mask gets the mesh past the primitive type check, so that the check of the individual
        // faces has to catch it. The comparison is by content and matches this case only.
        if (c.faces == tooShort) mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
        auto scene = MakeScene({mesh});
        ImproveCacheLocalityProcess step;
        step.Execute(scene.get());
        EXPECT_EQ(AllFaces(*scene->mMeshes[0]), c.faces) << c.what;
        if (c.message) {
            EXPECT_TRUE(log.record().contains(c.message)) << c.what;
        }
        // The count is exact, so a rejected mesh must log one error and a merely unsuitable one
        // none.
        EXPECT_EQ(log.record().count("Error"), c.error ? 1u : 0u) << c.what;
        // Nothing counted: no average is given.
        EXPECT_TRUE(log.record().contains("Cache relevant are 0 meshes (0 faces)")) << c.what;
        EXPECT_FALSE(log.record().contains("Average output ACMR")) << c.what;
        // With zero faces counted, an average computed anyway would be 0 / 0.
        EXPECT_FALSE(log.record().contains("nan")) << c.what;
    }
}

TEST(ImproveCacheLocalityTest, OutputIndependentOfLogger) {
    std::vector<Indices> separate;
    // Each face starts at its highest index, {2, 0, 1} for f = 0, and the list is then reversed to
    // begin with {17, 15, 16}. Any sorting of faces or corners by the step would therefore show.
    for (unsigned int f = 0; f < 6; ++f) separate.push_back({3 * f + 2, 3 * f, 3 * f + 1});
    std::reverse(separate.begin(), separate.end());
    const std::vector<Indices> grid = Grid(11, 11);

    struct Run {
        std::vector<Indices> grid, separate;
        float gridMisses, separateMisses;
    };
    // Builds new meshes on each call, because ProcessMesh changes them in place and a second run
    // would otherwise start from optimized input.
    auto run = [&]() {
        auto scene = MakeScene({MakeMesh(12 * 12, grid), MakeMesh(18, separate)});
        ImproveCacheLocalityProcess step;
        Run r;
        r.gridMisses = step.ProcessMesh(scene->mMeshes[0], 0);
        r.separateMisses = step.ProcessMesh(scene->mMeshes[1], 1);
        r.grid = AllFaces(*scene->mMeshes[0]);
        r.separate = AllFaces(*scene->mMeshes[1]);
        return r;
    };
    // Has to run before the logger below is installed, as it stands for the case without a
    // listener.
    const Run quiet = run();
    Run logged;
    {
        ScopedTestLogger log;
        logged = run();
    }
    EXPECT_EQ(quiet.grid, logged.grid);
    EXPECT_EQ(quiet.separate, logged.separate);
    EXPECT_EQ(quiet.gridMisses, logged.gridMisses);
    EXPECT_EQ(quiet.separateMisses, logged.separateMisses);

    EXPECT_NE(quiet.grid, grid);
    EXPECT_EQ(Sorted(quiet.grid), Sorted(grid));
    EXPECT_GT(quiet.gridMisses, 0.f);
    // No reuse: left as it is, with or without a listener.
    EXPECT_EQ(quiet.separate, separate);
    // A mesh that is left alone reports zero misses, not the count of its input order.
    EXPECT_EQ(quiet.separateMisses, 0.f);
}

TEST(ImproveCacheLocalityTest, StartsAtFirstUsedVertexAndEmitsCollapsedFaces) {
    // Vertex 0 has no faces; the face (9, 9, 9) has one vertex only.
    std::vector<Indices> faces = {{5, 6, 7}, {9, 9, 9}, {1, 2, 3}, {3, 2, 4}, {8, 7, 6}, {4, 2, 1}, {13, 14, 15}};
    auto scene = MakeScene({MakeMesh(16, faces)});
    ImproveCacheLocalityProcess step;
    step.ProcessMesh(scene->mMeshes[0], 0);
    const std::vector<Indices> out = AllFaces(*scene->mMeshes[0]);
    EXPECT_EQ(Sorted(out), Sorted(faces));
    // Vertex 1 is the lowest one in use, and {1, 2, 3} comes before {4, 2, 1} among its faces, so
    // it leads although the input starts with {5, 6, 7}.
    EXPECT_EQ(out.front(), (Indices{1, 2, 3}));
}

TEST(ImproveCacheLocalityTest, ConfiguredCacheSize) {
    const std::vector<Indices> grid = Grid(10, 10);
    struct Case {
        int value;
        bool reordered; // the same with and without a logger
    };
    // 0: every lookup misses, so the mesh is not worth it; a negative or huge
    // size is never below the vertex count.
    const std::vector<Case> cases = {{0, false}, {-1, false}, {INT_MAX, false}, {6, true}};
    for (const Case& c : cases) {
        Importer importer;
        importer.SetPropertyInteger(VX_CONFIG_PP_ICL_PTCACHE_SIZE, c.value);
        ImproveCacheLocalityProcess step;
        step.SetupProperties(&importer);
        // The cast wraps -1 to the largest unsigned value, which is why a negative setting behaves
        // like a huge cache.
        EXPECT_EQ(step.mCacheDepth, static_cast<unsigned int>(c.value));

        for (bool logger : {true, false}) {
            // With a null pointer no logger is installed for that pass; otherwise it is removed
            // again at the end of the iteration.
            std::unique_ptr<ScopedTestLogger> log(logger ? new ScopedTestLogger() : nullptr);
            auto scene = MakeScene({MakeMesh(121, grid)});
            step.Execute(scene.get());
            const std::vector<Indices> out = AllFaces(*scene->mMeshes[0]);
            EXPECT_EQ(Sorted(out), Sorted(grid)) << c.value;
            // The 121 vertices exceed a cache of 6, so only that setting may change the order.
            EXPECT_EQ(out != grid, c.reordered)
                << c.value << " logger " << logger;
            if (logger && c.value == 0) {
                EXPECT_TRUE(log->record().contains("Not suitable for vcache optimization"));
            }
        }
    }

    ImproveCacheLocalityProcess fresh;
    EXPECT_EQ(fresh.mCacheDepth, 12u);
    // No property is set on this importer, so SetupProperties has to fall back to the default of
    // 12.
    Importer unset;
    fresh.SetupProperties(&unset);
    EXPECT_EQ(fresh.mCacheDepth, 12u);
}

// A large mesh with a large cache: both the measurement and the ordering
// stay linear, so this finishes quickly.
TEST(ImproveCacheLocalityTest, LargeMeshWithLargeCache) {
    ScopedTestLogger log;
    const std::vector<Indices> grid = Grid(200, 150);
    auto scene = MakeScene({MakeMesh(201 * 151, grid)});
    ImproveCacheLocalityProcess step;
    // Must stay below the 30351 vertices, or the mesh would be skipped. Scanning the whole cache
    // for each of the 180000 corners would take up to 3.6 billion comparisons, which is what makes
    // a non-linear lookup noticeable.
    step.mCacheDepth = 20000;
    // A skipped mesh would return 0, so this also shows that the ordering really ran.
    EXPECT_GT(step.ProcessMesh(scene->mMeshes[0], 0), 0.f);
    EXPECT_EQ(Sorted(AllFaces(*scene->mMeshes[0])), Sorted(grid));
}

TEST(ImproveCacheLocalityTest, SceneWithoutMeshesAndFlags) {
    ScopedTestLogger log;
    vxScene scene;
    ImproveCacheLocalityProcess step;
    step.Execute(&scene);
    EXPECT_TRUE(log.record().contains("ImproveCacheLocalityProcess skipped; there are no meshes"));
    // The early exit has to come before the opening log line, so an empty scene leaves no
    // unmatched begin.
    EXPECT_FALSE(log.record().contains("ImproveCacheLocalityProcess begin"));

    EXPECT_TRUE(step.IsActive(vxProcess_ImproveCacheLocality));
    // All other flags are set here, so the step must react to its own bit alone.
    EXPECT_FALSE(step.IsActive(~static_cast<unsigned int>(vxProcess_ImproveCacheLocality)));
}

} // namespace
