// Irrlicht scene reader: the node tree becomes a scene of nodes, generated
// cubes, spheres and sky boxes, materials and animation channels; the mesh
// files the nodes name are hung under their nodes by the scene merge.
#include "formats/irr/IRRImporter.h"

#include <vorlix/material.h>

#include "common/DefaultMaterial.h"
#include "common/GeometryBudget.h"
#include "common/LightAndCameraLimits.h"
#include "common/SceneCombiner.h"
#include "common/StandardShapes.h"
#include "core/MaterialIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace Vorlix {

namespace {

// Corners of the generated shapes: a cube of six quads, a sphere of the given
// tessellation, and the six quads of a sky box.
constexpr uint64_t kCubeCorners = 24;
// Holds for a node with at least six materials; with fewer, no sky box is built.
constexpr uint64_t kSkyboxCorners = 24;
// Each level has four times the corners of the one before: level 2 gives 60 * 16 = 960, level 4
// gives 15360. The 64-bit constant keeps the shift from being done in 32 bits.
uint64_t SphereCorners(unsigned int tessellation) {
    return uint64_t{60} << (2 * tessellation);
}

// The tessellation a sphere node's detail asks for, at most cap.
unsigned int SphereTessellation(const IRRImporter::Node& node, unsigned int cap) {
    // Widened before multiplying, as the product of two 32-bit counts may not fit in 32 bits. A
    // detail of 8 x 8 = 64 gives level 2, 16 x 16 = 256 level 3, and the default 100 x 100 level
    // 4.
    const uint64_t n = uint64_t{node.spherePolyCountX} * node.spherePolyCountY;
    const unsigned int level = n < 100 ? 2 : (n < 300 ? 3 : 4);
    return level < cap ? level : cap;
}

// Calls fn on every node of the tree.
template <class Fn>
void ForEachNode(const IRRImporter::Node& root, Fn fn) {
    // An explicit stack keeps the depth of the tree off the call stack. Siblings are visited last
    // to first, so fn must not depend on their order; the callers here sum up or take a maximum.
    std::vector<const IRRImporter::Node*> pending{&root};
    while (!pending.empty()) {
        const IRRImporter::Node* node = pending.back();
        pending.pop_back();
        fn(*node);
        for (const auto& child : node->children) pending.push_back(child.get());
    }
}

// Moves ownership from the list into a plain array as the scene structures hold it. The array is
// allocated before the first release, so if that throws, the list still owns everything. An empty
// list gives null and a count of 0.
template <class T>
T** ReleaseAll(std::vector<std::unique_ptr<T>>& list, unsigned int& count) {
    count = static_cast<unsigned int>(list.size());
    if (list.empty()) return nullptr;
    T** out = new T*[list.size()];
    for (size_t i = 0; i < list.size(); ++i) out[i] = list[i].release();
    list.clear();
    return out;
}

// Makes a property that the caller owns. The data is copied byte by byte, so it may be a local
// variable but must be plain data of exactly size bytes.
vxMaterialProperty* NewProperty(const char* key, unsigned int semantic, unsigned int index, vxPropertyTypeInfo type,
                                const void* data, unsigned int size) {
    vxMaterialProperty* p = new vxMaterialProperty();
    p->mKey.Set(key);
    p->mSemantic = semantic;
    p->mIndex = index;
    p->mType = type;
    p->mDataLength = size;
    p->mData = new char[size];
    std::memcpy(p->mData, data, size);
    return p;
}

} // namespace

// Must count the very shapes GenerateGraph makes, or the budget is booked for a different scene. A
// cube and a default sphere under a cap of 3 come to 24 + 3840 = 3864 corners.
uint64_t IRRImporter::GeneratedCorners(const Node& root, unsigned int sphereLevelCap) {
    uint64_t corners = 0;
    ForEachNode(root, [&corners, sphereLevelCap](const Node& node) {
        if (node.type == Node::CUBE) corners += kCubeCorners;
        if (node.type == Node::SPHERE) corners += SphereCorners(SphereTessellation(node, sphereLevelCap));
        if (node.type == Node::SKYBOX && node.materials.size() >= 6) corners += kSkyboxCorners;
    });
    return corners;
}

