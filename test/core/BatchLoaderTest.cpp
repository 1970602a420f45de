#include <vorlix/IOSystem.h>

#include "core/BatchLoader.h"
#include "core/DefaultIOSystem.h"
#include "core/GenericProperty.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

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
