// Reader of Quake III MD3 models, with their skin files, shader scripts and
// three-part player models.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>

#include "common/LogAux.h"
#include "common/StreamReader.h"
#include "formats/md3/MD3FileData.h"
#include "formats/md3/Q3Shader.h"

#include <cstdint>
#include <string>

namespace Vorlix {

class MD3Importer : public BaseImporter, public LogFunctions<MD3Importer> {
public:
    MD3Importer();
    ~MD3Importer() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

    /** Makes a texture path of the game's file tree relative to the model's
     *  folder (its bare file name) when both name the same folder. */
    void ConvertPath(const char* texture, const char* modelName, std::string& out) const;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

    /** Joins a player model's lower, upper and head files into the scene;
     *  false when the file is no such part or the parts could not be joined. */
    bool ReadMultipartFile();
    void ReadSkin(Q3Shader::SkinData& fill) const;
    void ReadShader(Q3Shader::ShaderData& fill) const;

    void ValidateHeaderOffsets();
    void ValidateSurfaceHeaderOffsets(const MD3::Surface& surface, uint64_t surfaceStart);

private:
    void ReadHeader(LittleEndianStreamReader& reader);
    static void ReadSurfaceHeader(LittleEndianStreamReader& reader, uint32_t start, MD3::Surface& out);

    // Scene building (MD3SceneBuilder.cpp).
    void BuildMeshes(LittleEndianStreamReader& reader, Q3Shader::SkinData& skins,
                     const Q3Shader::ShaderData& shaders);
    void BuildNodes(LittleEndianStreamReader& reader);

    int32_t configFrameID;
    bool configHandleMP;
    std::string configSkinFile;
    std::string configShaderFile;
    bool configFavourSpeed;

    MD3::Header header;
    uint32_t fileSize;

    std::string mFile;      // as given to InternReadFile
    std::string mPath;      // its folder with the trailing separator, or empty
    std::string mFilename;  // the rest, lower-cased
    vxScene* mScene;        // not owned
    IOSystem* mIOHandler;   // not owned
};

template <> const std::string LogFunctions<MD3Importer>::log_prefix;

} // namespace Vorlix
