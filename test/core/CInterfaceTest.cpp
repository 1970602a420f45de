// The C interface: imports and their owners, property stores, C log streams,
// C file callbacks, export, scene copies, matrix helpers and version queries.
#include <vorlix/cexport.h>
#include <vorlix/cimport.h>
#include <vorlix/version.h>

#include <vorlix/DefaultLogger.h>
#include <vorlix/Exporter.h>
#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "core/CIOSystem.h"
#include "support/TestFiles.h"
#include "support/TestLogStream.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

// Drives the C functions from end to end and compares them with the C++ classes underneath: a
// small OBJ square is imported, processed, copied, exported and released. C callbacks receive only
// plain pointers, so Collect and MemFileSystem cast them back to the C++ objects that hold the
// results. The logger, its streams and the verbose setting are global, and the CInterfaceTest
// fixture resets them after each of its tests. The math and version tests touch none of that and
// do without the fixture.
const char kQuadObj[] =
    "mtllib quad.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vn 0 0 1\n"
    "usemtl red\n"
    "f 1//1 2//1 3//1 4//1\n";
// The square refers to this text as "quad.mtl", so a test that wants the red material has to
// supply it under that name.
const char kQuadMtl[] = "newmtl red\nKd 1 0 0\n";

const vxScene* ImportQuadFromMemory(unsigned int flags = 0) {
    // The size leaves out the literal's terminating zero. A memory buffer has no file name, so the
    // "obj" hint stands in for the extension.
    return vxImportFileFromMemory(kQuadObj, sizeof(kQuadObj) - 1, flags, "obj");
}

// ---------------------------------------------------------------------------
// Log lines delivered to C callbacks.

typedef VorlixTest::LogRecord Received;

void Collect(const char* message, char* user) {
    // The text is copied into the record, so nothing depends on how long the message pointer stays
    // valid.
    reinterpret_cast<Received*>(user)->lines.emplace_back(message);
}

vxLogStream StreamTo(Received& r) {
    vxLogStream s;
    s.callback = &Collect;
    // Only the address is stored, so the record must stay alive as long as lines can still reach
    // this stream.
    s.user = reinterpret_cast<char*>(&r);
    return s;
}

// ---------------------------------------------------------------------------
// An in-memory file system behind the C callbacks. Handles that the library
// did not close are closed by the owner afterwards, as a C caller would.

struct MemFileSystem;

// An open handle. The C struct has to stay the first member: the library sees only its address,
// and Self casts that address back to the whole object.
struct MemFile {
    vxFile base;
    MemFileSystem* fs;
    // Points into the map of the file system. Entries of a std::map do not move when others are
    // added, so opening more files leaves it valid.
    std::string* data;
    size_t pos;
};

// The same layout trick for the file system: base comes first, and fs leads from the callback
// argument back to the owner.
struct MemFileIO {
    vxFileIO base;
    MemFileSystem* fs;
};

struct MemFileSystem {
    std::map<std::string, std::string> files;
    // Handles that have not been closed yet. They are owned here and freed by CloseProc or
    // CloseLeftovers.
    std::vector<MemFile*> open;
    // Paths of successful opens in order. Closing does not remove them, so tests can ask later
    // what was read.
    std::vector<std::string> opened;
    // Counts successful opens only, whereas closes counts each call of CloseProc, even for a
    // handle it does not know.
    int opens = 0;
    int closes = 0;
    MemFileIO io;

    MemFileSystem() {
        io.base.OpenProc = &OpenProc;
        io.base.CloseProc = &CloseProc;
        // The object stores its own address, which is why copying is deleted below: a copy would
        // still lead to the original, and both would free the same handles.
        io.fs = this;
    }
    ~MemFileSystem() { CloseLeftovers(); }
    MemFileSystem(const MemFileSystem&) = delete;
    MemFileSystem& operator=(const MemFileSystem&) = delete;

    // The returned pointer is part of this object and must not be used after it is gone.
    vxFileIO* C() { return &io.base; }

    void CloseLeftovers() {
        for (MemFile* f : open) delete f;
        // The list is emptied after the deletes, so calling this early and again from the
        // destructor frees nothing twice.
        open.clear();
    }

    static MemFile* Self(vxFile* f) { return reinterpret_cast<MemFile*>(f); }

    static vxFile* OpenProc(vxFileIO* cio, const char* path, const char* mode) {
        MemFileSystem* fs = reinterpret_cast<MemFileIO*>(cio)->fs;
        // Any mode with a "w" creates or empties the file; every other mode needs an existing
        // entry.
        const bool writing = std::strchr(mode, 'w') != nullptr;
        auto it = fs->files.find(path);
        if (it == fs->files.end()) {
            // Null is how a C callback reports that the file could not be opened.
            if (!writing) return nullptr;
            it = fs->files.emplace(path, std::string()).first;
        }
        // Emptied on opening, because Write only appends.
        if (writing) it->second.clear();
        MemFile* f = new MemFile();
        f->base.ReadProc = &Read;
        f->base.WriteProc = &Write;
        f->base.TellProc = &Tell;
        f->base.FileSizeProc = &Size;
        f->base.SeekProc = &Seek;
        f->base.FlushProc = &Flush;
        f->fs = fs;
        f->data = &it->second;
        f->pos = 0;
        fs->open.push_back(f);
        fs->opened.push_back(path);
        ++fs->opens;
        return &f->base;
    }
    static void CloseProc(vxFileIO* cio, vxFile* file) {
        MemFileSystem* fs = reinterpret_cast<MemFileIO*>(cio)->fs;
        ++fs->closes;
        for (auto it = fs->open.begin(); it != fs->open.end(); ++it) {
            // Compares addresses only, so an unknown handle is left alone and not dereferenced.
            if (&(*it)->base == file) {
                delete *it;
                fs->open.erase(it);
                return;
            }
        }
    }
    static size_t Read(vxFile* file, char* buffer, size_t size, size_t count) {
        MemFile* f = Self(file);
        // Guards the division below.
        if (!size) return 0;
        // Only whole items are delivered: with 10 bytes left and a size of 4, two items or 8 bytes
        // are copied and the rest stays unread.
        const size_t left = (f->data->size() - f->pos) / size;
        const size_t n = count < left ? count : left;
        std::memcpy(buffer, f->data->data() + f->pos, n * size);
        f->pos += n * size;
        return n;
    }
    static size_t Write(vxFile* file, const char* buffer, size_t size, size_t count) {
        MemFile* f = Self(file);
        // Writing goes to the end whatever the position was, so seeking back to overwrite is not
        // supported here.
        f->data->append(buffer, size * count);
        f->pos = f->data->size();
        return count;
    }
    static size_t Tell(vxFile* file) { return Self(file)->pos; }
    static size_t Size(vxFile* file) { return Self(file)->data->size(); }
    static vxReturn Seek(vxFile* file, size_t offset, vxOrigin origin) {
        MemFile* f = Self(file);
        // With END the base is the size, so an offset of 0 lands exactly on the end and is
        // accepted.
        size_t base = origin == vxOrigin_SET ? 0 : origin == vxOrigin_CUR ? f->pos : f->data->size();
        if (base + offset > f->data->size()) return vxReturn_FAILURE;
        f->pos = base + offset;
        return vxReturn_SUCCESS;
    }
    // Nothing to do, since writes go straight into the string.
    static void Flush(vxFile*) {}
};

