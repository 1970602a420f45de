// Reader of the Doom 3 MD5 formats: skinned meshes (md5mesh) with the
// animation of the same base name (md5anim), animations alone, and camera
// paths (md5camera).
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>
#include <vorlix/anim.h>
#include <vorlix/scene.h>

#include "common/LogAux.h"
#include "formats/md5/MD5Parser.h"

#include <cstdint>
#include <string>
#include <vector>


namespace Vorlix {

class MD5Importer : public BaseImporter, public LogFunctions<MD5Importer> {
public:
    MD5Importer();
    ~MD5Importer() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    /** Reads the whole file into mBuffer, NUL-terminated, with "//" comments blanked; false,
     *  with nothing read, when it cannot be opened or is empty. */
    bool LoadFileIntoMemory(const std::string& path);
    void UnloadFileFromMemory();

    // Mesh files (MD5Importer.cpp).
    void LoadMD5MeshFile();
    /** Builds the joint nodes below parent from the joints whose parent is parentId. */
    void AttachChilds_Mesh(int parentId, vxNode* parent, std::vector<MD5::BoneDesc>& joints);
    /** Gives every face corner a vertex of its own and reverses the winding. */
    void MakeDataUnique(MD5::MeshDesc& mesh);
    vxMesh* BuildMesh(MD5::MeshDesc& mesh, std::vector<MD5::BoneDesc>& joints);
    static vxMaterial* BuildMaterial(const MD5::MeshDesc& mesh);

    // Animation and camera files (MD5ImporterAnim.cpp).
    void LoadMD5AnimFile();
    void AttachChilds_Anim(int parentId, vxNode* parent, std::vector<MD5::AnimBoneDesc>& bones,
                           const vxNodeAnim** channels);
    void LoadMD5CameraFile();

    std::string mBaseName;
    std::vector<char> mBuffer;
    uint32_t mBufferSize;
    vxScene* mScene;
    IOSystem* mIOSystem;
    bool mHadMesh;
    bool mHadAnim;
    bool mHadCamera;
    bool mNoAnimAutoload;
};

template <> const std::string LogFunctions<MD5Importer>::log_prefix;

} // namespace Vorlix
