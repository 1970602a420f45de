/*
 * Turns the text of an MD5 file into lists of joints, meshes, frames and camera data in two
 * passes. MD5Parser checks the header and cuts the character buffer in place into named sections,
 * whose elements are pointers to lines it ends with a NUL. The mesh, animation or camera parser
 * then walks those sections, picks the ones it knows by name and reads their lines, largely
 * through ElementReader. The buffer must therefore stay alive and unchanged until the second pass
 * is over; the resulting lists keep their own names and numbers. RequireContentWithoutVersion
 * belongs after that pass, since only then is it known whether a file without a version line held
 * anything.
 */
#include "formats/md5/MD5Parser.h"
#include "formats/md5/MD5Importer.h"

#include "common/BoundedReserve.h"
#include "common/InputLimits.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <vorlix/DeadlyImportError.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Vorlix {
namespace MD5 {

namespace {

/** Reads the fields of one NUL-terminated element line. Never passes the NUL. */
class ElementReader {
public:
    // ParseSection skips blanks before it records an element, so the cursor starts on the first
    // character of the line's content and Keyword or String can be called at once.
    explicit ElementReader(const Element& element) : mCursor(element.mText), mLine(element.mLine) {}

    /** Skips blanks and warns when the line ends there. */
    void WarnSkip() {
        while (IsSpace(*mCursor)) ++mCursor;
        // Only a warning: the cursor stays on the end of the line and the caller goes on to read
        // its next field there.
        if (IsLineEnd(*mCursor)) {
            MD5Parser::ReportWarning("Unexpected end of line", mLine);
        }
    }

    void Open() { Expect('(', "Unexpected token: ( was expected"); }
    void Close() { Expect(')', "Unexpected token: ) was expected"); }

    float Float() {
        float value = 0.f;
        mCursor = fast_atoreal_move<float>(mCursor, value, true);
        return value;
    }

    uint32_t Unsigned() { return strtoul10(mCursor, &mCursor); }
    int32_t Signed() { return strtol10(mCursor, &mCursor); }

    // Reads "( x y z )". Blanks before the opening parenthesis are skipped here, so two triples
    // can be read one after the other without a WarnSkip between them.
    void Triple(vxVector3D& out) {
        WarnSkip();
        Open();
        WarnSkip();
        out.x = Float();
        WarnSkip();
        out.y = Float();
        WarnSkip();
        out.z = Float();
        WarnSkip();
        Close();
    }

    /** A token up to the next separator, quotes removed. False (after a
     *  warning) for a quoted token without its closing quote. */
    bool String(std::string& out) {
        // Leading blanks are not skipped, so past the first field the caller has to call WarnSkip
        // first; otherwise the token would come out empty.
        const char* start = mCursor;
        while (!IsSpaceOrNewLine(*mCursor)) ++mCursor;
        const size_t length = static_cast<size_t>(mCursor - start);
        if (length && *start == '"') {
            // A lone quote has length 1 and would pass as its own closing quote, after which
            // length - 2 would wrap around; hence the test for 2. The token "hip" with its quotes
            // has length 5, so 3 characters are copied from start + 1. On failure `out` keeps its
            // old content.
            if (length < 2 || start[length - 1] != '"') {
                MD5Parser::ReportWarning("Expected closing quotation marks in string", mLine);
                return false;
            }
            out.assign(start + 1, length - 2);
            return true;
        }
        out.assign(start, length);
        return true;
    }

    /** Whether the line begins with the keyword and a separator; then moves past both. */
    bool Keyword(const char* keyword) {
        const size_t length = std::strlen(keyword);
        // The separator test keeps "vert" from matching a longer word that begins with it, so the
        // order in which keywords are tried does not matter. Reading mCursor[length] stays within
        // the line, because the characters before it matched and none of them was the NUL. On
        // false the cursor has not moved, and the next keyword can be tried at the same place.
        if (std::strncmp(mCursor, keyword, length) != 0 || !IsSpaceOrNewLine(mCursor[length])) return false;
        mCursor += length;
        if (*mCursor != '\0') ++mCursor;
        return true;
    }

private:
    // A wrong character is warned about and then stepped over just like the right one. The NUL is
    // not, which keeps the cursor inside its line when the line is cut short.
    void Expect(char c, const char* warning) {
        if (*mCursor != c) MD5Parser::ReportWarning(warning, mLine);
        if (*mCursor != '\0') ++mCursor;
    }

