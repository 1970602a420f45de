#include <vorlix/IOSystem.h>
#include <vorlix/scene.h>

#include "core/BatchLoader.h"
#include "core/DefaultIOSystem.h"
#include "core/GenericProperty.h"
#include "support/HostileFiles.h"
#include "support/ImportHelpers.h"
#include "support/TestFiles.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace Vorlix;

namespace {
class TrackedIO : public DefaultIOSystem {
public:
    explicit TrackedIO(bool* destroyed) : destroyed(destroyed) {}
    ~TrackedIO() override { *destroyed = true; }
    bool* destroyed;
};
} // namespace

TEST(BatchLoader, RequestIdsAndSharing) {
    DefaultIOSystem io;
    BatchLoader loader(&io);
    const unsigned int a = loader.AddLoadRequest("a.obj");
    EXPECT_EQ(65535u, a);
    EXPECT_EQ(a, loader.AddLoadRequest("a.obj"));
    EXPECT_EQ(a, loader.AddLoadRequest("A.OBJ", 0x8)); // same path for the default system; flags not compared

    BatchLoader::PropertyMap map;
    SetGenericProperty(map.ints, "KEY", 1);
    const unsigned int b = loader.AddLoadRequest("a.obj", 0, &map);
    EXPECT_EQ(65536u, b);
    EXPECT_EQ(b, loader.AddLoadRequest("a.obj", 0, &map));

    BatchLoader::PropertyMap other;
    SetGenericProperty(other.ints, "KEY", 2);
    EXPECT_EQ(65537u, loader.AddLoadRequest("a.obj", 0, &other));
    EXPECT_EQ(65538u, loader.AddLoadRequest("b.obj"));

    EXPECT_EQ(nullptr, loader.GetImport(a)); // not loaded yet
}

TEST(BatchLoader, MissingFileGivesLoadedRequestWithoutScene) {
    VorlixTest::ScopedTestLogger log;
    bool destroyed = false;
    auto* io = new TrackedIO(&destroyed);
    {
        BatchLoader loader(io);
        const unsigned int id = loader.AddLoadRequest("/nonexistent/part.obj");
        loader.AddLoadRequest("/nonexistent/part.obj");
        loader.LoadAll();
        EXPECT_EQ(nullptr, loader.GetImport(id));
        EXPECT_EQ(nullptr, loader.GetImport(id));
        EXPECT_EQ(nullptr, loader.GetImport(12345));
        EXPECT_TRUE(log.record().contains("Info,  T0: %%% BEGIN EXTERNAL FILE %%%"));
        EXPECT_TRUE(log.record().contains("Info,  T0: File: /nonexistent/part.obj"));
        EXPECT_TRUE(log.record().contains("Info,  T0: %%% END EXTERNAL FILE %%%"));
        EXPECT_EQ(1u, log.record().count("File: /nonexistent/part.obj")); // read once
    }
    EXPECT_FALSE(destroyed); // the loader never owns the file system
    delete io;
}

TEST(BatchLoader, LoadsEachFileWithItsOwnProperties) {
    VorlixTest::ScopedTestLogger log;
    const std::string a = VorlixTest::WriteTempFile("batch/a.obj", "o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string b = VorlixTest::WriteTempFile("batch/b.obj", "o B\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 4\n");
    DefaultIOSystem io;
    BatchLoader loader(&io);

    BatchLoader::PropertyMap timed;
    SetGenericProperty(timed.ints, "GLOB_MEASURE_TIME", 1);
    const unsigned int idA = loader.AddLoadRequest(a);
    const unsigned int idB = loader.AddLoadRequest(b, 0, &timed);
    const unsigned int idA2 = loader.AddLoadRequest(a);
    EXPECT_EQ(idA, idA2);
    loader.LoadAll();

    // Only the request that carries the property measures its stages.
    EXPECT_EQ(1u, log.record().count("START `total`"));
    EXPECT_EQ(2u, log.record().count("%%% BEGIN EXTERNAL FILE %%%"));

    vxScene* first = loader.GetImport(idA);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, loader.GetImport(idA)); // the second fetch hands over ownership
    EXPECT_EQ(nullptr, loader.GetImport(idA));
    vxScene* second = loader.GetImport(idB);
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(1u, first->mNumMeshes);
    ASSERT_EQ(1u, second->mNumMeshes);
    EXPECT_EQ(3u, first->mMeshes[0]->mNumVertices);
    EXPECT_EQ(4u, second->mMeshes[0]->mNumVertices);
    delete first;
    delete second;
}