// ---------------------------------------------------------------------------
class CInterfaceTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ended the test early, so streams and the verbose setting do not
    // carry over into the next test.
    void TearDown() override {
        vxDetachAllLogStreams();
        vxEnableVerboseLogging(VX_FALSE);
        DefaultLogger::kill();
    }
};

// ---------------------------------------------------------------------------
// Import

TEST_F(CInterfaceTest, FailedImportSetsTheErrorTextUntilTheNextFailure) {
    const std::string missing = VorlixTest::TempDir() + "no-such-model.obj";
    EXPECT_EQ(vxImportFile(missing.c_str(), 0), nullptr);
    EXPECT_EQ(std::string(vxGetErrorString()), "Unable to open file \"" + missing + "\".");

    const vxScene* scene = ImportQuadFromMemory();
    ASSERT_NE(scene, nullptr);
    // A successful import does not clear the text of the failure before it.
    EXPECT_EQ(std::string(vxGetErrorString()), "Unable to open file \"" + missing + "\".");
    vxReleaseImport(scene);

    EXPECT_EQ(vxImportFileFromMemory(nullptr, 10, 0, "obj"), nullptr);
    EXPECT_EQ(std::string(vxGetErrorString()), "Invalid parameters passed to ReadFileFromMemory()");
    // A valid pointer with a length of zero is refused as well.
    EXPECT_EQ(vxImportFileFromMemory(kQuadObj, 0, 0, "obj"), nullptr);
}

// What the README's first program does: a scene that comes back has a root node,
// and what fails says why, with the flags of the example or none.
TEST_F(CInterfaceTest, ArchiveWithoutAMapFailsWithItsReason) {
    const std::string pk3 = VorlixTest::WriteZip({{"textures/wall.png", "not a map"}});
    for (unsigned int flags : {0u, unsigned(vxProcess_Triangulate | vxProcess_JoinVertices)}) {
        EXPECT_EQ(vxImportFileFromMemory(pk3.data(), static_cast<unsigned int>(pk3.size()), flags, "pk3"), nullptr);
        // The path in the message is the placeholder name of in-memory files, with the hint as its
        // extension.
        EXPECT_EQ(std::string(vxGetErrorString()), "Q3BSP: no map found in $$$___magic___$$$.pk3");
    }
}

// A C++ exception from the caller's file callbacks does not leave the library.
TEST_F(CInterfaceTest, ExceptionFromTheCallbacksIsAFailureWithText) {
    vxFileIO io;
    // Throws a plain int, which has no message of its own, so the library has to report a general
    // text.
    io.OpenProc = [](vxFileIO*, const char*, const char*) -> vxFile* { throw 3; };
    io.CloseProc = [](vxFileIO*, vxFile*) {};
    EXPECT_EQ(vxImportFileFromMemory(nullptr, 10, 0, "obj"), nullptr);  // an older text that must not stay
    EXPECT_EQ(vxImportFileEx("model.obj", 0, &io), nullptr);
    EXPECT_EQ(std::string(vxGetErrorString()), "Unknown exception during the import");
}

TEST_F(CInterfaceTest, ImportedSceneIsOwnedByItsImporter) {
    const std::string path = VorlixTest::WriteTempFile("cif-quad.obj", kQuadObj);
    // Has to lie beside the OBJ file, which names it without a directory.
    VorlixTest::WriteTempFile("quad.mtl", kQuadMtl);

    const vxScene* scene = vxImportFile(path.c_str(), vxProcess_Triangulate);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->mPrivate, nullptr);
    Importer* owner = scene->mPrivate->mOrigImporter;
    ASSERT_NE(owner, nullptr);
    // The link goes both ways: the scene knows its importer, and the importer still holds the
    // scene.
    EXPECT_EQ(owner->GetScene(), scene);
    ASSERT_EQ(scene->mNumMeshes, 1u);
    // The four-sided face is cut into two triangles.
    EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 2u);

    bool red = false;
    // Looks through all materials, so the test does not depend on the index at which the red one
    // is stored.
    for (unsigned int i = 0; i < scene->mNumMaterials; ++i) {
        vxColor4D c;
        if (vxGetMaterialColor(scene->mMaterials[i], VX_MATKEY_COLOR_DIFFUSE, &c) == vxReturn_SUCCESS)
            red = red || (c.r == 1.f && c.g == 0.f && c.b == 0.f);
    }
    EXPECT_TRUE(red);

    vxMemoryInfo info;
    vxGetMemoryRequirements(scene, &info);
    EXPECT_GT(info.meshes, 0u);
    // The total covers the parts, so it can never be smaller than the sum of three of them.
    EXPECT_GE(info.total, info.meshes + info.materials + info.nodes);

    vxReleaseImport(scene); // frees the importer and the scene together (ASan checks)
}