// Has to run before BuildScene, because GenerateGraph reads the level stored here.
void IRRImporter::TakeGeneratedShapes(const Node& root, uint64_t fileSize, Output& o) const {
    GeometryBudget budget(fileSize, mCornersPerByte);
    unsigned int wanted = 0;
    ForEachNode(root, [&wanted](const Node& node) {
        if (node.type == Node::SPHERE) wanted = std::max(wanted, SphereTessellation(node, ~0u));
    });
    // One cap serves all spheres, so those that ask for less keep their own level. The callback
    // prices the whole tree at a given cap, which makes cubes and sky boxes count against the
    // spheres' share.
    o.sphereLevelCap = budget.ChooseLevel(wanted, 0, [&root](unsigned int cap) {
        GeometryCost cost;
        cost.corners = GeneratedCorners(root, cap);
        return cost;
    });
    budget.Take(GeneratedCorners(root, o.sphereLevelCap), log_prefix);
    if (budget.Lowered()) LogWarn(budget.LoweredMessage("Spheres are tessellated"));
}

void IRRImporter::BuildScene(vxScene* scene, Document& doc, Output& o) {
    // The expected counts are hints with a quarter added; the lists may still grow past them.
    o.meshes.reserve(doc.expectedMeshes + doc.expectedMeshes / 4);
    o.materials.reserve(doc.expectedMaterials + doc.expectedMaterials / 4);
    o.channels.reserve(doc.expectedAnimators + doc.expectedAnimators / 4);

    // Held by a smart pointer until the merge, so an exception during the conversion frees the
    // partial scene.
    std::unique_ptr<vxScene> master(new vxScene());
    master->mRootNode = new vxNode();
    for (const auto& light : doc.lights) {
        if (NarrowInnerCone(*light)) {
            LogWarn("The inner cone of light ", light->mName.C_Str(), " is wider than its outer cone; "
                    "it is narrowed to the outer one");
        }
    }
    for (const auto& camera : doc.cameras) {
        if (ResetUnorderedClipPlanes(*camera)) {
            LogWarn("The far plane of camera ", camera->mName.C_Str(), " is not beyond its near plane; "
                    "both are left at their defaults");
        }
    }
    // Just the ownership moves. The camera and light pointers in the nodes stay valid, and
    // GenerateGraph still uses them to set the names.
    master->mCameras = ReleaseAll(doc.cameras, master->mNumCameras);
    master->mLights = ReleaseAll(doc.lights, master->mNumLights);

    // Fills o.meshes, o.materials, o.attachments and o.namedObjects, so the steps below, which
    // hand these on, have to follow it.
    GenerateGraph(doc.root.get(), master->mRootNode, o);
    // Cameras and lights of one name (or of another node's) are numbered with their nodes.
    if (const unsigned int renamed = MakeObjectNamesUnique(master->mRootNode, o.namedObjects)) {
        LogWarn("Cameras and lights whose name another node has are numbered: ", renamed);
    }

    // The channels of the whole tree share one animation; a scene without channels gets none.
    if (!o.channels.empty()) {
        std::unique_ptr<vxAnimation> anim(new vxAnimation());
        anim->mName.Set("Irr_GlobalAnimChannel");
        anim->mDuration = -1.;
        anim->mTicksPerSecond = 0.;
        anim->mChannels = ReleaseAll(o.channels, anim->mNumChannels);
        master->mAnimations = new vxAnimation*[1];
        master->mAnimations[0] = anim.release();
        master->mNumAnimations = 1;
    }
    master->mMeshes = ReleaseAll(o.meshes, master->mNumMeshes);
    master->mMaterials = ReleaseAll(o.materials, master->mNumMaterials);

    // The merge takes the master and every attached scene (a scene attached
    // to several nodes is shared); scenes attached nowhere are freed with o.
    std::vector<AttachmentInfo> attachments;
    attachments.reserve(o.attachments.size());
    std::unordered_set<const vxScene*> attached;
    for (const auto& a : o.attachments) {
        attachments.emplace_back(a.first, a.second);
        // A scene attached to two nodes is listed twice in attachments but once in this set, so
        // the loop below releases it a single time.
        attached.insert(a.first);
    }
    for (auto& owned : o.loadedScenes) {
        if (attached.count(owned.get())) owned.release();
    }
    // The pairs point into the scenes and the node tree that the merge is about to take over.
    o.attachments.clear();
    // The speed setting leaves out the unique material names and keeps the unique node names.
    const unsigned int flags = configSpeedFlag ? MergeFlag_GenUniqueNames
                                               : MergeFlag_GenUniqueNames | MergeFlag_GenUniqueMatNames |
                                                     MergeFlag_GenUniqueNamesIfNecessary;
    // The result is expected in the caller's scene: the checks below read scene, not dest.
    vxScene* dest = scene;
    SceneCombiner::MergeScenes(&dest, master.release(), attachments, flags);

    // A cut load marks the scene even if it has meshes; the check below adds the mark when there
    // are no meshes or no materials at all.
    if (o.loadsCut) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    if (!scene->mNumMeshes || !scene->mNumMaterials) {
        LogWarn("No meshes loaded, setting VX_SCENE_FLAGS_INCOMPLETE");
        scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    }
}

