// X data objects: frames, meshes with their normals, texture coordinates,
// colours, materials and skin weights, and animations.
#include "formats/x/XFileParser.h"

#include "formats/x/XFileImporter.h"

#include <vorlix/DefaultLogger.h>

#include "common/CountCheck.h"
#include "common/InputLimits.h"
#include "common/StringFormatter.h"

#include <string>

namespace Vorlix {

namespace {

// Counts the frames being read while one is on the stack.
struct DepthGuard {
    // Holding a reference to the caller's counter lets the destructor bring the count back on a
    // normal return, an early return and an exception alike.
    unsigned int& depth;
    explicit DepthGuard(unsigned int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

// Called before a container is sized from a count read in the file, so that a damaged count ends
// in an error instead of a huge allocation. numbersPerElement is the least count of numbers one
// entry can take. 1000 vertices of 3 numbers need at least 1000 * 6 = 6000 bytes in a text file
// and 1000 * 12 = 12000 in a binary one. Passing the check does not prove that the entries are
// there, just that they could be.
void XFileParser::CheckCount(uint32_t count, unsigned int numbersPerElement, const char* what) {
    // A text number takes a digit and its separator, a binary one 4 bytes.
    const uint64_t entrySize = uint64_t(numbersPerElement) * (mIsBinaryFormat ? 4u : 2u);
    if (!CountFits(count, entrySize, Remaining())) {
        // The line number ThrowException adds stands for the offset in text files.
        ThrowException(Formatter::format("Too many ") << what << ": " << count << " entries of at least " << entrySize
                                                      << " bytes do not fit into the " << Remaining() << " bytes left");
    }
}

// Reading row by row into the matrix would transpose it. Value 1 lands in row 1, column 0, and
// values 12, 13 and 14 land in column 3 of rows 0 to 2, where a column-vector matrix keeps its
// translation.
void XFileParser::ReadMatrix(vxMatrix4x4& matrix) {
    // The file writes the matrix for row vectors: value k goes to row k % 4, column k / 4.
    for (unsigned int k = 0; k < 16; ++k) matrix[k % 4][k / 4] = ReadFloat();
}

// Reads the type word of each top-level object and hands over to the matching method. These
// methods share one contract: they start just after the type word, read the head themselves and
// return with the closing brace consumed. A method that stopped short of its brace would make the
// loop here take the rest of the object for new type words.
void XFileParser::ParseFile() {
    for (;;) {
        const std::string token = GetNextToken();
        // An empty token means the end of the input. It is a normal end here, between objects,
        // while the loops inside an object treat it as an error.
        if (token.empty()) break;

        if (token == "template") {
            ParseDataObjectTemplate();
        } else if (token == "Frame") {
            ParseDataObjectFrame(nullptr);
        } else if (token == "Mesh") {
            // The mesh joins the scene after it has been read in full. If parsing throws, the
            // unique_ptr frees it and the scene holds no half-read global mesh.
            std::unique_ptr<XFile::Mesh> mesh(new XFile::Mesh());
            ParseDataObjectMesh(mesh.get());
            mScene->mGlobalMeshes.push_back(std::move(mesh));
        } else if (token == "AnimTicksPerSecond") {
            ParseDataObjectAnimTicksPerSecond();
        } else if (token == "AnimationSet") {
            ParseDataObjectAnimationSet();
        } else if (token == "Material") {
            XFile::Material material;
            ParseDataObjectMaterial(&material);
            mScene->mGlobalMaterials.push_back(std::move(material));
        } else if (token == "}") {
            // A surplus closing brace is logged and passed over, so the objects after it are still
            // read.
            DefaultLogger::get()->warn("} found in dataObject");
        } else {
            DefaultLogger::get()->warn("Unknown data object in animation of .x file");
            ParseUnknownDataObject();
        }
    }
}

// Accepts both "{" and "name {" after a type word. Without a name, *name keeps its old value, so
// callers pass in an empty string and can test for that. With a null pointer a name is read and
// dropped. At the end of the input the token is empty, which fails the brace test and throws.
void XFileParser::readHeadOfDataObject(std::string* name) {
    const std::string token = GetNextToken();
    if (token == "{") return;
    if (name) *name = token;
    if (GetNextToken() != "{") ThrowException("Opening brace expected.");
}

// Template definitions are read past without being stored. The first "}" ends the definition, as
// braces are not counted here.
void XFileParser::ParseDataObjectTemplate() {
    readHeadOfDataObject();
    GetNextToken(); // the template's identifier
    for (;;) {
        const std::string token = GetNextToken();
        if (token.empty()) ThrowException("Unexpected end of file reached while parsing template definition");
        if (token == "}") break;
    }
}

// Drops whatever stands before the opening brace, such as an optional name, and then the body. It
// can therefore be called right after any type word whose object is not wanted.
void XFileParser::ParseUnknownDataObject() {
    for (;;) {
        const std::string token = GetNextToken();
        if (token.empty()) ThrowException("Unexpected end of file while parsing unknown segment.");
        if (token == "{") break;
    }
    SkipDataObjectBody();
}

// Expects the opening brace to be consumed already, hence the start at depth 1. For "a { b } }"
// the depth runs 1, 2, 1, 0, and the loop ends on the outer brace. Counting in a loop instead of
// recursing keeps stack use flat however deep the skipped objects nest.
void XFileParser::SkipDataObjectBody() {
    for (size_t depth = 1; depth > 0;) {
        const std::string token = GetNextToken();
        if (token.empty()) ThrowException("Unexpected end of file while parsing unknown segment.");
        if (token == "{") {
            ++depth;
        } else if (token == "}") {
            --depth;
        }
    }
}

// Reads one frame and, by recursion, the frames inside it. A null parent marks a top-level frame,
// which becomes the root or goes below the shared dummy root.
void XFileParser::ParseDataObjectFrame(XFile::Node* parent) {
    // The guard has to come before the test, which may throw: its destructor then takes this level
    // off again. A frame at exactly kMaxNodeDepth is still accepted, the next level down is not.
    DepthGuard guard(mFrameDepth);
    if (mFrameDepth > Limits::kMaxNodeDepth) {
        ThrowException(Formatter::format("Frames nested deeper than ") << Limits::kMaxNodeDepth << " levels.");
    }

    std::string name;
    readHeadOfDataObject(&name);
    // The head has been read by now, so SkipDataObjectBody starts inside the braces as it
    // requires. The whole subtree goes, meshes included, and parsing continues after it. The
    // warning is given on the first refusal, while mIncomplete records the loss in the scene.
    if (!mObjects.TryTake(ObjectBudget::Node)) {
        if (mObjects.FirstRefusal()) XFileImporter::LogWarn(mObjects.Message(), "; the frames past it are left out");
        mScene->mIncomplete = true;
        SkipDataObjectBody();
        return;
    }

    // Linked into the tree before its body is read.
    std::unique_ptr<XFile::Node> owned(new XFile::Node(parent));
    // The raw pointer stays valid after the unique_ptr has been moved into the tree, and also when
    // mChildren grows, since the vector moves the owning pointers and not the nodes.
    XFile::Node* node = owned.get();
    node->mName = name;
    if (parent) {
        parent->mChildren.push_back(std::move(owned));
    } else if (!mScene->mRootNode) {
        mScene->mRootNode = std::move(owned);
    } else {
        // Several top-level frames share a dummy root.
        if (mScene->mRootNode->mName != "$dummy_root") {
            // With top-level frames A, B and C, A first becomes the root itself. When B arrives,
            // the dummy root is created, takes A as its child and then B. C finds the dummy root
            // in place and is just appended.
            std::unique_ptr<XFile::Node> root(new XFile::Node());
            root->mName = "$dummy_root";
            // The parent has to be set before the next line moves the old root away, because
            // mRootNode is null after the move.
            mScene->mRootNode->mParent = root.get();
            root->mChildren.push_back(std::move(mScene->mRootNode));
            mScene->mRootNode = std::move(root);
        }
        node->mParent = mScene->mRootNode.get();
        mScene->mRootNode->mChildren.push_back(std::move(owned));
    }

    for (;;) {
        const std::string token = GetNextToken();
        if (token.empty()) ThrowException("Unexpected end of file reached while parsing frame");
        if (token == "}") break;

        if (token == "Frame") {
            ParseDataObjectFrame(node);
        } else if (token == "FrameTransformMatrix") {
            ParseDataObjectTransformationMatrix(node->mTransformation);
        } else if (token == "Mesh") {
            node->mMeshes.emplace_back(std::make_unique<XFile::Mesh>());
            ParseDataObjectMesh(node->mMeshes.back().get());
        } else {
            DefaultLogger::get()->warn("Unknown data object in frame in x file");
            ParseUnknownDataObject();
        }
    }
}

// FrameTransformMatrix overwrites the node's transformation, so the last one in a frame counts.
void XFileParser::ParseDataObjectTransformationMatrix(vxMatrix4x4& matrix) {
    readHeadOfDataObject();
    ReadMatrix(matrix);
    CheckForSemicolon();
    CheckForClosingBrace();
}

// The positions and faces have a fixed place at the front of the object, and the optional objects
// follow in any order. That order matters: normals, texture coordinates, colours and material
// lists compare their counts with the vertices and faces read here.
void XFileParser::ParseDataObjectMesh(XFile::Mesh* mesh) {
    std::string name;
    readHeadOfDataObject(&name);

    const uint32_t numVertices = ReadInt();
    CheckCount(numVertices, 3, "vertices");
    mesh->mPositions.resize(numVertices);
    for (vxVector3D& position : mesh->mPositions) position = ReadVector3();

    const uint32_t numFaces = ReadInt();
    // A face takes at least four numbers: its index count and three indices.
    CheckCount(numFaces, 4, "faces");
    mesh->mFaces.resize(numFaces);
    for (uint32_t i = 0; i < numFaces; ++i) {
        const uint32_t numIndices = ReadInt();
        if (numIndices < 3) {
            ThrowException(Formatter::format("Invalid index count ") << numIndices << " for face " << i << ".");
        }
        // The check on the faces allowed for the minimum of three indices, so a larger face needs
        // its own check before the resize.
        CheckCount(numIndices, 1, "face indices");
        std::vector<unsigned int>& indices = mesh->mFaces[i].mIndices;
        indices.resize(numIndices);
        for (unsigned int& index : indices) index = ReadInt();
        TestForSeparator();
    }

    for (;;) {
        const std::string token = GetNextToken();
        if (token.empty()) ThrowException("Unexpected end of file while parsing mesh structure");
        if (token == "}") break;

        if (token == "MeshNormals") {
            ParseDataObjectMeshNormals(mesh);
        } else if (token == "MeshTextureCoords") {
            ParseDataObjectMeshTextureCoords(mesh);
        } else if (token == "MeshVertexColors") {
            ParseDataObjectMeshVertexColors(mesh);
        } else if (token == "MeshMaterialList") {
            ParseDataObjectMeshMaterialList(mesh);
        } else if (token == "VertexDuplicationIndices") {
            // The duplication table is not used, and it gets its own branch so that it does not
            // raise the warning for unknown objects.
            ParseUnknownDataObject();
        } else if (token == "XSkinMeshHeader") {
            ParseDataObjectSkinMeshHeader(mesh);
        } else if (token == "SkinWeights") {
            ParseDataObjectSkinWeights(mesh);
        } else {
            DefaultLogger::get()->warn("Unknown data object in mesh in x file");
            ParseUnknownDataObject();
        }
    }

    // The indices are checked once the mesh is complete, since normals and skin weights may come
    // in any order or not at all.
    CheckMeshIndices(mesh);
}

// Establishes that stored face, normal and skin weight indices lie within their arrays, so that
// code using the mesh can index without testing again. Throws on the first index that does not.
void XFileParser::CheckMeshIndices(const XFile::Mesh* mesh) {
    const size_t numPositions = mesh->mPositions.size();
    for (size_t f = 0; f < mesh->mFaces.size(); ++f) {
        for (unsigned int index : mesh->mFaces[f].mIndices) {
            if (index >= numPositions) {
                ThrowException(Formatter::format("Vertex index ") << index << " of face " << f
                                                                   << " is out of range (" << numPositions
                                                                   << " vertices).");
            }
        }
    }
    if (!mesh->mNormals.empty()) {
        if (mesh->mNormalFaces.size() != mesh->mFaces.size()) {
            ThrowException("Normal face count does not match vertex face count.");
        }
        for (size_t f = 0; f < mesh->mFaces.size(); ++f) {
            const std::vector<unsigned int>& normalIndices = mesh->mNormalFaces[f].mIndices;
            // A normal face may have more indices than its face, but not fewer, as each corner
            // needs a normal. A quad with three normal indices is refused, a triangle with four
            // passes. The surplus indices are range-checked as well.
            if (normalIndices.size() < mesh->mFaces[f].mIndices.size()) {
                ThrowException(Formatter::format("Normal face ") << f << " has fewer indices than its face.");
            }
            for (unsigned int index : normalIndices) {
                if (index >= mesh->mNormals.size()) {
                    ThrowException(Formatter::format("Normal index ") << index << " of face " << f
                                                                       << " is out of range (" << mesh->mNormals.size()
                                                                       << " normals).");
                }
            }
        }
    }
    for (const XFile::Bone& bone : mesh->mBones) {
        for (const XFile::BoneWeight& weight : bone.mWeights) {
            if (weight.mVertex >= numPositions) {
                ThrowException(Formatter::format("Vertex index ") << weight.mVertex << " of the skin weights of \""
                                                                   << bone.mName << "\" is out of range ("
                                                                   << numPositions << " vertices).");
            }
        }
    }
}

// Normals have index lists of their own, parallel to mFaces: entry f of mNormalFaces belongs to
// face f. The index values are stored as read and left to CheckMeshIndices.
void XFileParser::ParseDataObjectMeshNormals(XFile::Mesh* mesh) {
    readHeadOfDataObject();

    const uint32_t numNormals = ReadInt();
    CheckCount(numNormals, 3, "normals");
    mesh->mNormals.assign(numNormals, vxVector3D());
    for (vxVector3D& normal : mesh->mNormals) normal = ReadVector3();

    const uint32_t numFaces = ReadInt();
    if (numFaces != mesh->mFaces.size()) ThrowException("Normal face count does not match vertex face count.");

    // A later normals object replaces an earlier one.
    mesh->mNormalFaces.clear();
    // The vector was emptied first so that its faces start without indices from an earlier normals
    // object.
    mesh->mNormalFaces.resize(numFaces);
    for (XFile::Face& face : mesh->mNormalFaces) {
        const uint32_t numIndices = ReadInt();
        CheckCount(numIndices, 1, "normal indices");
        face.mIndices.resize(numIndices);
        for (unsigned int& index : face.mIndices) index = ReadInt();
        TestForSeparator();
    }

    CheckForClosingBrace();
}

void XFileParser::ParseDataObjectMeshTextureCoords(XFile::Mesh* mesh) {
    readHeadOfDataObject();
    // The limit is tested before the counter is used as an index into mTexCoords and raised. Each
    // further object of this type in a mesh fills the next set.
    if (mesh->mNumTexCoordSets + 1 > XFile::kMaxTexCoordSets) ThrowException("Too many sets of texture coordinates");
    std::vector<vxVector2D>& coords = mesh->mTexCoords[mesh->mNumTexCoordSets++];

    const uint32_t numCoords = ReadInt();
    // The equality test also bounds the resize below, since the vertex count has passed
    // CheckCount.
    if (numCoords != mesh->mPositions.size()) ThrowException("Texture coord count does not match vertex count");
    coords.resize(numCoords);
    for (vxVector2D& coord : coords) coord = ReadVector2();

    CheckForClosingBrace();
}

// Unlike texture coordinates, colours come with an explicit vertex index, so their order in the
// file is free.
void XFileParser::ParseDataObjectMeshVertexColors(XFile::Mesh* mesh) {
    readHeadOfDataObject();
    if (mesh->mNumColorSets + 1 > XFile::kMaxColorSets) ThrowException("Too many colorsets");
    std::vector<vxColor4D>& colors = mesh->mColors[mesh->mNumColorSets++];

    const uint32_t numColors = ReadInt();
    if (numColors != mesh->mPositions.size()) ThrowException("Vertex color count does not match vertex count");
    // Vertices that no entry names stay opaque black. With four vertices and the indices 0, 0, 1
    // and 2, vertex 0 gets the second of its two colours and vertex 3 keeps the default.
    colors.assign(numColors, vxColor4D(0.f, 0.f, 0.f, 1.f));

    for (uint32_t a = 0; a < numColors; ++a) {
        const uint32_t index = ReadInt();
        if (index >= mesh->mPositions.size()) ThrowException("Vertex color index out of bounds");
        colors[index] = ReadRGBA();
        // Text files may put one more separator behind an entry, and left in place it would stand
        // before the next index. Binary files have no separator characters to pass over.
        if (!mIsBinaryFormat) {
            FindNextNoneWhiteSpace();
            if (mPos < mEnd && (*mPos == ';' || *mPos == ',')) ++mPos;
        }
    }

    CheckForClosingBrace();
}

// Fills two lists: mFaceMaterials with one material index per face, and mMaterials with the
// materials those indices count through, in file order. References take up a position too, so
// leaving one out would shift the indices behind it.
void XFileParser::ParseDataObjectMeshMaterialList(XFile::Mesh* mesh) {
    readHeadOfDataObject();

    ReadInt(); // number of materials; the list below says
    const uint32_t numIndices = ReadInt();
    if (numIndices != mesh->mFaces.size() && numIndices != 1) {
        ThrowException("Per-Face material index count does not match face count.");
    }
    mesh->mFaceMaterials.reserve(mesh->mFaceMaterials.size() + numIndices);
    for (uint32_t a = 0; a < numIndices; ++a) mesh->mFaceMaterials.push_back(ReadInt());

    if (!mIsBinaryFormat && mPos < mEnd && *mPos == ';') ++mPos;

    // One index stands for every face.
    if (!mesh->mFaceMaterials.empty()) {
        // For 12 faces and the single index 0, 11 copies are added, and later code can look up the
        // material of any face by its number.
        while (mesh->mFaceMaterials.size() < mesh->mFaces.size()) {
            mesh->mFaceMaterials.push_back(mesh->mFaceMaterials.front());
        }
    }

    for (;;) {
        const std::string token = GetNextToken();
        if (token.empty()) ThrowException("Unexpected end of file while parsing mesh material list.");
        if (token == "}") break;

        if (token == "{") {
            // A reference to a material defined elsewhere, by name.
            XFile::Material reference;
            // Just the name is known at this point. The flag tells this placeholder from a
            // material whose colours were read here.
            reference.mName = GetNextToken();
            reference.mIsReference = true;
            mesh->mMaterials.push_back(std::move(reference));
            CheckForClosingBrace();
        } else if (token == "Material") {
            mesh->mMaterials.emplace_back();
            ParseDataObjectMaterial(&mesh->mMaterials.back());
        } else if (token == ";") {
        } else {
            DefaultLogger::get()->warn("Unknown data object in material list in x file");
            ParseUnknownDataObject();
        }
    }
}

// Colours and exponent have a fixed order without labels: diffuse with alpha, exponent, specular,
// emissive. They must be read in this sequence before the loop looks for named objects.
void XFileParser::ParseDataObjectMaterial(XFile::Material* material) {
    std::string name;
    readHeadOfDataObject(&name);
    if (name.empty()) name = "material" + std::to_string(mLineNumber);
    material->mName = name;
    material->mIsReference = false;

    material->mDiffuse = ReadRGBA();
    material->mSpecularExponent = ReadFloat();
    material->mSpecular = ReadRGB();
    material->mEmissive = ReadRGB();

    for (;;) {
        const std::string token = GetNextToken();
        if (token.empty()) ThrowException("Unexpected end of file while parsing mesh material");
        if (token == "}") break;

        if (token == "TextureFilename" || token == "TextureFileName") {
            std::string texture;
            ParseDataObjectTextureFilename(texture);
            // The second argument records whether the texture is a normal map. Both spellings of
            // each type word are accepted.
            material->mTextures.emplace_back(std::move(texture), false);
        } else if (token == "NormalmapFilename" || token == "NormalmapFileName") {
            std::string texture;
            ParseDataObjectTextureFilename(texture);
            material->mTextures.emplace_back(std::move(texture), true);
        } else {
            DefaultLogger::get()->warn("Unknown data object in material in x file");
            ParseUnknownDataObject();
        }
    }
}

// Also tidies the path in place. The write position never passes the read position, so no
// character is overwritten before it has been looked at.
void XFileParser::ParseDataObjectTextureFilename(std::string& name) {
    readHeadOfDataObject();
    GetNextTokenAsString(name);
    CheckForClosingBrace();

    if (name.empty()) DefaultLogger::get()->warn("Length of texture file name is zero. Skipping this texture.");

    // Runs of backslashes become one.
    size_t out = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        // The comparison is with the last character kept, not the last one read, so a run of four
        // backslashes shrinks to one just as a run of two does.
        if (name[i] == '\\' && out > 0 && name[out - 1] == '\\') continue;
        name[out++] = name[i];
    }
    name.resize(out);
}

// Each SkinWeights object adds one bone to the mesh, named after the frame that moves it. The
// reference to the new bone stays valid because nothing else is added to mBones before the method
// returns.
void XFileParser::ParseDataObjectSkinWeights(XFile::Mesh* mesh) {
    readHeadOfDataObject();

    std::string frameName;
    GetNextTokenAsString(frameName);
    mesh->mBones.emplace_back();
    XFile::Bone& bone = mesh->mBones.back();
    bone.mName = frameName;

    const uint32_t numWeights = ReadInt();
    CheckCount(numWeights, 2, "skin weights");
    bone.mWeights.resize(numWeights);
    // The file lists all the vertex indices first and then all the weights, so the two loops
    // cannot be joined. For the indices 5, 9 and the weights 0.25, 0.75, vertex 5 gets 0.25 and
    // vertex 9 gets 0.75.
    for (XFile::BoneWeight& weight : bone.mWeights) weight.mVertex = ReadInt();
    for (XFile::BoneWeight& weight : bone.mWeights) weight.mWeight = ReadFloat();

    ReadMatrix(bone.mOffsetMatrix);
    CheckForSemicolon();
    CheckForClosingBrace();
}

// The three numbers are still read, because the closing brace is expected right after them.
void XFileParser::ParseDataObjectSkinMeshHeader(XFile::Mesh* /*mesh*/) {
    readHeadOfDataObject();
    // Maximum weights per vertex and per face, and the bone count: not needed.
    ReadInt();
    ReadInt();
    ReadInt();
    CheckForClosingBrace();
}

void XFileParser::ParseDataObjectAnimTicksPerSecond() {
    readHeadOfDataObject();
    mScene->mAnimTicksPerSecond = ReadInt();
    CheckForClosingBrace();
}

void XFileParser::ParseDataObjectAnimationSet() {
    std::string name;
    readHeadOfDataObject(&name);
    mScene->mAnimations.emplace_back(std::make_unique<XFile::Animation>());
    // The animation is owned through a unique_ptr, so this pointer holds even if mAnimations
    // grows.
    XFile::Animation* animation = mScene->mAnimations.back().get();
    animation->mName = name;

    for (;;) {
        const std::string token = GetNextToken();
        if (token.empty()) ThrowException("Unexpected end of file while parsing animation set.");
        if (token == "}") break;

        if (token == "Animation") {
            ParseDataObjectAnimation(animation);
        } else {
            DefaultLogger::get()->warn("Unknown data object in animation set in x file");
            ParseUnknownDataObject();
        }
    }
}

// Collects the keys and the target frame's name in one AnimBone. They may come in any order, and
// several key objects add to the same bone.
void XFileParser::ParseDataObjectAnimation(XFile::Animation* animation) {
    readHeadOfDataObject();
    animation->mBones.emplace_back(std::make_unique<XFile::AnimBone>());
    XFile::AnimBone* bone = animation->mBones.back().get();

    for (;;) {
        const std::string token = GetNextToken();
        if (token.empty()) ThrowException("Unexpected end of file while parsing animation.");
        if (token == "}") break;

        if (token == "AnimationKey") {
            ParseDataObjectAnimationKey(bone);
        } else if (token == "AnimationOptions") {
            ParseUnknownDataObject();
        } else if (token == "{") {
            // The animated frame, by name.
            bone->mBoneName = GetNextToken();
            CheckForClosingBrace();
        } else {
            DefaultLogger::get()->warn("Unknown data object in animation in x file");
            ParseUnknownDataObject();
        }
    }
}

// The key type selects the list: 0 for rotations, 1 for scalings, 2 for positions, 3 and 4 for
// matrices. Keys are appended in file order and are not sorted by time.
void XFileParser::ParseDataObjectAnimationKey(XFile::AnimBone* bone) {
    readHeadOfDataObject();

    const uint32_t keyType = ReadInt();
    const uint32_t numKeys = ReadInt();
    // Time, value count and at least three values per key.
    CheckCount(numKeys, 5, "animation keys");
    // Just reserves space, on top of keys from earlier objects. An unknown type passes here and is
    // reported in the loop below, so it throws once there is a key to read.
    switch (keyType) {
    case 0: bone->mRotKeys.reserve(bone->mRotKeys.size() + numKeys); break;
    case 1: bone->mScaleKeys.reserve(bone->mScaleKeys.size() + numKeys); break;
    case 2: bone->mPosKeys.reserve(bone->mPosKeys.size() + numKeys); break;
    case 3:
    case 4: bone->mMatrixKeys.reserve(bone->mMatrixKeys.size() + numKeys); break;
    default: break;
    }

    for (uint32_t a = 0; a < numKeys; ++a) {
        const double time = static_cast<double>(ReadInt());

        switch (keyType) {
        case 0: {
            // Each key repeats its own value count. A count that does not fit the type would put
            // the following reads out of step, so it ends the parse.
            if (ReadInt() != 4) ThrowException("Invalid number of arguments for quaternion key in animation");
            vxQuatKey key;
            key.mTime = time;
            // The file gives w first, then x, y and z.
            key.mValue.w = ReadFloat();
            key.mValue.x = ReadFloat();
            key.mValue.y = ReadFloat();
            key.mValue.z = ReadFloat();
            bone->mRotKeys.push_back(key);
            CheckForSemicolon();
            break;
        }
        case 1:
        case 2: {
            if (ReadInt() != 3) ThrowException("Invalid number of arguments for vector key in animation");
            vxVectorKey key;
            key.mTime = time;
            key.mValue = ReadVector3();
            (keyType == 2 ? bone->mPosKeys : bone->mScaleKeys).push_back(key);
            break;
        }
        case 3:
        case 4: {
            if (ReadInt() != 16) ThrowException("Invalid number of arguments for matrix key in animation");
            XFile::MatrixKey key;
            key.mTime = time;
            ReadMatrix(key.mMatrix);
            bone->mMatrixKeys.push_back(key);
            CheckForSemicolon();
            break;
        }
        default:
            ThrowException(Formatter::format("Unknown key type ") << keyType << " in animation.");
        }

        CheckForSeparator();
    }

    CheckForClosingBrace();
}

// Works from the given node downwards. After a merge the node has meshes, so it cannot merge a
// second time, and the recursion goes on with the children it took over. The node keeps its own
// name.
void XFileParser::FilterHierarchy(XFile::Node* node) {
    // A frame holding nothing but one unnamed frame with meshes takes over
    // that frame's meshes, transformation and children.
    if (node->mChildren.size() == 1 && node->mMeshes.empty()) {
        XFile::Node* child = node->mChildren.front().get();
        if (child->mName.empty() && !child->mMeshes.empty()) {
            // The child is moved out first, since clearing mChildren would otherwise destroy it
            // along with its meshes and children.
            std::unique_ptr<XFile::Node> merged = std::move(node->mChildren.front());
            node->mChildren.clear();
            node->mMeshes = std::move(merged->mMeshes);
            // The parent's matrix stands on the left. With P for the node, C for the child and G
            // for a grandchild, the grandchild was placed by P * C * G before and is placed by (P
            // * C) * G now.
            node->mTransformation = node->mTransformation * merged->mTransformation;
            // The node now carries the child's transformation, so the
            // grandchildren keep theirs.
            for (std::unique_ptr<XFile::Node>& grandChild : merged->mChildren) {
                grandChild->mParent = node;
                node->mChildren.push_back(std::move(grandChild));
            }
        }
    }
    for (const std::unique_ptr<XFile::Node>& child : node->mChildren) FilterHierarchy(child.get());
}

} // namespace Vorlix