TEST_F(CInterfaceTest, ScenesWithoutOwnerAreRefusedWhereAnImporterIsNeeded) {
    Received log;
    const vxLogStream s = StreamTo(log);
    vxAttachLogStream(&s);
    const std::string error = "Unable to find the Vorlix::Importer for this vxScene. The C-API does not accept scenes "
                              "produced by the C++ API and vice versa";

    const vxScene* scene = ImportQuadFromMemory();
    ASSERT_NE(scene, nullptr);
    vxScene* copy = nullptr;
    vxCopyScene(scene, &copy);
    ASSERT_NE(copy, nullptr);
    // A copy is marked as such and has no importer, which is what the refusals below depend on.
    EXPECT_TRUE(copy->mPrivate->mIsCopy);
    EXPECT_EQ(copy->mPrivate->mOrigImporter, nullptr);

    // Each refusal logs the error (a separator defeats the logger's repeat filter).
    auto refusedWithError = [&](bool refused) {
        const bool logged = log.contains(error);
        log.lines.clear();
        DefaultLogger::get()->info("--");
        return refused && logged;
    };
    EXPECT_TRUE(refusedWithError(vxApplyPostProcessing(copy, vxProcess_Triangulate) == nullptr));
    vxMemoryInfo info;
    // An arbitrary start value: if it is still there afterwards, the refused call wrote nothing.
    info.total = 12345;
    vxGetMemoryRequirements(copy, &info);
    EXPECT_TRUE(refusedWithError(info.total == 12345u));

    // A scene of the C++ interface is refused as well.
    Importer cpp;
    const vxScene* cppScene = cpp.ReadFileFromMemory(kQuadObj, sizeof(kQuadObj) - 1, 0, "obj");
    ASSERT_NE(cppScene, nullptr);
    // Drops the lines of the import just made, leaving only what the refusal logs.
    log.lines.clear();
    EXPECT_TRUE(refusedWithError(vxApplyPostProcessing(cppScene, vxProcess_Triangulate) == nullptr));
    // The refusal must not take the scene away from its C++ owner.
    EXPECT_EQ(cpp.GetScene(), cppScene);

    // Released without an owner: the copy itself is deleted.
    vxReleaseImport(copy);
    vxReleaseImport(scene);
}

TEST_F(CInterfaceTest, ApplyPostProcessingRunsStepsOrDropsTheScene) {
    const vxScene* scene = ImportQuadFromMemory();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 1u);
    const vxScene* done = vxApplyPostProcessing(scene, vxProcess_Triangulate | vxProcess_JoinVertices);
    // The steps change the scene in place, so the old pointer stays valid on success.
    ASSERT_EQ(done, scene);
    EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 2u);
    // Joining lets the faces share vertices, and this flag records it. That state is what makes
    // the next step fail.
    EXPECT_NE(scene->mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT, 0u);

    // Normal generation refuses shared vertices: the step fails, the scene
    // and its importer are gone and nothing is left to release.
    EXPECT_EQ(vxApplyPostProcessing(scene, vxProcess_GenNormals), nullptr);
}

TEST_F(CInterfaceTest, FreeSceneOfAnImportReleasesItsImporter) {
    const vxScene* scene = ImportQuadFromMemory();
    ASSERT_NE(scene, nullptr);
    vxFreeScene(scene); // would leak the importer (and leave it a dangling scene) otherwise
}

TEST_F(CInterfaceTest, ExtensionQueries) {
    EXPECT_EQ(vxIsExtensionSupported("obj"), VX_TRUE);
    // The extension is accepted bare as well as in the wildcard form that the list below uses.
    EXPECT_EQ(vxIsExtensionSupported("*.obj"), VX_TRUE);
    EXPECT_EQ(vxIsExtensionSupported("no-such-ext"), VX_FALSE);
    EXPECT_EQ(vxIsExtensionSupported(nullptr), VX_FALSE);

    vxString list;
    // Filled beforehand to show that the list replaces old content and is not appended to it.
    list.Set("leftover text");
    vxGetExtensionList(&list);
    const std::string text = list.data;
    EXPECT_EQ(text.find("leftover"), std::string::npos);
    EXPECT_NE(text.find("*.obj"), std::string::npos);
    // Searching backwards from position 0 can only match there, so this tests how the text begins.
    EXPECT_EQ(text.rfind("*.", 0), 0u);
    EXPECT_EQ(list.length, text.size());
    vxGetExtensionList(nullptr);
}

// ---------------------------------------------------------------------------
// Property stores

TEST_F(CInterfaceTest, PropertyStoreIsCopiedIntoTheImporter) {
    vxPropertyStore* props = vxCreatePropertyStore();
    ASSERT_NE(props, nullptr);
    vxSetImportPropertyInteger(props, "TEST_INT", 1);
    // Setting a name again replaces its value, here 1 by 7.
    vxSetImportPropertyInteger(props, "TEST_INT", 7);
    vxSetImportPropertyFloat(props, "TEST_FLOAT", 2.5f);
    vxString value;
    value.Set("first");
    vxSetImportPropertyString(props, "TEST_STRING", &value);
    value.Set("second");
    vxSetImportPropertyString(props, "TEST_STRING", &value);
    vxMatrix4x4 m;
    // The only entry that differs from a default matrix, so reading it back proves that this
    // matrix arrived.
    m.a4 = 3.f;
    vxSetImportPropertyMatrix(props, "TEST_MATRIX", &m);
    // Nothing to store: ignored.
    vxSetImportPropertyString(props, "TEST_NULL_STRING", nullptr);
    vxSetImportPropertyMatrix(props, "TEST_NULL_MATRIX", nullptr);
    vxSetImportPropertyInteger(nullptr, "TEST_INT", 1);
    vxSetImportPropertyFloat(nullptr, "TEST_FLOAT", 1.f);
    vxSetImportPropertyString(nullptr, "TEST_STRING", &value);
    vxSetImportPropertyMatrix(nullptr, "TEST_MATRIX", &m);

    const vxScene* scene = vxImportFileFromMemoryWithProperties(kQuadObj, sizeof(kQuadObj) - 1, 0, "obj", props);
    // The store is copied: later changes do not reach the importer.
    vxSetImportPropertyInteger(props, "TEST_INT", 99);
    vxReleasePropertyStore(props);
    vxReleasePropertyStore(nullptr);

    ASSERT_NE(scene, nullptr);
    const Importer* importer = scene->mPrivate->mOrigImporter;
    ASSERT_NE(importer, nullptr);
    // 7 is the last value set before the import; the 99 set afterwards must not show.
    EXPECT_EQ(importer->GetPropertyInteger("TEST_INT", -1), 7);
    EXPECT_EQ(importer->GetPropertyFloat("TEST_FLOAT", -1.f), 2.5f);
    EXPECT_EQ(importer->GetPropertyString("TEST_STRING", "none"), "second");
    EXPECT_EQ(importer->GetPropertyMatrix("TEST_MATRIX", vxMatrix4x4()).a4, 3.f);
    // Getting the fallback back proves that the null string created no entry.
    EXPECT_EQ(importer->GetPropertyString("TEST_NULL_STRING", "none"), "none");
    vxReleaseImport(scene);
}