// Converts one node and then, recursively, its children. It uses the input up: materials are
// handed on and left null, and a generated shape changes the node's scaling. A second run over the
// same tree would scale again and find no materials.
void IRRImporter::GenerateGraph(Node* in, vxNode* out, Output& o) {
    // Meshes are appended to one list, so those made for this node are the ones from this index
    // on.
    const size_t meshesBefore = o.meshes.size();
    switch (in->type) {
    case Node::CUBE: {
        o.meshes.emplace_back(StandardShapes::MakeMesh(&StandardShapes::MakeHexahedron));
        // The size goes into the scaling, so this must precede the matrix below. A size of 10 with
        // a scaling of (1, 2, 1) gives (10, 20, 10).
        in->scaling *= in->sphereRadius;
        // Sets the mesh's material index, which the mapping step then uses to find the material.
        CopyMaterial(o, in, o.meshes.back().get());
        SetupMapping(o.materials[o.meshes.back()->mMaterialIndex].get(), vxTextureMapping_Box);
        break;
    }
    case Node::SPHERE: {
        // The same function and cap as in GeneratedCorners, so the sphere built is the one that
        // was booked.
        const unsigned int tessellation = SphereTessellation(*in, o.sphereLevelCap);
        o.meshes.emplace_back(StandardShapes::MakeMesh(tessellation, &StandardShapes::MakeSphere));
        in->scaling *= in->sphereRadius / 2.f;
        CopyMaterial(o, in, o.meshes.back().get());
        SetupMapping(o.materials[o.meshes.back()->mMaterialIndex].get(), vxTextureMapping_Sphere);
        break;
    }
    case Node::SKYBOX: {
        if (in->materials.size() < 6) {
            LogError("There should be six materials for a skybox");
            break;
        }
        // BuildSkybox looks for its materials at the end of the list, so nothing may be appended
        // between this loop and the call. Each pointer is cleared in the node after o has taken
        // it, which leaves one owner; materials past the sixth stay with the node.
        for (size_t i = 0; i < 6; ++i) {
            o.materials.emplace_back(in->materials[i].first);
            in->materials[i].first = nullptr;
        }
        BuildSkybox(o);
        // Has to happen before the name is copied to the output node below.
        in->name = "IRR.SkyBox_" + in->name;
        LogInfo("Loading skybox, this will require special handling to be displayed correctly");
        break;
    }
    case Node::TERRAIN:
        LogError("Unsupported node - TERRAIN");
        break;
    case Node::MESH:
    case Node::ANIMMESH:
        AttachLoadedScene(in, out, o);
        break;
    default:
        break;
    }

    // The new meshes have consecutive indices: a sky box made when the list held 3 meshes gets 3
    // to 8. Nodes with an attached scene add none here.
    if (o.meshes.size() > meshesBefore) {
        out->mNumMeshes = static_cast<unsigned int>(o.meshes.size() - meshesBefore);
        out->mMeshes = new unsigned int[out->mNumMeshes];
        for (unsigned int i = 0; i < out->mNumMeshes; ++i) out->mMeshes[i] = static_cast<unsigned int>(meshesBefore + i);
    }
    out->mName.Set(in->name);
    // The object takes the name its node holds (a name too long for a node leaves it empty).
    for (vxString* name : {in->camera ? &in->camera->mName : nullptr, in->light ? &in->light->mName : nullptr}) {
        if (!name) continue;
        *name = out->mName;
        // The pointer leads into the camera or light itself, so the later renaming in BuildScene
        // reaches the object that the master scene already owns.
        o.namedObjects.push_back(NamedObject{out, name});
    }

    // The file gives degrees; the factor is pi / 180.
    const float rx = in->rotation.x * 0.017453292f, ry = in->rotation.y * 0.017453292f,
                rz = in->rotation.z * 0.017453292f;
    const float cr = std::cos(rx), sr = std::sin(rx), cp = std::cos(ry), sp = std::sin(ry), cy = std::cos(rz),
                sy = std::sin(rz);
    // Each scale factor multiplies one whole column, so the scaling acts before the rotation.
    // Without rotation the matrix is the scaling on the diagonal with the position in the last
    // column.
    const vxVector3D& k = in->scaling;
    vxMatrix4x4& m = out->mTransformation;
    m.a1 = cp * cy * k.x;
    m.a2 = cp * sy * k.y;
    m.a3 = -sp * k.z;
    m.a4 = in->position.x;
    m.b1 = (sr * sp * cy - cr * sy) * k.x;
    m.b2 = (sr * sp * sy + cr * cy) * k.y;
    m.b3 = sr * cp * k.z;
    m.b4 = in->position.y;
    m.c1 = (cr * sp * cy + sr * sy) * k.x;
    m.c2 = (cr * sp * sy - sr * cy) * k.y;
    m.c3 = cr * cp * k.z;
    m.c4 = in->position.z;

    ComputeAnimations(in, out, o);

    if (in->children.empty()) return;
    // All children are created and linked before the first is converted, so an exception deeper
    // down leaves a tree that can be freed. The array starts uninitialised, which is why the count
    // grows with each child stored.
    out->mChildren = new vxNode*[in->children.size()];
    for (size_t i = 0; i < in->children.size(); ++i) {
        vxNode* child = new vxNode();
        child->mParent = out;
        out->mChildren[out->mNumChildren++] = child;
    }
    for (size_t i = 0; i < in->children.size(); ++i) GenerateGraph(in->children[i].get(), out->mChildren[i], o);
}

