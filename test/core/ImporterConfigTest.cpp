// Properties, registration, reader queries, flag validation and memory statistics.
#include <vorlix/BaseImporter.h>
#include <vorlix/BaseProcess.h>
#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include "common/Hash.h"
#include "core/ImporterState.h"
#include "support/TestFiles.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

using namespace Vorlix;
using VorlixTest::ScopedTestLogger;

namespace {

// Stands in where only the extension list of a reader matters: it claims no file and reads
// nothing. Several extensions are given in one string, separated by spaces.
class ExtReader : public BaseImporter {
public:
    explicit ExtReader(const char* exts) { desc.mFileExtensions = exts; }
    bool CanRead(const std::string&, IOSystem*, bool) const override { return false; }
    const vxImporterDesc* GetInfo() const override { return &desc; }

protected:
    void InternReadFile(const std::string&, vxScene*, IOSystem*) override {}

private:
    vxImporterDesc desc = {"ext", "", "", "", 0, 0, 0, 0, 0, ""};
};

// Active as soon as one bit of its mask is among the flags; running it changes nothing.
class MaskStep : public BaseProcess {
public:
    explicit MaskStep(unsigned int mask) : mask(mask) {}
    bool IsActive(unsigned int flags) const override { return (flags & mask) != 0; }
    void Execute(vxScene*) override {}
    unsigned int mask;
};

} // namespace

TEST(ImporterConfig, PropertiesOfAllFourTypes) {
    Importer imp;
    // Starts as true, so the false expected below must have been written by the call.
    bool existing = true;
    imp.SetPropertyInteger("X", 1, &existing);
    EXPECT_FALSE(existing);
    imp.SetPropertyInteger("X", 2, &existing);
    EXPECT_TRUE(existing);
    EXPECT_EQ(2, imp.GetPropertyInteger("X", 7));
    EXPECT_EQ(7.f, imp.GetPropertyFloat("X", 7.f)); // separate maps
    EXPECT_EQ(7, imp.GetPropertyInteger("x", 7));   // case-sensitive

    imp.SetPropertyFloat("F", 1.5f);
    EXPECT_EQ(1.5f, imp.GetPropertyFloat("F", 0.f));
    imp.SetPropertyString("S", "text");
    EXPECT_EQ("text", imp.GetPropertyString("S", "none"));
    EXPECT_EQ("none", imp.GetPropertyString("T", "none"));

    vxMatrix4x4 m;
    // One changed element makes m differ from the default matrix, so the fallback cannot pass for
    // the stored value.
    m.a4 = 3.f;
    imp.SetPropertyMatrix("M", m);
    EXPECT_EQ(m, imp.GetPropertyMatrix("M", vxMatrix4x4()));
    EXPECT_EQ(vxMatrix4x4(), imp.GetPropertyMatrix("N", vxMatrix4x4()));

    // Keys are the hash of the name with start value 0.
    EXPECT_EQ(1u, imp.Pimpl()->mIntProperties.count(SuperFastHash("X")));
}

TEST(ImporterConfig, CopyCarriesPropertiesOnly) {
    Importer a;
    a.SetPropertyInteger("K", 42);
    // This reader belongs to a alone, which is why the copy has one reader fewer.
    a.RegisterLoader(new ExtReader("zzz"));
    Importer b(a);
    EXPECT_EQ(42, b.GetPropertyInteger("K", 0));
    EXPECT_EQ(a.GetImporterCount() - 1, b.GetImporterCount());
    // Each importer has its own file system object; sharing one would have two owners delete it.
    EXPECT_NE(a.GetIOHandler(), b.GetIOHandler());
}