TEST_F(CInterfaceTest, StringPropertyWithoutTerminatorStaysInItsBuffer) {
    vxPropertyStore* props = vxCreatePropertyStore();
    ASSERT_NE(props, nullptr);
    vxString* value = new vxString();
    // Fills the whole buffer and leaves no room for a terminating zero. Reading on until a zero is
    // found would run past the end of the object.
    std::memset(value->data, 'x', VX_MAXLEN);
    value->length = VX_MAXLEN;
    vxSetImportPropertyString(props, "TEST_STRING", value);
    // Gone before the import starts, so the store must hold its own copy of the text.
    delete value;

    const vxScene* scene = vxImportFileFromMemoryWithProperties(kQuadObj, sizeof(kQuadObj) - 1, 0, "obj", props);
    vxReleasePropertyStore(props);
    ASSERT_NE(scene, nullptr);
    // The length field decides, and all VX_MAXLEN characters are kept.
    EXPECT_EQ(scene->mPrivate->mOrigImporter->GetPropertyString("TEST_STRING"), std::string(VX_MAXLEN, 'x'));
    vxReleaseImport(scene);
}

TEST_F(CInterfaceTest, MeasureTimePropertyLogsTheStages) {
    struct Case {
        int first, last;
        bool timed;
    };
    // The property is set twice per round and the last value wins: 0 then 1 measures, 1 then 0
    // does not.
    for (const Case& c : {Case{0, 1, true}, Case{1, 0, false}}) {
        Received log;
        const vxLogStream s = StreamTo(log);
        // Set before attaching, because the logger that attaching creates takes its severity from
        // this setting.
        vxEnableVerboseLogging(VX_TRUE);
        vxAttachLogStream(&s);

        vxPropertyStore* props = vxCreatePropertyStore();
        vxSetImportPropertyInteger(props, VX_CONFIG_GLOB_MEASURE_TIME, c.first);
        vxSetImportPropertyInteger(props, VX_CONFIG_GLOB_MEASURE_TIME, c.last);
        const std::string path = VorlixTest::WriteTempFile("cif-timed.obj", kQuadObj);
        const vxScene* scene = vxImportFileExWithProperties(path.c_str(), 0, nullptr, props);
        vxReleasePropertyStore(props);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(log.contains("START `total`"), c.timed) << c.first << " then " << c.last;
        vxReleaseImport(scene);
        // Each round detaches its stream itself: the record dies with the round, while the fixture
        // cleans up only after the whole test.
        EXPECT_EQ(vxDetachLogStream(&s), vxReturn_SUCCESS);
    }
}

// ---------------------------------------------------------------------------
// Log streams

TEST_F(CInterfaceTest, StreamsWithTheSameCallbackAreTellApartByUser) {
    Received one, two;
    const vxLogStream a = StreamTo(one);
    const vxLogStream b = StreamTo(two);
    // No logger exists at first. The first attach creates one, and it goes away with the last
    // stream.
    EXPECT_TRUE(DefaultLogger::isNullLogger());
    vxAttachLogStream(&a);
    vxAttachLogStream(&b);
    EXPECT_FALSE(DefaultLogger::isNullLogger());

    DefaultLogger::get()->info("to both");
    EXPECT_EQ(one.count("to both"), 1u);
    EXPECT_EQ(two.count("to both"), 1u);

    // Both streams share the callback, so the user pointer must decide which one is removed.
    EXPECT_EQ(vxDetachLogStream(&a), vxReturn_SUCCESS);
    EXPECT_FALSE(DefaultLogger::isNullLogger());
    DefaultLogger::get()->warn("to two");
    EXPECT_FALSE(one.contains("to two"));
    EXPECT_TRUE(two.contains("to two"));

    EXPECT_EQ(vxDetachLogStream(&b), vxReturn_SUCCESS);
    EXPECT_TRUE(DefaultLogger::isNullLogger());
    // The second detach finds nothing, since the first already removed the stream.
    EXPECT_EQ(vxDetachLogStream(&b), vxReturn_FAILURE);
}

TEST_F(CInterfaceTest, DetachingWhatIsNotAttachedFails) {
    Received r;
    const vxLogStream s = StreamTo(r);
    // Must fail cleanly even though no logger exists at this point.
    EXPECT_EQ(vxDetachLogStream(&s), vxReturn_FAILURE);
    EXPECT_EQ(vxDetachLogStream(nullptr), vxReturn_FAILURE);

    // A stream without callback is not attached and no logger is made for it.
    vxLogStream empty;
    empty.callback = nullptr;
    empty.user = nullptr;
    vxAttachLogStream(&empty);
    vxAttachLogStream(nullptr);
    EXPECT_TRUE(DefaultLogger::isNullLogger());
    EXPECT_EQ(vxDetachLogStream(&empty), vxReturn_FAILURE);
}

