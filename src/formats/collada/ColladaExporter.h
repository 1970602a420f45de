// Writer of COLLADA 1.4.1 documents, with the embedded textures as files
// beside the document.
#pragma once

#include "common/LogAux.h"
#include "common/TextOutput.h"

#include <vorlix/material.h>
#include <vorlix/types.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct vxMaterial;
struct vxMesh;
struct vxNode;
struct vxScene;
struct vxTexture;

namespace Vorlix {

class IOSystem;

/** Writes the scene to path and every embedded texture beside it. */
void ExportSceneCollada(const char* path, IOSystem* io, const vxScene* scene);

/** One export. The constructor checks the scene, writes the embedded
 *  textures to folder + their file names (named after baseName), decides the
 *  root, unit and up axis, reads the materials and gives every element its
 *  id; WriteFile then writes the document. Every failure throws
 *  DeadlyImportError; files already written stay.
 *
 *  Ids are valid xs:ID values, unique in the document: generated ones for
 *  geometries and their sources ("meshId0-positions") and for materials and
 *  what belongs to them ("m0Steel", "m0Steel-fx"); node and visual scene ids
 *  are their names with every character an id may not hold replaced, and
 *  numbered when taken ("Box_01", "Box_01_2"), while the name itself stays in
 *  the name attribute. NaN and infinite numbers are written as 0 with one
 *  warning. */
class ColladaExporter : public LogFunctions<ColladaExporter> {
public:
    /** The kinds of float source. */
    enum FloatDataType {
        FloatDataType_Vector = 0,
        FloatDataType_TexCoord2 = 1,
        FloatDataType_TexCoord3 = 2,
        FloatDataType_Color = 3
    };

    /** One colour-or-texture slot of a material. */
    struct Surface {
        bool mExists = false;
        vxColor4D mColor;
        /** The texture path, or the file written for an embedded texture; empty without texture. */
        std::string mTexture;
        size_t mChannel = 0;
    };

    /** One scalar of a material. */
    struct Property {
        bool mExists = false;
        float mValue = 0.f;
    };

    /** A scene material as the document writes it. */
    struct Material {
        /** The id in the document: "m", the index and the name, with only
         *  ASCII letters, digits and '_' (numbered when taken). */
        std::string mName;
        std::string mShadingModel;
        Surface mAmbient, mDiffuse, mSpecular, mEmissive, mReflective, mTransparent, mNormal;
        Property mShininess, mTransparency, mIndexOfRefraction;
    };

    ColladaExporter(const vxScene* scene, IOSystem* io, const std::string& folder, const std::string& baseName);
    virtual ~ColladaExporter();
    ColladaExporter(const ColladaExporter&) = delete;
    ColladaExporter& operator=(const ColladaExporter&) = delete;

    /** Writes the whole document. */
    void WriteFile(TextOutput& out);
    /** The whole document as text. */
    std::string GetText();

    /** The root the document is written for ("Scene" when one was added). */
    const std::string& GetRootName() const { return mRootName; }
    /** The visual scene's id. */
    const std::string& GetSceneId() const { return mSceneId; }
    bool AddedRoot() const { return mAddedRoot; }
    float GetUnit() const { return mUnit; }
    const char* GetUpAxis() const { return mUpAxis; }
    const std::vector<Material>& GetMaterials() const { return mMaterialList; }
    /** Texture index -> file name written for it (without the folder). */
    const std::map<unsigned int, std::string>& GetTextureFileNames() const { return mTextureFileNames; }

