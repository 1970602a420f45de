// Reader of Irrlicht scenes (.irr): a tree of scene nodes (meshes loaded from
// other files, generated cubes, spheres and sky boxes, lights, cameras, empty
// nodes), each with a transformation, materials and animators.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/scene.h>

#include "common/LogAux.h"
#include "common/ObjectNames.h"
#include "formats/irr/IrrlichtBase.h"

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vorlix {


class IRRImporter : public BaseImporter, public IrrlichtBase, public LogFunctions<IRRImporter> {
public:
    /** One animator of a node. */
    struct Animator {
        enum AT { UNKNOWN = 0, ROTATION = 1, FLY_CIRCLE = 2, FLY_STRAIGHT = 3, FOLLOW_SPLINE = 4 };

        AT type = UNKNOWN;
        float speed = 0.001f;
        // Rotation: angle step per key; fly circle: the axis; fly straight: the end point.
        vxVector3D direction{0.f, 1.f, 0.f};
        // Fly circle: the centre; fly straight: the start point.
        vxVector3D circleCenter;
        float circleRadius = 1.f;
        float tightness = 0.5f;
        std::vector<vxVectorKey> splineKeys;
        bool loop = true;
        int timeForWay = 100;
    };

    /** One scene node of the document. */
    struct Node {
        enum ET { LIGHT = 0, CUBE = 1, MESH = 2, SKYBOX = 3, DUMMY = 4, CAMERA = 5, TERRAIN = 6, SPHERE = 7, ANIMMESH = 8 };

        explicit Node(ET type);
        ~Node();
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        ET type;
        vxVector3D position, rotation, scaling{1.f, 1.f, 1.f};
        std::string name;
        std::vector<std::unique_ptr<Node>> children;
        Node* parent = nullptr;
        std::string meshPath;
        unsigned int id = 0;
        // Materials in file order with their IrrMatFlags; owned until handed on (then null).
        std::vector<std::pair<vxMaterial*, unsigned int>> materials;
        float sphereRadius = 1.f;
        unsigned int spherePolyCountX = 100, spherePolyCountY = 100;
        std::list<Animator> animators;
        // The camera or light of a camera or light node (owned by the document, then the scene).
        vxCamera* camera = nullptr;
        vxLight* light = nullptr;
    };

    struct SkyboxVertex {
        vxVector3D position, normal, uv;
    };

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;
    void SetupProperties(const Importer* importer) override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    /** What the document gives besides the node tree. */
    struct Document {
        std::unique_ptr<Node> root;
        std::vector<std::unique_ptr<vxCamera>> cameras;
        std::vector<std::unique_ptr<vxLight>> lights;
        size_t expectedMeshes = 0, expectedMaterials = 0, expectedAnimators = 0;
        // The nodes that name a mesh file, in document order.
        std::vector<Node*> meshNodes;
    };

    /** What the conversion of the tree builds. */
    struct Output {
        std::vector<std::unique_ptr<vxMesh>> meshes;
        std::vector<std::unique_ptr<vxMaterial>> materials;
        std::vector<std::unique_ptr<vxNodeAnim>> channels;
        // The scenes of the mesh files, one per distinct scene (nodes naming the same file share it).
        std::vector<std::unique_ptr<vxScene>> loadedScenes;
        std::unordered_map<const Node*, vxScene*> sceneOf;
        std::vector<std::pair<vxScene*, vxNode*>> attachments;
        // A mesh file was cut by the memory allowance, or left unread past the nested imports.
        bool loadsCut = false;
        unsigned int defaultMaterial = ~0u;
        // The cameras and lights with the nodes made for them.
        std::vector<NamedObject> namedObjects;
        // The finest tessellation of a sphere.
        unsigned int sphereLevelCap = ~0u;
    };

    /** What one attributes block of a node sets: the node, the animator it describes (if any), and
     *  the node's camera or light (if it is one). */
    struct PropertyTarget {
        Document& doc;
        Node* node;
        Animator* animator;
        vxCamera* camera;
        vxLight* light;
    };

    // The document (reading it into the node tree).
    void ReadDocument(Document& doc);
    void ReadProperties(Document& doc, Node* node, Animator* animator);
    // One element of an attributes block, by its kind.
    void ReadVectorElement(const PropertyTarget& t);
    void ReadBoolElement(const PropertyTarget& t);
    void ReadFloatElement(const PropertyTarget& t);
    void ReadIntElement(const PropertyTarget& t);
    void ReadStringElement(const PropertyTarget& t);
    static void SetAnimatorVector(Animator& animator, const VectorProperty& prop);
    static void SetLightType(const PropertyTarget& t, const std::string& type);
    /** Loads the mesh files the nodes name; o takes their scenes. */
    static void LoadMeshFiles(const Document& doc, IOSystem* io, Output& o);

    // The conversion.
    /** Corners the cube, sphere and sky box nodes of a tree generate, spheres tessellated at most
     *  sphereLevelCap times. */
    static uint64_t GeneratedCorners(const Node& root, unsigned int sphereLevelCap);
    /** Books the generated shapes at the finest sphere tessellation that fits; o takes the level. */
    void TakeGeneratedShapes(const Node& root, uint64_t fileSize, Output& o) const;
    void BuildScene(vxScene* scene, Document& doc, Output& o);
    void GenerateGraph(Node* in, vxNode* out, Output& o);
    void AttachLoadedScene(Node* in, vxNode* out, Output& o);
    void CopyMaterial(Output& o, Node* in, vxMesh* mesh);
    static void SetupMapping(vxMaterial* mat, vxTextureMapping mode, const vxVector3D& axis = vxVector3D(0.f, 0.f, -1.f));
    static void BuildSkybox(Output& o);
    static vxMesh* BuildSingleQuadMesh(const SkyboxVertex& v1, const SkyboxVertex& v2, const SkyboxVertex& v3,
                                       const SkyboxVertex& v4);
    void ComputeAnimations(Node* in, vxNode* out, Output& o);
    /** The whole number of keys a count comes to, booked in the memory account; past the
     *  allowance the import fails. */
    size_t TakeKeys(double count, Output& o);

    double fps = 100.0;
    bool configSpeedFlag = false;
    uint64_t mCornersPerByte = 0;
};

template <>
const std::string LogFunctions<IRRImporter>::log_prefix;

} // namespace Vorlix