TEST_F(CInterfaceTest, AttachingTwiceDeliversOnce) {
    Received r;
    const vxLogStream s = StreamTo(r);
    vxAttachLogStream(&s);
    // Callback and user are both the same, so this counts as the stream that is already attached.
    vxAttachLogStream(&s);
    DefaultLogger::get()->info("once");
    EXPECT_EQ(r.count("once"), 1u);
    EXPECT_EQ(vxDetachLogStream(&s), vxReturn_SUCCESS);
    // One detach is enough after two attaches; attachments are not counted.
    EXPECT_TRUE(DefaultLogger::isNullLogger());
}

TEST_F(CInterfaceTest, VerboseSettingDecidesTheSeverityNowAndLater) {
    Received r;
    const vxLogStream s = StreamTo(r);

    vxEnableVerboseLogging(VX_TRUE);
    vxAttachLogStream(&s);
    EXPECT_EQ(DefaultLogger::get()->getSeverity(), Logger::VERBOSE_LOGGING);
    DefaultLogger::get()->debug("debug while verbose");
    EXPECT_TRUE(r.contains("debug while verbose"));

    // Takes effect on the logger already running, not only on the next one.
    vxEnableVerboseLogging(VX_FALSE);
    DefaultLogger::get()->debug("debug while normal");
    EXPECT_FALSE(r.contains("debug while normal"));
    EXPECT_EQ(vxDetachLogStream(&s), vxReturn_SUCCESS);

    // Not verbose: the logger made by the next attach passes no debug lines.
    vxAttachLogStream(&s);
    // The stream is left attached here, and the fixture detaches it.
    EXPECT_EQ(DefaultLogger::get()->getSeverity(), Logger::NORMAL_LOGGING);
}

TEST_F(CInterfaceTest, DetachAllKillsTheLogger) {
    Received one, two;
    const vxLogStream a = StreamTo(one);
    const vxLogStream b = StreamTo(two);
    vxAttachLogStream(&a);
    vxAttachLogStream(&b);
    vxDetachAllLogStreams();
    EXPECT_TRUE(DefaultLogger::isNullLogger());
    // Goes to the null logger, which drops the line.
    DefaultLogger::get()->error("nobody hears this");
    EXPECT_FALSE(one.contains("nobody"));
    EXPECT_EQ(vxDetachLogStream(&a), vxReturn_FAILURE);
    EXPECT_EQ(vxDetachLogStream(&b), vxReturn_FAILURE);

    // A logger of the caller's own goes too.
    DefaultLogger::create(nullptr, Logger::NORMAL_LOGGING, 0);
    vxDetachAllLogStreams();
    EXPECT_TRUE(DefaultLogger::isNullLogger());
}

TEST_F(CInterfaceTest, LoggerKilledElsewhereTakesItsStreamsAlong) {
    Received r;
    const vxLogStream s = StreamTo(r);
    vxAttachLogStream(&s);
    DefaultLogger::kill(); // deletes the redirector with the logger
    // The redirector no longer exists, so the detach must report failure without touching it.
    EXPECT_EQ(vxDetachLogStream(&s), vxReturn_FAILURE);

    // Replacing the logger does the same; the stream can be attached anew.
    vxAttachLogStream(&s);
    // Creating a logger replaces the current one and deletes its streams with it.
    DefaultLogger::create(nullptr, Logger::NORMAL_LOGGING, 0);
    EXPECT_EQ(vxDetachLogStream(&s), vxReturn_FAILURE);
    // The stale entry must be forgotten, or this would count as attached already and deliver
    // nothing.
    vxAttachLogStream(&s);
    DefaultLogger::get()->info("after replacement");
    EXPECT_EQ(r.count("after replacement"), 1u);
    EXPECT_EQ(vxDetachLogStream(&s), vxReturn_SUCCESS);
}

TEST_F(CInterfaceTest, PredefinedStreams) {
    // No debugger stream outside Windows.
    const vxLogStream debugger = vxGetPredefinedLogStream(vxDefaultLogStream_DEBUGGER, nullptr);
#ifndef _WIN32
    EXPECT_EQ(debugger.callback, nullptr);
    EXPECT_EQ(debugger.user, nullptr);
#endif
    const vxLogStream noFile = vxGetPredefinedLogStream(vxDefaultLogStream_FILE, nullptr);
    // A file stream needs a name; without one, the result has no callback.
    EXPECT_EQ(noFile.callback, nullptr);

    // A file stream: attached, written through the redirector, and deleted
    // (which closes the file) when detached.
    const std::string path = VorlixTest::TempDir() + "cif-predefined.log";
    const vxLogStream file = vxGetPredefinedLogStream(vxDefaultLogStream_FILE, path.c_str());
    ASSERT_NE(file.callback, nullptr);
    ASSERT_NE(file.user, nullptr);
    vxAttachLogStream(&file);
    DefaultLogger::get()->warn("into the file");
    // Has to come before the file is read, because detaching closes it and so brings its text to
    // disk.
    EXPECT_EQ(vxDetachLogStream(&file), vxReturn_SUCCESS);
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(content.str().find("into the file"), std::string::npos);

    // The callback writes to the stream the user pointer names.
    const vxLogStream err = vxGetPredefinedLogStream(vxDefaultLogStream_STDERR, nullptr);
    ASSERT_NE(err.callback, nullptr);
    testing::internal::CaptureStderr();
    err.callback("direct line\n", err.user);
    // Without a stream behind the user pointer the line is dropped, as the captured text below
    // confirms.
    CallbackToLogRedirector("ignored\n", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "direct line\n");
    vxAttachLogStream(&err);
    vxDetachAllLogStreams(); // frees the stderr stream
}

// ---------------------------------------------------------------------------
// C file callbacks

