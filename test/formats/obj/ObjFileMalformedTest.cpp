// Broken OBJ input: every file ends in an error text and no scene, or in a
// warning and a sound scene; none crashes, hangs or reads out of bounds.
#include "formats/obj/ObjTestUtil.h"

#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Vorlix;
using ObjTest::Import;
using ObjTest::ImportResult;

namespace {

// Eight positions, four texture coordinates and six normals, used by four quads, a triangle, a
// line and points. The triangle has relative indices that count back from the latest entry: with 8
// positions, -5 is vertex 4, -1 is vertex 8 and -4 is vertex 5. Corrupting this text therefore
// also reaches signs, slashes, groups and material switches.
const std::string kCube =
    "# cube\nmtllib cube.mtl\no cube\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 1 0 0\nvn 0 1 0\nvn -1 0 0\n"
    "usemtl red\ns 1\nf 1/1/1 4/4/1 3/3/1 2/2/1\nf 5/1/2 6/2/2 7/3/2 8/4/2\ng bottom\nf 1/1/3 2/2/3 6/3/3 5/4/3\n"
    "usemtl blue\nf 2/1/4 3/2/4 7/3/4 6/4/4\nf -5/-1/-1 -1/-2/-1 -4/-3/-1\nl 1 2 3 4\np 5 6\n";
const std::string kCubeMtl = "newmtl red\nKd 1 0 0\nmap_Kd -clamp on r.png\nnewmtl blue\nKd 0 0 1\nd 0.5\n";

// Every mesh index, face index and node link of the scene stays in range.
void ExpectSoundScene(const vxScene& s) {
    // The ASSERTs leave only this helper, so a caller keeps running after a failure. Only the
    // root's direct children are visited, not deeper nodes.
    ASSERT_NE(nullptr, s.mRootNode);
    for (unsigned int i = 0; i < s.mNumMeshes; ++i) {
        const vxMesh& mesh = *s.mMeshes[i];
        ASSERT_GT(mesh.mNumVertices, 0u);
        ASSERT_GT(mesh.mNumFaces, 0u);
        ASSERT_NE(0u, mesh.mPrimitiveTypes);
        // A strict bound, so a scene with a mesh also needs at least one material.
        ASSERT_LT(mesh.mMaterialIndex, s.mNumMaterials);
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
            const vxFace& face = mesh.mFaces[f];
            ASSERT_GT(face.mNumIndices, 0u);
            ASSERT_LE(face.mNumIndices, static_cast<unsigned int>(VX_MAX_FACE_INDICES));
            for (unsigned int k = 0; k < face.mNumIndices; ++k) ASSERT_LT(face.mIndices[k], mesh.mNumVertices);
        }
    }
    for (unsigned int c = 0; c < s.mRootNode->mNumChildren; ++c) {
        const vxNode* node = s.mRootNode->mChildren[c];
        ASSERT_EQ(s.mRootNode, node->mParent);
        for (unsigned int m = 0; m < node->mNumMeshes; ++m) ASSERT_LT(node->mMeshes[m], s.mNumMeshes);
    }
}

// The NUL bytes inside mean this must be turned into a string with an explicit length; building it
// from the bare pointer would stop at the first NUL.
const char kGarbage[] = "\x01\x02\xff\xfe\x7f\0\0zz\n\x80\x81 qq \0\0\n";

// Deterministic bytes for the garbage inputs.
struct Lcg {
    uint32_t state;
    // Unsigned arithmetic wraps modulo 2^32, so the same start state gives the same sequence on
    // every platform.
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

} // namespace