    const char* mCursor;
    uint32_t mLine;
};

const char kNoVersionTag[] = "Invalid MD5 file: MD5Version tag has not been found";

/** Fails when a count or index of a mesh line exceeds what the mesh section can hold. */
void CheckMeshSize(uint64_t size, size_t limit, const char* what, unsigned int line) {
    // The size comes in as 64 bits so that callers can pass index + 1 for the largest 32-bit index
    // without it wrapping to 0 and passing the test. In a section of 10 lines, index 9 gives 10
    // and is accepted, while index 10 gives 11 and fails.
    if (size > limit) {
        MD5Parser::ReportError(
            (std::string(what) + " exceeds the number of lines of its mesh section").c_str(), line);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Tokenizer

MD5Parser::MD5Parser(char* buffer, unsigned int size) : mCursor(buffer), mBufferSize(size), mLine(0) {
    MD5Importer::LogDebug("MD5Parser begin");
    ParseHeader();
    do {
        mSections.emplace_back();
    } while (ParseSection(mSections.back()));
    MD5Importer::LogDebug("MD5Parser end. Parsed ", mSections.size(), " sections");
}

// Callers count on this not returning: after CheckMeshSize, for example, the lists are resized
// with the checked number without another test.
void MD5Parser::ReportError(const char* text, unsigned int line) {
    MD5Importer::ThrowException("Line ", line, ": ", text);
}

void MD5Parser::ReportWarning(const char* text, unsigned int line) {
    MD5Importer::LogWarn("Line ", line, ": ", text);
}

void MD5Parser::SkipSpaces() {
    while (IsSpace(*mCursor)) ++mCursor;
}

// Moves to the next content or to the final NUL. Neighbouring line-end characters count as one
// line, so "\r\n" adds 1 to mLine; a blank between two of them starts a new run.
void MD5Parser::SkipSpacesAndLineEnds() {
    bool inRun = false;
    for (;;) {
        const char c = *mCursor;
        if (c == '\0' || !IsSpaceOrNewLine(c)) return;
        if (IsSpace(c)) {
            inRun = false;
        } else {
            if (!inRun) ++mLine;
            inRun = true;
        }
        ++mCursor;
    }
}

// A missing version tag is tolerated only if the file gave usable content. With the tag present
// this does nothing, and an empty result is left for the caller to handle.
void MD5Parser::RequireContentWithoutVersion(bool found) const {
    if (!mHasVersion && !found) ReportError(kNoVersionTag, 0);
}

void MD5Parser::ParseHeader() {
    // A byte-order mark, empty lines and comment lines (blanked out by now)
    // may stand before the tag.
    if (std::strncmp(mCursor, "\xEF\xBB\xBF", 3) == 0) mCursor += 3;
    SkipSpacesAndLineEnds();
    static const char kTag[] = "MD5Version";
    constexpr size_t kTagLength = sizeof kTag - 1;
    // The tag must be followed by a separator, so "MD5Version10" written as one word is treated as
    // a file without a version line. The cursor is still before that word then, and it is read as
    // the name of the first section.
    if (std::strncmp(mCursor, kTag, kTagLength) != 0 || !IsSpaceOrNewLine(mCursor[kTagLength])) {
        // Some exporters write no version line: the sections start right here.
        ReportWarning("MD5Version tag has not been found; reading the file without it", mLine);
        mHasVersion = false;
        return;
    }
    mCursor += kTagLength;
    if (*mCursor != '\0') ++mCursor;
    SkipSpaces();
    const char* end = mCursor;
    const unsigned int version = strtoul10(mCursor, &end);
    // strtoul10 and SkipLine report their end through a const pointer, while mCursor has to stay
    // writable for ParseSection. Advancing by the difference avoids a cast.
    mCursor += end - mCursor;
    if (version != 10) {
        ReportError("MD5 version tag is unknown (10 is expected)", mLine);
    }
    ++mLine;
    const char* next = mCursor;
    SkipLine(next, &next);
    mCursor += next - mCursor;

    // The command line of the exporting tool, echoed but not interpreted.
    if (*mCursor != '\0') {
        const char* start = mCursor;
        while (!IsLineEnd(*mCursor)) ++mCursor;
        if (*mCursor != '\0') ++mCursor;
        const size_t length = std::min(static_cast<size_t>(mCursor - start), Limits::kMaxLoggedLine);
        MD5Importer::LogInfo(std::string(start, length));
    }
    SkipSpacesAndLineEnds();
}

// Fills one section and returns whether more text follows. A line such as "numJoints 33" gives a
// name and a value, "mesh {" a name and elements, and "frame 0 {" all three.
bool MD5Parser::ParseSection(Section& out) {
    out.mLine = mLine;

    const char* start = mCursor;
    while (!IsSpaceOrNewLine(*mCursor)) ++mCursor;
    out.mName.assign(start, static_cast<size_t>(mCursor - start));
    SkipSpaces();

    for (;;) {
        const char c = *mCursor;
        if (c == '{') {
            ++mCursor;
            for (;;) {
                SkipSpacesAndLineEnds();
                // The text ended before the closing brace. The elements gathered so far stay in
                // the section, and false ends the constructor's loop.
                if (*mCursor == '\0') return false;
                // The brace closes the block only as the first content of a line; further along a
                // line it is part of that element's text.
                if (*mCursor == '}') {
                    ++mCursor;
                    break;
                }
                Element element;
                element.mText = mCursor;
                element.mLine = mLine;
                // The element is stored before its end is looked for, so a last line without a
                // line break is kept too; the NUL of the buffer terminates it.
                out.mElements.push_back(element);
                while (!IsLineEnd(*mCursor)) ++mCursor;
                if (*mCursor == '\0') return false;
                // The line end is overwritten with a NUL, which makes the element a string of its
                // own without copying. This has to come after the test above, so that the cursor
                // never steps past the final NUL of the buffer.
                ++mLine;
                *mCursor++ = '\0';
            }
            break;
        }
        if (IsSpaceOrNewLine(c)) break;

        start = mCursor;
        while (!IsSpaceOrNewLine(*mCursor)) ++mCursor;
        // Each further token replaces the one before, so a header line with several values keeps
        // the last.
        out.mValue.assign(start, static_cast<size_t>(mCursor - start));
        if (IsSpace(*mCursor)) ++mCursor;
    }

    // Leaves the cursor where the next section's name begins, which the next call relies on.
    SkipSpacesAndLineEnds();
    return *mCursor != '\0';
}

// ---------------------------------------------------------------------------
// Mesh files

MD5MeshParser::MD5MeshParser(std::vector<Section>& sections) {
    MD5Importer::LogDebug("MD5MeshParser begin");

    for (const Section& section : sections) {
        if (section.mName == "numMeshes") {
            // A capacity hint only; never more than there are sections.
            BoundedReserve(mMeshes, strtoul10(section.mValue.c_str()), sections.size());
        } else if (section.mName == "numJoints") {
            // A hint for the joints block, which reserves from its own lines.
        } else if (section.mName == "joints") {
            mJoints.reserve(mJoints.size() + section.mElements.size());
            for (const Element& element : section.mElements) {
                // The joint is added before its line is read, and it stays if the name is bad.
                // Parents are given as positions in this list, so dropping an entry would shift
                // the parents of the joints after it.
                mJoints.emplace_back();
                BoneDesc& joint = mJoints.back();
                ElementReader reader(element);
                if (!reader.String(joint.mName)) continue;
                reader.WarnSkip();
                // Read as signed because a root joint has -1 as its parent.
                joint.mParentIndex = reader.Signed();
                reader.Triple(joint.mPosition);
                reader.Triple(joint.mRotation);
            }
        } else if (section.mName == "mesh") {
            mMeshes.emplace_back();
            MeshDesc& mesh = mMeshes.back();
            // Every vertex, triangle and weight has a line of its own, so no
            // list may grow past the section's line count.
            const size_t limit = section.mElements.size();

            for (const Element& element : section.mElements) {
                ElementReader reader(element);
                if (reader.Keyword("shader")) {
                    reader.WarnSkip();
                    // The result is not needed: with a bad quote mShader stays as it was and the
                    // mesh is still read.
                    reader.String(mesh.mShader);
                } else if (reader.Keyword("numverts")) {
                    reader.WarnSkip();
                    const uint32_t n = reader.Unsigned();
                    CheckMeshSize(n, limit, "numverts", element.mLine);
                    // Sizes the list up front, but the count need not be there: vert lines enlarge
                    // the list themselves when their index lies beyond it.
                    mesh.mVertices.resize(n);
                } else if (reader.Keyword("numtris")) {
                    reader.WarnSkip();
                    const uint32_t n = reader.Unsigned();
                    CheckMeshSize(n, limit, "numtris", element.mLine);
                    mesh.mFaces.resize(n);
                } else if (reader.Keyword("numweights")) {
                    reader.WarnSkip();
                    const uint32_t n = reader.Unsigned();
                    CheckMeshSize(n, limit, "numweights", element.mLine);
                    mesh.mWeights.resize(n);
                } else if (reader.Keyword("vert")) {
                    reader.WarnSkip();
                    const uint32_t index = reader.Unsigned();
                    // Checked before the resize below, which also ensures that the 32-bit index +
                    // 1 there cannot wrap. The entry is placed by the index on its line, so the
                    // lines may come in any order.
                    CheckMeshSize(uint64_t(index) + 1, limit, "vert index", element.mLine);
                    reader.WarnSkip();
                    if (mesh.mVertices.size() <= index) mesh.mVertices.resize(index + 1);
                    VertexDesc& vertex = mesh.mVertices[index];
                    reader.Open();
                    reader.WarnSkip();
                    vertex.mUV.x = reader.Float();
                    reader.WarnSkip();
                    vertex.mUV.y = reader.Float();
                    reader.WarnSkip();
                    reader.Close();
                    reader.WarnSkip();
                    // First weight and number of weights describe a run in this mesh's weight
                    // list, so one vertex can be bound to several joints.
                    vertex.mFirstWeight = reader.Unsigned();
                    reader.WarnSkip();
                    vertex.mNumWeights = reader.Unsigned();
                } else if (reader.Keyword("tri")) {
                    reader.WarnSkip();
                    const uint32_t index = reader.Unsigned();
                    CheckMeshSize(uint64_t(index) + 1, limit, "tri index", element.mLine);
                    if (mesh.mFaces.size() <= index) mesh.mFaces.resize(index + 1);
                    FaceDesc& face = mesh.mFaces[index];
                    face.mNumIndices = 3;
                    for (uint32_t& corner : face.mIndices) {
                        reader.WarnSkip();
                        corner = reader.Unsigned();
                    }
                } else if (reader.Keyword("weight")) {
                    reader.WarnSkip();
                    const uint32_t index = reader.Unsigned();
                    CheckMeshSize(uint64_t(index) + 1, limit, "weight index", element.mLine);
                    reader.WarnSkip();
                    if (mesh.mWeights.size() <= index) mesh.mWeights.resize(index + 1);
                    WeightDesc& weight = mesh.mWeights[index];
                    // The joint is given by its position in the joints list, not by name.
                    weight.mJoint = reader.Unsigned();
                    reader.WarnSkip();
                    weight.mWeight = reader.Float();
                    reader.WarnSkip();
                    reader.Open();
                    reader.WarnSkip();
                    weight.mOffset.x = reader.Float();
                    reader.WarnSkip();
                    weight.mOffset.y = reader.Float();
                    reader.WarnSkip();
                    weight.mOffset.z = reader.Float();
                    reader.WarnSkip();
                    reader.Close();
                }
            }
        }
    }

    MD5Importer::LogDebug("MD5MeshParser end");
}

// ---------------------------------------------------------------------------
// Animation files

MD5AnimParser::MD5AnimParser(std::vector<Section>& sections) {
    MD5Importer::LogDebug("MD5AnimParser begin");

    for (const Section& section : sections) {
        if (section.mName == "hierarchy") {
            mAnimatedBones.reserve(mAnimatedBones.size() + section.mElements.size());
            for (const Element& element : section.mElements) {
                // As with mesh joints, a bone with a bad name keeps its place. LoadMD5AnimFile
                // pairs bones with base frames by position and gives up when the two counts
                // differ.
                mAnimatedBones.emplace_back();
                AnimBoneDesc& bone = mAnimatedBones.back();
                ElementReader reader(element);
                if (!reader.String(bone.mName)) continue;
                reader.WarnSkip();
                bone.mParentIndex = reader.Signed();
                reader.WarnSkip();
                bone.mFlags = reader.Unsigned();
                // The six component bits add up to 63. A larger value is only warned about, and
                // the bone is kept; LoadMD5AnimFile picks values by those six bits alone.
                if (bone.mFlags > 63) {
                    MD5Parser::ReportWarning("Invalid flag combination in hierarchy section", element.mLine);
                }
                reader.WarnSkip();
                // Position of the bone's first value in the value list of each frame; the others
                // follow in bit order. With flags 5 (1 + 4) and first index 12, LoadMD5AnimFile
                // takes x from value 12 and z from value 13, and leaves the rest to the base
                // frame.
                bone.mFirstKeyIndex = reader.Unsigned();
            }
        } else if (section.mName == "baseframe") {
            mBaseFrames.reserve(mBaseFrames.size() + section.mElements.size());
            for (const Element& element : section.mElements) {
                mBaseFrames.emplace_back();
                ElementReader reader(element);
                reader.Triple(mBaseFrames.back().mPosition);
                reader.Triple(mBaseFrames.back().mRotation);
            }
        } else if (section.mName == "frame") {
            // The index becomes the time of the frame's keys, so a frame without one cannot be
            // placed and is skipped.
            if (section.mValue.empty()) {
                MD5Parser::ReportWarning("A frame section must have a frame index", section.mLine);
                continue;
            }
            mFrames.emplace_back();
            FrameDesc& frame = mFrames.back();
            frame.mIndex = strtoul10(section.mValue.c_str());
            // The value 0xffffffff means that no numJoints section has come yet. The frame is then
            // read without reserving, and its list simply grows.
            if (mNumAnimatedComponents != 0xffffffffu) {
                // Every value takes two characters at least.
                size_t text = 0;
                // The added 1 stands for the separator that the NUL replaced. The line "1 2 3"
                // counts 5 + 1 = 6 characters, and half of that is exactly its 3 values.
                for (const Element& element : section.mElements) text += std::strlen(element.mText) + 1;
                BoundedReserve(frame.mValues, mNumAnimatedComponents, text / 2);
            }
            // Values of all lines go into one list, so line breaks have no meaning and bone
            // indices count across them. A block without values leaves the list empty; unless it
            // is the first, LoadMD5AnimFile makes no keys for it but still counts its index
            // towards the duration.
            for (const Element& element : section.mElements) {
                const char* cursor = element.mText;
                for (;;) {
                    const char c = *cursor;
                    if (c == '\0') break;
                    if (IsSpaceOrNewLine(c)) {
                        ++cursor;
                        continue;
                    }
                    float value = 0.f;
                    cursor = fast_atoreal_move<float>(cursor, value, true);
                    frame.mValues.push_back(value);
                }
            }
        } else if (section.mName == "numFrames") {
            BoundedReserve(mFrames, strtoul10(section.mValue.c_str()), sections.size());
        } else if (section.mName == "numJoints") {
            // The hierarchy block reserves from its own lines.
            const uint32_t joints = strtoul10(section.mValue.c_str());
            // The first numJoints section decides. Six is the most values a joint can have per
            // frame, so the product is an upper estimate, used here only to reserve space.
            if (mNumAnimatedComponents == 0xffffffffu) {
                mNumAnimatedComponents = joints * 6u;
            }
        } else if (section.mName == "numAnimatedComponents") {
            // Each frame's value list is presized from numJoints instead.
        } else if (section.mName == "frameRate") {
            mFrameRate = fast_atof(section.mValue.c_str());
        }
    }

    MD5Importer::LogDebug("MD5AnimParser end");
}

// ---------------------------------------------------------------------------
// Camera files

MD5CameraParser::MD5CameraParser(std::vector<Section>& sections) {
    MD5Importer::LogDebug("MD5CameraParser begin");

    for (const Section& section : sections) {
        if (section.mName == "numFrames" || section.mName == "numCuts") {
            // Capacity hints; the blocks reserve from their own lines.
        } else if (section.mName == "frameRate") {
            mFrameRate = fast_atof(section.mValue.c_str());
        } else if (section.mName == "cuts") {
            mCuts.reserve(mCuts.size() + section.mElements.size());
            for (const Element& element : section.mElements) {
                // Stores the index of the first frame after the cut, which is how
                // LoadMD5CameraFile uses it as a boundary. A cut of 49 becomes 50: the first shot
                // then has frames 0 to 49, and frame 50 opens the next.
                mCuts.push_back(strtoul10(element.mText) + 1u);
            }
        } else if (section.mName == "camera") {
            mFrames.reserve(mFrames.size() + section.mElements.size());
            for (const Element& element : section.mElements) {
                mFrames.emplace_back();
                CameraAnimFrameDesc& frame = mFrames.back();
                ElementReader reader(element);
                reader.Triple(frame.mPosition);
                reader.Triple(frame.mRotation);
                reader.WarnSkip();
                // In degrees; LoadMD5CameraFile converts the value of the first frame to radians
                // for the camera.
                frame.mFov = reader.Float();
            }
        }
    }

    MD5Importer::LogDebug("MD5CameraParser end");
}

} // namespace MD5
} // namespace Vorlix