    /** A path for an image's init_from: ASCII letters, digits, '.', '/' and
     *  '_' stay, '\' becomes '/', every other byte becomes '%' and two
     *  lower-case hex digits. */
    static std::string EscapeImagePath(const std::string& path);
    /** The name as an xs:ID value: ASCII letters, digits, '_', '-' and '.'
     *  stay, every other byte becomes '_'; '_' goes in front of a first
     *  character that may not start an id. fallback stands for an empty name. */
    static std::string IdFromName(const std::string& name, const char* fallback);
    /** The name as an xs:NCName, the type of the schema's name attributes: as IdFromName, but
     *  bytes beyond ASCII (UTF-8 letters) stay and an empty name stays empty. */
    static std::string NameFromName(const std::string& name);
    /** Writes ` name="..."` with the name as NameFromName makes it; nothing for an empty name. */
    void AppendNameAttribute(const std::string& name);
    /** The file name of embedded texture index (from 0) of an export named baseName. */
    static std::string TextureFileName(const std::string& baseName, unsigned int index, const vxTexture& texture);

private:
    // Scene checks, so that nothing below reads outside the scene's arrays.
    void CheckScene() const;
    static bool IsWritten(const vxMesh* mesh);

    // Ids. UniqueId gives base, or base with "_2", "_3" ... when it is taken.
    std::string UniqueId(const std::string& base);
    bool IdTaken(const std::string& id) const;
    // The visual scene's and every node's id, in the order they are written.
    void AssignNodeIds();

    // Textures and materials.
    void WriteTextures();
    void ReadMaterials();
    void ReadMaterialSurface(Surface& out, const vxMaterial* material, vxTextureType kind, const char* colourKey,
                             size_t keyKind, size_t keyIndex);
    void WriteMaterials();
    void WriteImageEntry(const Surface& slot, const std::string& imageId);
    void WriteTextureParamEntry(const Surface& slot, const std::string& word, const std::string& materialName);
    void WriteTextureColorEntry(const Surface& slot, const std::string& element, const std::string& samplerId);
    void WriteFloatEntry(const Property& value, const std::string& element);

    // Document frame.
    void ChooseRoot();
    void WriteHeader();

    // Geometry and scene.
    void WriteGeometryLibrary();
    void WriteGeometry(size_t meshIndex);
    // One <polylist> of the faces that are not lines, or one <lines> of the lines.
    void WritePrimitives(const vxMesh* mesh, const std::string& geometryId, bool lines, size_t count);
    template <class T>
    void WriteFloatArray(const std::string& id, FloatDataType kind, const T* data, size_t count);
    void WriteSceneLibrary();
    void WriteNode(const vxNode* node);
    void WriteNodeStart(const vxNode* node);

    // Lines with the current indentation.
    TextOutput& BeginLine();
    void EndLine();
    void Line(const char* text);
    void Line(const std::string& text) { Line(text.c_str()); }
    void PushIndent();
    void PopIndent();
    void AppendEscaped(const vxString& text);
    void AppendEscaped(const std::string& text);
    // A number: NaN and infinities become 0 and are counted.
    char* WriteNumber(char* out, float value) {
        if (std::isfinite(value)) return TextFormat::WriteFloat(out, value);
        ++mNonFinite;
        *out = '0';
        return out + 1;
    }
    TextOutput& AppendNumber(float value) {
        mOut->Commit(WriteNumber(mOut->Reserve(TextFormat::kMaxFloatChars), value));
        return *mOut;
    }

    const vxScene* mScene;
    IOSystem* mFileSystem;
    std::string mFolder;
    std::string mBaseName;

    TextOutput* mOut = nullptr;
    std::string mIndent;
    size_t mDepth = 0;
    const char* mLineEnd = "\n";

    std::string mTimeText;
    std::string mRootName;
    std::string mSceneId;
    bool mAddedRoot = false;
    float mUnit = 1.f;
    const char* mUpAxis = "Y_UP";

    std::vector<Material> mMaterialList;
    size_t mTexturedSlots = 0;
    std::map<unsigned int, std::string> mTextureFileNames;

    // The ids given so far, the next number to try per taken base, and the
    // material ids (what "m0Steel-fx" and the like derive from).
    std::unordered_set<std::string> mIds;
    std::unordered_map<std::string, unsigned int> mIdNumbers;
    std::unordered_set<std::string> mMaterialIds;
    std::vector<std::string> mNodeIds;
    size_t mNextNode = 0;     // index into mNodeIds while the document is written
    size_t mNonFinite = 0;    // numbers written as 0 in the document being written
};

template <> const std::string LogFunctions<ColladaExporter>::log_prefix;

} // namespace Vorlix