TEST(ImporterConfig, RegisterAndUnregisterReaders) {
    ScopedTestLogger log;
    Importer imp;
    // Readers registered by the caller go behind the ones already there, so the first of them has
    // index base.
    const size_t base = imp.GetImporterCount();
    auto* r = new ExtReader("zz aa");
    EXPECT_EQ(vxReturn_SUCCESS, imp.RegisterLoader(r));
    // The extensions "zz aa" are logged in sorted order and without a gap.
    EXPECT_TRUE(log.record().contains("Info,  T0: Registering custom importer for these file extensions: aazz"));
    EXPECT_EQ(base + 1, imp.GetImporterCount());
    EXPECT_EQ(r, imp.GetImporter(base));
    // An index past the end gives null, for the reader as well as for its description.
    EXPECT_EQ(nullptr, imp.GetImporter(base + 1));
    EXPECT_EQ(nullptr, imp.GetImporterInfo(base + 1));
    EXPECT_EQ(r->GetInfo(), imp.GetImporterInfo(base));

    EXPECT_EQ(vxReturn_SUCCESS, imp.UnregisterLoader(nullptr));
    EXPECT_EQ(vxReturn_SUCCESS, imp.UnregisterLoader(r));
    EXPECT_TRUE(log.record().contains("Info,  T0: Unregistering custom importer: "));
    // The reader is gone from the list but not deleted, so r can still be passed; not finding it
    // is a failure, unlike the null above.
    EXPECT_EQ(vxReturn_FAILURE, imp.UnregisterLoader(r));
    EXPECT_TRUE(log.record().contains("Warn,  T0: Unable to remove custom importer: I can't find you ..."));
    delete r; // ours again
}

TEST(ImporterConfig, RegisterAndUnregisterSteps) {
    ScopedTestLogger log;
    Importer imp;
    auto* s = new MaskStep(0x4000);
    EXPECT_EQ(vxReturn_SUCCESS, imp.RegisterPPStep(s));
    EXPECT_EQ(nullptr, s->GetSharedData()); // late steps get no shared store
    EXPECT_TRUE(log.record().contains("Registering custom post-processing step"));
    EXPECT_EQ(vxReturn_SUCCESS, imp.UnregisterPPStep(s));
    EXPECT_TRUE(log.record().contains("Unregistering custom post-processing step"));
    // Unregistering gave the step back undeleted, so a second try with the same pointer fails, and
    // the test deletes it at the end.
    EXPECT_EQ(vxReturn_FAILURE, imp.UnregisterPPStep(s));
    EXPECT_TRUE(log.record().contains("Unable to remove custom post-processing step: I can't find you .."));
    EXPECT_EQ(vxReturn_SUCCESS, imp.UnregisterPPStep(nullptr));
    delete s;
}

