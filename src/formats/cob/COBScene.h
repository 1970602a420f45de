// The chunk model of one COB import: nodes (meshes, groups, lights, cameras,
// bones) and materials as the text and binary chunk readers fill them; the
// scene building turns them into a vxScene.
#pragma once

#include <vorlix/material.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/types.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vorlix {
namespace COB {

/** The header every chunk starts with. */
struct ChunkInfo {
    /** Size of a chunk whose size the file does not give. */
    static constexpr uint32_t NO_SIZE = 0xffffffffu;

    uint32_t id = 0;
    /** Id of the chunk this one belongs to; 0 for the top level. */
    uint32_t parent_id = 0;
    uint32_t version = 0;
    /** Bytes of data after the header, or NO_SIZE. */
    uint32_t size = NO_SIZE;
};

/** Base of every node chunk. */
struct Node : ChunkInfo {
    enum Type { TYPE_MESH, TYPE_GROUP, TYPE_LIGHT, TYPE_CAMERA, TYPE_BONE };

    explicit Node(Type t) : type(t) {}
    virtual ~Node() = default;

    Type type;
    /** Filled by the scene building; not owned. */
    std::vector<const Node*> temp_children;
    std::string name;
    vxMatrix4x4 transform;
};

struct VertexIndex {
    uint32_t pos_idx = 0;
    uint32_t uv_idx = 0;
};

struct Face {
    /** Selects the material of the mesh with this number. */
    uint32_t material = 0;
    std::vector<VertexIndex> indices;
};

struct Mesh : Node {
    static constexpr uint32_t WIRED = 0x4;

    Mesh() : Node(TYPE_MESH) {}

    std::vector<vxVector2D> texture_coords;
    std::vector<vxVector3D> vertex_positions;
    std::vector<Face> faces;
    uint32_t draw_flags = 1;
    /** Faces by material number, filled by the scene building; not owned. */
    std::map<uint32_t, std::vector<const Face*>> temp_map_faces;
};

struct Group : Node {
    Group() : Node(TYPE_GROUP) {}
};

struct Camera : Node {
    Camera() : Node(TYPE_CAMERA) {}
};

struct Bone : Node {
    Bone() : Node(TYPE_BONE) {}
};

struct Light : Node {
    enum LightType { SPOT, LOCAL, INFINITE };

    Light() : Node(TYPE_LIGHT) {}

    vxColor3D color{0.f, 0.f, 0.f};
    /** Degrees. */
    float angle = 0.f;
    float inner_angle = 0.f;
    LightType ltype = SPOT;
};

struct Texture {
    std::string path;
    vxUVTransform transform;
};

struct Material : ChunkInfo {
    enum Shader { FLAT, PHONG, METAL };

    uint32_t matnum = 0xffffffffu;
    Shader shader = FLAT;
    vxColor3D rgb{0.f, 0.f, 0.f};
    float ka = 0.f;
    float ks = 1.f;
    float exp = 0.f;
    float ior = 0.f;
    std::shared_ptr<Texture> tex_env, tex_bump, tex_color;
};

/** Everything one import reads. */
struct Scene {
    std::vector<std::shared_ptr<Node>> nodes;
    std::vector<Material> materials;

    /** The first node with the id, or null. Indexes the nodes appended since the last call. */
    const Node* FindNodeById(uint32_t id) {
        for (; indexed < nodes.size(); ++indexed) {
            byId.emplace(nodes[indexed]->id, nodes[indexed].get());
        }
        const auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }

private:
    size_t indexed = 0;
    std::unordered_map<uint32_t, const Node*> byId;
};

} // namespace COB
} // namespace Vorlix
