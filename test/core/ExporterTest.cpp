// The exporter: format registration, post-processing of the copy, file and
// blob export, and failures on the way.
#include <vorlix/Exporter.h>

#include <vorlix/BaseProcess.h>
#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "core/BlobIOSystem.h"
#include "core/ImporterRegistry.h"
#include "postprocess/FlipUVsProcess.h"
#include "postprocess/FlipWindingOrderProcess.h"
#include "postprocess/MakeLeftHandedProcess.h"
#include "support/TestFiles.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

// ---------------------------------------------------------------------------
// A text dump of everything the exporter could touch, floats by their bits.

void Bits(std::ostream& os, float f) {
    // Copying the bytes keeps comparisons exact: 0 and -0 print differently, and two NaNs with the
    // same bits print alike, which comparing the floats themselves would not give.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    // The hex mode of a stream stays on until it is changed, so it is switched back here;
    // otherwise the counts and indices written after the first float would come out in hex.
    os << std::hex << u << std::dec << ' ';
}

// Writes the node and then its children in order, depth first. The leading spaces count the depth,
// so a child that moved up to become a sibling changes the text even when names and order stay the
// same.
void DumpNode(std::ostream& os, const vxNode* n, int depth) {
    os << std::string(depth, ' ') << "node " << n->mName.C_Str() << " t ";
    // Walks the 4x4 matrix row by row: i = 5 reads row 1, column 1, and i = 7 the last column of
    // row 1.
    for (unsigned int i = 0; i < 16; ++i) Bits(os, n->mTransformation[i / 4][i % 4]);
    os << "meshes";
    for (unsigned int i = 0; i < n->mNumMeshes; ++i) os << ' ' << n->mMeshes[i];
    os << '\n';
    for (unsigned int i = 0; i < n->mNumChildren; ++i) DumpNode(os, n->mChildren[i], depth + 1);
}

void DumpVectors(std::ostream& os, const char* what, const vxVector3D* v, unsigned int n) {
    // A missing array leaves no trace, not even its label, so a mesh without normals and a mesh
    // whose normals are all zero give different texts.
    if (!v) return;
    os << ' ' << what << ' ';
    for (unsigned int i = 0; i < n; ++i) {
        Bits(os, v[i].x);
        Bits(os, v[i].y);
        Bits(os, v[i].z);
    }
}

// Tests take this text before and after an export to show that the source scene was left alone,
// and compare it with the text of a scene built by hand. Two scenes count as equal when every
// field printed here is equal; a field that is not printed takes no part, so a step that changes
// some other data needs it added here.
std::string Dump(const vxScene& s) {
    std::ostringstream os;
    os << "flags " << s.mFlags << '\n';
    // One test removes the private data, so the line is left out when there is none. The applied
    // mask is part of the text, which means an expected scene has to carry the right mask as well
    // as the right geometry.
    if (s.mPrivate) os << "applied " << s.mPrivate->mPPStepsApplied << " copy " << s.mPrivate->mIsCopy << '\n';
    if (s.mRootNode) DumpNode(os, s.mRootNode, 0);
    for (unsigned int i = 0; i < s.mNumMeshes; ++i) {
        const vxMesh* m = s.mMeshes[i];
        os << "mesh " << m->mName.C_Str() << " types " << m->mPrimitiveTypes << " mat " << m->mMaterialIndex
           << " verts " << m->mNumVertices;
        DumpVectors(os, "pos", m->mVertices, m->mNumVertices);
        DumpVectors(os, "nrm", m->mNormals, m->mNumVertices);
        for (unsigned int c = 0; c < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++c) {
            if (!m->mTextureCoords[c]) continue;
            // The channel number and component count stand in for the label, which is why
            // DumpVectors gets an empty one below.
            os << " uv" << c << '/' << m->mNumUVComponents[c];
            DumpVectors(os, "", m->mTextureCoords[c], m->mNumVertices);
        }
        os << "\n faces";
        for (unsigned int f = 0; f < m->mNumFaces; ++f) {
            os << " (";
            for (unsigned int j = 0; j < m->mFaces[f].mNumIndices; ++j) os << m->mFaces[f].mIndices[j] << ' ';
            os << ')';
        }
        os << "\n bones";
        for (unsigned int b = 0; b < m->mNumBones; ++b) {
            const vxBone* bone = m->mBones[b];
            // Each bone contributes exactly one colon. The bone weight test counts colons on this
            // line to learn how many bones the writer saw, so no other colon may be added to it.
            os << ' ' << bone->mName.C_Str() << ':';
            for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
                os << bone->mWeights[w].mVertexId << '=';
                Bits(os, bone->mWeights[w].mWeight);
            }
        }
        os << '\n';
    }
    for (unsigned int i = 0; i < s.mNumMaterials; ++i) {
        const vxMaterial* mat = s.mMaterials[i];
        os << "material";
        for (unsigned int p = 0; p < mat->mNumProperties; ++p) {
            const vxMaterialProperty* prop = mat->mProperties[p];
            os << ' ' << prop->mKey.C_Str() << '/' << prop->mSemantic << '/' << prop->mIndex << '/' << prop->mType
               << '=' << prop->mDataLength;
            // The detour through uint8_t keeps bytes above 127 from printing as negative where
            // char is signed, and the int makes the stream write a number, not a character.
            for (unsigned int b = 0; b < prop->mDataLength; ++b) os << ',' << int(uint8_t(prop->mData[b]));
        }
        os << '\n';
    }
    return os.str();
}

