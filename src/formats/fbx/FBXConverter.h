// Conversion of an FBX document into a vxScene.
#pragma once

#include "formats/fbx/FBXAnimation.h"
#include "formats/fbx/FBXDocument.h"
#include "formats/fbx/FBXMaterial.h"
#include "formats/fbx/FBXNameSet.h"
#include "formats/fbx/FBXObjects.h"

#include "common/SkinBudget.h"

#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Vorlix {
namespace FBX {

/** FBX stores angles in degrees. */
constexpr float kDegToRad = 0.017453292f;

class Cluster;
class Geometry;
class MeshGeometry;

/** Fills `out` from `doc`, read from a file of `fileSize` bytes; throws on a fatal problem. */
void ConvertToVorlixScene(vxScene* out, const Document& doc, uint64_t fileSize);

/** A new T appended to `owner`, which holds it from then on; nothing leaks
 *  when the append fails. */
template <typename T, typename... Args>
T* AppendNew(std::vector<T*>& owner, Args&&... args) {
    std::unique_ptr<T> made(new T(std::forward<Args>(args)...));
    owner.push_back(made.get());
    return made.release();
}

/** Deletes what `owner` holds past its first `size` entries and drops them. */
template <typename T>
void TruncateAndDelete(std::vector<T*>& owner, size_t size) {
    for (size_t i = size; i < owner.size(); ++i) {
        delete owner[i];
    }
    owner.resize(size);
}

class Converter {
public:
    enum TransformationComp {
        TransformationComp_Translation = 0,
        TransformationComp_RotationOffset,
        TransformationComp_RotationPivot,
        TransformationComp_PreRotation,
        TransformationComp_Rotation,
        TransformationComp_PostRotation,
        TransformationComp_RotationPivotInverse,
        TransformationComp_ScalingOffset,
        TransformationComp_ScalingPivot,
        TransformationComp_Scaling,
        TransformationComp_ScalingPivotInverse,
        TransformationComp_GeometricTranslation,
        TransformationComp_GeometricRotation,
        TransformationComp_GeometricScaling,
        TransformationComp_MAXIMUM
    };

    Converter(vxScene* out, const Document& doc, uint64_t fileSize);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    static const char* NameTransformationComp(TransformationComp comp);
    static std::string NameTransformationChainNode(const std::string& name, TransformationComp comp);
    static void SetChainNodeName(vxString& out, const std::string& name, TransformationComp comp);
    /** m *= f, to the bit as the matrix's operator gives it. */
    static void Multiply(vxMatrix4x4& m, const vxMatrix4x4& f);
    static void GetRotationMatrix(Model::RotOrder mode, const vxVector3D& rotation, vxMatrix4x4& out);
    static vxQuaternion EulerToQuaternion(const vxVector3D& rot, Model::RotOrder order);
    static bool NeedsComplexTransformationChain(const Model& model);
    /** The order of "Lcl Rotation": XYZ while "RotationActive" is off. */
    static Model::RotOrder EffectiveRotationOrder(const Model& model);
    /** The fourteen matrices of the model's chain; `complex` when a pivot, offset or pre/post rotation is used.
     *  Returns a bit per component (1u << comp) for those it set; the others are the identity. */
    static unsigned int ComputeChainMatrices(const Model& model, vxMatrix4x4* chain, bool& complex);

    /** The scene name of a model: its name without "Model::", unique in the scene. */
    const std::string& NodeName(const Model& model);
    double FrameRate() const { return mFrameRate; }

private:
    // The nodes made for one model: its transformation chain ending in the
    // node that carries its name, and below that its geometric components.
    struct ModelNodes {
        // Nodes in a row, held in place: a line has at most one per component and the model's own.
        struct Line {
            vxNode* nodes[TransformationComp_MAXIMUM + 1];
            size_t first = 0;
            size_t last = 0;

            vxNode* const* begin() const { return nodes + first; }
            vxNode* const* end() const { return nodes + last; }
            bool empty() const { return first == last; }
            vxNode* front() const { return nodes[first]; }
            void pop_front() { ++first; }
            template <typename... Args>
            vxNode* AppendNew(Args&&... args) {
                std::unique_ptr<vxNode> made(new vxNode(std::forward<Args>(args)...));
                nodes[last++] = made.get();
                return made.release();
            }
        };
        Line chain;
        Line geometric;
    };

    // How many meshes, materials, lights and cameras there are, and the default material.
    struct MadeCounts {
        size_t meshes;
        size_t materials;
        size_t lights;
        size_t cameras;
        unsigned int defaultMaterial;
    };
    MadeCounts CountMade() const;
    // Deletes what was made after `before`, and forgets the meshes and materials it made.
    void DropMadeSince(const MadeCounts& before);