TEST_F(CInterfaceTest, ExistsOpensAndClosesOnce) {
    MemFileSystem fs;
    fs.files["here.obj"] = kQuadObj;
    CIOSystemWrapper io(fs.C());
    EXPECT_TRUE(io.Exists("here.obj"));
    // Existence is tested by opening the file, so each successful test has to be paired with one
    // close.
    EXPECT_EQ(fs.opens, 1);
    EXPECT_EQ(fs.closes, 1);
    EXPECT_TRUE(fs.open.empty());
    EXPECT_FALSE(io.Exists("gone.obj"));
    EXPECT_EQ(fs.opens, 1);
    // A failed open returned no handle, so there is nothing to close and neither counter moves.
    EXPECT_EQ(fs.closes, 1);
    EXPECT_EQ(io.getOsSeparator(), '/');

    IOStream* s = io.Open("here.obj", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->FileSize(), sizeof(kQuadObj) - 1);
    char buf[4] = {};
    EXPECT_EQ(s->Read(buf, 1, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "mtll");
    EXPECT_EQ(s->Tell(), 4u);
    EXPECT_EQ(s->Seek(0, vxOrigin_END), vxReturn_SUCCESS);
    // At the end of the file a read delivers no items and is not an error.
    EXPECT_EQ(s->Read(buf, 1, 4), 0u);
    io.Close(s);
    // One close from the existence test and one from this stream.
    EXPECT_EQ(fs.closes, 2);
    EXPECT_TRUE(fs.open.empty());
    io.Close(nullptr);
}

// A file whose callbacks claim more than they were asked for, or are missing.
size_t Overreport(vxFile*, char*, size_t, size_t count) { return count + 5; }
size_t OverreportWrite(vxFile*, const char*, size_t, size_t count) { return count + 5; }

TEST_F(CInterfaceTest, StreamWrapperTrustsNoMoreThanItAskedFor) {
    // Cleared first, so the callbacks that are not set below are null.
    vxFile liar = {};
    liar.ReadProc = &Overreport;
    liar.WriteProc = &OverreportWrite;
    CIOStreamWrapper s(&liar);
    char buf[8];
    // The callback reports 8, but the wrapper must cap it at the 3 requested, or callers would
    // take bytes as read that never arrived.
    EXPECT_EQ(s.Read(buf, 1, 3), 3u);
    EXPECT_EQ(s.Write(buf, 1, 3), 3u);

    vxFile none = {};
    CIOStreamWrapper empty(&none);
    // A missing callback reads as no items, a failed seek or a size of zero, and must not be
    // called.
    EXPECT_EQ(empty.Read(buf, 1, 3), 0u);
    EXPECT_EQ(empty.Write(buf, 1, 3), 0u);
    EXPECT_EQ(empty.Seek(0, vxOrigin_SET), vxReturn_FAILURE);
    EXPECT_EQ(empty.Tell(), 0u);
    EXPECT_EQ(empty.FileSize(), 0u);
    empty.Flush();

    vxFileIO noProcs = {};
    CIOSystemWrapper io(&noProcs);
    EXPECT_FALSE(io.Exists("any"));
    // Without an open callback each file appears to be absent.
    EXPECT_EQ(io.Open("any", "rb"), nullptr);
}

TEST_F(CInterfaceTest, ImportThroughCallbacks) {
    MemFileSystem fs;
    fs.files["quad.obj"] = kQuadObj;
    fs.files["quad.mtl"] = kQuadMtl;
    const vxScene* scene = vxImportFileEx("quad.obj", 0, fs.C());
    ASSERT_NE(scene, nullptr) << vxGetErrorString();
    EXPECT_EQ(scene->mNumMeshes, 1u);
    // The material library has to come through the same callbacks, not from the disk.
    EXPECT_NE(std::find(fs.opened.begin(), fs.opened.end(), "quad.mtl"), fs.opened.end());
    vxReleaseImport(scene);

    EXPECT_EQ(vxImportFileEx("absent.obj", 0, fs.C()), nullptr);
    EXPECT_EQ(std::string(vxGetErrorString()), "Unable to open file \"absent.obj\".");
}

// ---------------------------------------------------------------------------
// Export

TEST_F(CInterfaceTest, ExportFormatTableMatchesTheExporter) {
    Exporter exporter;
    ASSERT_EQ(vxGetExportFormatCount(), exporter.GetExportFormatCount());
    ASSERT_GT(vxGetExportFormatCount(), 0u);
    const vxExportFormatDesc* first = vxGetExportFormatDescription(0);
    ASSERT_NE(first, nullptr);
    // The C and C++ descriptions may be different objects, so their texts are compared and not
    // their addresses.
    for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const vxExportFormatDesc* c = vxGetExportFormatDescription(i);
        const vxExportFormatDesc* cpp = exporter.GetExportFormatDescription(i);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->id, cpp->id);
        EXPECT_STREQ(c->description, cpp->description);
        EXPECT_STREQ(c->fileExtension, cpp->fileExtension);
    }
    // The count itself is the first index out of range and gives null.
    EXPECT_EQ(vxGetExportFormatDescription(vxGetExportFormatCount()), nullptr);
    // Still the same object after further calls.
    EXPECT_EQ(vxGetExportFormatDescription(0), first);
}

TEST_F(CInterfaceTest, ExportToBlobGivesObjAndMaterialLibrary) {
    const vxScene* scene = ImportQuadFromMemory();
    ASSERT_NE(scene, nullptr);
    const vxExportDataBlob* blob = vxExportSceneToBlob(scene, "obj", 0);
    ASSERT_NE(blob, nullptr);
    // An empty name marks the main file; the names of the others are their extensions.
    EXPECT_EQ(blob->name.length, 0u);
    ASSERT_GT(blob->size, 0u);
    const std::string text(static_cast<const char*>(blob->data), blob->size);
    // The blank after the letter keeps normals, whose lines start with "vn", from matching.
    EXPECT_NE(text.find("\nv "), std::string::npos);
    ASSERT_NE(blob->next, nullptr);
    EXPECT_STREQ(blob->next->name.data, "mtl");
    EXPECT_EQ(blob->next->next, nullptr);
    vxReleaseExportBlob(blob); // frees both (ASan checks)
    vxReleaseExportBlob(nullptr);

    // An unknown format id gives null, just as the missing arguments below do.
    EXPECT_EQ(vxExportSceneToBlob(scene, "fbx", 0), nullptr);
    EXPECT_EQ(vxExportSceneToBlob(scene, nullptr, 0), nullptr);
    EXPECT_EQ(vxExportSceneToBlob(nullptr, "obj", 0), nullptr);
    vxReleaseImport(scene);
}

