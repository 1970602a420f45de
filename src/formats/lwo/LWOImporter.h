// Reader of LightWave and Modo object files (IFF forms LWOB, LWO2 and LXOB):
// the file is parsed into layers, surfaces, clips and envelopes first, then
// one mesh per layer and surface, one material per surface and one node per
// layer with a pivot node above it are built.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>

#include "common/LogAux.h"
#include "common/MemoryAccount.h"
#include "formats/lwo/LWOFileData.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vorlix {

class LWOImporter : public BaseImporter, public LogFunctions<LWOImporter> {
public:
    LWOImporter();
    ~LWOImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    // Bounded big-endian reads at mCursor; end is the end of the enclosing chunk.
    bool Fits(size_t n, const uint8_t* end) const { return end >= mCursor && size_t(end - mCursor) >= n; }
    uint8_t GetU1(const uint8_t* end);
    uint16_t GetU2(const uint8_t* end);
    uint32_t GetU4(const uint8_t* end);
    float GetF4(const uint8_t* end);
    bool FitsVX(const uint8_t* end) const;
    uint32_t ReadVX(const uint8_t* end);
    IFF::ChunkHeader ReadChunkHeader(const uint8_t* end);
    IFF::SubChunkHeader ReadSubChunkHeader(const uint8_t* end);
    /** A NUL-terminated, even-padded string, no longer than the bytes up to end. */
    void GetS0(std::string& out, const uint8_t* end);

    // LWO2 / LXOB
    void LoadLWO2File();
    void LoadLWOPoints(uint32_t length);
    void LoadLWO2Polygons(uint32_t length);
    void LoadLWO2PolygonTags(uint32_t length);
    void LoadLWOTags(uint32_t length);
    void LoadLWO2VertexMap(uint32_t length, bool perPoly);
    /** Books room for points more in a vertex map; past the memory allowance the import fails. */
    void BookMapValues(const LWO::VMapEntry& map, uint64_t points);
    void DoRecursiveVMAPAssignment(LWO::VMapEntry* map, uint32_t numValues, uint32_t idx, const float* values);
    uint32_t CopyPoint(uint32_t point);
    void LoadLWO2Clip(uint32_t length);
    void LoadLWO2Envelope(uint32_t length);
    void LoadLayer(uint32_t length, bool& skip);

    // Surfaces of LWO2 / LXOB
    void LoadLWO2Surface(uint32_t size);
    void LoadLWO2TextureBlock(const IFF::SubChunkHeader& head, const uint8_t* blockEnd);
    void LoadLWO2TextureHeader(uint32_t size, LWO::Texture& tex);
    void LoadLWO2ImageMap(const uint8_t* end, LWO::Texture& tex);
    void LoadLWO2ShaderBlock(const uint8_t* blockEnd);

    // LWOB
    void LoadLWOBFile();
    void LoadLWOBPolygons(uint32_t length);
    void LoadLWOBSurface(uint32_t size);
    LWO::Texture* SetupNewTextureLWOB(std::vector<LWO::Texture>& list, const uint8_t* end);

    // Scene assembly
    void ResolveTags();
    void ResolveClips();
    /** Makes `to` a copy of `from` under its own name, the blocks charged to the object. */
    void CopySurface(const LWO::Surface& from, LWO::Surface& to);
    void BuildLayerMeshes(LWO::Layer& layer, std::vector<vxMesh*>& meshes, std::vector<vxNode*>& nodes,
                          std::vector<const LWO::Layer*>& nodeLayers);
    void ComputeNormals(vxMesh* mesh, const std::vector<uint32_t>& smoothingGroups, const LWO::Surface& surface);
    void GenerateNodeGraph(std::vector<vxNode*>& nodes, const std::vector<const LWO::Layer*>& nodeLayers);
    uint32_t DefaultSurfaceIndex();

    // Materials
    /** The scene's materials, one per surface, and the meshes' indices of them. */
    void BuildMaterials(const std::vector<vxMesh*>& meshes, uint64_t fileSize);
    void ConvertMaterial(const LWO::Surface& surface, vxMaterial* material);
    bool HandleTextures(vxMaterial* material, const std::vector<LWO::Texture>& textures, vxTextureType type);
    void AdjustTexturePath(std::string& path);
    void FindUVChannels(LWO::Surface& surface, const std::vector<uint32_t>& faces, const LWO::Layer& layer,
                        uint32_t out[VX_MAX_NUMBER_OF_TEXTURECOORDS]);
    bool FindUVChannels(std::vector<LWO::Texture>& textures, const LWO::UVChannel& map, uint32_t set);
    void FindVCChannels(const LWO::Surface& surface, const std::vector<uint32_t>& faces, const LWO::Layer& layer,
                        uint32_t out[VX_MAX_NUMBER_OF_COLOR_SETS]);

    bool mReadingLWO2 = false;
    bool mReadingLXOB = false;
    std::vector<LWO::Layer> mLayers;
    LWO::Layer* mCurrentLayer = nullptr;
    std::vector<std::string> mTags;
    std::vector<uint32_t> mTagToSurface;
    std::vector<LWO::Surface> mSurfaces;
    std::vector<LWO::Clip> mClips;
    std::vector<LWO::Envelope> mEnvelopes;
    const uint8_t* mCursor = nullptr;
    const uint8_t* mFileEnd = nullptr;
    uint32_t mRemaining = 0;
    vxScene* mScene = nullptr;
    bool mFavourSpeed = false;
    uint32_t mLayerIndexToLoad = 0xFFFFFFFFu;
    std::string mLayerNameToLoad;
    bool mNamedLayerFound = false;
    uint32_t mDefaultSurface = LWO::kNone;
    // The import's memory account, which the values of vertex maps are booked in, and the work
    // spent walking copy chains.
    AccountRef mAccount;
    uint64_t mChainSteps = 0;
    // Corners the choice of a mesh's vertex maps may still look at.
    uint64_t mMapScanBudget = 0;
    // First LWO2 surface of each name, and the texture and shader blocks surfaces copied from others.
    std::unordered_map<std::string, uint32_t> mSurfaceByName;
    uint64_t mCopiedBlockBytes = 0;
    uint64_t mBlocksLeftOut = 0;
    // Last clip of each index.
    std::unordered_map<uint32_t, const LWO::Clip*> mClipByIndex;
};

template <>
const std::string LogFunctions<LWOImporter>::log_prefix;

} // namespace Vorlix