    void AssignNodeNames();
    void ConvertNodes(uint64_t id, vxNode& parent, const vxMatrix4x4& parentGlobal, const Model* parentModel,
                      unsigned depth);
    vxNode* ConvertModelNode(const Model& model, const vxMatrix4x4& parentGlobal, const Model* parentModel,
                             unsigned depth);
    void AttachUnconnectedModels(vxNode& root);
    void ConvertModel(const Model& model, vxNode& nd, const vxMatrix4x4& geometricTransform);
    MeshGeometry* TakeIfLastUser(const MeshGeometry& mesh);
    void ConvertLight(const Model& model, const Light& light);
    void ConvertCamera(const Model& model, const Camera& cam);
    void SetupNodeMetadata(const Model& model, vxNode& nd);
    void GenerateTransformationNodeChain(const Model& model, const vxMatrix4x4& parentGlobal,
                                         const Model* parentModel, ModelNodes& out);
    vxMatrix4x4 ModelGlobalTransform(const Model& model);
    void TransferDataToScene();

    // Meshes: one set per geometry, material list of the model and geometric transformation.
    struct MeshKey {
        const Geometry* geometry;
        LinkList<Material> materials;
        vxMatrix4x4 geometric;
    };
    // The fields of a key by reference, for lookups that copy nothing.
    struct MeshKeyView {
        const Geometry* geometry;
        const LinkList<Material>* materials;
        const vxMatrix4x4* geometric;
    };
    struct MeshKeyLess {
        typedef void is_transparent;
        static MeshKeyView View(const MeshKey& k) { return {k.geometry, &k.materials, &k.geometric}; }
        static const MeshKeyView& View(const MeshKeyView& k) { return k; }
        static bool Less(const MeshKeyView& a, const MeshKeyView& b);
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return Less(View(a), View(b));
        }
    };
    // The polygons of a geometry split by material into parts, one scene mesh
    // each, in the order the materials first appear.
    struct MaterialParts {
        // Polygons in a row of one part, and their polygon vertices.
        struct Run {
            unsigned int face;
            unsigned int faces;
            unsigned int corner;
            unsigned int corners;
        };
        std::vector<int> material;       // of each part
        std::vector<unsigned int> first; // part k has runs[first[k]] to runs[first[k + 1] - 1]
        std::vector<Run> runs;
    };
    // Where each polygon vertex lands: its part and its vertex in the part's mesh.
    struct CornerPlace {
        unsigned int part;
        unsigned int vertex;
    };
    struct CornerPlaces {
        std::unique_ptr<CornerPlace[]> place;
        size_t size = 0;
    };
    // The weights one cluster puts on the vertices of one part.
    struct ClusterWeights {
        const Cluster* cluster;
        std::unique_ptr<vxVertexWeight[]> weights;
        unsigned int count;
    };
    // By part, the clusters with weights on it, in the skin's order.
    typedef std::vector<std::vector<ClusterWeights>> SkinWeights;

    // A consumable geometry (no further mesh will be made from it) gives its
    // channels up as they are copied.
    // The indices of the geometry's meshes are appended to `out`.
    void ConvertMesh(const MeshGeometry& mesh, const Model& model, const vxMatrix4x4& geometricTransform,
                     MeshGeometry* consumable, std::vector<unsigned int>& out);
    std::vector<unsigned int> ConvertMeshOnce(const MeshKey& key, const MeshGeometry& mesh, const Model& model,
                                              MeshGeometry* consumable);
    vxMesh* SetupEmptyMesh(const MeshKey& key);
    unsigned int ConvertMeshSingleMaterial(const MeshKey& key, const MeshGeometry& mesh, const Model& model,
                                           MeshGeometry* consumable);
    void SplitByMaterial(const MeshGeometry& mesh, MaterialParts& parts);
    void PlaceCorners(const MeshGeometry& mesh, const MaterialParts& parts, CornerPlaces& places);
    vxMesh* SetupMeshPart(const MeshKey& key, const MeshGeometry& mesh, const Model& model, const MaterialParts& parts,
                          size_t part, SkinWeights* weights);
    void AddPartFaces(vxMesh& out, const MeshGeometry& mesh, const MaterialParts& parts, size_t part);
    void FillStreams(const MeshGeometry& mesh, const std::vector<vxMesh*>& meshes, const MaterialParts* parts,
                     MeshGeometry* consumable);
    void ConvertMaterialForMesh(vxMesh* out, const Model& model, const MeshGeometry& geo, int materialIndex);

    // Animation.
    struct CurveInput {
        const KeyTimeList* times;
        const KeyValueList* values;
        unsigned int axis;
    };
    typedef std::vector<CurveInput> KeyFrameListList;