// ---------------------------------------------------------------------------
// Scenes.

// A unit quad in the z = 1 plane as two triangles. Shared: four vertices
// used by both triangles; otherwise six vertices of their own.
std::unique_ptr<vxScene> QuadScene(bool shared) {
    std::unique_ptr<vxScene> scene(new vxScene());
    // The z of 1 is there to be mirrored: at z = 0 a change of handedness would leave the
    // positions as they were.
    const vxVector3D corners[4] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const unsigned int tris[6] = {0, 1, 2, 0, 2, 3};

    auto* mesh = new vxMesh();
    mesh->mName = std::string("quad");
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mNumVertices = shared ? 4 : 6;
    mesh->mVertices = new vxVector3D[mesh->mNumVertices];
    mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
    mesh->mNumUVComponents[0] = 2;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        // With vertices of their own, vertex i is a copy of corner tris[i]: vertices 3, 4 and 5
        // repeat corners 0, 2 and 3, so corners 0 and 2 exist twice.
        const vxVector3D& c = corners[shared ? i : tris[i]];
        mesh->mVertices[i] = c;
        // V is 0 or 0.25, so flipping it gives 1 or 0.75, values the quad did not have before.
        // With a V of 0 and 1 a flip would only swap them. All four numbers are exact in a float,
        // so the bitwise comparison holds.
        mesh->mTextureCoords[0][i] = vxVector3D(c.x, 0.25f * c.y, 0);
    }
    mesh->mNumFaces = 2;
    mesh->mFaces = new vxFace[2];
    for (unsigned int f = 0; f < 2; ++f) {
        mesh->mFaces[f].mNumIndices = 3;
        mesh->mFaces[f].mIndices = new unsigned int[3];
        // For the second face, f = 1, the shared quad gets indices 0, 2, 3 and the other one 3, 4,
        // 5. In the latter each vertex is used by exactly one corner, which is what the verbose
        // format means.
        for (unsigned int j = 0; j < 3; ++j) mesh->mFaces[f].mIndices[j] = shared ? tris[3 * f + j] : 3 * f + j;
    }
    scene->mNumMeshes = 1;
    scene->mMeshes = new vxMesh*[1]{mesh};
    // The flag agrees with the geometry here. The test of shared vertices overrides it afterwards
    // to get scenes where the two disagree.
    if (shared) scene->mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;

    auto* mat = new vxMaterial();
    vxString name(std::string("paint"));
    mat->AddProperty(&name, VX_MATKEY_NAME);
    scene->mNumMaterials = 1;
    scene->mMaterials = new vxMaterial*[1]{mat};

    scene->mRootNode = new vxNode("root");
    auto* child = new vxNode("child");
    // A translation of 2 along x and 3 along z makes this transform differ from the identity, so a
    // step or a copy that changes or loses it shows in the dump.
    child->mTransformation.a4 = 2.f;
    child->mTransformation.c4 = 3.f;
    child->mParent = scene->mRootNode;
    child->mNumMeshes = 1;
    child->mMeshes = new unsigned int[1]{0};
    scene->mRootNode->mNumChildren = 1;
    scene->mRootNode->mChildren = new vxNode*[1]{child};
    return scene;
}

// Five bones on vertex 0: one more than the bone-weight limit keeps.
void AddFiveBones(vxMesh* mesh) {
    mesh->mNumBones = 5;
    mesh->mBones = new vxBone*[5];
    for (unsigned int b = 0; b < 5; ++b) {
        auto* bone = new vxBone();
        bone->mName = std::string("bone") + char('a' + b);
        bone->mNumWeights = 1;
        // The weights run from 0.1 for bonea to 0.5 for bonee, so no two are equal and the weakest
        // influence is not a matter of chance.
        bone->mWeights = new vxVertexWeight[1]{{0, 0.1f * (b + 1)}};
        mesh->mBones[b] = bone;
    }
}

