// Reader of Collada documents: lets ColladaParser read the file and turns the
// document into a scene (node tree, meshes with skins, materials, embedded
// textures, lights, cameras, sampled node animations).
#pragma once

#include "common/LogAux.h"
#include "formats/collada/ColladaDataBudget.h"
#include "formats/collada/ColladaHelper.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>
#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>
#include <vorlix/texture.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vorlix {

class ColladaParser;

/** Key of the mesh cache: one scene mesh per (reference, submesh, material). */
struct ColladaMeshIndex {
    std::string mMeshOrControllerId;
    size_t mSubMeshIndex;
    std::string mMaterialId;

    ColladaMeshIndex(const std::string& id, size_t subMesh, const std::string& material)
        : mMeshOrControllerId(id), mSubMeshIndex(subMesh), mMaterialId(material) {}

    bool operator<(const ColladaMeshIndex& o) const {
        if (mMeshOrControllerId != o.mMeshOrControllerId) return mMeshOrControllerId < o.mMeshOrControllerId;
        if (mSubMeshIndex != o.mSubMeshIndex) return mSubMeshIndex < o.mSubMeshIndex;
        return mMaterialId < o.mMaterialId;
    }
};

class ColladaImporter : public BaseImporter, public LogFunctions<ColladaImporter> {
public:
    ColladaImporter();
    ~ColladaImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSig) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

    /** Rewrites a texture path: drops "file://", a '/' before a drive letter, decodes %xx escapes. */
    static void ConvertPath(vxString& path);

    /** Value `offset` of element `index` of an accessor; throws outside the data. */
    static float ReadFloat(const Collada::Accessor& acc, const Collada::Data& data, size_t index, size_t offset);
    static const std::string& ReadString(const Collada::Accessor& acc, const Collada::Data& data, size_t index);

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    // Frame and node hierarchy
    vxNode* BuildHierarchy(const ColladaParser& parser, const Collada::Node* node);
    std::string FindNameForNode(const Collada::Node* node) const;
    void ResolveNodeInstances(const ColladaParser& parser, const Collada::Node* node,
                              std::vector<const Collada::Node*>& out) const;
    const Collada::Node* FindNode(const Collada::Node* start, const std::string& name) const;
    const Collada::Node* FindNodeBySID(const Collada::Node* start, const std::string& sid) const;
    void CollectNodes(const vxNode* node, std::vector<const vxNode*>& out) const;
    void BuildLightsForNode(const ColladaParser& parser, const Collada::Node* node, vxNode* target);
    void BuildCamerasForNode(const ColladaParser& parser, const Collada::Node* node, vxNode* target);
    /** Indexes the document tree below root for FindNode and FindNodeBySID. */
    void IndexNodes(const Collada::Node* root);
    void StoreSceneMeshes(vxScene* scene);
    void StoreSceneMaterials(vxScene* scene);
    void StoreSceneLights(vxScene* scene);
    void StoreSceneCameras(vxScene* scene);
    void StoreSceneTextures(vxScene* scene);
    /** Frees everything the lists still own and empties all tables. */
    void Clear();

    // Meshes and skins
    void BuildMeshesForNode(const ColladaParser& parser, const Collada::Node* node, vxNode* target);
    /** Where the faces and the corners of each submesh of a document mesh begin. */
    const std::vector<std::pair<size_t, size_t>>& SubMeshStarts(const Collada::Mesh* mesh);
    vxMesh* CreateMesh(const ColladaParser& parser, const Collada::Mesh* mesh, const Collada::SubMesh& submesh,
                       const Collada::Controller* controller, size_t vertexStart, size_t faceStart);
    void AddSkin(const ColladaParser& parser, const Collada::Mesh* mesh, const Collada::Controller* controller,
                 vxMesh* dst, size_t vertexStart);
    /** The target geometries of a morph that have its base mesh's faces. */
    const std::vector<const Collada::Mesh*>& MorphTargets(const ColladaParser& parser,
                                                          const Collada::Controller& morph,
                                                          const Collada::Mesh* base);
    /** The morph's targets that match the base mesh become dst's animation meshes. */
    void AddMorphTargets(const ColladaParser& parser, const Collada::Controller& morph, const Collada::Mesh* base,
                         size_t subMesh, vxMesh* dst, size_t vertexStart);

    // Materials and textures
    void BuildMaterials(ColladaParser& parser, vxScene* scene);
    void FillMaterials(const ColladaParser& parser, vxScene* scene);
    void AddTexture(vxMaterial& mat, const ColladaParser& parser, const Collada::Effect& effect,
                    const Collada::Sampler& sampler, vxTextureType type, unsigned int index);
    /** The file name, or "*n" of an embedded texture, that a sampler names;
     *  false, with a warning, when it leads nowhere. */
    bool FindFilenameForEffectTexture(const ColladaParser& parser, const Collada::Effect& effect,
                                      const std::string& name, vxString& result);
    void ApplyVertexToEffectSemanticMapping(Collada::Sampler& sampler, const Collada::SemanticMappingTable& table);

    // Animations
    void StoreAnimations(vxScene* scene, const ColladaParser& parser);
    void StoreAnimations(vxScene* scene, const ColladaParser& parser, const Collada::Animation* anim,
                         std::string prefix);
    void CreateAnimation(vxScene* scene, const ColladaParser& parser, const Collada::Animation* anim,
                         const std::string& name);

    std::string mFilePath;
    std::map<ColladaMeshIndex, unsigned int> mMeshCache;
    std::map<std::string, unsigned int> mMaterialIndexById;
    // The number of each node without name, id and sid, in the order asked for.
    mutable std::unordered_map<const Collada::Node*, size_t> mAutoNames;
    std::vector<vxMesh*> mMeshList;
    std::vector<std::pair<Collada::Effect*, vxMaterial*>> mEffectMaterials;
    std::vector<vxCamera*> mCameraList;
    std::vector<vxLight*> mLightList;
    std::vector<vxTexture*> mTextureList;
    std::vector<vxAnimation*> mAnimationList;
    bool mNoSkeletonMesh = false;
    bool mIgnoreUpDirection = false;

    // The first node in depth-first order under each name or id, and under
    // each sid, of the indexed tree.
    const Collada::Node* mIndexedRoot = nullptr;
    std::unordered_map<std::string, const Collada::Node*> mNodesByNameOrId;
    std::unordered_map<std::string, const Collada::Node*> mNodesBySid;

    // Scene nodes with their document nodes, and their positions by the
    // document node's id, while animations are converted.
    std::vector<std::pair<const vxNode*, const Collada::Node*>> mAnimatedNodes;
    std::unordered_map<std::string, std::vector<size_t>> mAnimatedNodesById;

    // Matching targets of each morph controller.
    std::map<const Collada::Controller*, std::vector<const Collada::Mesh*>> mMorphTargets;

    /** One influence of a position: a joint and its weight, above 0. */
    struct SkinInfluence {
        uint32_t mJoint;
        float mWeight;
    };
    /** Where a position's influences lie in SkinInfluences::mInfluences. */
    struct InfluenceRange {
        size_t mFirst;  // kNotRead before a corner has used the position
        size_t mNumber;
    };
    /** What the meshes of one skin controller share: where each position's
     *  pairs start, and each position's influences once a corner has used
     *  the position. */
    struct SkinInfluences {
        std::vector<size_t> mStarts;
        std::vector<InfluenceRange> mRanges;
        std::vector<SkinInfluence> mInfluences;
        std::vector<unsigned int> mUses;               // corners of one mesh; all 0 between meshes
        std::vector<unsigned int> mWeightsOfJoint;     // of one mesh; all 0 between meshes
        std::vector<vxVertexWeight*> mNextWeight;      // of one mesh
    };
    std::map<const Collada::Controller*, SkinInfluences> mSkinInfluences;

    /** The sources a skin controller names for its joints, bind matrices and weights. */
    struct SkinSources {
        const Collada::Accessor* mJointNamesAcc = nullptr;
        const Collada::Data* mJointNames = nullptr;
        const Collada::Accessor* mJointMatrixAcc = nullptr;
        const Collada::Data* mJointMatrices = nullptr;
        const Collada::Accessor* mWeightsAcc = nullptr;
        const Collada::Data* mWeights = nullptr;
        bool mSwapped = false; // <v> gives (weight, joint) pairs
    };
    /** The bones of one skinned mesh, by joint: the joint whose bone each
     *  joint with weights joins (itself, or the first one naming its node)
     *  and the bone's name. */
    struct SkinBones {
        std::vector<size_t> mBoneOf;
        std::vector<std::string> mNames;
        std::vector<unsigned char> mJoined; // another joint joined this one's bone
        size_t mNumBones = 0;
        unsigned int mMerged = 0;
    };
    /** The skin's sources; false, with a warning, for influences other than (joint, weight) pairs. */
    bool ResolveSkinSources(const ColladaParser& parser, const Collada::Mesh& mesh,
                            const Collada::Controller& controller, SkinSources& sources) const;
    /** What the controller's meshes share, made by the first of them. */
    SkinInfluences& InfluencesOf(const Collada::Controller& controller, size_t numJoints);
    /** Reads and checks the influences of position p. */
    static void ReadInfluences(const Collada::Controller& controller, const SkinSources& sources,
                               SkinInfluences& skin, size_t p);
    /** Counts in skin.mWeightsOfJoint the weights each joint gets from the n
     *  corners; the joints with weights are added to `joints`. */
    static void CountJointWeights(const Collada::Mesh& mesh, const Collada::Controller& controller,
                                  const SkinSources& sources, SkinInfluences& skin, const size_t* cornerPositions,
                                  size_t n, std::vector<size_t>& joints);
    /** The node and bone of each joint with weights (sorted); joints of one node join the first one's bone. */
    void ResolveJointNodes(const ColladaParser& parser, const Collada::Mesh& mesh, const SkinSources& sources,
                           const std::vector<size_t>& joints, SkinBones& bones) const;
    /** dst's bones with their matrices and weight arrays of their final size, to be filled. */
    static void CreateBones(const Collada::Controller& controller, const SkinSources& sources,
                            const std::vector<size_t>& joints, const SkinBones& bones, SkinInfluences& skin,
                            vxMesh* dst);
    /** Writes each corner's weights into its bones, in vertex order. */
    static void WriteWeights(const Collada::Controller& controller, SkinInfluences& skin, const SkinBones& bones,
                             const size_t* cornerPositions, size_t n);
    /** Sums the weights a joined bone has twice for one vertex. */
    static void SumJoinedWeights(const SkinBones& bones, vxMesh* dst);

    // Sampling work of this import's animations.
    size_t mSamplingWork = 0;

    /** What the document's streams took, and what the scene made of it adds. */
    Collada::DataBudget mData;
    /** SubMeshStarts of the meshes asked for. */
    std::unordered_map<const Collada::Mesh*, std::vector<std::pair<size_t, size_t>>> mSubMeshStarts;
};

template <> const std::string LogFunctions<ColladaImporter>::log_prefix;

} // namespace Vorlix
