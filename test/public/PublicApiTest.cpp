// The C++ interface as a caller sees it: only installed headers, the shared library,
// and readers, streams and loggers written on the caller's side.
#include <vorlix/BaseImporter.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/LogStream.h>
#include <vorlix/ProgressHandler.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

// Twelve characters, the terminator not counted, which is why every length below is sizeof(kData)
// - 1. The number after the space is the mesh count that the test expects back.
const char kData[] = "callerfmt 3\n";

// A file system over one in-memory file, named "model.cfmt".
class CallerStream : public IOStream {
public:
    // Hands out whole items only and returns their number, cut to what is left. At the start, with
    // size 5 and count 4, 12 / 5 leaves 2 items, so 10 bytes are copied and pos becomes 10.
    size_t Read(void* buffer, size_t size, size_t count) override {
        const size_t left = (sizeof(kData) - 1 - pos) / size;
        const size_t n = count < left ? count : left;
        std::memcpy(buffer, kData + pos, n * size);
        pos += n * size;
        return n;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    vxReturn Seek(size_t offset, vxOrigin) override {
        pos = offset;
        return vxReturn_SUCCESS;
    }
    size_t Tell() const override { return pos; }
    size_t FileSize() const override { return sizeof(kData) - 1; }
    void Flush() override {}

private:
    size_t pos = 0;
};

// Each Open makes a fresh stream with its own position, owned by whoever opened it. Close does no
// more than delete, so a reader that deletes the stream itself does the same work.
class CallerFileSystem : public IOSystem {
public:
    bool Exists(const char* path) const override { return std::string(path) == "model.cfmt"; }
    char getOsSeparator() const override { return '/'; }
    IOStream* Open(const char* path, const char*) override { return Exists(path) ? new CallerStream() : nullptr; }
    void Close(IOStream* s) override { delete s; }
};

// A reader that makes one triangle mesh per count given in the file.
class CallerReader : public BaseImporter {
public:
    bool CanRead(const std::string& file, IOSystem*, bool) const override {
        return SimpleExtensionCheck(file, "cfmt");
    }
    const vxImporterDesc* GetInfo() const override {
        // Static, because the caller keeps a pointer to it after the return. The extension at the
        // end has to stay the same as the one CanRead tests.
        static const vxImporterDesc desc = {"Caller format", "", "", "", vxImporterFlags_SupportTextFlavour, 0, 0, 0, 0, "cfmt"};
        return &desc;
    }

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override {
        IOStream* s = io->Open(file.c_str(), "rb");
        if (!s) throw DeadlyImportError("cannot open " + file);
        std::vector<char> text;
        TextFileToBuffer(s, text);
        delete s;
        // For "callerfmt 3\n" strchr stops at the space, and atoi reads the 3 behind it and ends
        // at the newline.
        const unsigned int n = static_cast<unsigned int>(std::atoi(std::strchr(text.data(), ' ') + 1));
        scene->mRootNode = new vxNode("root");
        scene->mNumMeshes = n;
        scene->mMeshes = new vxMesh*[n];
        for (unsigned int i = 0; i < n; ++i) {
            vxMesh* m = new vxMesh();
            // The reader sets neither mPrimitiveTypes nor a material. The test still expects
            // triangles and one material, so both have to come from the library after this method
            // has run.
            m->mNumVertices = 3;
            m->mVertices = new vxVector3D[3];
            m->mNumFaces = 1;
            m->mFaces = new vxFace[1];
            m->mFaces[0].mNumIndices = 3;
            m->mFaces[0].mIndices = new unsigned int[3]{0, 1, 2};
            scene->mMeshes[i] = m;
        }
    }
};

// Counts through a pointer because the importer is gone by the time the test reads the total.
class CountingProgress : public ProgressHandler {
public:
    explicit CountingProgress(int* calls) : calls(calls) {}
    bool Update(float) override {
        ++*calls;
        return true;
    }
    int* calls;
};

// Stores each message as a string of its own, in a vector that has to outlive the logger.
class Collect : public LogStream {
public:
    explicit Collect(std::vector<std::string>* lines) : lines(lines) {}
    void write(const char* message) override { lines->push_back(message); }
    std::vector<std::string>* lines;
};

} // namespace

TEST(PublicApi, CallerReaderFileSystemAndLoggerWorkThroughSharedLibrary) {
    std::vector<std::string> lines;
    DefaultLogger::create(nullptr, Logger::NORMAL_LOGGING, 0);
    DefaultLogger::get()->attachStream(new Collect(&lines), Logger::ERROR_MSG | Logger::INFO_MSG);

    int progress = 0;
    {
        // The inner block ends the importer's life before the progress count and the log are
        // looked at.
        Importer importer;
        importer.SetIOHandler(new CallerFileSystem());
        importer.SetProgressHandler(new CountingProgress(&progress));
        ASSERT_EQ(vxReturn_SUCCESS, importer.RegisterLoader(new CallerReader()));

        const vxScene* scene = importer.ReadFile("model.cfmt", 0);
        ASSERT_NE(nullptr, scene) << importer.GetErrorString();
        EXPECT_EQ(3u, scene->mNumMeshes);
        EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), scene->mMeshes[0]->mPrimitiveTypes);
        ASSERT_EQ(1u, scene->mNumMaterials); // default material from the preprocessor

        // Ownership passes to the test here: the importer no longer holds a scene, and the delete
        // below is the caller's.
        vxScene* mine = importer.GetOrphanedScene();
        EXPECT_EQ(nullptr, importer.GetScene());
        delete mine;

        EXPECT_EQ(nullptr, importer.ReadFile("missing.cfmt", 0));
        // This is not the reader's own "cannot open" text, so the error has to be raised elsewhere
        // than in InternReadFile.
        EXPECT_STREQ("Unable to open file \"missing.cfmt\".", importer.GetErrorString());
    }
    EXPECT_GE(progress, 3);
    ASSERT_FALSE(lines.empty());
    // The logger adds the prefix and the newline to the importer's text. Using back() also
    // requires that no error or info line follows this one.
    EXPECT_EQ("Error, T0: Unable to open file \"missing.cfmt\".\n", lines.back());
    DefaultLogger::kill();
}

TEST(PublicApi, DeadlyImportErrorIsCatchableAcrossTheLibrary) {
    try {
        throw DeadlyImportError("x");
    } catch (const std::runtime_error& e) {
        // Catching by the standard base class works only if the exception's type information
        // matches on both sides of the library boundary.
        EXPECT_STREQ("x", e.what());
    }
}