TEST(ImporterConfig, ExtensionQueries) {
    Importer imp;
    imp.RegisterLoader(new ExtReader("qqa qqb"));
    imp.RegisterLoader(new ExtReader("qqb qqc"));
    // The two readers are the last in the list, so the first one sits at the count minus 2.
    const size_t base = imp.GetImporterCount() - 2;

    // Leading "*." or "." and upper case make no difference. Both readers list qqb and the one
    // registered first answers. SIZE_MAX means no reader, also when nothing is left of the text
    // after the prefix.
    struct Case {
        const char* ext;
        size_t index;
    } cases[] = {
        {"qqa", base}, {"*.QQA", base}, {".qqa", base}, {"qqb", base}, {"qqc", base + 1},
        {"", SIZE_MAX}, {"*.", SIZE_MAX}, {"nope", SIZE_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(c.index, imp.GetImporterIndex(c.ext)) << c.ext;
    EXPECT_TRUE(imp.IsExtensionSupported("qqc"));
    EXPECT_FALSE(imp.IsExtensionSupported("nope"));

    vxString list;
    list.Set("pre:");
    // The list is appended to what the string already holds, so "pre:" must still be at its start.
    imp.GetExtensionList(list);
    const std::string text = list.data;
    EXPECT_EQ(0u, text.find("pre:"));
    EXPECT_NE(std::string::npos, text.find("*.qqa;*.qqb;*.qqc"));
    size_t n = 0;
    // Counts the occurrences, moving one character past each hit. Both readers name qqb, but it
    // may be listed only once.
    for (size_t p = 0; (p = text.find("*.qqb", p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(1u, n);
}

TEST(ImporterConfig, ValidateFlags) {
    ScopedTestLogger log;
    Importer imp;
    // One step answers to all these bits, so the refusals below come from the combination of flags
    // and not from a missing step.
    imp.RegisterPPStep(new MaskStep(0x20 | 0x40 | 0x100 | 0x400000 | 0x8));
    EXPECT_TRUE(imp.ValidateFlags(0));
    EXPECT_TRUE(imp.ValidateFlags(0x400));
    EXPECT_TRUE(imp.ValidateFlags(0x8 | 0x400));
    // 0x60 is 0x20 and 0x40 together; the mask covers each of them.
    EXPECT_FALSE(imp.ValidateFlags(0x60));
    EXPECT_TRUE(log.record().contains("#vxProcess_GenSmoothNormals and #vxProcess_GenNormals are incompatible"));
    // 0x400100 joins 0x400000 and 0x100, the second pair that excludes each other.
    EXPECT_FALSE(imp.ValidateFlags(0x400100));
    EXPECT_TRUE(log.record().contains("#vxProcess_OptimizeGraph and #vxProcess_PreTransformVertices are incompatible"));
    // Emptied so that the next check sees only what the following call logs. A bit that no step
    // answers to is refused without a message.
    log.record().clear();
    EXPECT_FALSE(imp.ValidateFlags(0x4000));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(imp.ValidateFlags(0x80000000u)); // the top bit is not looked at
}

TEST(ImporterConfig, MemoryRequirements) {
    Importer imp;
    vxMemoryInfo info;
    // A value other than 0 shows that the call resets the numbers when there is no scene.
    info.total = 99;
    imp.GetMemoryRequirements(info);
    EXPECT_EQ(0u, info.total);
    EXPECT_EQ(0u, info.meshes);

    class OneTriangle : public ExtReader {
    public:
        OneTriangle() : ExtReader("tri") {}
        // ExtReader refuses every file, so this reader needs its own answer to be chosen by
        // extension.
        bool CanRead(const std::string& f, IOSystem*, bool) const override { return SimpleExtensionCheck(f, "tri"); }

    protected:
        // The scene deletes what it points to, so node, mesh and arrays all come from new.
        void InternReadFile(const std::string&, vxScene* s, IOSystem*) override {
            s->mRootNode = new vxNode("root");
            s->mRootNode->mNumMeshes = 1;
            s->mRootNode->mMeshes = new unsigned int[1]{0};
            s->mNumMeshes = 1;
            s->mMeshes = new vxMesh*[1]{new vxMesh()};
            vxMesh* m = s->mMeshes[0];
            m->mNumVertices = 3;
            m->mVertices = new vxVector3D[3];
            m->mNumFaces = 1;
            m->mFaces = new vxFace[1];
            m->mFaces[0].mNumIndices = 3;
            m->mFaces[0].mIndices = new unsigned int[3]{0, 1, 2};
        }
    };
    imp.RegisterLoader(new OneTriangle());
    ASSERT_NE(nullptr, imp.ReadFile(VorlixTest::WriteTempFile("mem.tri", "x"), 0)) << imp.GetErrorString();
    imp.GetMemoryRequirements(info);
    // 36 bytes are three vertices of three 4-byte floats, and 12 are the three 4-byte indices of
    // the one face.
    EXPECT_EQ(sizeof(vxMesh) + 36 + sizeof(vxFace) + 12, info.meshes);
    // The 4 extra bytes are the root node's single mesh index.
    EXPECT_EQ(sizeof(vxNode) + 4, info.nodes);
    EXPECT_GT(info.materials, 0u); // the default material
    // The total is the scene object itself plus the three parts.
    EXPECT_EQ(sizeof(vxScene) + info.meshes + info.nodes + info.materials, info.total);
}