// ---------------------------------------------------------------------------
// A format of the tests: writes a main file and a side file through the
// exporter's file system and records what it was given.

struct Received {
    int calls = 0;
    std::string path;
    IOSystem* io = nullptr;
    std::string dump;
    unsigned int applied = 0;
    unsigned int flags = 0;
    std::vector<unsigned int> vertexCounts;
    std::vector<bool> hasNormals;
};
// Export functions are plain function pointers that get only a path, a file system and a scene, so
// they have no other way to report back to the test. This outlives each fixture, which is why
// SetUp has to reset it.
Received gReceived;

// Takes everything down during the call, as text and numbers, so tests can look at it after Export
// has returned without touching the scene the writer was given. Apart from the call count, only
// the latest export is kept.
void Record(const char* path, IOSystem* io, const vxScene* scene) {
    ++gReceived.calls;
    gReceived.path = path;
    gReceived.io = io;
    gReceived.dump = Dump(*scene);
    // Read without a null check: the scene handed to a writer must have private data even when the
    // caller's scene has none, and the row "no private data" below depends on that.
    gReceived.applied = scene->mPrivate->mPPStepsApplied;
    gReceived.flags = scene->mFlags;
    // Tests that loop over cases export several times with one fixture and compare against a
    // single element, so the values of the previous export must go first.
    gReceived.vertexCounts.clear();
    gReceived.hasNormals.clear();
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        gReceived.vertexCounts.push_back(scene->mMeshes[i]->mNumVertices);
        gReceived.hasNormals.push_back(scene->mMeshes[i]->mNormals != nullptr);
    }
}

// Writes the text as one element of text.size() bytes and closes the file by deleting the stream.
// The result of Write is ignored on purpose of the tests: a short write has to be noticed by the
// exporter, not by this writer.
void WriteText(IOSystem* io, const std::string& path, const char* mode, const std::string& text) {
    IOStream* s = io->Open(path.c_str(), mode);
    if (!s) throw DeadlyImportError("could not open output file: " + path);
    s->Write(text.data(), text.size(), 1);
    delete s;
}

// The scene is recorded before a file is opened, so the record exists even when opening fails. The
// main file is finished before the side file begins, and the tests rely on that order for both the
// opened paths and the blob chain.
void ExportFake(const char* path, IOSystem* io, const vxScene* scene) {
    Record(path, io, scene);
    WriteText(io, path, "wt", "main of " + std::string(scene->mRootNode->mName.C_Str()));
    // The side file goes through Close rather than delete.
    IOStream* side = io->Open((std::string(path) + ".side").c_str(), "wb");
    if (!side) throw DeadlyImportError("could not open side file");
    side->Write("side", 4, 1);
    io->Close(side);
}

void ExportSideOnly(const char* path, IOSystem* io, const vxScene*) {
    // The path it was asked to write is never opened. For a blob export this leaves a side file
    // without a main one, which must count as a failure.
    WriteText(io, std::string(path) + ".side", "wb", "side");
}

void ExportOversized(const char* path, IOSystem* io, const vxScene*) {
    IOStream* s = io->Open(path, "wb");
    if (!s) throw DeadlyImportError("could not open");
    const char byte = 0;
    // There is one byte behind the pointer, while size times count does not even fit in a size_t.
    // The stream therefore has to refuse before it copies or reserves anything.
    s->Write(&byte, SIZE_MAX / 2, 4); // the writer does not look at the result
    delete s;
}

void ExportIgnoringOpen(const char* path, IOSystem* io, const vxScene*) {
    // Returns normally whether or not the file could be opened, so from the outside a refused file
    // looks like a finished export unless the exporter keeps track itself.
    if (IOStream* s = io->Open(path, "wb")) delete s;
}

void ExportThrowingDeadly(const char*, IOSystem*, const vxScene*) {
    // This and the next two writers throw the three kinds of exception that WriterExceptions tells
    // apart: one with a text to report, one for lack of memory, and one of a type unrelated to the
    // library.
    throw DeadlyImportError("fake writer gave up");
}
void ExportThrowingBadAlloc(const char*, IOSystem*, const vxScene*) {
    throw std::bad_alloc();
}
void ExportThrowingOther(const char*, IOSystem*, const vxScene*) {
    throw std::runtime_error("something else");
}

