// Parser of DirectX X files in all four flavours (text, binary, and both
// compressed). The whole parse runs in the constructor; the result is the
// reader's own model, XFile::Scene.
#pragma once

#include "formats/x/XFileHelper.h"

#include "common/ObjectBudget.h"

#include <vorlix/color4.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/types.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

class XFileParser {
public:
    /** Parses the file's bytes, which must be followed by one zero byte
     *  that is not part of the file. Throws DeadlyImportError on bad input. */
    explicit XFileParser(const std::vector<char>& buffer);
    ~XFileParser();

    XFileParser(const XFileParser&) = delete;
    XFileParser& operator=(const XFileParser&) = delete;

    /** The parse result; owned by the parser. */
    XFile::Scene* GetImportedData() const { return mScene.get(); }

    /** Largest block of a compressed file, and the most one block unpacks to. */
    static constexpr unsigned int kMaxCompressedBlock = 0x8011;
    static constexpr unsigned int kMaxUnpackedBlock = 0x8012;

private:
    // Container (XFileParser.cpp).
    void UnpackCompressed();

    // Data objects (XFileParserObjects.cpp).
    void ParseFile();
    void readHeadOfDataObject(std::string* name = nullptr);
    void ParseDataObjectTemplate();
    void ParseUnknownDataObject();
    /** Skips the rest of a data object whose opening brace was read. */
    void SkipDataObjectBody();
    void ParseDataObjectFrame(XFile::Node* parent);
    void ParseDataObjectTransformationMatrix(vxMatrix4x4& matrix);
    void ParseDataObjectMesh(XFile::Mesh* mesh);
    void ParseDataObjectMeshNormals(XFile::Mesh* mesh);
    void ParseDataObjectMeshTextureCoords(XFile::Mesh* mesh);
    void ParseDataObjectMeshVertexColors(XFile::Mesh* mesh);
    void ParseDataObjectMeshMaterialList(XFile::Mesh* mesh);
    void ParseDataObjectSkinWeights(XFile::Mesh* mesh);
    void ParseDataObjectSkinMeshHeader(XFile::Mesh* mesh);
    void ParseDataObjectMaterial(XFile::Material* material);
    void ParseDataObjectTextureFilename(std::string& name);
    void ParseDataObjectAnimTicksPerSecond();
    void ParseDataObjectAnimationSet();
    void ParseDataObjectAnimation(XFile::Animation* animation);
    void ParseDataObjectAnimationKey(XFile::AnimBone* bone);
    void FilterHierarchy(XFile::Node* node);
    /** Refuses a mesh whose indices leave its arrays. */
    void CheckMeshIndices(const XFile::Mesh* mesh);
    /** Refuses a count of elements, each of at least `numbersPerElement`
     *  numbers, that cannot fit into what remains of the data. */
    void CheckCount(uint32_t count, unsigned int numbersPerElement, const char* what);
    void ReadMatrix(vxMatrix4x4& matrix);

    // Tokens and values (XFileParser.cpp).
    [[noreturn]] void ThrowException(const std::string& text) const;
    void ReadUntilEndOfLine();
    void FindNextNoneWhiteSpace();
    std::string GetNextToken();
    void TestForSeparator();
    void CheckForSeparator();
    void CheckForSemicolon();
    void CheckForClosingBrace();
    uint16_t ReadBinWord();
    uint32_t ReadBinDWord();
    unsigned int ReadInt();
    float ReadFloat();
    vxVector2D ReadVector2();
    vxVector3D ReadVector3();
    vxColor3D ReadRGB();
    vxColor4D ReadRGBA();
    void GetNextTokenAsString(std::string& out);

    size_t Remaining() const { return static_cast<size_t>(mEnd - mPos); }
    /** Moves by n bytes, stopping at the end. */
    void Skip(uint64_t n) { mPos += n < Remaining() ? static_cast<size_t>(n) : Remaining(); }

    bool mIsBinaryFormat = false;
    unsigned int mBinaryFloatSize = 0;
    uint32_t mBinaryNumCount = 0;
    const char* mPos = nullptr;
    /** End of the data; a zero byte stands here. */
    const char* mEnd = nullptr;
    unsigned int mLineNumber = 0;
    unsigned int mFrameDepth = 0;
    /** The frames, each of which becomes a scene node: the file's own (compressed) size pays for them. */
    ObjectBudget mObjects;
    /** The unpacked stream of a compressed file. */
    std::vector<char> mUnpacked;
    std::unique_ptr<XFile::Scene> mScene;
};

} // namespace Vorlix
