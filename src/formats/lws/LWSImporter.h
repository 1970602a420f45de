// Reader of LightWave scene and motion files: items (objects, null objects,
// lights, cameras) with parent links, pivots and envelopes; the object files
// they name are loaded through a batch loader and merged below pivot nodes.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/scene.h>

#include "common/LWOAnimation.h"
#include "common/LogAux.h"
#include "formats/lws/LWSElement.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

class BatchLoader;
struct AttachmentInfo;

namespace LWS {

/** One item of the scene while the file is read. */
struct NodeDesc {
    enum Kind : uint32_t { ItemKind_Object = 1, ItemKind_Light = 2, ItemKind_Camera = 3 };

    uint32_t mItemKind = ItemKind_Object;
    std::string mPath;
    uint32_t mLoadId = 0;
    vxScene* mScene = nullptr;  // the loaded file, once fetched from the loader
    uint32_t mNumber = 0;
    uint32_t mParentId = 0;
    std::string mName;
    std::vector<LWO::Envelope> mChannels;
    vxVector3D mPivot;
    bool mPivotSet = false;
    vxColor3D mLightColor = vxColor3D(1.f, 1.f, 1.f);
    float mLightIntensity = 1.f;
    uint32_t mLightType = 0;
    uint32_t mLightFalloffType = 0;
    float mLightConeAngle = 45.f;
    float mLightEdgeAngle = 5.f;
    std::vector<NodeDesc*> mChildren;
    NodeDesc* mParentDesc = nullptr;

    uint32_t Id() const { return (mItemKind << 28) | (mNumber & 0x0FFFFFFFu); }
};

} // namespace LWS

class LWSImporter : public BaseImporter, public LogFunctions<LWSImporter> {
public:
    LWSImporter();
    ~LWSImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    struct BuildState;

    std::unique_ptr<vxScene> BuildMaster(std::list<LWS::NodeDesc>& items, size_t roots, unsigned int cameraLines,
                                         unsigned int lightLines, BuildState& state);
    void BuildGraph(vxNode* node, LWS::NodeDesc& item, BuildState& state);
    void SetupNodeName(vxNode* node, const LWS::NodeDesc& item);
    void AddAnimation(vxScene& master, std::vector<vxNodeAnim*>& channels) const;

    bool mFavourSpeed = false;
    double mFirstFrame = 0.0;
    double mLastFrame = 60.0;
    double mFramesPerSecond = 25.0;
    bool mNoSkeletonMesh = false;
    int mConfiguredStart = 150392;
    int mConfiguredEnd = 150392;
};

template <>
const std::string LogFunctions<LWSImporter>::log_prefix;

} // namespace Vorlix