// An in-memory file system whose streams can be made to fail.
struct FakeFiles {
    // Kept apart from the file system object because the exporter deletes that object: a test can
    // set the switches while the system is installed and still read destroyed once it is gone.
    std::vector<std::string> opened;
    int closed = 0;
    bool refuseOpen = false;
    bool shortWrites = false;
    bool destroyed = false;
};

class FakeStream : public IOStream {
public:
    explicit FakeStream(FakeFiles& files) : files(files) {}
    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void*, size_t size, size_t count) override {
        // One element fewer than asked for, so the usual count of 1 becomes 0. With a count of 0
        // there is nothing to fall short of, and subtracting would wrap to the largest size_t.
        return files.shortWrites && size && count ? count - 1 : count;
    }
    vxReturn Seek(size_t, vxOrigin) override { return vxReturn_SUCCESS; }
    size_t Tell() const override { return 0; }
    size_t FileSize() const override { return 0; }
    void Flush() override {}
    FakeFiles& files;
};

class FakeIOSystem : public IOSystem {
public:
    explicit FakeIOSystem(FakeFiles& files) : files(files) {}
    ~FakeIOSystem() override { files.destroyed = true; }
    bool Exists(const char*) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    IOStream* Open(const char* path, const char*) override {
        // Noted before the refusal is decided, so the list holds attempts and not only files that
        // were opened.
        files.opened.push_back(path);
        return files.refuseOpen ? nullptr : new FakeStream(files);
    }
    void Close(IOStream* s) override {
        // Counts only streams handed back through the system. A stream the writer deletes itself
        // passes by unnoticed, so one export through ExportFake gives 1 and not 2.
        ++files.closed;
        delete s;
    }
    FakeFiles& files;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    // A file that does not exist gives an empty string and no error, so a comparison with the
    // expected text fails by itself.
    os << in.rdbuf();
    return os.str();
}

std::string BlobText(const vxExportDataBlob* b) {
    // The size is passed along because the data of a blob need not end in a zero.
    return std::string(static_cast<const char*>(b->data), b->size);
}

// Asks whether the library has a step for these flags, and on request one that needs verbose data.
// Without this check a test could blame the exporter for a step that was not registered.
bool RegistryHasActiveStep(unsigned int flags, bool needsVerbose) {
    std::vector<BaseProcess*> steps;
    GetPostProcessingStepInstanceList(steps);
    bool found = false;
    for (BaseProcess* p : steps) {
        if (p->IsActive(flags) && (!needsVerbose || p->RequireVerboseFormat())) found = true;
        // Each instance in the list belongs to this function, so the loop runs to the end after a
        // match as well; stopping early would leak the rest.
        delete p;
    }
    return found;
}

class ExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The exporter is new for each test but the record is not. The format registered next
        // lands behind the built-in ones, at the index equal to their number.
        gReceived = Received();
        ASSERT_EQ(vxReturn_SUCCESS, exporter.RegisterExporter(Exporter::ExportFormatEntry(
                                        "fake", "Fake format", "fake", &ExportFake)));
    }

    // Registers a format writing through ExportFake with enforced steps.
    void AddFormat(const char* id, unsigned int enforce, Exporter::fpExportFunc f = &ExportFake) {
        // A failed assertion leaves this helper only; the calling test goes on and then fails on
        // the unknown format.
        ASSERT_EQ(vxReturn_SUCCESS,
                  exporter.RegisterExporter(Exporter::ExportFormatEntry(id, "Test format", "tst", f, enforce)));
    }

    std::string TempPath(const std::string& name) {
        return VorlixTest::TempDir() + "/" + name;
    }

    Exporter exporter;
};

} // namespace

// ---------------------------------------------------------------------------

