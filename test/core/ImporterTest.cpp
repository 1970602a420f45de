// The import road with readers and steps registered by the test.
#include <vorlix/BaseImporter.h>
#include <vorlix/BaseProcess.h>
#include <vorlix/Importer.h>
#include <vorlix/ProgressHandler.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/SharedPostProcessInfo.h"
#include "core/ImporterState.h"
#include "support/LargePolygons.h"
#include "support/SceneBuilders.h"
#include "support/TestFiles.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::ScopedTestLogger;

namespace {

// A reader whose answers and behaviour the test sets.
class FakeReader : public BaseImporter {
public:
    // The parameters hide the members of the same name and are empty after the move, so desc has
    // to be filled through this->. It points into the two member strings, and a copied reader
    // would still point into the old one.
    explicit FakeReader(std::string ext, std::string name = "fake") : ext(std::move(ext)), name(std::move(name)) {
        desc = {this->name.c_str(), "", "", "", 0, 0, 0, 0, 0, this->ext.c_str()};
    }

    // Each question is recorded before it is answered, so calls shows which passes ran: false is
    // the extension pass, true the signature pass. The signature answer is whatever the test set.
    bool CanRead(const std::string& file, IOSystem*, bool checkSig) const override {
        calls.push_back(checkSig);
        return checkSig ? acceptSignature : SimpleExtensionCheck(file, ext.c_str());
    }
    const vxImporterDesc* GetInfo() const override { return &desc; }

    // Unless a test replaces it, the reader makes a root node and one triangle, the least that an
    // import keeps unchanged. Everything comes from new because the scene deletes it.
    std::function<void(vxScene*)> build = [](vxScene* s) {
        s->mRootNode = new vxNode("root");
        s->mNumMeshes = 1;
        s->mMeshes = new vxMesh*[1];
        vxMesh* m = new vxMesh();
        m->mNumVertices = 3;
        m->mVertices = new vxVector3D[3];
        m->mNumFaces = 1;
        m->mFaces = new vxFace[1];
        m->mFaces[0].mNumIndices = 3;
        m->mFaces[0].mIndices = new unsigned int[3]{0, 1, 2};
        s->mMeshes[0] = m;
    };
    bool acceptSignature = false;
    mutable std::vector<bool> calls;
    // The file system the reader was given. Tests use it only inside build; after the import they
    // merely compare the pointer.
    IOSystem* seenIO = nullptr;

protected:
    void InternReadFile(const std::string&, vxScene* scene, IOSystem* io) override {
        seenIO = io;
        build(scene);
    }

private:
    std::string ext, name;
    vxImporterDesc desc;
};

// A step that records when it runs.
class RecordingStep : public BaseProcess {
public:
    // The flag may hold several bits, and one of them is enough to make the step active. Names go
    // to a list owned by the test, so that several steps can write to one sequence.
    RecordingStep(unsigned int flag, std::vector<std::string>* log, std::string name)
        : flag(flag), log(log), name(std::move(name)) {}
    bool IsActive(unsigned int flags) const override { return (flags & flag) != 0; }
    void Execute(vxScene*) override {
        // The name is recorded before the throw, so a failing step shows up in the list too.
        log->push_back(name);
        if (fail) throw DeadlyImportError(name + " failed");
    }
    unsigned int flag;
    std::vector<std::string>* log;
    std::string name;
    bool fail = false;
};

// A step whose setup and work the test sets.
class ActionStep : public BaseProcess {
public:
    bool IsActive(unsigned int flags) const override { return (flags & kStepFlag) != 0; }
    // Separate from Execute so that a test can fail in the setup alone, before any step touches
    // the scene.
    void SetupProperties(const Importer*) override { setup(); }
    void Execute(vxScene* scene) override { work(scene); }
    // The same bit as kStepA, so a test should not use both for different steps in one importer.
    static constexpr unsigned int kStepFlag = 0x10000000u;
    std::function<void()> setup = [] {};
    std::function<void(vxScene*)> work = [](vxScene*) {};
};

class ThrowingProgress : public ProgressHandler {
public:
    // Throws an int, which a handler for std::exception does not catch.
    bool Update(float) override { throw 7; }
};

class CountingProgress : public ProgressHandler {
public:
    bool Update(float p) override {
        // The importer passes -1 in each call instead of a fraction done.
        EXPECT_EQ(-1.f, p);
        ++calls;
        return true;
    }
    int calls = 0;
};

// Flag bits no built-in step answers to.
constexpr unsigned int kStepA = 0x10000000u, kStepB = 0x20000000u, kStepC = 0x40000000u;

// The content does not matter, as FakeReader never looks at it, but the file must exist: a missing
// one fails before any reader is asked.
std::string ModelFile(const std::string& name) {
    return VorlixTest::WriteTempFile(name, "some model data\n");
}

} // namespace