TEST(BatchLoader, UnfetchedScenesAreFreedWithTheLoader) {
    const std::string a = VorlixTest::WriteTempFile("batch/c.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    DefaultIOSystem io;
    BatchLoader loader(&io);
    const unsigned int once = loader.AddLoadRequest(a);
    const unsigned int twice = loader.AddLoadRequest(a);
    ASSERT_EQ(once, twice);
    loader.AddLoadRequest(a, 0x8); // a second request of its own, never fetched
    loader.LoadAll();
    // The first of two fetches only looks: the loader still owns the scene
    // and frees it with the unfetched one (ASan reports a leak otherwise).
    const vxScene* scene = loader.GetImport(once);
    ASSERT_NE(nullptr, scene);
    ASSERT_EQ(1u, scene->mNumMeshes);
    EXPECT_EQ(3u, scene->mMeshes[0]->mNumVertices);
}

// A file named under several spellings of its path is one request, read once.
TEST(BatchLoader, SpellingsOfOnePathShareOneLoad) {
    const std::string obj = "o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    size_t opensOfOne = 0;
    {
        VorlixTest::ResolvingIOSystem io;
        io.files["parts/a.obj"] = obj;
        BatchLoader loader(&io);
        loader.AddLoadRequest("parts/a.obj");
        loader.LoadAll();
        opensOfOne = io.opens["parts/a.obj"];
        ASSERT_GT(opensOfOne, 0u);
    }
    VorlixTest::ResolvingIOSystem io;
    io.files["parts/a.obj"] = obj;
    BatchLoader loader(&io);
    const unsigned int id = loader.AddLoadRequest("parts/a.obj");
    std::vector<std::string> spellings = VorlixTest::SpellingsOf("parts/a.obj", 6);
    spellings.push_back("parts\\a.obj");
    for (const std::string& s : spellings) EXPECT_EQ(id, loader.AddLoadRequest(s)) << s;
    loader.LoadAll();
    EXPECT_EQ(opensOfOne, io.opens["parts/a.obj"]);
    for (size_t i = 0; i < spellings.size(); ++i) EXPECT_NE(nullptr, loader.GetImport(id));
    std::unique_ptr<vxScene> scene(loader.GetImport(id));
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(1u, scene->mNumMeshes);
}

// The default file system takes two paths for one file when they differ only in case or
// resolve to one file; requests find their equals by those forms, each worked out once.
TEST(BatchLoader, TheDefaultSystemsEqualPathsAreFoundWithoutComparingEveryPair) {
    const std::string real = VorlixTest::WriteTempFile("batch-real.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string link = VorlixTest::TempDir() + "/batch-link.obj";
#ifndef _WIN32
    ASSERT_EQ(0, ::symlink(real.c_str(), link.c_str()));
#endif
    VorlixTest::ScopedTestLogger log;
    DefaultIOSystem io;
    BatchLoader loader(&io);
    const unsigned int id = loader.AddLoadRequest(real);
    const size_t missing = 40;
    for (size_t i = 0; i < missing; ++i) loader.AddLoadRequest("/nonexistent/part" + std::to_string(i) + ".obj");
#ifndef _WIN32
    EXPECT_EQ(id, loader.AddLoadRequest(link));
#endif
    std::string upper = real;
    for (size_t i = upper.rfind('/') + 1; i < upper.size(); ++i) upper[i] = char(std::toupper(upper[i]));
    EXPECT_EQ(id, loader.AddLoadRequest(upper));
    // A path that does not resolve is said once for its request, not once for every other.
    EXPECT_EQ(missing, log.record().count("Invalid path: /nonexistent/"));
}