TEST_F(ExporterTest, CoordinateStepsRunOnTheCopyEvenWhenApplied) {
    auto scene = QuadScene(false);
    // Already mirrored and flipped: these steps stay requested all the same.
    scene->mPrivate->mPPStepsApplied = vxProcess_MakeLeftHanded | vxProcess_FlipUVs;
    const std::string before = Dump(*scene);
    const std::string path = TempPath("coordinates.fake");

    const unsigned int flags = vxProcess_MakeLeftHanded | vxProcess_FlipUVs | vxProcess_FlipWindingOrder;
    ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(scene.get(), "fake", path.c_str(), flags));
    EXPECT_STREQ("", exporter.GetErrorString());
    EXPECT_EQ(before, Dump(*scene));

    ASSERT_EQ(1, gReceived.calls);
    EXPECT_EQ(path, gReceived.path);
    EXPECT_NE(before, gReceived.dump);
    // FlipWindingOrder was not in the mask of the source, so its bit can only come from the
    // export.
    EXPECT_EQ(flags, gReceived.applied & flags);

    // The same three steps run directly on a scene of our own.
    auto expected = QuadScene(false);
    FlipWindingOrderProcess().Execute(expected.get());
    FlipUVsProcess().Execute(expected.get());
    MakeLeftHandedProcess().Execute(expected.get());
    // Running the steps by hand does not stand for the exporter's bookkeeping, so the mask is
    // carried over and the comparison is about the geometry. The mask itself was checked above.
    expected->mPrivate->mPPStepsApplied = gReceived.applied;
    EXPECT_EQ(Dump(*expected), gReceived.dump);
    // Guards against a comparison of two unchanged scenes: the first corner started at z = 1.
    EXPECT_EQ(-1.f, expected->mMeshes[0]->mVertices[0].z);

    // Written through the default file system.
    EXPECT_TRUE(exporter.IsDefaultIOHandler());
    EXPECT_EQ("main of root", ReadFile(path));
    EXPECT_EQ("side", ReadFile(path + ".side"));
}

TEST_F(ExporterTest, EnforcedStepsRunWithoutBeingAsked) {
    AddFormat("flipping", vxProcess_FlipUVs);
    auto scene = QuadScene(false);
    const std::string before = Dump(*scene);
    ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(scene.get(), "flipping", TempPath("enforced.tst").c_str(), 0));
    EXPECT_EQ(before, Dump(*scene));

    auto expected = QuadScene(false);
    for (unsigned int i = 0; i < 6; ++i) {
        vxVector3D& uv = expected->mMeshes[0]->mTextureCoords[0][i];
        // The flip is written out here instead of calling the step, so the expected values do not
        // depend on the code under test: 0 becomes 1 and 0.25 becomes 0.75.
        uv.y = 1.f - uv.y;
    }
    expected->mPrivate->mPPStepsApplied = vxProcess_FlipUVs;
    EXPECT_EQ(Dump(*expected), gReceived.dump);
}

TEST_F(ExporterTest, StepsAlreadyAppliedAreSkippedUnlessTheSceneIsACopy) {
    // If no step answered to this flag, every row would see five bones and the rows expecting four
    // would fail for the wrong reason.
    ASSERT_TRUE(RegistryHasActiveStep(vxProcess_LimitBoneWeights, false));
    struct Case {
        const char* what;
        unsigned int applied;
        bool isCopy;
        bool noPrivate;
        unsigned int bonesSeen;
    };
    const Case cases[] = {
        {"not applied", 0, false, false, 4},
        {"applied", vxProcess_LimitBoneWeights, false, false, 5},
        {"applied, but a copy", vxProcess_LimitBoneWeights, true, false, 4},
        {"no private data", 0, false, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = QuadScene(false);
        AddFiveBones(scene->mMeshes[0]);
        scene->mPrivate->mPPStepsApplied = c.applied;
        scene->mPrivate->mIsCopy = c.isCopy;
        if (c.noPrivate) {
            delete scene->mPrivate;
            // Cleared after the delete so that neither the dump nor the scene's own cleanup meets
            // a dangling pointer.
            scene->mPrivate = nullptr;
        }
        const std::string before = Dump(*scene);
        ASSERT_EQ(vxReturn_SUCCESS,
                  exporter.Export(scene.get(), "fake", TempPath("bones.fake").c_str(), vxProcess_LimitBoneWeights));
        EXPECT_EQ(before, Dump(*scene));
        EXPECT_EQ(5u, scene->mMeshes[0]->mNumBones);
        // Cuts out the text from the heading to the end of its line. The heading cannot be
        // mistaken for a bone, since their names run from bonea to bonee.
        const size_t bones = gReceived.dump.find(" bones");
        const std::string boneLine = gReceived.dump.substr(bones, gReceived.dump.find('\n', bones) - bones);
        EXPECT_EQ(c.bonesSeen, static_cast<unsigned int>(std::count(boneLine.begin(), boneLine.end(), ':')));
    }
}

TEST_F(ExporterTest, SharedVerticesAreUndoneForTheStepsAndJoinedAgain) {
    AddFormat("normals", vxProcess_GenNormals);
    const bool haveNormals = RegistryHasActiveStep(vxProcess_GenNormals, true);
    struct Case {
        const char* what;
        const char* id;
        unsigned int flags;
        bool shared;
        bool flagged;
        bool converted;
        unsigned int vertices;
    };
    const Case cases[] = {
        // Made verbose for the steps, then joined back to the four corners.
        {"shared, a step to run", "fake", vxProcess_FlipUVs, true, true, true, 4},
        {"shared, no step to run", "fake", 0, true, true, false, 4},
        // Verbose scenes are never joined, whatever the flag says.
        {"verbose", "fake", vxProcess_FlipUVs, false, false, false, 6},
        {"verbose but flagged", "fake", vxProcess_FlipUVs, false, true, false, 6},
        // A stale flag on a verbose scene must not make a verbose-only step refuse.
        {"face normals, shared", "normals", 0, true, true, true, 4},
        {"face normals, verbose but flagged", "normals", 0, false, true, false, 6},
    };
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only these rows are passed over when the step is missing, so the others still run; the
        // skip is announced after the loop for the same reason.
        if (!std::strcmp(c.id, "normals") && !haveNormals) {
            skipped = true;
            continue;
        }
        // Created anew for each row, so a message logged for an earlier row cannot answer for this
        // one.
        VorlixTest::ScopedTestLogger log;
        auto scene = QuadScene(c.shared);
        if (c.flagged) {
            // Set or cleared explicitly, whatever QuadScene chose, so geometry and flag vary
            // independently.
            scene->mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
        } else {
            scene->mFlags &= ~VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
        }
        const std::string before = Dump(*scene);
        ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(scene.get(), c.id, TempPath("verbose.tst").c_str(), c.flags))
            << exporter.GetErrorString();
        EXPECT_EQ(before, Dump(*scene));
        // The log is what tells the first two rows apart: both end with four vertices, one after
        // being split and joined again, the other because it was never touched.
        EXPECT_EQ(c.converted,
                  log.record().contains("export: Scene data not in verbose format, applying MakeVerboseFormat step first"));
        EXPECT_EQ(std::vector<unsigned int>{c.vertices}, gReceived.vertexCounts);
        if (!std::strcmp(c.id, "normals")) {
            EXPECT_EQ(std::vector<bool>{true}, gReceived.hasNormals);
        }
    }
    if (skipped) GTEST_SKIP() << "the face normal step is not in the step registry";
}

