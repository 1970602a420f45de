// Reader of Valve SMD files (nodes, skeleton poses, textured triangles) and
// VTA files (vertex animation frames). The triangles become one mesh and one
// material per texture name; a file of bones alone gives a skeleton stand-in.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>
#include <vorlix/scene.h>

#include "common/LogAux.h"
#include "formats/smd/SMDFileData.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>


namespace Vorlix {

class SMDImporter : public BaseImporter, public LogFunctions<SMDImporter> {
public:
    SMDImporter();
    ~SMDImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    // Parser (SMDParser.cpp). Every reader stores where it stopped through `out`.
    void ParseFile();
    void ParseNodesSection(const char* in, const char** out);
    void ParseNodeInfo(const char* in, const char** out);
    void ParseTrianglesSection(const char* in, const char** out);
    void ParseTriangle(const char* in, const char** out);
    void ParseVASection(const char* in, const char** out);
    void ParseSkeletonSection(const char* in, const char** out);
    void ParseSkeletonElement(const char* in, const char** out, int time);
    void ParseVertex(const char* in, const char** out, SMD::Vertex& vertex, bool vertexAnimation);

    /** False, with the position unchanged, when the line ends before a value. */
    bool ParseUnsignedInt(const char* in, const char** out, uint32_t& value);
    bool ParseSignedInt(const char* in, const char** out, int& value);
    bool ParseFloat(const char* in, const char** out, float& value);

    /** Index of the texture name (compared ignoring case); new names are appended. */
    uint32_t GetTextureIndex(const std::string& name);

    /** "Line %i: " and the text, as an error or a warning. */
    void LogErrorNoThrow(const char* message);
    void LogWarning(const char* message);

    // Scene building (SMDImporter.cpp).
    void CreateOutputMeshes();
    void CreateOutputMaterials();
    void CreateOutputNodes();
    /** Makes the key times relative to the earliest one. */
    void FixTimeValues();

    const char* mText;
    uint32_t mLineNumber;
    int mFrameId;
    std::vector<std::string> mTextures;
    /** Lower-case texture name -> index into mTextures. */
    std::unordered_map<std::string, uint32_t> mTextureIndex;
    std::vector<SMD::Face> mFaces;
    std::vector<SMD::Bone> mBones;
    int mSmallestTime;
    bool mHasUVs;
    /** Lines of the text: no bone index can reach it. */
    uint32_t mNumLines;

    vxScene* mScene;
    uint32_t mFileSize;
    double mAnimLength;
};

template <> const std::string LogFunctions<SMDImporter>::log_prefix;

} // namespace Vorlix