// Hangs the scene loaded for this node under its output node and, if the numbers agree, replaces
// the materials of the mesh file by those of the node.
void IRRImporter::AttachLoadedScene(Node* in, vxNode* out, Output& o) {
    if (in->meshPath.empty()) return;
    const auto found = o.sceneOf.find(in);
    // No entry means that no scene was loaded for the file. The node stays in the graph without a
    // mesh.
    if (found == o.sceneOf.end()) {
        LogError("Unable to load external file: ", in->meshPath);
        return;
    }
    vxScene* s = found->second;
    o.attachments.emplace_back(s, out);

    // Materials are matched by position alone, so a different count gives no usable pairing. The
    // scene is attached already and keeps the materials of its own file.
    if (s->mNumMaterials != in->materials.size()) {
        LogWarn("Failed to match imported materials with the materials found in the IRR scene file");
        return;
    }
    for (unsigned int i = 0; i < s->mNumMaterials; ++i) {
        // The loaded scene owns its materials, so the old one is freed before its slot takes the
        // new one, and the node gives up its pointer.
        delete s->mMaterials[i];
        s->mMaterials[i] = in->materials[i].first;
        in->materials[i].first = nullptr;
    }
    for (unsigned int i = 0; i < s->mNumMeshes; ++i) {
        vxMesh* mesh = s->mMeshes[i];
        // The index comes from the mesh file, so it is checked before it addresses either material
        // list. The slot itself may be null if the node had no material there.
        if (mesh->mMaterialIndex >= s->mNumMaterials) continue;
        vxMaterial* mat = s->mMaterials[mesh->mMaterialIndex];
        const unsigned int flags = in->materials[mesh->mMaterialIndex].second;
        if (!mat) continue;

        if (mesh->HasVertexColors(0) && (flags & IrrMatFlag_TransVertexAlpha)) {
            const float alpha = mesh->mColors[0][0].a;
            bool common = true;
            // Stops at the first vertex that differs; a mesh of one vertex counts as common.
            for (unsigned int v = 1; v < mesh->mNumVertices && common; ++v) common = mesh->mColors[0][v].a == alpha;
            if (common) {
                LogInfo("Replacing mesh vertex alpha with common opacity");
                mat->AddProperty(&alpha, 1, VX_MATKEY_OPACITY);
                // The alpha now lives in the material. Left in the vertices as well, it could be
                // applied twice: 0.5 would act like 0.25.
                for (unsigned int v = 0; v < mesh->mNumVertices; ++v) mesh->mColors[0][v].a = 1.f;
            }
        }
        if (mesh->HasTextureCoords(1)) {
            const int source = 1;
            if (flags & (IrrMatFlag_Solid2Layer | IrrMatFlag_Lightmap)) {
                mat->AddProperty(&source, 1, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, 0));
            } else if (flags & IrrMatFlag_NormalMap) {
                mat->AddProperty(&source, 1, VX_MATKEY_UVWSRC(vxTextureType_Normals, 0));
            }
        }
    }
}