TEST_F(ExporterTest, UnknownFormatWritesNothing) {
    auto scene = QuadScene(false);
    // Ids must match exactly: neither a different case nor a trailing space finds the registered
    // format.
    for (const char* id : {"fbx", "", "Fake", "fake "}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), id, TempPath("none").c_str(), 0));
        EXPECT_EQ(std::string("Found no exporter to handle this file format: ") + id, exporter.GetErrorString());
    }
    EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), nullptr, TempPath("none").c_str(), 0));
    EXPECT_EQ(vxReturn_FAILURE, exporter.Export(nullptr, "fake", TempPath("none").c_str(), 0));
    EXPECT_STRNE("", exporter.GetErrorString());
    EXPECT_EQ(0, gReceived.calls);
    EXPECT_FALSE(std::ifstream(TempPath("none")).good());

    // A later success clears the text.
    ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(scene.get(), "fake", TempPath("some.fake").c_str(), 0));
    EXPECT_STREQ("", exporter.GetErrorString());
}

TEST_F(ExporterTest, RegisteringAndUnregisteringFormats) {
    const size_t builtIn = Exporter().GetExportFormatCount();
    ASSERT_EQ(builtIn + 1, exporter.GetExportFormatCount());
    // The valid indices end at builtIn, where the fixture's own format sits, so this is the first
    // one past the end.
    EXPECT_EQ(nullptr, exporter.GetExportFormatDescription(builtIn + 1));

    // The built-in ids are unique.
    for (size_t i = 0; i < builtIn; ++i)
        for (size_t j = i + 1; j < builtIn; ++j)
            EXPECT_STRNE(exporter.GetExportFormatDescription(i)->id, exporter.GetExportFormatDescription(j)->id);

    const vxExportFormatDesc* fake = exporter.GetExportFormatDescription(builtIn);
    ASSERT_NE(nullptr, fake);
    EXPECT_STREQ("fake", fake->id);
    EXPECT_STREQ("Fake format", fake->description);
    EXPECT_STREQ("fake", fake->fileExtension);

    // A taken id is refused, the table unchanged.
    EXPECT_EQ(vxReturn_FAILURE,
              exporter.RegisterExporter(Exporter::ExportFormatEntry("fake", "Other", "oth", &ExportSideOnly)));
    EXPECT_EQ(builtIn + 1, exporter.GetExportFormatCount());
    EXPECT_EQ(vxReturn_FAILURE, exporter.RegisterExporter(Exporter::ExportFormatEntry()));

    AddFormat("second", 0);
    AddFormat("third", 0);
    exporter.UnregisterExporter("unknown");
    EXPECT_EQ(builtIn + 3, exporter.GetExportFormatCount());
    exporter.UnregisterExporter("fake");
    ASSERT_EQ(builtIn + 2, exporter.GetExportFormatCount());
    // Removing a format closes the gap: the two behind it move down by one and keep their order.
    // Registered again, the old id goes to the end, not back to its former place.
    EXPECT_STREQ("second", exporter.GetExportFormatDescription(builtIn)->id);
    EXPECT_STREQ("third", exporter.GetExportFormatDescription(builtIn + 1)->id);
    AddFormat("fake", 0);
    EXPECT_STREQ("fake", exporter.GetExportFormatDescription(builtIn + 2)->id);
}