TEST_F(CInterfaceTest, ExportToFilesAndCallbacks) {
    const vxScene* scene = ImportQuadFromMemory();
    ASSERT_NE(scene, nullptr);

    const std::string unknown = VorlixTest::TempDir() + "cif-unknown.fbx";
    EXPECT_EQ(vxExportScene(scene, "fbx", unknown.c_str(), 0), vxReturn_FAILURE);
    // An unknown format must fail before the output file is created.
    EXPECT_FALSE(std::ifstream(unknown).good());

    const std::string path = VorlixTest::TempDir() + "cif-export.obj";
    EXPECT_EQ(vxExportScene(scene, "obj", path.c_str(), 0), vxReturn_SUCCESS);
    EXPECT_TRUE(std::ifstream(path).good());

    MemFileSystem fs;
    EXPECT_EQ(vxExportSceneEx(scene, "obj", "out.obj", fs.C(), 0), vxReturn_SUCCESS);
    ASSERT_EQ(fs.files.count("out.obj"), 1u);
    EXPECT_NE(fs.files["out.obj"].find("\nv "), std::string::npos);
    // The main file and one more that the exporter opened beside it through the same callbacks.
    EXPECT_EQ(fs.files.size(), 2u); // and the material library
    fs.CloseLeftovers();            // the writers delete their streams without closing

    EXPECT_EQ(vxExportScene(nullptr, "obj", path.c_str(), 0), vxReturn_FAILURE);
    EXPECT_EQ(vxExportScene(scene, "obj", nullptr, 0), vxReturn_FAILURE);
    EXPECT_EQ(vxExportScene(scene, nullptr, path.c_str(), 0), vxReturn_FAILURE);
    vxReleaseImport(scene);
}

TEST_F(CInterfaceTest, CopiesAreIndependent) {
    const vxScene* scene = ImportQuadFromMemory();
    ASSERT_NE(scene, nullptr);
    // A marker address that is never dereferenced; it shows that a refused copy leaves the output
    // pointer alone.
    vxScene* copy = reinterpret_cast<vxScene*>(0x1);
    vxCopyScene(nullptr, &copy);
    EXPECT_EQ(copy, reinterpret_cast<vxScene*>(0x1));
    vxCopyScene(scene, nullptr);

    copy = nullptr;
    vxCopyScene(scene, &copy);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, scene);
    ASSERT_EQ(copy->mNumMeshes, scene->mNumMeshes);
    // The meshes must be copies of their own, or releasing the original below would leave the copy
    // dangling.
    EXPECT_NE(copy->mMeshes[0], scene->mMeshes[0]);
    EXPECT_EQ(copy->mMeshes[0]->mNumVertices, scene->mMeshes[0]->mNumVertices);
    vxReleaseImport(scene);
    EXPECT_EQ(copy->mMeshes[0]->mNumVertices, 4u); // still readable
    // A copy has no importer behind it, so it is freed as a plain scene.
    vxFreeScene(copy);
    vxFreeScene(nullptr);
}

// ---------------------------------------------------------------------------
// Matrices and quaternions

vxMatrix4x4 Translation(float x, float y, float z) {
    // A new matrix is the identity, so only the fourth column, which holds the translation, has to
    // be set.
    vxMatrix4x4 m;
    m.a4 = x;
    m.b4 = y;
    m.c4 = z;
    return m;
}

TEST(CInterfaceMath, MultiplyPutsTheDestinationOnTheLeft) {
    vxMatrix4x4 a = Translation(1.f, 2.f, 3.f);
    // Scaling the x axis makes the order matter: a * b has 2 * 4 + 1 = 9 in a4, while b * a has 1
    // + 4 = 5.
    a.a1 = 2.f;
    vxMatrix4x4 b = Translation(4.f, 0.f, 0.f);
    b.b2 = 3.f;
    const vxMatrix4x4 expect = a * b;
    // Stops the test if both orders agreed, since the check below would prove nothing then.
    ASSERT_NE(expect, b * a);
    vxMultiplyMatrix4(&a, &b);
    EXPECT_EQ(a, expect);

    vxMatrix4x4 id;
    // A stray value that resetting to the identity has to clear.
    id.a2 = 9.f;
    vxIdentityMatrix4(&id);
    const vxMatrix4x4 before = a;
    vxMultiplyMatrix4(&a, &id);
    EXPECT_EQ(a, before);

    vxMatrix3x3 p(1, 2, 3, 4, 5, 6, 7, 8, 10), q(0, 1, 0, -1, 0, 0, 0, 0, 1);
    const vxMatrix3x3 pq = p * q;
    vxMultiplyMatrix3(&p, &q);
    EXPECT_EQ(p, pq);
    vxMatrix3x3 id3(5, 5, 5, 5, 5, 5, 5, 5, 5);
    vxIdentityMatrix3(&id3);
    EXPECT_EQ(id3, vxMatrix3x3());
}

TEST(CInterfaceMath, TransformsAndTranspose) {
    vxMatrix4x4 m = Translation(5.f, 6.f, 7.f);
    // Adds y to x, so the transform is more than a translation.
    m.a2 = 1.f;
    vxMatrix4x4 projective = m;
    // Fills the bottom row, which would change the result if the vector were divided by w.
    projective.d1 = 1.f;
    projective.d2 = 2.f;
    projective.d3 = 3.f;
    projective.d4 = 4.f;
    vxVector3D v(1.f, 2.f, 3.f), w(1.f, 2.f, 3.f);
    vxTransformVecByMatrix4(&v, &m);
    vxTransformVecByMatrix4(&w, &projective);
    // (1, 2, 3) becomes (8, 8, 10), for example 1 + 2 + 5 for x.
    EXPECT_EQ(v, vxVector3D(1.f + 2.f + 5.f, 2.f + 6.f, 3.f + 7.f));
    // The bottom row is ignored, so both matrices give the same point.
    EXPECT_EQ(w, v);

    // A quarter turn about z, taking the x axis to the y axis.
    const vxMatrix3x3 r(0, -1, 0, 1, 0, 0, 0, 0, 1);
    vxVector3D x(1.f, 0.f, 0.f);
    vxTransformVecByMatrix3(&x, &r);
    EXPECT_EQ(x, vxVector3D(0.f, 1.f, 0.f));

    vxMatrix3x3 t(1, 2, 3, 4, 5, 6, 7, 8, 9);
    vxTransposeMatrix3(&t);
    EXPECT_EQ(t, vxMatrix3x3(1, 4, 7, 2, 5, 8, 3, 6, 9));
    vxMatrix4x4 t4 = m;
    vxTransposeMatrix4(&t4);
    // The translation in a4 moves to d1, and the entry from a2 to b1.
    EXPECT_EQ(t4.d1, 5.f);
    EXPECT_EQ(t4.b1, 1.f);
}