TEST(Importer, MissingFileFailsWithoutAskingReaders) {
    ScopedTestLogger log;
    Importer imp;
    // The importer owns the reader from the registration on; the pointer kept here is good as long
    // as imp lives.
    auto* r = new FakeReader("abc");
    imp.RegisterLoader(r);
    EXPECT_EQ(nullptr, imp.ReadFile("/nonexistent/dir/x.abc", 0));
    EXPECT_STREQ("Unable to open file \"/nonexistent/dir/x.abc\".", imp.GetErrorString());
    EXPECT_TRUE(r->calls.empty());
    EXPECT_TRUE(log.record().contains("Error, T0: Unable to open file \"/nonexistent/dir/x.abc\"."));
}

TEST(Importer, UnclaimedFileTriesSignatureThenFails) {
    ScopedTestLogger log;
    Importer imp;
    auto* r = new FakeReader("abc");
    imp.RegisterLoader(r);
    const std::string f = ModelFile("unclaimed.xyz");
    EXPECT_EQ(nullptr, imp.ReadFile(f, 0));
    EXPECT_EQ("No suitable reader found for the file format of file \"" + f + "\".", imp.GetErrorString());
    // The reader is asked twice, first by extension and then by signature, and refuses both times.
    EXPECT_EQ((std::vector<bool>{false, true}), r->calls);
    EXPECT_TRUE(log.record().contains("Info,  T0: File extension not known, trying signature-based detection"));
}

TEST(Importer, PathWithoutDotSkipsSignaturePass) {
    ScopedTestLogger log;
    Importer imp;
    auto* r = new FakeReader("abc");
    // The reader would accept the signature, so the null result below shows that it was never
    // asked for one.
    r->acceptSignature = true;
    imp.RegisterLoader(r);
    // The temp dir itself may hold dots; use a relative name without one.
    const std::string f = ModelFile("nodotfile");
    // The whole path is searched for a dot, not just the file name, so a dot in a directory would
    // bring the signature pass back.
    const std::string rel = f.find('.') == std::string::npos ? f : std::string();
    if (rel.empty()) GTEST_SKIP() << "temporary directory path contains a dot";
    EXPECT_EQ(nullptr, imp.ReadFile(rel, 0));
    EXPECT_EQ((std::vector<bool>{false}), r->calls);
    EXPECT_FALSE(log.record().contains("trying signature-based detection"));
}

TEST(Importer, SignaturePassPicksReader) {
    Importer imp;
    auto* r = new FakeReader("abc");
    // The extension .xyz is not the reader's, so only this answer can get the file read.
    r->acceptSignature = true;
    imp.RegisterLoader(r);
    ASSERT_NE(nullptr, imp.ReadFile(ModelFile("sig.xyz"), 0)) << imp.GetErrorString();
}

TEST(Importer, FirstReaderInOrderWins) {
    Importer imp;
    auto* a = new FakeReader("abc", "a");
    auto* b = new FakeReader("abc", "b");
    bool bUsed = false;
    b->build = [&](vxScene*) { bUsed = true; };
    imp.RegisterLoader(a);
    imp.RegisterLoader(b);
    ASSERT_NE(nullptr, imp.ReadFile(ModelFile("order.abc"), 0));
    EXPECT_FALSE(bUsed);
    // The first reader that accepts ends the search; the second is not even asked.
    EXPECT_TRUE(b->calls.empty());
}

TEST(Importer, ReaderFailureLeavesNoSceneAndItsMessage) {
    ScopedTestLogger log;
    Importer imp;
    auto* r = new FakeReader("abc");
    r->build = [](vxScene* s) {
        s->mRootNode = new vxNode("partial"); // freed with the scene
        throw DeadlyImportError("broken model");
    };
    imp.RegisterLoader(r);
    EXPECT_EQ(nullptr, imp.ReadFile(ModelFile("fail.abc"), 0));
    // The exception's text becomes the error text as it is, without a prefix.
    EXPECT_STREQ("broken model", imp.GetErrorString());
    EXPECT_EQ(nullptr, imp.GetScene());
    EXPECT_TRUE(log.record().contains("Error, T0: broken model"));
}

TEST(Importer, StdExceptionFromReaderIsItsErrorText) {
    Importer imp;
    auto* r = new FakeReader("abc");
    // The what() text of a standard exception from a reader is taken over bare, while one from a
    // step's setup gets "std::exception: " before it.
    r->build = [](vxScene*) { throw std::invalid_argument("bad number"); };
    imp.RegisterLoader(r);
    EXPECT_EQ(nullptr, imp.ReadFile(ModelFile("inv.abc"), 0));
    EXPECT_STREQ("bad number", imp.GetErrorString());
}

TEST(Importer, ReaderSeesFilterNotTheImportersSystem) {
    Importer imp;
    auto* r = new FakeReader("abc");
    imp.RegisterLoader(r);
    ASSERT_NE(nullptr, imp.ReadFile(ModelFile("filter.abc"), 0));
    EXPECT_NE(nullptr, r->seenIO);
    // The reader gets a wrapper around the importer's file system, through which it finds files
    // next to the model.
    EXPECT_NE(imp.GetIOHandler(), r->seenIO);
}

