// ASE parser: the mesh block with its vertex, face, texture, colour, normal
// and bone-weight lists.
#include "formats/ase/ASEParser.h"
#include "formats/ase/ASEImporter.h"

#include "common/fast_atof.h"


namespace Vorlix {
namespace ASE {

namespace {

// Shortest text of one entry of each counted list: its keyword and a blank.
constexpr size_t kMinVertexBytes = 13;     // "*MESH_VERTEX "
// The asterisk, the nine characters of the keyword and the blank add up to 11. The list parsers
// hand these sizes to CheckCount together with the declared count before they resize anything, so
// a changed keyword needs its constant changed too.
constexpr size_t kMinFaceBytes = 11;       // "*MESH_FACE "
constexpr size_t kMinTexVertexBytes = 12;  // "*MESH_TVERT "
constexpr size_t kMinColorBytes = 14;      // "*MESH_VERTCOL "
constexpr size_t kMinBoneBytes = 16;       // "*MESH_BONE_NAME "
constexpr size_t kMinBoneVertexBytes = 18; // "*MESH_BONE_VERTEX "

} // namespace

// Reads the mesh block in one pass. The six counts are locals captured by reference: a count line
// fills one, and the matching list further down gets whatever it holds by then. A list that comes
// ahead of its count line is therefore parsed with a count of 0. The callback returns true once it
// has taken a keyword and false when none of them matched.
void Parser::ParseMesh(Mesh& mesh) {
    uint32_t numVertices = 0, numFaces = 0, numTexVertices = 0, numTexFaces = 0, numColors = 0, numColorFaces = 0;
    ScanBlock(2, "*MESH", [&]() {
        if (Keyword("MESH_NUMVERTEX", 14)) {
            ParseLV4MeshLong(numVertices);
            return true;
        }
        if (Keyword("MESH_NUMTVERTEX", 15)) {
            ParseLV4MeshLong(numTexVertices);
            return true;
        }
        if (Keyword("MESH_NUMCVERTEX", 15)) {
            ParseLV4MeshLong(numColors);
            return true;
        }
        if (Keyword("MESH_NUMFACES", 13)) {
            ParseLV4MeshLong(numFaces);
            return true;
        }
        if (Keyword("MESH_NUMTVFACES", 15)) {
            ParseLV4MeshLong(numTexFaces);
            return true;
        }
        if (Keyword("MESH_NUMCVFACES", 15)) {
            ParseLV4MeshLong(numColorFaces);
            return true;
        }
        if (Keyword("MESH_VERTEX_LIST", 16)) {
            ParseVertexList(numVertices, mesh);
            return true;
        }
        // The face list has to come before the texture face, colour face and normal lists, because
        // those work on the entries that mFaces holds at that moment.
        if (Keyword("MESH_FACE_LIST", 14)) {
            ParseFaceList(numFaces, mesh);
            return true;
        }
        if (Keyword("MESH_TVERTLIST", 14)) {
            ParseTexVertexList(numTexVertices, mesh, 0);
            return true;
        }
        if (Keyword("MESH_TFACELIST", 14)) {
            ParseTexFaceList(numTexFaces, mesh, 0);
            return true;
        }
        if (Keyword("MESH_CVERTLIST", 14)) {
            ParseColorList(numColors, mesh);
            return true;
        }
        if (Keyword("MESH_CFACELIST", 14)) {
            ParseColorFaceList(numColorFaces, mesh);
            return true;
        }
        if (Keyword("MESH_NORMALS", 12)) {
            ParseNormals(mesh);
            return true;
        }
        if (Keyword("MESH_MAPPINGCHANNEL", 19)) {
            uint32_t channel = 0;
            ParseLV4MeshLong(channel);
            // Accepted numbers run from 2 up to the limit and are lowered by one: 2 goes to index
            // 1, and the limit itself goes to the last index below it. Number 1 would land on
            // index 0, which the mesh block's own texture lists fill, and 0 would wrap around in
            // the unsigned subtraction.
            if (channel < 2) {
                LogWarning("Mapping channel has an invalid index. Skipping UV channel");
                // The section must be passed over as a whole. It holds the same count and list
                // keywords that this callback handles, which would otherwise be applied to channel
                // 0.
                SkipSection();
            } else if (channel > VX_MAX_NUMBER_OF_TEXTURECOORDS) {
                LogWarning("Too many UV channels specified. Skipping channel ..");
                SkipSection();
            } else {
                ParseMappingChannel(mesh, channel - 1);
            }
            return true;
        }
        if (Keyword("MESH_ANIMATION", 14)) {
            LogWarning("Found *MESH_ANIMATION element in ASE/ASK file. Keyframe animation is not supported by "
                       "Vorlix, this element will be ignored");
            SkipSection();
            return true;
        }
        // ParseWeights compares vertex numbers with mPositions, so the vertex list has to be read
        // by now.
        if (Keyword("MESH_WEIGHTS", 12)) {
            ParseWeights(mesh);
            return true;
        }
        return false;
    });
}

// Entries are placed by the index on their line, not by arrival, so they may come in any order and
// a repeated index overwrites the earlier position. Slots without a line keep what the resize left
// in them.
void Parser::ParseVertexList(uint32_t count, Mesh& mesh) {
    CheckCount(count, kMinVertexBytes, "*MESH_NUMVERTEX");
    mesh.mPositions.resize(count);
    ScanBlock(3, "*MESH_VERTEX_LIST", [&]() {
        if (Keyword("MESH_VERTEX", 11)) {
            uint32_t index = 0;
            float v[3];
            ParseLV4MeshFloatTriple(v, index);
            // With 8 declared vertices, indices 0 to 7 are stored and 8 is refused. The list is
            // not grown to fit a stray index.
            if (index < mesh.mPositions.size()) {
                mesh.mPositions[index] = vxVector3D(v[0], v[1], v[2]);
            } else {
                LogWarning("Invalid vertex index. It will be ignored");
            }
            return true;
        }
        return false;
    });
}

// Builds each face in a local first, because its slot is known only after ParseFace has read the
// index. The whole slot is then replaced, including texture and colour corners, so those lists
// must follow this one.
void Parser::ParseFaceList(uint32_t count, Mesh& mesh) {
    CheckCount(count, kMinFaceBytes, "*MESH_NUMFACES");
    mesh.mFaces.resize(count);
    ScanBlock(3, "*MESH_FACE_LIST", [&]() {
        if (Keyword("MESH_FACE", 9)) {
            Face face;
            ParseFace(face);
            if (face.mFaceIndex < mesh.mFaces.size()) {
                mesh.mFaces[face.mFaceIndex] = face;
            } else {
                LogWarning("Face has an invalid index. It will be ignored");
            }
            return true;
        }
        return false;
    });
}

// Parses one line such as "0: A: 5 B: 6 C: 7 AB: 1 BC: 1 CA: 0 *MESH_SMOOTHING 1,3 *MESH_MTLID 2",
// starting behind the keyword. That gives face 0, corners 5, 6, 7, smoothing bits 1 and 3 and
// material 2. An early return keeps what was read so far and leaves the other fields as the
// caller's Face had them.
void Parser::ParseFace(Face& face) {
    if (!SkipSpaces(&mFilePtr)) {
        LogWarning("Unable to parse *MESH_FACE Element: Unexpected EOL [#1]");
        SkipToNextToken();
        return;
    }
    face.mFaceIndex = strtoul10(mFilePtr, &mFilePtr);

    if (!SkipSpaces(&mFilePtr)) {
        LogWarning("Unable to parse *MESH_FACE Element: Unexpected EOL. ':' expected [#2]");
        SkipToNextToken();
        return;
    }
    // The colon after the face index is optional, unlike the one after each corner letter below.
    if (*mFilePtr == ':') ++mFilePtr;

    // The letter chooses the slot, not the position on the line: "C: 7 A: 5 B: 6" also ends up as
    // indices 5, 6, 7.
    for (unsigned int i = 0; i < 3; ++i) {
        if (!SkipSpaces(&mFilePtr)) {
            LogWarning("Unable to parse *MESH_FACE Element: Unexpected EOL");
            SkipToNextToken();
            return;
        }
        unsigned int corner;
        switch (*mFilePtr) {
        case 'A':
        case 'a':
            corner = 0;
            break;
        case 'B':
        case 'b':
            corner = 1;
            break;
        case 'C':
        case 'c':
            corner = 2;
            break;
        default:
            LogWarning("Unable to parse *MESH_FACE Element: Unexpected EOL. A,B or C expected [#3]");
            SkipToNextToken();
            return;
        }
        ++mFilePtr;
        // The result can be ignored here, because the test for the colon also catches a line that
        // ends after the letter.
        SkipSpaces(&mFilePtr);
        if (*mFilePtr != ':') {
            LogWarning("Unable to parse *MESH_FACE Element: Unexpected EOL. ':' expected [#2]");
            SkipToNextToken();
            return;
        }
        ++mFilePtr;
        if (!SkipSpaces(&mFilePtr)) {
            LogWarning("Unable to parse *MESH_FACE Element: Unexpected EOL. Vertex index ecpected [#4]");
            SkipToNextToken();
            return;
        }
        face.mIndices[corner] = strtoul10(mFilePtr, &mFilePtr);
    }

    // Past the edge flags to the next keyword of the line.
    auto toNextAsterisk = [this]() {
        while (*mFilePtr != '*') {
            // Stopping at the line end keeps the search from running into the next face. The false
            // result is not an error: smoothing groups and material are both optional.
            if (IsLineEnd(*mFilePtr)) return false;
            ++mFilePtr;
        }
        return true;
    };

    if (!toNextAsterisk()) return;
    // Smoothing groups are looked for ahead of the material index. If another keyword stands here,
    // the search below begins at the same asterisk, so a line with only a material still works.
    if (TokenMatch(mFilePtr, "*MESH_SMOOTHING", 15)) {
        if (!SkipSpaces(&mFilePtr)) {
            LogWarning("Unable to parse *MESH_SMOOTHING Element: Unexpected EOL. Smoothing group(s) expected [#5]");
            SkipToNextToken();
            return;
        }
        // Reads a comma-separated list. A keyword with no number behind it falls out of the loop
        // at the first pass and leaves the mask unchanged.
        for (;;) {
            if (IsDigit(*mFilePtr)) {
                const uint32_t group = strtoul10(mFilePtr, &mFilePtr);
                // Each group sets one bit, so "1,3" gives 2 + 8 = 10. The remainder keeps the
                // shift within 0 to 31, as a shift by 32 or more is undefined for a 32-bit value;
                // group 33 therefore shares bit 1 with group 1.
                face.mSmoothGroups |= 1u << (group % 32);
            }
            SkipSpaces(&mFilePtr);
            if (*mFilePtr != ',') break;
            ++mFilePtr;
            SkipSpaces(&mFilePtr);
        }
    }

    if (!toNextAsterisk()) return;
    if (TokenMatch(mFilePtr, "*MESH_MTLID", 11)) {
        if (!SkipSpaces(&mFilePtr)) {
            LogWarning("Unable to parse *MESH_MTLID Element: Unexpected EOL. Material index expected [#6]");
            SkipToNextToken();
            return;
        }
        face.mMaterial = strtoul10(mFilePtr, &mFilePtr);
    }
}

// Serves both the mesh block, with channel 0, and the mapping channels. The channel is the
// zero-based index into mTexCoords, not the number written in the file.
void Parser::ParseTexVertexList(uint32_t count, Mesh& mesh, unsigned int channel) {
    CheckCount(count, kMinTexVertexBytes, "*MESH_NUMTVERTEX");
    std::vector<vxVector3D>& coords = mesh.mTexCoords[channel];
    coords.resize(count);
    ScanBlock(3, "*MESH_TVERT_LIST", [&]() {
        if (Keyword("MESH_TVERT", 10)) {
            uint32_t index = 0;
            float v[3];
            ParseLV4MeshFloatTriple(v, index);
            if (index < coords.size()) {
                coords[index] = vxVector3D(v[0], v[1], v[2]);
            } else {
                LogWarning("Tvertex has an invalid index. It will be ignored");
            }
            // One entry with a third coordinate other than 0 is enough to make the whole channel
            // three-dimensional, and later entries do not undo it. NaN counts as well, since it
            // does not compare equal to 0.
            if (!(v[2] == 0.f)) mesh.mNumUVComponents[channel] = 3;
            return true;
        }
        return false;
    });
}

// Adds texture corners to faces that already exist and creates none, so the face list must have
// been read before.
void Parser::ParseTexFaceList(uint32_t count, Mesh& mesh, unsigned int channel) {
    ScanBlock(3, "*MESH_TFACE_LIST", [&]() {
        if (Keyword("MESH_TFACE", 10)) {
            uint32_t index = 0;
            uint32_t corners[3];
            ParseLV4MeshLongTriple(corners, index);
            // Both limits apply. With 4 texture faces declared but only 2 mesh faces read, index 3
            // passes the first test and fails the second, which protects the access to mFaces.
            if (index < count && index < mesh.mFaces.size()) {
                uint32_t* out = mesh.mFaces[index].mTexCoordIndices[channel];
                out[0] = corners[0];
                out[1] = corners[1];
                out[2] = corners[2];
            } else {
                LogWarning("UV-Face has an invalid index. It will be ignored");
            }
            return true;
        }
        return false;
    });
}

// Keeps its own two counts, so those of the surrounding mesh block neither affect this channel nor
// get overwritten by it. The caller has already lowered the channel number by one.
void Parser::ParseMappingChannel(Mesh& mesh, unsigned int channel) {
    uint32_t numTexVertices = 0, numTexFaces = 0;
    ScanBlock(3, "*MESH_MAPPING_CHANNEL", [&]() {
        if (Keyword("MESH_NUMTVERTEX", 15)) {
            ParseLV4MeshLong(numTexVertices);
            return true;
        }
        if (Keyword("MESH_NUMTVFACES", 15)) {
            ParseLV4MeshLong(numTexFaces);
            return true;
        }
        if (Keyword("MESH_TVERTLIST", 14)) {
            ParseTexVertexList(numTexVertices, mesh, channel);
            return true;
        }
        if (Keyword("MESH_TFACELIST", 14)) {
            ParseTexFaceList(numTexFaces, mesh, channel);
            return true;
        }
        return false;
    });
}

void Parser::ParseColorList(uint32_t count, Mesh& mesh) {
    CheckCount(count, kMinColorBytes, "*MESH_NUMCVERTEX");
    // Slots for which no line follows stay black with alpha 0, while colours that are read get
    // alpha 1 below, as the line supplies only three components.
    mesh.mVertexColors.resize(count, vxColor4D(0.f, 0.f, 0.f, 0.f));
    ScanBlock(3, "*MESH_CVERTEX_LIST", [&]() {
        if (Keyword("MESH_VERTCOL", 12)) {
            uint32_t index = 0;
            float v[3];
            ParseLV4MeshFloatTriple(v, index);
            if (index < mesh.mVertexColors.size()) {
                mesh.mVertexColors[index] = vxColor4D(v[0], v[1], v[2], 1.f);
            } else {
                LogWarning("Vertex color has an invalid index. It will be ignored");
            }
            return true;
        }
        return false;
    });
}

// Works like ParseTexFaceList, but fills the single set of colour corners of each face. It too
// relies on the faces being there already.
void Parser::ParseColorFaceList(uint32_t count, Mesh& mesh) {
    ScanBlock(3, "*MESH_CFACE_LIST", [&]() {
        if (Keyword("MESH_CFACE", 10)) {
            uint32_t index = 0;
            uint32_t corners[3];
            ParseLV4MeshLongTriple(corners, index);
            if (index < count && index < mesh.mFaces.size()) {
                uint32_t* out = mesh.mFaces[index].mColorIndices;
                out[0] = corners[0];
                out[1] = corners[1];
                out[2] = corners[2];
            } else {
                LogWarning("Vertex color face has an invalid index. It will be ignored");
            }
            return true;
        }
        return false;
    });
}

void Parser::ParseNormals(Mesh& mesh) {
    // One entry per face corner: the face normal plus the corner's vertex normal.
    const size_t numFaces = mesh.mFaces.size();
    // Corner k of face f lives at f * 3 + k, so corner 1 of face 2 is entry 7. Normals are thus
    // kept per corner and not per vertex, and the sums collected here are not normalised in this
    // method.
    mesh.mNormals.resize(numFaces * 3);
    // A vertex normal carries only a vertex number and belongs to the face normal last read. Until
    // one has been read there is no face to assign it to, and the keyword is not even tried.
    bool haveFace = false;
    uint32_t face = 0;
    ScanBlock(3, "*MESH_NORMALS", [&]() {
        float v[3];
        uint32_t index = 0;
        if (Keyword("MESH_FACENORMAL", 15)) {
            ParseLV4MeshFloatTriple(v, index);
            face = index;
            haveFace = true;
            if (face < numFaces) {
                const vxVector3D n(v[0], v[1], v[2]);
                // Widening to size_t before multiplying keeps the product from wrapping at 32 bits
                // for large face numbers.
                for (unsigned int k = 0; k < 3; ++k) mesh.mNormals[size_t(face) * 3 + k] += n;
            } else {
                ASEImporter::LogError("Invalid vertex index in MESH_FACENORMAL section");
            }
            return true;
        }
        if (haveFace && Keyword("MESH_VERTEXNORMAL", 17)) {
            ParseLV4MeshFloatTriple(v, index);
            // The refused face number was already reported, so its vertex normals are read and
            // dropped without another message.
            if (face >= numFaces) return true;
            const Face& f = mesh.mFaces[face];
            for (unsigned int k = 0; k < 3; ++k) {
                // The file names the vertex and the slot needs the corner: with corners 5, 6, 7,
                // vertex 6 gives k = 1. The first matching corner takes the normal.
                if (f.mIndices[k] == index) {
                    mesh.mNormals[size_t(face) * 3 + k] += vxVector3D(v[0], v[1], v[2]);
                    return true;
                }
            }
            ASEImporter::LogError("Invalid vertex index in MESH_VERTEXNORMAL section");
            return true;
        }
        return false;
    });
}

// The vertex count read here is separate from the one in the mesh block, though the keyword is the
// same. It sizes the list of weighted vertices, and the bone count sizes the bone list.
void Parser::ParseWeights(Mesh& mesh) {
    uint32_t numVertices = 0, numBones = 0;
    ScanBlock(3, "*MESH_WEIGHTS", [&]() {
        if (Keyword("MESH_NUMVERTEX", 14)) {
            ParseLV4MeshLong(numVertices);
            return true;
        }
        if (Keyword("MESH_NUMBONE", 12)) {
            ParseLV4MeshLong(numBones);
            return true;
        }
        if (Keyword("MESH_BONE_LIST", 14)) {
            ParseBoneList(numBones, mesh);
            return true;
        }
        if (Keyword("MESH_BONE_VERTEX_LIST", 21)) {
            ParseBoneVertexList(numVertices, mesh);
            return true;
        }
        return false;
    });
}

void Parser::ParseBoneList(uint32_t count, Mesh& mesh) {
    CheckCount(count, kMinBoneBytes, "*MESH_NUMBONE");
    // The Bone argument is built once and copied, so all bones added here start with the same
    // generated name until their own name line replaces it.
    mesh.mBones.resize(count, Bone(NextUnnamed(mBoneCounter)));
    ScanBlock(3, "*MESH_BONE_LIST", [&]() {
        if (Keyword("MESH_BONE_NAME", 14)) {
            // The end of the text and a line end are left to the block scan.
            if (!SkipSpaces(&mFilePtr)) return true;
            const uint32_t index = strtoul10(mFilePtr, &mFilePtr);
            if (index >= mesh.mBones.size()) {
                LogWarning("Bone index is out of bounds");
            } else if (!ParseString(mesh.mBones[index].mName, "*MESH_BONE_NAME")) {
                SkipToNextToken();
            }
            return true;
        }
        return false;
    });
}

void Parser::ParseBoneVertexList(uint32_t count, Mesh& mesh) {
    CheckCount(count, kMinBoneVertexBytes, "*MESH_NUMVERTEX");
    mesh.mBoneVertices.resize(count);
    ScanBlock(4, "*MESH_BONE_VERTEX", [&]() {
        if (Keyword("MESH_BONE_VERTEX", 16)) {
            uint32_t index = strtoul10(mFilePtr, &mFilePtr);
            // Needs the positions of the mesh. With 10 positions, index 12 becomes 9. With none,
            // the subtraction wraps to 0xffffffff, which the size test below turns away.
            if (index >= mesh.mPositions.size()) {
                LogWarning("Bone vertex index is out of bounds. Using the largest valid bone vertex index instead");
                index = static_cast<uint32_t>(mesh.mPositions.size()) - 1;
            }
            // Stays null for a vertex outside the list, so that the rest of the line is still read
            // in the usual way but nothing is stored.
            BoneVertex* vertex = nullptr;
            if (index < mesh.mBoneVertices.size()) {
                vertex = &mesh.mBoneVertices[index];
            } else {
                LogWarning("Bone vertex index is outside *MESH_BONE_VERTEX_LIST. The vertex will be ignored");
            }
            float position[3];
            // The position is read only to get past it to the weights; it is not kept.
            ParseLV4MeshFloatTriple(position);
            // Takes pairs of bone number and weight until the line ends. A bone number with no
            // weight behind it is dropped.
            for (;;) {
                if (!SkipSpaces(&mFilePtr)) break;
                const uint32_t bone = strtoul10(mFilePtr, &mFilePtr);
                if (!SkipSpaces(&mFilePtr)) break;
                float weight = 0.f;
                mFilePtr = ReadFloat(mFilePtr, weight);
                // 0xffffffff has the bit pattern of -1 and would be stored as a negative bone
                // index by the cast.
                if (vertex && bone != 0xffffffffu) {
                    vertex->mBoneWeights.emplace_back(static_cast<int32_t>(bone), weight);
                }
            }
            return true;
        }
        return false;
    });
}

} // namespace ASE
} // namespace Vorlix
