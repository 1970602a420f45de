// Reader of BVH motion-capture files: a HIERARCHY of nested joints with
// offsets and channels, then a MOTION section with one value per channel and
// frame. The joints become the node tree, the values one animation.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>
#include <vorlix/scene.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/LogAux.h"
#include "common/ObjectBudget.h"

namespace Vorlix {

class BVHImporter : public BaseImporter, public LogFunctions<BVHImporter> {
public:
    enum ChannelType : int32_t {
        ChannelType_Xposition = 0,
        ChannelType_Yposition = 1,
        ChannelType_Zposition = 2,
        ChannelType_Xrotation = 3,
        ChannelType_Yrotation = 4,
        ChannelType_Zrotation = 5
    };

    /** Channels and samples of one ROOT or JOINT. */
    struct Node {
        /** The joint's scene node; owned by the node tree. Null for a joint left out past the
         *  object budget, whose values are read and dropped. */
        const vxNode* mSceneNode;
        std::vector<ChannelType> mChannelList;
        /** Value of channel c in frame f at f * mChannelList.size() + c. */
        std::vector<float> mSamples;

        explicit Node(const vxNode* node = nullptr) : mSceneNode(node) {}
    };

    BVHImporter();
    ~BVHImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    /** The next token; empty at the end of the text. */
    std::string GetNextToken();
    float GetNextTokenAsFloat();
    /** Throws with the path and the current line in front of the text. */
    [[noreturn]] void ThrowAtLine(const std::string& text) const;

    void ReadStructure(vxScene* scene);
    void ReadHierarchy(vxScene* scene);
    /** One ROOT or JOINT block with everything nested in it; the caller owns the result. */
    vxNode* ReadNode();
    /** The name, brace, node and record of a joint, after ROOT or JOINT; no node (null) for a
     *  joint that is left out. */
    vxNode* OpenJoint(size_t& record, bool leftOut);
    /** Null for an end site that is left out. */
    vxNode* ReadEndSite(const std::string& parentName, bool leftOut);
    /** Books a joint (endSite: an end site) in the object budget; warns at the first refusal. */
    bool TakeJoint(bool endSite);
    /** Null: the offset is read and dropped. */
    void ReadNodeOffset(vxNode* node);
    void ReadNodeChannels(Node& record);

    void ReadMotion(vxScene* scene);
    void CreateAnimation(vxScene* scene);

    std::string mPath;
    std::vector<char> mText;
    size_t mCursor;
    uint32_t mLineNumber;
    std::vector<Node> mNodeRecords;
    ObjectBudget mObjects{0};
    float mFrameTime;
    uint32_t mFrameCount;
    bool mSkipSkeletonMesh;
};

template <>
const std::string LogFunctions<BVHImporter>::log_prefix;

} // namespace Vorlix