TEST_F(ExporterTest, ExportToBlobChainsMainThenSideFiles) {
    IOSystem* before = exporter.GetIOHandler();
    auto scene = QuadScene(false);

    const vxExportDataBlob* blob = exporter.ExportToBlob(scene.get(), "fake", 0);
    ASSERT_NE(nullptr, blob) << exporter.GetErrorString();
    EXPECT_EQ(VX_BLOBIO_MAGIC, gReceived.path);
    EXPECT_EQ(blob, exporter.GetBlob());
    // The main file has no name in the chain. The side file is known by what follows the blob path
    // and its dot, so the writer's suffix ".side" turns into "side".
    EXPECT_EQ(0u, blob->name.length);
    EXPECT_EQ("main of root", BlobText(blob));
    ASSERT_NE(nullptr, blob->next);
    EXPECT_STREQ("side", blob->next->name.C_Str());
    EXPECT_EQ("side", BlobText(blob->next));
    EXPECT_EQ(nullptr, blob->next->next);
    // The file system is the one from before.
    EXPECT_EQ(before, exporter.GetIOHandler());
    EXPECT_TRUE(exporter.IsDefaultIOHandler());

    // A second export replaces the chain (ASan reports a leak otherwise).
    ASSERT_NE(nullptr, exporter.ExportToBlob(scene.get(), "fake", vxProcess_FlipUVs));

    // Orphaned, the chain is the caller's to delete.
    const vxExportDataBlob* mine = exporter.GetOrphanedBlob();
    ASSERT_NE(nullptr, mine);
    EXPECT_EQ(nullptr, exporter.GetBlob());
    delete mine;

    ASSERT_NE(nullptr, exporter.ExportToBlob(scene.get(), "fake", 0));
    exporter.FreeBlob();
    EXPECT_EQ(nullptr, exporter.GetBlob());
    // The exporter's destructor frees a chain it still holds.
    ASSERT_NE(nullptr, exporter.ExportToBlob(scene.get(), "fake", 0));
}

TEST_F(ExporterTest, ExportToBlobFailures) {
    AddFormat("sideonly", 0, &ExportSideOnly);
    AddFormat("oversized", 0, &ExportOversized);
    AddFormat("deadly", 0, &ExportThrowingDeadly);
    IOSystem* before = exporter.GetIOHandler();
    auto scene = QuadScene(false);

    struct Case {
        const char* id;
        const char* error;
    };
    const Case cases[] = {
        {"fbx", "Found no exporter to handle this file format: fbx"},
        {"sideonly", "BlobIOSystem: no data written or master file was not closed properly."},
        {"oversized", "export: failed to write the output file $blobfile"},
        {"deadly", "fake writer gave up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A successful export comes first so there is a chain to lose. After the failure GetBlob
        // must give null and not the result of the earlier export.
        ASSERT_NE(nullptr, exporter.ExportToBlob(scene.get(), "fake", 0));
        VorlixTest::ScopedTestLogger log;
        EXPECT_EQ(nullptr, exporter.ExportToBlob(scene.get(), c.id, 0));
        EXPECT_EQ(nullptr, exporter.GetBlob());
        EXPECT_STREQ(c.error, exporter.GetErrorString());
        // The export works on a temporary file system, and the previous one has to be back in
        // place even when the writer left by an exception.
        EXPECT_EQ(before, exporter.GetIOHandler());
    }
}

TEST_F(ExporterTest, WriteFailuresAreReported) {
    AddFormat("ignoring", 0, &ExportIgnoringOpen);
    FakeFiles files;
    exporter.SetIOHandler(new FakeIOSystem(files));
    EXPECT_FALSE(exporter.IsDefaultIOHandler());
    auto scene = QuadScene(false);

    // Working files: both written, the side file closed through the system.
    ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(scene.get(), "fake", "out.fake", 0));
    EXPECT_EQ((std::vector<std::string>{"out.fake", "out.fake.side"}), files.opened);
    EXPECT_EQ(1, files.closed);

    files.shortWrites = true;
    EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), "fake", "out.fake", 0));
    EXPECT_STREQ("export: failed to write the output file out.fake", exporter.GetErrorString());
    files.shortWrites = false;

    // A writer that does not notice a refused file is not taken at its word.
    files.refuseOpen = true;
    EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), "ignoring", "lost.tst", 0));
    EXPECT_STREQ("export: failed to write the output file lost.tst", exporter.GetErrorString());
    // One that does notice reports it in its own words.
    EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), "fake", "lost.fake", 0));
    EXPECT_STREQ("could not open output file: lost.fake", exporter.GetErrorString());

    EXPECT_FALSE(files.destroyed);
    exporter.SetIOHandler(nullptr);
    EXPECT_TRUE(files.destroyed);
    EXPECT_TRUE(exporter.IsDefaultIOHandler());
    ASSERT_NE(nullptr, exporter.GetIOHandler());
}