TEST(Importer, SceneOwnership) {
    Importer imp;
    imp.RegisterLoader(new FakeReader("abc"));
    const std::string f = ModelFile("own.abc");

    const vxScene* first = imp.ReadFile(f, 0);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, imp.GetScene());

    // The next read frees the previous scene (ASan checks the frees).
    ASSERT_NE(nullptr, imp.ReadFile(f, 0));

    // Ownership passes to the caller, who has to delete the scene; the importer holds none
    // afterwards.
    vxScene* orphan = imp.GetOrphanedScene();
    ASSERT_NE(nullptr, orphan);
    EXPECT_EQ(nullptr, imp.GetScene());
    ASSERT_NE(nullptr, imp.ReadFile(f, 0)); // must not touch the orphan
    EXPECT_EQ(1u, orphan->mNumMeshes);
    delete orphan;

    imp.FreeScene();
    EXPECT_EQ(nullptr, imp.GetScene());
    // A second call without a scene has to be harmless.
    imp.FreeScene();
}

TEST(Importer, ErrorTextSurvivesLaterSuccessUntilFreed) {
    Importer imp;
    imp.RegisterLoader(new FakeReader("abc"));
    EXPECT_EQ(nullptr, imp.ReadFile("/nonexistent/y.abc", 0));
    ASSERT_NE(nullptr, imp.ReadFile(ModelFile("after.abc"), 0));
    // A successful import does not clear an older error text, so a caller has to judge by the
    // returned scene and not by the text. FreeScene clears it.
    EXPECT_STREQ("Unable to open file \"/nonexistent/y.abc\".", imp.GetErrorString());
    imp.FreeScene();
    EXPECT_STREQ("", imp.GetErrorString());
}

TEST(Importer, StepsRunInOrderAndFlagsAreRecorded) {
    ScopedTestLogger log;
    Importer imp;
    std::vector<std::string> ran;
    imp.RegisterLoader(new FakeReader("abc"));
    imp.RegisterPPStep(new RecordingStep(kStepA, &ran, "first"));
    imp.RegisterPPStep(new RecordingStep(kStepC, &ran, "off"));
    imp.RegisterPPStep(new RecordingStep(kStepA | kStepB, &ran, "second"));

    // No step answers to 0x4000; the import goes through nonetheless and the bit is recorded with
    // the others.
    const vxScene* s = imp.ReadFile(ModelFile("steps.abc"), kStepA | 0x4000);
    ASSERT_NE(nullptr, s);
    // "off" answers only to kStepC. "second" answers to A or B, so A alone is enough, and the
    // order is that of registration.
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), ran);
    EXPECT_EQ(kStepA | 0x4000u, s->mPrivate->mPPStepsApplied);
    EXPECT_TRUE(log.record().contains("Entering post processing pipeline"));
    EXPECT_TRUE(log.record().contains("Leaving post processing pipeline"));

    ran.clear();
    s = imp.ApplyPostProcessing(kStepB);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ((std::vector<std::string>{"second"}), ran);
    // The flags of a later call are added to those already recorded and do not replace them.
    EXPECT_EQ(kStepA | 0x4000u | kStepB, s->mPrivate->mPPStepsApplied);
}

TEST(Importer, FailingStepStopsPipelineAndDeletesScene) {
    ScopedTestLogger log;
    Importer imp;
    std::vector<std::string> ran;
    imp.RegisterLoader(new FakeReader("abc"));
    auto* bad = new RecordingStep(kStepA, &ran, "bad");
    bad->fail = true;
    imp.RegisterPPStep(bad);
    imp.RegisterPPStep(new RecordingStep(kStepA, &ran, "later"));

    EXPECT_EQ(nullptr, imp.ReadFile(ModelFile("badstep.abc"), kStepA));
    // "later" has the same flag but must not run on a scene that a step has given up on.
    EXPECT_EQ((std::vector<std::string>{"bad"}), ran);
    EXPECT_STREQ("bad failed", imp.GetErrorString());
    // The closing line is logged even when a step throws, so the entering and leaving lines stay
    // paired.
    EXPECT_TRUE(log.record().contains("Leaving post processing pipeline"));
}

TEST(Importer, ApplyPostProcessingEdgeCases) {
    ScopedTestLogger log;
    Importer imp;
    EXPECT_EQ(nullptr, imp.ApplyPostProcessing(kStepA)); // no scene
    imp.RegisterLoader(new FakeReader("abc"));
    const vxScene* s = imp.ReadFile(ModelFile("pp0.abc"), 0);
    ASSERT_NE(nullptr, s);
    log.record().clear();
    // Without flags the scene comes straight back and nothing is logged, which is why the record
    // was emptied just before.
    EXPECT_EQ(s, imp.ApplyPostProcessing(0));
    EXPECT_TRUE(log.lines().empty());

    imp.SetExtraVerbose(true);
    // No step is registered for this flag, so the scene comes back as it was. The warning is that
    // of a build without debug checks; this expectation holds only there.
    EXPECT_EQ(s, imp.ApplyPostProcessing(kStepA));
    EXPECT_TRUE(log.record().contains("Warn,  T0: Not a debug build, ignoring extra verbose setting"));
}