TEST(ObjFileMalformed, TableOfBrokenFiles) {
    struct Case {
        const char* what;
        std::string text;
        const char* error; // start of the error text; null: a scene (with the warning, if given)
        // Searched for anywhere in the log, and only when a scene is expected; null skips the
        // check.
        const char* warning;
    };
    // Three vertices, so valid indices are 1 to 3 and -1 to -3. The cases with 4 and -4 each miss
    // the range by one.
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // One face of 40000 * 3 = 120000 corners, far over the 32767 in the expected warning. The
    // ordinary triangle after it does not add to the count of 1 that the warning names.
    const std::string hugeFace = [&] {
        std::string s = tri + "f";
        for (int i = 0; i < 40000; ++i) s += " 1 2 3";
        return s + "\nf 1 2 3\n";
    }();
    // Texts with a NUL inside are built with their exact length (10 and 9 bytes), otherwise they
    // would end at the NUL. For the garbage array, sizeof minus 1 drops the terminator.
    const std::vector<Case> cases = {
        {"index out of range", tri + "f 1 2 4\n", "OBJ: vertex index out of range", nullptr},
        {"index below the first", tri + "f -1 -2 -4\n", "OBJ: vertex index out of range", nullptr},
        {"normal index out of range", tri + "vn 0 0 1\nf 1//1 2//2 3//1\n", "OBJ: vertex normal index out of range",
         nullptr},
        {"texture index out of range", tri + "vt 0 0\nf 1/1 2/1 3/5\n", "OBJ: texture coordinate index out of range",
         nullptr},
        {"index 0", tri + "f 0 1 2 3\n", nullptr, "face indices of value 0"},
        {"only zero indices", tri + "f 0 0 0\nf 1 2 3\n", nullptr, "OBJ: Ignoring empty face"},
        {"truncated vertex line", tri + "f 1 2 3\nv 1 2", "The string \"\" cannot be converted into a value.",
         nullptr},
        {"truncated normal line", tri + "vn 0 0\nf 1 2 3\n", "The string \"\" cannot be converted into a value.",
         nullptr},
        {"truncated face line", tri + "f 1 2 3\nf 1 2", nullptr, nullptr},
        {"non-numeric coordinate", tri + "v 1 n/a 3\n", "The string \"n/a\" cannot be converted into a value.",
         nullptr},
        {"coordinate overflow", tri + "v 1 2 99999999999999999999999\n",
         "Converting the string \"", nullptr},
        {"non-numeric face", tri + "f a b c\nf 1 2 3\n", nullptr, "OBJ: Ignoring empty face"},
        {"huge face", hugeFace, nullptr, "1 faces of more than 32767 corners are split into triangles"},
        {"empty file", "", "OBJ-file is too small.", nullptr},
        {"tiny file", "v 0 0 0\n", "OBJ-file is too small.", nullptr},
        {"only comments", "# nothing here at all\n# really\n", nullptr, "OBJ: the file holds no geometry"},
        {"garbage without statements", std::string(kGarbage, sizeof kGarbage - 1), nullptr,
         "OBJ: the file holds no geometry"},
        {"NUL inside a face", tri + std::string("f 1 \0 2 3\n", 10), nullptr, nullptr},
        {"NUL inside a vertex", std::string("v 1 2\0 3\n", 9) + tri + "f 1 2 3\n", nullptr, nullptr},
        {"broken library", "mtllib bad.mtl\n" + tri + "f 1 2 3\n", "The string \"x\" cannot be converted into a value.",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new logger for each case, set up before the import, so that a warning is looked for in
        // this case's own log.
        VorlixTest::ScopedTestLogger logger;
        // Every case is offered bad.mtl, but only the "broken library" text refers to it.
        ImportResult r = Import(c.text, {{"bad.mtl", "newmtl m\nNs x\n"}});
        if (c.error) {
            EXPECT_EQ(nullptr, r.scene);
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // rest of the message may vary, as with the overflowing number that follows
            // "Converting the string".
            EXPECT_EQ(0u, r.error.rfind(c.error, 0)) << r.error;
        } else {
            // Ends the whole test on failure, so the remaining cases do not run; the EXPECTs above
            // let the loop continue.
            ASSERT_NE(nullptr, r.scene) << r.error;
            ExpectSoundScene(*r.scene);
            if (c.warning) {
                EXPECT_TRUE(logger.record().contains(c.warning));
            }
        }
    }
}

// Every prefix of a valid file: a scene or an error, never a fault.
// The robustness loop's check of an import: a scene is also sound.
void ExpectSoundIfAny(const ImportResult& r, const VorlixTest::Corruption&) {
    // An import without a scene passes here, as an error is a valid outcome for damaged input.
    if (r.scene) ExpectSoundScene(*r.scene);
}

TEST(ObjFileMalformed, EveryTruncation) {
    // The model text varies while its library stays intact.
    VorlixTest::ExpectCorruptionsEndCleanly(
        kCube, VorlixTest::Corruptions::Text().NoBytes(),
        [](const std::string& text) { return Import(text, {{"cube.mtl", kCubeMtl}}); }, ExpectSoundIfAny);
    // The unchanged file must load. Without this, a reader that rejected every input would pass
    // the loop above, since errors are accepted there.
    ImportResult whole = Import(kCube, {{"cube.mtl", kCubeMtl}});
    ASSERT_NE(nullptr, whole.scene) << whole.error;
    ExpectSoundScene(*whole.scene);
    // Red and blue from the library, plus one more.
    EXPECT_EQ(3u, whole.scene->mNumMaterials);
    // The count fits one mesh for each run of group and material: red before "g bottom", red after
    // it, and blue.
    EXPECT_EQ(3u, whole.scene->mNumMeshes);
}

// Every prefix of the material library, read with the whole model.
TEST(ObjFileMalformed, EveryLibraryTruncation) {
    // Here the model is fixed and the library varies. A cut before "newmtl blue", for instance,
    // leaves the model using a material that is never declared.
    VorlixTest::ExpectCorruptionsEndCleanly(
        kCubeMtl, VorlixTest::Corruptions::Text().NoBytes(),
        [](const std::string& mtl) { return Import(kCube, {{"cube.mtl", mtl}}); }, ExpectSoundIfAny);
}

// The valid file with single bytes replaced, and pure noise.
TEST(ObjFileMalformed, CorruptedBytes) {
    // Mostly characters that mean something in the format, such as separators, signs, comment
    // marks and statement letters, so that an edit changes how a line is parsed.
    const char specials[] = {'\0', '\n', '\r', '\f', '\\', '/', '-', '+', ' ', '\t', '9', 'e', ',', '.', '#',
                             'v', 'f', 'l', 'p', 'o', 'g', 'u', 'm', '\xff', '\x80'};
    // A fixed seed makes a failing round repeatable. The state runs on through both loops, so one
    // draw added or removed changes all the input after it.
    Lcg rng{12345};
    for (int round = 0; round < 400; ++round) {
        std::string text = kCube;
        // One to four edits. They overwrite in place and may hit the same byte twice, so the
        // length stays that of kCube.
        const int edits = 1 + static_cast<int>(rng.next() % 4);
        for (int e = 0; e < edits; ++e) {
            text[rng.next() % text.size()] = specials[rng.next() % sizeof specials];
        }
        std::string mtl = kCubeMtl;
        mtl[rng.next() % mtl.size()] = specials[rng.next() % sizeof specials];
        SCOPED_TRACE(round);
        const ImportResult r = Import(text, {{"cube.mtl", mtl}});
        VorlixTest::ExpectEndsCleanly(r);
        VorlixTest::ExpectValidWithNoFlags(r);
        if (r.scene) ExpectSoundScene(*r.scene);
    }
    for (int round = 0; round < 50; ++round) {
        // Lengths run from 64 to 2063 bytes. The table's 31-byte comment file is already read as a
        // file without geometry, so noise of this size gets past the "too small" error.
        std::string noise(64 + rng.next() % 2000, '\0');
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        for (char& c : noise) c = static_cast<char>(rng.next() >> 24);
        SCOPED_TRACE(round);
        const ImportResult r = Import(noise);
        VorlixTest::ExpectEndsCleanly(r);
        VorlixTest::ExpectValidWithNoFlags(r);
        if (r.scene) ExpectSoundScene(*r.scene);
    }
}