TEST_F(ExporterTest, WriterExceptions) {
    AddFormat("deadly", 0, &ExportThrowingDeadly);
    AddFormat("nomemory", 0, &ExportThrowingBadAlloc);
    AddFormat("other", 0, &ExportThrowingOther);
    auto scene = QuadScene(false);
    const std::string before = Dump(*scene);

    EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), "deadly", "x", 0));
    EXPECT_STREQ("fake writer gave up", exporter.GetErrorString());
    EXPECT_EQ(vxReturn_OUTOFMEMORY, exporter.Export(scene.get(), "nomemory", "x", 0));
    EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), "other", "x", 0));
    // An exception of an unrelated type fails without a text, and the message of the first failure
    // must not linger here.
    EXPECT_STREQ("", exporter.GetErrorString());
    EXPECT_EQ(before, Dump(*scene));
}

TEST_F(ExporterTest, OwnsTheFileSystemItIsGiven) {
    FakeFiles first, second;
    exporter.SetIOHandler(new FakeIOSystem(first));
    // A handler that deleted its old system before looking at the new one would be left holding a
    // freed pointer here.
    exporter.SetIOHandler(exporter.GetIOHandler()); // the same one again changes nothing
    EXPECT_FALSE(first.destroyed);
    exporter.SetIOHandler(new FakeIOSystem(second));
    EXPECT_TRUE(first.destroyed);
    FakeFiles third;
    auto* other = new Exporter();
    other->SetIOHandler(new FakeIOSystem(third));
    delete other;
    EXPECT_TRUE(third.destroyed);

    auto scene = QuadScene(false);
    ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(scene.get(), "fake", "a.fake", 0));
    // The main file and the side file, both through the system installed last.
    EXPECT_EQ(2u, second.opened.size());
}

TEST(IsVerboseFormat, CountsReferencesPerVertex) {
    // A mesh is verbose when no vertex is referenced more than once. In the third row vertices 0
    // and 2 are used by both faces; in the last one index 7 occurs twice, but with two vertices it
    // refers to nothing and does not count.
    struct Case {
        const char* what;
        unsigned int vertices;
        std::vector<std::vector<unsigned int>> faces;
        bool verbose;
    };
    const Case cases[] = {
        {"no faces", 3, {}, true},
        {"one vertex per corner", 6, {{0, 1, 2}, {3, 4, 5}}, true},
        {"shared between faces", 4, {{0, 1, 2}, {0, 2, 3}}, false},
        {"twice in one face", 3, {{0, 1, 1}}, false},
        {"indices past the end are not counted", 2, {{0, 7}, {1, 7}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vxMesh mesh;
        mesh.mNumVertices = c.vertices;
        mesh.mNumFaces = static_cast<unsigned int>(c.faces.size());
        if (mesh.mNumFaces) mesh.mFaces = new vxFace[mesh.mNumFaces];
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
            mesh.mFaces[f].mNumIndices = static_cast<unsigned int>(c.faces[f].size());
            mesh.mFaces[f].mIndices = new unsigned int[c.faces[f].size()];
            std::copy(c.faces[f].begin(), c.faces[f].end(), mesh.mFaces[f].mIndices);
        }
        EXPECT_EQ(c.verbose, IsVerboseFormat(&mesh));
    }

    // Ties the helper to the definition the exporter uses: the tests above are only meaningful if
    // the two quads really fall on different sides of it.
    auto verbose = QuadScene(false);
    auto shared = QuadScene(true);
    EXPECT_TRUE(IsVerboseFormat(verbose.get()));
    EXPECT_FALSE(IsVerboseFormat(shared.get()));
}