TEST(Importer, ProgressHandlerIsCalledAfterEachStage) {
    Importer imp;
    // The importer takes the handler over; the count is read while imp still owns it.
    auto* progress = new CountingProgress();
    imp.SetProgressHandler(progress);
    std::vector<std::string> ran;
    imp.RegisterLoader(new FakeReader("abc"));
    imp.RegisterPPStep(new RecordingStep(kStepA, &ran, "a"));
    imp.RegisterPPStep(new RecordingStep(kStepA, &ran, "b"));
    ASSERT_NE(nullptr, imp.ReadFile(ModelFile("progress.abc"), kStepA));
    // reader chosen, reader done, preprocess done, two steps
    EXPECT_EQ(5, progress->calls);
}

TEST(Importer, MeasureTimeLogsRegions) {
    ScopedTestLogger log;
    Importer imp;
    std::vector<std::string> ran;
    // Timing is off unless this property is set, and it has to be set before the import starts.
    imp.SetPropertyInteger("GLOB_MEASURE_TIME", 1);
    imp.RegisterLoader(new FakeReader("abc"));
    imp.RegisterPPStep(new RecordingStep(kStepA, &ran, "a"));
    imp.RegisterPPStep(new RecordingStep(kStepA, &ran, "b"));
    ASSERT_NE(nullptr, imp.ReadFile(ModelFile("timed.abc"), kStepA));
    for (const char* region : {"total", "import", "preprocess"}) {
        // These three regions are entered once per import, so one line of each kind is expected,
        // while each step has a postprocess region of its own.
        EXPECT_EQ(1u, log.record().count(std::string("START `") + region + "`")) << region;
        EXPECT_EQ(1u, log.record().count(std::string("END   `") + region + "`, dt= ")) << region;
    }
    // Two identical lines in a row collapse into the repetition note.
    EXPECT_GE(log.record().count("START `postprocess`"), 1u);
    EXPECT_GE(log.record().count("END   `postprocess`"), 1u);
}

TEST(Importer, OpeningLines) {
    ScopedTestLogger log;
    Importer imp;
    // The import fails, but the two opening lines are logged before that, so no reader or model
    // file is needed.
    imp.ReadFile("/nonexistent/z.abc", 0);
    // An assertion rather than an expectation, since the two lines are indexed below.
    ASSERT_GE(log.lines().size(), 2u);
    EXPECT_EQ("Info,  T0: Load /nonexistent/z.abc\n", log.lines()[0]);
#if defined(__clang__)
    const std::string compiler = "clang";
#else
    const std::string compiler = "gcc";
#endif
    // The text fits one build only: amd64, shared, single-threaded and without Boost. A build with
    // other settings gives a different line.
    EXPECT_EQ("Debug, T0: Vorlix 3.1.0 amd64 " + compiler + " noboost shared singlethreaded\n", log.lines()[1]);
}

TEST(Importer, SharedDataIsClearedAfterImport) {
    Importer imp;
    imp.RegisterLoader(new FakeReader("abc"));
    SharedPostProcessInfo* shared = imp.Pimpl()->mPPShared;
    ASSERT_NE(nullptr, shared);
    // The int is handed over by pointer and the test does not delete it. The store must drop it
    // with the import, or the next import would find stale values.
    shared->AddProperty("$x", new int(5));
    ASSERT_NE(nullptr, imp.ReadFile(ModelFile("shared.abc"), 0));
    int* out = nullptr;
    EXPECT_FALSE(shared->GetProperty("$x", out));
}

namespace {
// Wraps the default file system and reports its destruction.
class TrackedIOSystem : public IOSystem {
public:
    // The flag is written in the destructor, so it has to outlive this object.
    explicit TrackedIOSystem(bool* destroyed) : destroyed(destroyed) {}
    ~TrackedIOSystem() override { *destroyed = true; }
    bool Exists(const char* p) const override { return inner->Exists(p); }
    char getOsSeparator() const override { return '/'; }
    IOStream* Open(const char* p, const char* m) override { return inner->Open(p, m); }
    void Close(IOStream* s) override { inner->Close(s); }

private:
    bool* destroyed;
    // Declared before inner because members are initialised in that order and inner is fetched
    // from it. The helper owns the file system and keeps it alive.
    Importer helper;
    IOSystem* inner = helper.GetIOHandler();
};
} // namespace

TEST(Importer, IOHandlerOwnership) {
    // Declared outside the block so that the flags can still be read once the importer is gone.
    bool destroyedA = false, destroyedB = false;
    {
        Importer imp;
        EXPECT_TRUE(imp.IsDefaultIOHandler());
        auto* a = new TrackedIOSystem(&destroyedA);
        imp.SetIOHandler(a);
        EXPECT_FALSE(imp.IsDefaultIOHandler());
        EXPECT_EQ(a, imp.GetIOHandler());
        imp.SetIOHandler(a); // same one: nothing happens
        EXPECT_FALSE(destroyedA);

        // Null gives the system back to the caller undeleted.
        imp.SetIOHandler(nullptr);
        EXPECT_TRUE(imp.IsDefaultIOHandler());
        EXPECT_FALSE(destroyedA);
        // After the null above the importer no longer owns the system, so the caller deletes it,
        // and only now is the flag set.
        delete a;
        EXPECT_TRUE(destroyedA);

        // No pointer is kept, so the importer alone can delete this one, which it does at the end
        // of the block.
        imp.SetIOHandler(new TrackedIOSystem(&destroyedB));
    }
    EXPECT_TRUE(destroyedB); // the importer deletes what it owns
}