TEST(CInterfaceMath, DecomposeQuaternionAndFromTo) {
    vxMatrix4x4 m = Translation(5.f, 6.f, 7.f);
    m.a1 = 2.f;
    m.b2 = 3.f;
    m.c3 = 4.f;
    vxVector3D scaling, position;
    // Starts as something other than the identity, so the expected result cannot be a leftover.
    vxQuaternion rotation(0.f, 1.f, 1.f, 1.f);
    vxDecomposeMatrix(&m, &scaling, &rotation, &position);
    EXPECT_EQ(scaling, vxVector3D(2.f, 3.f, 4.f));
    EXPECT_TRUE(rotation.Equal(vxQuaternion(1.f, 0.f, 0.f, 0.f)));
    EXPECT_EQ(position, vxVector3D(5.f, 6.f, 7.f));

    m.a1 = -2.f; // a mirror
    vxDecomposeMatrix(&m, &scaling, &rotation, &position);
    // One negative axis makes the determinant negative. Which axis was mirrored cannot be told
    // from that, so all three scales come out negative.
    EXPECT_LT(scaling.x, 0.f);
    EXPECT_LT(scaling.y, 0.f);
    EXPECT_LT(scaling.z, 0.f);

    const vxMatrix3x3 rot(0, -1, 0, 1, 0, 0, 0, 0, 1);
    vxQuaternion q;
    vxCreateQuaternionFromMatrix(&q, &rot);
    // Compared with the C++ constructor first, then converted back to the matrix within rounding.
    EXPECT_TRUE(q.Equal(vxQuaternion(rot)));
    EXPECT_TRUE(q.GetMatrix().Equal(rot, 1e-6f));

    const vxVector3D from(1.f, 0.f, 0.f), to(0.f, 1.f, 0.f);
    vxMatrix3x3 ft;
    vxFromToMatrix(&from, &to, &ft);
    vxMatrix3x3 expect;
    vxMatrix3x3::FromToMatrix(from, to, expect);
    EXPECT_EQ(ft, expect);
    vxVector3D turned = from;
    // Applies the result as well, so the test does not rest only on agreement with the C++
    // function.
    vxTransformVecByMatrix3(&turned, &ft);
    EXPECT_NEAR(turned.x, 0.f, 1e-6f);
    EXPECT_NEAR(turned.y, 1.f, 1e-6f);
}

TEST(CInterfaceMath, NullArgumentsChangeNothing) {
    vxMatrix4x4 m4 = Translation(1.f, 2.f, 3.f);
    vxMatrix3x3 m3(1, 2, 3, 4, 5, 6, 7, 8, 9);
    vxVector3D v(1.f, 2.f, 3.f);
    vxQuaternion q(0.5f, 0.5f, 0.5f, 0.5f);
    vxMultiplyMatrix4(&m4, nullptr);
    vxMultiplyMatrix4(nullptr, &m4);
    vxMultiplyMatrix3(&m3, nullptr);
    vxTransformVecByMatrix4(&v, nullptr);
    vxTransformVecByMatrix4(nullptr, &m4);
    vxTransformVecByMatrix3(&v, nullptr);
    // One missing output is enough to refuse the call: v is passed for two outputs and must keep
    // its value.
    vxDecomposeMatrix(&m4, &v, nullptr, &v);
    vxDecomposeMatrix(nullptr, &v, &q, &v);
    vxCreateQuaternionFromMatrix(&q, nullptr);
    vxCreateQuaternionFromMatrix(nullptr, &m3);
    // The matrix is the output here and must survive when a direction is missing.
    vxFromToMatrix(&v, nullptr, &m3);
    vxTransposeMatrix3(nullptr);
    vxTransposeMatrix4(nullptr);
    vxIdentityMatrix3(nullptr);
    vxIdentityMatrix4(nullptr);
    EXPECT_EQ(m4, Translation(1.f, 2.f, 3.f));
    EXPECT_EQ(m3, vxMatrix3x3(1, 2, 3, 4, 5, 6, 7, 8, 9));
    EXPECT_EQ(v, vxVector3D(1.f, 2.f, 3.f));
    EXPECT_EQ(q, vxQuaternion(0.5f, 0.5f, 0.5f, 0.5f));
}

// ---------------------------------------------------------------------------
TEST(CInterfaceVersion, VersionFlagsAndLegalNotice) {
    EXPECT_EQ(vxGetVersionMajor(), 3u);
    EXPECT_EQ(vxGetVersionMinor(), 1u);
    EXPECT_EQ(vxGetVersionRevision(), 0u);
#ifdef VORLIX_STATIC
    // The two expected values differ only in the lowest bit, which is clear when VORLIX_STATIC is
    // defined.
    EXPECT_EQ(vxGetCompileFlags(), 0x18u);
#else
    EXPECT_EQ(vxGetCompileFlags(), 0x19u);
#endif
    EXPECT_NE(vxGetCompileFlags() & VX_CFLAGS_SINGLETHREADED, 0u);
    const std::string legal = vxGetLegalString();
    EXPECT_NE(legal.find("vorlix"), std::string::npos);
    EXPECT_NE(legal.find("\n\n"), std::string::npos);
    // Compares the addresses, not the texts: repeated calls return the same string, so callers
    // have nothing to free.
    EXPECT_EQ(vxGetLegalString(), vxGetLegalString());
}

} // namespace