    void ConvertAnimationStack(const AnimationStack& st);
    void GenerateNodeAnimations(std::vector<vxNodeAnim*>& node_anims, const std::string& fixed_name,
                                const AnimationCurveNodeList& curves, double& max_time);
    bool IsRedundantAnimationData(const Model& target, TransformationComp comp, const AnimationCurveNodeList& curves);
    vxNodeAnim* GenerateScalingNodeAnim(const std::string& name, const Model& target,
                                        const AnimationCurveNodeList& curves, double& max_time);
    vxNodeAnim* GenerateRotationNodeAnim(const std::string& name, const Model& target,
                                         const AnimationCurveNodeList& curves, double& max_time);
    vxNodeAnim* GenerateTranslationNodeAnim(const std::string& name, const Model& target,
                                            const AnimationCurveNodeList& curves, double& max_time);
    KeyFrameListList GetKeyframeList(const AnimationCurveNodeList& nodes);
    KeyTimeList GetKeyTimeList(const KeyFrameListList& inputs);
    void InterpolateKeys(vxVectorKey* valOut, const KeyTimeList& keys, const KeyFrameListList& inputs, bool multiply,
                         double& max_time);
    void InterpolateKeys(vxQuatKey* valOut, const KeyTimeList& keys, const KeyFrameListList& inputs, bool multiply,
                         double& max_time, Model::RotOrder order);
    void ConvertTransformOrder_TRStoSRT(vxQuatKey* out_quat, vxVectorKey* out_scale, vxVectorKey* out_translation,
                                        const KeyFrameListList& scaling, const KeyFrameListList& translation,
                                        const KeyFrameListList& rotation, const KeyTimeList& times, double& maxTime,
                                        Model::RotOrder order, const vxVector3D& def_scale,
                                        const vxVector3D& def_translate, const vxQuaternion& def_rotation);
    double TicksToFrames(int64_t ticks) const;

    // Skins: the weights of every part in one pass over the clusters (places
    // null: one part whose vertices are the polygon vertices), then one bone
    // per cluster with weights on a part.
    void CollectWeights(const MeshGeometry& geo, size_t parts, const CornerPlaces* places, SkinWeights& out);
    void JoinClustersOfOneNode(std::vector<ClusterWeights>& clusters);
    void ConvertWeights(vxMesh* out, std::vector<ClusterWeights>& clusters, const vxMatrix4x4& geometricTransform);
    void ConvertCluster(std::vector<vxBone*>& bones, ClusterWeights& w, const vxMatrix4x4& geometricTransform);

    // Materials.
    unsigned int ConvertMaterial(const Material& material, const MeshGeometry* mesh);
    unsigned int GetDefaultMaterial();
    void SetShadingPropertiesCommon(vxMaterial* out_mat, const PropertyTable& props);
    vxColor3D GetColorPropertyFromMaterial(const PropertyTable& props, const std::string& baseName, bool& result);
    void SetTextureProperties(vxMaterial* out_mat, const TextureMap& textures, const MeshGeometry* mesh);
    void SetTextureProperties(vxMaterial* out_mat, const LayeredTextureMap& layeredTextures, const MeshGeometry* mesh);
    void TrySetTextureProperties(vxMaterial* out_mat, const Texture* tex, vxTextureType target,
                                 const MeshGeometry* mesh);

    unsigned int mDefaultMaterial = 0;
    std::vector<vxMesh*> mMeshes;
    std::vector<vxMaterial*> mMaterials;
    std::vector<vxAnimation*> mAnimations;
    std::vector<vxLight*> mLights;
    std::vector<vxCamera*> mCameras;
    std::map<const Material*, unsigned int> mConvertedMaterials;
    std::map<MeshKey, std::vector<unsigned int>, MeshKeyLess> mConvertedGeometries;
    std::map<std::string, unsigned int> mAnimatedComponents;
    // Every model of the file in file order, named up front; its name and
    // whether it was converted, found by address. Models elsewhere (none a
    // file makes) are kept apart.
    struct ModelState {
        std::string name;
        bool named = false;
        bool converted = false;
    };
    ModelState* StateOf(const Model& model);
    ModelState* FindState(const Model& model);
    // The name of a model whose state (null for a model elsewhere) is known.
    const std::string& Name(const Model& model, ModelState* state);
    bool MarkConverted(const Model& model); // false when it was before
    bool IsConverted(const Model& model);
    std::vector<const Model*> mModels;
    std::vector<ModelState> mModelStates;
    // mModels by address, hashed: a slot holds a position plus one, 0 when free.
    std::vector<uint32_t> mModelSlots;
    const Model* mLastModel = nullptr;
    ModelState* mLastState = nullptr;
    std::unordered_map<const Model*, std::string> mOtherNodeNames;
    std::unordered_set<const Model*> mOtherConvertedModels;
    // Views of the names above, or of the models' own names they equal.
    NameSet mUsedNodeNames;
    std::map<std::string, unsigned int> mNameSuffixes;
    // How many models not converted yet use each mesh geometry; the last of
    // them consumes it.
    std::map<const MeshGeometry*, size_t> mGeometryUsers;
    // Places of models computed apart from the node tree (for bones without bind matrix).
    std::map<const Model*, vxMatrix4x4> mModelGlobals;
    // The properties SetupNodeMetadata lists, and the meshes of a model, kept from model to model.
    std::vector<NamedProperty> mUnparsedScratch;
    std::vector<unsigned int> mMeshesScratch;
    double mFrameRate = 1.0;
    // The skin weights the clusters put on the meshes, booked in the import's account.
    SkinBudget mSkins;
    vxScene* const mScene;
    const Document& mDoc;
};

} // namespace FBX
} // namespace Vorlix