TEST(Importer, ReadFileFromMemory) {
    Importer imp;
    auto* r = new FakeReader("abc");
    std::string seenName;
    // A root node is enough for a successful import; a scene without meshes is not a failure.
    r->build = [&](vxScene* s) {
        s->mRootNode = new vxNode("mem");
    };
    imp.RegisterLoader(r);
    const char data[] = "payload";

    // Three calls are refused with the same text: a null buffer, a length of 0, and a hint of 101
    // characters, one above the limit.
    EXPECT_EQ(nullptr, imp.ReadFileFromMemory(nullptr, 5, 0, "abc"));
    EXPECT_STREQ("Invalid parameters passed to ReadFileFromMemory()", imp.GetErrorString());
    // Clears the text, so that the next check cannot pass on the one left from this call.
    imp.FreeScene();
    EXPECT_EQ(nullptr, imp.ReadFileFromMemory(data, 0, 0, "abc"));
    EXPECT_STREQ("Invalid parameters passed to ReadFileFromMemory()", imp.GetErrorString());
    EXPECT_EQ(nullptr, imp.ReadFileFromMemory(data, sizeof(data), 0, std::string(101, 'a').c_str()));
    EXPECT_STREQ("Invalid parameters passed to ReadFileFromMemory()", imp.GetErrorString());

    IOSystem* before = imp.GetIOHandler();
    const vxScene* s = imp.ReadFileFromMemory(data, sizeof(data), 0, "abc");
    ASSERT_NE(nullptr, s) << imp.GetErrorString();
    EXPECT_STREQ("mem", s->mRootNode->mName.data);
    // The memory system replaces the handler only for the length of the call, and the old one is
    // put back.
    EXPECT_EQ(before, imp.GetIOHandler());
    EXPECT_FALSE(imp.IsDefaultIOHandler()); // the restored system counts as the caller's

    // A 100-character hint is accepted; it names the file.
    const std::string hint = std::string(97, 'x') + "abc";
    EXPECT_EQ(nullptr, imp.ReadFileFromMemory(data, sizeof(data), 0, hint.c_str()));
    EXPECT_EQ("No suitable reader found for the file format of file \"$$$___magic___$$$." + hint + "\".",
              std::string(imp.GetErrorString()));
}

TEST(Importer, ReadFileFromMemoryOpensTheBufferThroughTheReader) {
    Importer imp;
    auto* r = new FakeReader("abc");
    std::vector<char> text;
    r->build = [&](vxScene* s) {
        IOStream* in = r->seenIO->Open("$$$___magic___$$$.abc", "rb");
        // A failed assertion leaves only this lambda, not the test, and compiles because the
        // lambda returns nothing.
        ASSERT_NE(nullptr, in);
        BaseImporter::TextFileToBuffer(in, text);
        delete in;
        // Names other than the buffer's cannot be opened in a memory import, so a reader has to
        // cope with null for textures.
        EXPECT_EQ(nullptr, r->seenIO->Open("texture.png", "rb"));
        s->mRootNode = new vxNode();
    };
    imp.RegisterLoader(r);
    const char data[] = "0123456789";
    // The length 10 leaves out the literal's closing zero, so the zero that ends text in the
    // comparison below has to come from TextFileToBuffer.
    ASSERT_NE(nullptr, imp.ReadFileFromMemory(data, 10, 0, "abc")) << imp.GetErrorString();
    EXPECT_STREQ("0123456789", text.data());
}

TEST(Importer, ValidationFlagRejectsBrokenScene) {
    ScopedTestLogger log;
    Importer imp;
    auto* r = new FakeReader("abc");
    r->build = [](vxScene* s) {
        s->mRootNode = new vxNode("root");
        s->mNumMeshes = 1;
        s->mMeshes = new vxMesh*[1]{new vxMesh()};
        vxMesh* m = s->mMeshes[0];
        m->mNumVertices = 3;
        m->mVertices = new vxVector3D[3];
        m->mNumFaces = 1;
        m->mFaces = new vxFace[1];
        m->mFaces[0].mNumIndices = 3;
        m->mFaces[0].mIndices = new unsigned int[3]{0, 1, 7}; // out of range
    };
    imp.RegisterLoader(r);
    const std::string f = ModelFile("invalid.abc");
    // The same file and reader are used for both reads, so the flag alone makes the difference.
    EXPECT_NE(nullptr, imp.ReadFile(f, 0)); // not validated without the flag
    EXPECT_EQ(nullptr, imp.ReadFile(f, vxProcess_ValidateDataStructure));
    // Only the start of the message is checked; the reason after it is left to the validator.
    EXPECT_EQ(0u, std::string(imp.GetErrorString()).find("Validation failed: "));
    // The scene of the first, successful read is gone as well.
    EXPECT_EQ(nullptr, imp.GetScene());
}

