// Reader of binary 3D Studio files (.3ds) and project files (.prj).
#pragma once

#include "formats/3ds/3DSHelper.h"

#include "common/InputLimits.h"
#include "common/LogAux.h"
#include "common/ObjectBudget.h"
#include "common/StreamReader.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct vxNode;
struct vxMaterial;
struct vxScene;

namespace Vorlix {

class Discreet3DSImporter : public BaseImporter, public LogFunctions<Discreet3DSImporter> {
public:
    Discreet3DSImporter();
    ~Discreet3DSImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

    /** Deepest keyframer hierarchy accepted, in levels below the root. */
    static constexpr unsigned int kMaxNodeDepth = Limits::kMaxNodeDepth;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    using Chunk = D3DS::Discreet3DS::Chunk;

    // Chunk reading (3DSLoader.cpp)
    void ReadChunk(Chunk* out);
    /** Reads the sub-chunks up to the read limit, calling handler(chunk) for
     *  each with the limit narrowed to that chunk's payload. */
    template <typename Handler>
    void ParseChunks(Handler&& handler);
    std::string ParseString();
    static bool IsFlagChunk(uint16_t id) {
        return id == D3DS::Discreet3DS::CHUNK_MAT_TWO_SIDE || id == D3DS::Discreet3DS::CHUNK_BIT_MAP_EXISTS;
    }
    void ParseMainChunk(const Chunk& chunk);
    void ParseEditorChunk(const Chunk& chunk);
    void ParseObjectChunk(const Chunk& chunk, const std::string& name);
    void ParseMeshChunk(const Chunk& chunk);
    void ParseFaceChunk(const Chunk& chunk);
    void ParseLightChunk(const std::string& name);
    void ParseCameraChunk(const std::string& name);

    // Materials (3DSMaterial.cpp)
    void ParseMaterialChunk();
    void ParseTextureChunk(D3DS::Texture* texture);
    /** A colour sub-chunk with percentages; on failure logs `error` and stores `fallback`. */
    void ParseColorWithFallback(vxColor3D* out, const char* error, const vxColor3D& fallback);
    void ParseColorChunk(vxColor3D* out, bool acceptPercent = true);
    float ParsePercentageChunk();

    // Keyframer (3DSKeyframer.cpp)
    void ParseKeyframeChunk();
    void ParseHierarchyChunk(uint16_t parentId);
    void ParseNodeHeader(uint16_t parentId);
    void SkipTCBInfo();
    /** Reads `count` keys (frame, TCB block, then readValue) and repairs their order. */
    template <typename Key, typename ReadValue>
    void ReadKeys(std::vector<Key>& keys, size_t count, unsigned int keySize, ReadValue&& readValue);
    void InverseNodeSearch(D3DS::Node* node, D3DS::Node* start);
    void AttachNode(D3DS::Node* parent, D3DS::Node* node);
    D3DS::Node* FindNodeByName(const std::string& name);
    uint32_t FindMaterial(const std::string& name);
    void RenameNode(D3DS::Node* node, const std::string& name);

    // Conversion (3DSConverter.cpp)
    void CheckIndices(D3DS::Mesh& mesh);
    void MakeUnique(D3DS::Mesh& mesh);
    void ReplaceDefaultMaterial();
    void ConvertScene(vxScene* scene);
    void ConvertMaterial(D3DS::Material& material, vxMaterial& out);
    void CopyTexture(vxMaterial& out, D3DS::Texture& texture, unsigned int type);
    void ConvertMeshes(vxScene* scene);

    // Node graph and animation (3DSNodeGraph.cpp)
    void GenerateNodeGraph(vxScene* scene);
    void AddNodeToGraph(vxScene* scene, vxNode* out, D3DS::Node* in);
    void AttachNodeMeshes(vxScene* scene, vxNode* out, D3DS::Node* in);
    static void SetStaticTransformation(vxMatrix4x4& t, D3DS::Node* in);
    void AddNodeChannel(vxNode* out, D3DS::Node* in);
    void CountTracks(D3DS::Node* node, unsigned int& count);
    void ApplyMasterScale(vxScene* scene);

    void FreeParseState();

    LittleEndianStreamReader* mStream;
    int16_t mLastNodeLevel;
    D3DS::Node* mCurrentNode;
    D3DS::Node* mRootNode;
    D3DS::Scene* mScene;
    // Default names, counted per import.
    D3DS::DefaultNames mNames;
    vxColor3D mAmbientColor;
    float mMasterScale;
    std::string mBackgroundImage;
    bool mHasBackground;
    bool mIsPrj;
    // Pays for the scene materials; those past it share a default one.
    ObjectBudget mObjects{0};

    // Keyframer lookups: nodes by name in creation order (entries before
    // `head` or renamed since are stale), and each node's depth below the root.
    struct NamedNodes {
        std::vector<D3DS::Node*> nodes;
        size_t head = 0;
    };
    std::unordered_map<std::string, NamedNodes> mNodesByName;
    std::unordered_map<const D3DS::Node*, unsigned int> mNodeDepth;

    // Materials parsed so far by lower-case name, first of each name; the
    // first `mMaterialsIndexed` materials are in it.
    std::unordered_map<std::string, uint32_t> mMaterialsByName;
    size_t mMaterialsIndexed;

    // Per output mesh until the node graph is built: the parsed mesh it came
    // from and whether its vertices are already in local space.
    std::vector<unsigned int> mMeshSource;
    std::vector<bool> mMeshMoved;
    // Output meshes by the name of their parsed mesh.
    std::unordered_map<std::string, std::vector<unsigned int>> mMeshesByName;
    // Cameras and lights by name, while the graph is built.
    std::unordered_map<std::string, std::vector<vxCamera*>> mCamerasByName;
    std::unordered_map<std::string, std::vector<vxLight*>> mLightsByName;
    // The animation being filled while the graph is built; owned by the scene.
    struct vxAnimation* mAnimation;
    unsigned int mChannelCapacity;
};

template <> const std::string LogFunctions<Discreet3DSImporter>::log_prefix;

template <typename Handler>
void Discreet3DSImporter::ParseChunks(Handler&& handler) {
    for (;;) {
        const unsigned int pos = mStream->GetCurrentPos();
        const unsigned int limit = mStream->GetReadLimit();
        // Behind an overflowing sub-chunk the position lies past the limit:
        // the next header read fails.
        if (pos <= limit && limit - pos < 6) return;

        Chunk chunk;
        ReadChunk(&chunk);
        const int32_t payload = static_cast<int32_t>(chunk.mSize - 6u);
        // Empty chunks are passed over, except the flags that are nothing but their header.
        if (payload < 0 || (payload == 0 && !IsFlagChunk(chunk.mId))) continue;

        const unsigned int saved = mStream->GetReadLimit();
        const unsigned int end = mStream->GetCurrentPos() + static_cast<unsigned int>(payload);
        mStream->SetReadLimit(end);
        handler(chunk);
        mStream->SetCurrentPos(end);
        mStream->SetReadLimit(saved);
        if (end == saved) return;
    }
}

} // namespace Vorlix