// Gives the mesh the node's first material, or the shared default one if the node has none or has
// handed it on already.
void IRRImporter::CopyMaterial(Output& o, Node* in, vxMesh* mesh) {
    if (in->materials.empty() || !in->materials[0].first) {
        // The default material is made on first use and its index remembered, so later nodes
        // without a material share it. ~0u means not made yet.
        if (o.defaultMaterial == ~0u) {
            o.materials.emplace_back(NewDefaultMaterial(false));
            o.defaultMaterial = static_cast<unsigned int>(o.materials.size() - 1);
        }
        mesh->mMaterialIndex = o.defaultMaterial;
        return;
    }
    if (in->materials.size() > 1) LogInfo("Skipping additional materials");
    // The index is read before the append, so it is the place the material is about to take.
    mesh->mMaterialIndex = static_cast<unsigned int>(o.materials.size());
    o.materials.emplace_back(in->materials[0].first);
    in->materials[0].first = nullptr;
}

// Rebuilds the property list for generated coordinates: UV sources are dropped, and each texture
// is followed by a mapping entry of the same semantic and index. With a sphere mapping, a texture,
// its UV source and a colour become texture, mapping, axis and colour.
void IRRImporter::SetupMapping(vxMaterial* mat, vxTextureMapping mode, const vxVector3D& axis) {
    std::vector<vxMaterialProperty*> props;
    // The most that can result: each property a texture that gains a mapping and an axis.
    props.reserve(mat->mNumProperties * 3);
    const int mapping = mode;
    const bool withAxis =
        mode == vxTextureMapping_Sphere || mode == vxTextureMapping_Cylinder || mode == vxTextureMapping_Plane;
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        vxMaterialProperty* p = mat->mProperties[i];
        if (!std::strcmp(p->mKey.data, _VX_MATKEY_UVWSRC_BASE)) {
            // With a mapping mode set, the channel named here no longer gives the coordinates. The
            // entry is not carried over, so it has to be freed now.
            delete p;
            continue;
        }
        props.push_back(p);
        if (std::strcmp(p->mKey.data, _VX_MATKEY_TEXTURE_BASE)) continue;
        props.push_back(NewProperty(_VX_MATKEY_MAPPING_BASE, p->mSemantic, p->mIndex, vxPropertyTypeInfo_Integer,
                                    &mapping, sizeof(mapping)));
        if (withAxis) {
            props.push_back(NewProperty(_VX_MATKEY_TEXMAP_AXIS_BASE, p->mSemantic, p->mIndex,
                                        vxPropertyTypeInfo_Float, &axis, sizeof(axis)));
        }
    }
    const unsigned int count = static_cast<unsigned int>(props.size());
    if (count > mat->mNumAllocated) {
        // Frees the array of pointers alone; the properties live on through props. The new array
        // has twice the needed room, such as 8 slots for 4 properties.
        delete[] mat->mProperties;
        mat->mNumAllocated = count * 2;
        mat->mProperties = new vxMaterialProperty*[mat->mNumAllocated]();
    }
    std::copy(props.begin(), props.end(), mat->mProperties);
    // Slots past the new count could still hold pointers to deleted or moved properties.
    std::fill(mat->mProperties + count, mat->mProperties + mat->mNumAllocated, nullptr);
    mat->mNumProperties = count;
    // The list was changed here directly and not through AddProperty, so the material's lookup
    // data has to be told.
    MaterialListEdited(mat);
}