// Whatever a reader leaves, the scene handed out has no mesh without vertices or
// faces and no face of more corners than a face holds, and one without meshes is
// flagged incomplete, so that it passes the validator with any flags; a valid scene
// is left as it was.
TEST(Importer, EmptyMeshesAreDroppedAndASceneWithoutMeshesIsIncomplete) {
    using VorlixTest::IndexList;
    const std::string f = ModelFile("mended.abc");
    const unsigned int flagSets[] = {0u, vxProcess_ValidateDataStructure};
    // Both passes expect the same results, so the mending cannot depend on the validation flag.
    for (unsigned int flags : flagSets) {
        SCOPED_TRACE(flags);
        {
            ScopedTestLogger log;
            Importer imp;
            auto* r = new FakeReader("abc");
            r->build = [](vxScene* s) {
                // Has vertices but no faces; the plain vxMesh in the list below has neither.
                vxMesh* noFaces = new vxMesh();
                VorlixTest::SetPositions(noFaces, {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)});
                vxMesh* last = VorlixTest::TriangleMesh();
                // The name lets the test recognise this mesh once its index has changed.
                last->mName.Set("last");
                // Meshes 1 and 2 are empty, so 0 stays 0 and 3 becomes 1; the node references have
                // to follow.
                VorlixTest::SetUpScene(*s, {VorlixTest::TriangleMesh(), new vxMesh(), noFaces, last});
                // Of {3, 1} the first becomes 1 and the second goes. The node below, which had
                // only mesh 2, stays in the tree without references.
                VorlixTest::AddChild(s->mRootNode, "child", {3, 1});
                VorlixTest::AddChild(s->mRootNode, "emptied", {2});
            };
            imp.RegisterLoader(r);
            const vxScene* scene = imp.ReadFile(f, flags);
            ASSERT_NE(nullptr, scene) << imp.GetErrorString();
            ASSERT_EQ(2u, scene->mNumMeshes);
            EXPECT_STREQ("last", scene->mMeshes[1]->mName.data);
            EXPECT_EQ(IndexList({0, 1}), VorlixTest::MeshRefs(scene->mRootNode));
            ASSERT_EQ(2u, scene->mRootNode->mNumChildren);
            EXPECT_EQ(IndexList({1}), VorlixTest::MeshRefs(scene->mRootNode->mChildren[0]));
            EXPECT_EQ(IndexList(), VorlixTest::MeshRefs(scene->mRootNode->mChildren[1]));
            EXPECT_EQ(0u, scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
            // One message covers both dropped meshes.
            EXPECT_EQ(1u, log.record().count("2 meshes without vertices or faces are dropped"));
        }
        {
            ScopedTestLogger log;
            Importer imp;
            auto* r = new FakeReader("abc");
            // The only mesh is empty, so none is left: the count is 0, the array null and the
            // scene flagged.
            r->build = [](vxScene* s) { VorlixTest::SetUpScene(*s, {new vxMesh()}); };
            imp.RegisterLoader(r);
            const vxScene* scene = imp.ReadFile(f, flags);
            ASSERT_NE(nullptr, scene) << imp.GetErrorString();
            EXPECT_EQ(0u, scene->mNumMeshes);
            EXPECT_EQ(nullptr, scene->mMeshes);
            EXPECT_EQ(IndexList(), VorlixTest::MeshRefs(scene->mRootNode));
            EXPECT_NE(0u, scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
            EXPECT_EQ(1u, log.record().count("No meshes loaded, setting VX_SCENE_FLAGS_INCOMPLETE"));
        }
        {
            ScopedTestLogger log;
            Importer imp;
            imp.RegisterLoader(new FakeReader("abc"));
            const vxScene* scene = imp.ReadFile(f, flags);
            ASSERT_NE(nullptr, scene) << imp.GetErrorString();
            EXPECT_EQ(1u, scene->mNumMeshes);
            // A valid scene keeps its mesh, gets no flag and causes no message.
            EXPECT_EQ(0u, scene->mFlags);
            EXPECT_FALSE(log.record().contains("dropped"));
            EXPECT_FALSE(log.record().contains("INCOMPLETE"));
        }
        {
            // Faces of more corners than a face holds become triangles in their place; a
            // mesh whose only one addresses no vertex is left without faces and dropped.
            ScopedTestLogger log;
            Importer imp;
            auto* r = new FakeReader("abc");
            r->build = [](vxScene* s) {
                // 40000 corners are more than the 32767 a face may hold.
                const VorlixTest::LargePolygon circle = VorlixTest::CirclePolygon(40000);
                IndexList broken = VorlixTest::Sequence(40000);
                // Valid indices run from 0 to 39999, so this one is just past the end and makes
                // the second polygon unusable.
                broken[5] = 40000;
                VorlixTest::SetUpScene(*s, {VorlixTest::MeshOf(circle.corners, {VorlixTest::Sequence(40000)}),
                                            VorlixTest::MeshOf(circle.corners, {broken})});
            };
            imp.RegisterLoader(r);
            const vxScene* scene = imp.ReadFile(f, flags);
            ASSERT_NE(nullptr, scene) << imp.GetErrorString();
            ASSERT_EQ(1u, scene->mNumMeshes);
            // The triangles have to cover the same area as the original polygon, not merely exist.
            VorlixTest::ExpectTriangleCover(*scene->mMeshes[0], VorlixTest::CirclePolygon(40000));
            EXPECT_EQ(IndexList({0}), VorlixTest::MeshRefs(scene->mRootNode));
            // The flag is set here although a mesh is left, unlike in the first block, where only
            // meshes that came empty were dropped.
            EXPECT_NE(0u, scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
            // Run by hand so that the pass without the validation flag is checked too.
            EXPECT_EQ("", VorlixTest::ValidationError(const_cast<vxScene*>(scene)));
            // Only the good polygon counts as split; the broken one shows up in the message about
            // dropped meshes.
            EXPECT_TRUE(log.record().contains("1 faces of more than 32767 corners are split into triangles"));
            EXPECT_TRUE(log.record().contains("1 meshes without vertices or faces are dropped"));
        }
    }
}

// A successful import always has a root node: a scene without one is a failure
// with an error text, whatever the flags and whoever left it so.
TEST(Importer, SceneWithoutRootNodeIsAFailure) {
    ScopedTestLogger log;
    const std::string f = ModelFile("rootless.abc");
    const std::string expected = "The import of \"" + f + "\" gave a scene without a root node";
    // Without steps, with validation, with built-in steps and with a flag no registered step
    // answers to here: the outcome must be the same.
    const unsigned int flagSets[] = {0u, vxProcess_ValidateDataStructure, vxProcess_Triangulate | vxProcess_JoinVertices,
                                     ActionStep::kStepFlag};
    for (unsigned int flags : flagSets) {
        SCOPED_TRACE(flags);
        Importer imp;
        auto* r = new FakeReader("abc");
        // Leaves the root node unset, which is all this test needs.
        r->build = [](vxScene* s) { s->mNumMaterials = 0; };
        imp.RegisterLoader(r);
        EXPECT_EQ(nullptr, imp.ReadFile(f, flags));
        EXPECT_EQ(expected, imp.GetErrorString());
        EXPECT_EQ(nullptr, imp.GetScene());

        const char data[] = "x";
        // The same importer is used again; the text now has to name the buffer's made-up file name
        // instead of f.
        EXPECT_EQ(nullptr, imp.ReadFileFromMemory(data, 1, flags, "abc"));
        EXPECT_STREQ("The import of \"$$$___magic___$$$.abc\" gave a scene without a root node", imp.GetErrorString());
    }
    EXPECT_TRUE(log.record().contains("Error, T0: " + expected));

    // A step that drops the root node fails the import too.
    Importer imp;
    imp.RegisterLoader(new FakeReader("abc"));
    auto* step = new ActionStep();
    step->work = [](vxScene* s) {
        delete s->mRootNode;
        // The pointer has to be cleared after the delete, or the scene would free the node a
        // second time.
        s->mRootNode = nullptr;
    };
    imp.RegisterPPStep(step);
    // Without the flag the step stays idle and the same file is read, so the failure below is the
    // step's doing.
    EXPECT_NE(nullptr, imp.ReadFile(f, 0));
    EXPECT_EQ(nullptr, imp.ReadFile(f, ActionStep::kStepFlag));
    EXPECT_EQ(expected, imp.GetErrorString());
}

// Every failed import sets its own error text, also where the exception carries none.
TEST(Importer, EveryFailureSetsAnErrorText) {
    struct Case {
        const char* what;
        // Called with the importer and with the reader and step already registered in it; each
        // case changes just the one that is to fail.
        std::function<void(Importer&, FakeReader&, ActionStep&)> arrange;
        // A '%' stands for the file name, which differs between the two ways of importing.
        std::string error;  // for the file named below
    };
    const std::string f = ModelFile("failing.abc");
    // Something that is no std::exception gets a general text, one for the import and another for
    // the steps. An empty message is replaced by a sentence naming the file, so that the caller
    // never gets an empty text.
    const Case cases[] = {
        {"reader throws no std::exception",
         [](Importer&, FakeReader& r, ActionStep&) { r.build = [](vxScene*) { throw 42; }; },
         "Unknown exception during the import"},
        {"reader fails without a message",
         [](Importer&, FakeReader& r, ActionStep&) { r.build = [](vxScene*) { throw DeadlyImportError(""); }; },
         "The reader gave no scene and no reason for file \"%\"."},
        {"progress handler throws",
         [](Importer& imp, FakeReader&, ActionStep&) { imp.SetProgressHandler(new ThrowingProgress()); },
         "Unknown exception during the import"},
        {"step throws no std::exception",
         [](Importer&, FakeReader&, ActionStep& step) { step.work = [](vxScene*) { throw 42; }; },
         "Unknown exception in the post processing pipeline"},
        {"step setup throws",
         [](Importer&, FakeReader&, ActionStep& step) { step.setup = [] { throw std::runtime_error("setup broke"); }; },
         "std::exception: setup broke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both entry points have to report the same failure in the same words, apart from the file
        // name.
        for (bool memory : {false, true}) {
            Importer imp;
            auto* r = new FakeReader("abc");
            auto* step = new ActionStep();
            imp.RegisterLoader(r);
            imp.RegisterPPStep(step);
            EXPECT_EQ(nullptr, imp.ReadFile("/nonexistent/earlier.abc", 0));  // a text that must not stay
            // Done after the failing read above, so that the arranged failure belongs to the
            // import below alone.
            c.arrange(imp, *r, *step);

            const char data[] = "x";
            // The step flag is passed in each case, as the two step failures would not happen
            // without it.
            const vxScene* scene = memory ? imp.ReadFileFromMemory(data, 1, ActionStep::kStepFlag, "abc")
                                          : imp.ReadFile(f, ActionStep::kStepFlag);
            std::string expected = c.error;
            const std::string::size_type at = expected.find('%');
            // Texts without a '%' are compared as they stand; replacing at npos would throw.
            if (at != std::string::npos) expected.replace(at, 1, memory ? "$$$___magic___$$$.abc" : f);
            EXPECT_EQ(nullptr, scene);
            EXPECT_EQ(nullptr, imp.GetScene());
            EXPECT_EQ(expected, imp.GetErrorString()) << (memory ? "from memory" : "from a file");
        }
    }
}

// A step that cannot set itself up ends ApplyPostProcessing with an error text;
// the scene stays as it was.
TEST(Importer, ApplyPostProcessingFailureSetsTheErrorText) {
    Importer imp;
    imp.RegisterLoader(new FakeReader("abc"));
    auto* step = new ActionStep();
    imp.RegisterPPStep(step);
    const vxScene* s = imp.ReadFile(ModelFile("apply.abc"), 0);
    ASSERT_NE(nullptr, s);
    // Set only after the import, so that the scene is already there when the setup starts to fail.
    step->setup = [] { throw 1; };
    EXPECT_EQ(nullptr, imp.ApplyPostProcessing(ActionStep::kStepFlag));
    // Null here does not mean that the scene is gone: the importer still holds it, while a step
    // failing during ReadFile leaves none.
    EXPECT_EQ(s, imp.GetScene());
    EXPECT_STREQ("Unknown exception in the post processing pipeline", imp.GetErrorString());
    // The flags of the failed call are not recorded as applied.
    EXPECT_EQ(0u, s->mPrivate->mPPStepsApplied);
}

namespace {

// Looks every property of a long material up, swaps two of them through the
// list, and looks each up again; returns the keys not found where they are.
std::vector<std::string> SwapAndLookUp(vxMaterial* mat, const std::string& who) {
    std::vector<std::string> missed;
    for (int pass = 0; pass < 2; ++pass) {
        // The swap goes past the material's own methods. A lookup that relied on remembered
        // positions would now return the wrong entry for these two keys.
        if (pass) std::swap(mat->mProperties[3], mat->mProperties[5]);
        for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
            const vxMaterialProperty* p = mat->mProperties[i];
            const vxMaterialProperty* found = nullptr;
            // Success is not enough: the pointer found has to be the very entry at this place in
            // the list.
            if (vxGetMaterialProperty(mat, p->mKey.C_Str(), p->mSemantic, p->mIndex, &found) != vxReturn_SUCCESS ||
                found != p) {
                missed.push_back(who + " " + p->mKey.C_Str());
            }
        }
    }
    return missed;
}

} // namespace

TEST(Importer, CallersReaderAndStepFindWhatTheyChangedInAMaterial) {
    // A reader and a step the caller registered change a material of forty
    // properties through its fields between lookups, as the caller may.
    Importer imp;
    auto* r = new FakeReader("abc");
    std::vector<std::string> missed;
    // A copy of the default build, taken before it is replaced, so that the new one can still make
    // the triangle.
    const auto geometry = r->build;
    r->build = [&](vxScene* s) {
        geometry(s);
        vxMaterial* mat = new vxMaterial();
        s->mNumMaterials = 1;
        s->mMaterials = new vxMaterial*[1]{mat};
        // Stores the number i under "$user.value0" to "$user.value39", so each key occurs once and
        // a lookup has exactly one right answer.
        for (int i = 0; i < 40; ++i) mat->AddProperty(&i, 1, ("$user.value" + std::to_string(i)).c_str(), 0, 0);
        for (const std::string& m : SwapAndLookUp(mat, "reader")) missed.push_back(m);
    };
    imp.RegisterLoader(r);
    auto* step = new ActionStep();
    step->work = [&](vxScene* s) {
        // The reader left entries 3 and 5 swapped, so the first pass here looks them up in that
        // order and the second swaps them back.
        for (const std::string& m : SwapAndLookUp(s->mMaterials[0], "step")) missed.push_back(m);
    };
    imp.RegisterPPStep(step);
    // Validation is switched on as well, so the importer checks the material in addition to the
    // lookups of the reader and the step.
    ASSERT_NE(nullptr, imp.ReadFile(ModelFile("material.abc"), vxProcess_ValidateDataStructure | ActionStep::kStepFlag))
        << imp.GetErrorString();
    // Comparing with an empty list makes a failure print each missed key, with who looked for it.
    EXPECT_EQ(std::vector<std::string>(), missed);
}