// Takes the last six materials of o as the sides, so the caller must have appended them just
// before; with fewer than six the subtraction would wrap around.
void IRRImporter::BuildSkybox(Output& o) {
    const size_t first = o.materials.size() - 6;
    for (unsigned int i = 0; i < 6; ++i) {
        vxMaterial* mat = o.materials[first + i].get();
        const vxString name("SkyboxSide_" + std::to_string(i));
        mat->AddProperty(&name, VX_MATKEY_NAME);
        // The sides are shown with their textures as they are, without lighting.
        const int shading = vxShadingMode_NoShading;
        mat->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
    }

    const float l = 10.f;
    const auto V = [](float x, float y, float z, float nx, float ny, float nz, float u, float v) {
        return SkyboxVertex{vxVector3D(x, y, z), vxVector3D(nx, ny, nz), vxVector3D(u, v, 0.f)};
    };
    // Six sides of a cube from -10 to 10 around the origin, seen from inside: the normals point
    // inward and the corners are wound to match them, so change both together. The order of the
    // sides is the order of the materials. The last side starts its texture coordinates at another
    // corner than the others.
    const SkyboxVertex planes[6][4] = {
        {V(-l, -l, -l, 0, 0, 1, 1, 1), V(l, -l, -l, 0, 0, 1, 0, 1), V(l, l, -l, 0, 0, 1, 0, 0),
         V(-l, l, -l, 0, 0, 1, 1, 0)},
        {V(l, -l, -l, -1, 0, 0, 1, 1), V(l, -l, l, -1, 0, 0, 0, 1), V(l, l, l, -1, 0, 0, 0, 0),
         V(l, l, -l, -1, 0, 0, 1, 0)},
        {V(l, -l, l, 0, 0, -1, 1, 1), V(-l, -l, l, 0, 0, -1, 0, 1), V(-l, l, l, 0, 0, -1, 0, 0),
         V(l, l, l, 0, 0, -1, 1, 0)},
        {V(-l, -l, l, 1, 0, 0, 1, 1), V(-l, -l, -l, 1, 0, 0, 0, 1), V(-l, l, -l, 1, 0, 0, 0, 0),
         V(-l, l, l, 1, 0, 0, 1, 0)},
        {V(l, l, -l, 0, -1, 0, 1, 1), V(l, l, l, 0, -1, 0, 0, 1), V(-l, l, l, 0, -1, 0, 0, 0),
         V(-l, l, -l, 0, -1, 0, 1, 0)},
        {V(l, -l, l, 0, 1, 0, 0, 0), V(l, -l, -l, 0, 1, 0, 1, 0), V(-l, -l, -l, 0, 1, 0, 1, 1),
         V(-l, -l, l, 0, 1, 0, 0, 1)},
    };
    for (unsigned int i = 0; i < 6; ++i) {
        o.meshes.emplace_back(BuildSingleQuadMesh(planes[i][0], planes[i][1], planes[i][2], planes[i][3]));
        o.meshes.back()->mMaterialIndex = static_cast<unsigned int>(first + i);
    }
}

// Makes a mesh of one four-cornered face, which is why its type is polygon and not triangle. The
// caller owns the result and sets its material index. Until it is complete a smart pointer holds
// it, so a failed allocation leaks nothing.
vxMesh* IRRImporter::BuildSingleQuadMesh(const SkyboxVertex& v1, const SkyboxVertex& v2, const SkyboxVertex& v3,
                                         const SkyboxVertex& v4) {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mNumVertices = 4;
    mesh->mVertices = new vxVector3D[4]{v1.position, v2.position, v3.position, v4.position};
    mesh->mNormals = new vxVector3D[4]{v1.normal, v2.normal, v3.normal, v4.normal};
    mesh->mTextureCoords[0] = new vxVector3D[4]{v1.uv, v2.uv, v3.uv, v4.uv};
    mesh->mNumFaces = 1;
    mesh->mFaces = new vxFace[1];
    mesh->mFaces[0].mNumIndices = 4;
    mesh->mFaces[0].mIndices = new unsigned int[4]{0, 1, 2, 3};
    mesh->mPrimitiveTypes = vxPrimitiveType_POLYGON;
    return mesh.release();
}

} // namespace Vorlix
