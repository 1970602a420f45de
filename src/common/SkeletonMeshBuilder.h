// A visible stand-in mesh for scenes that hold a node hierarchy (a skeleton)
// but no geometry: small pyramids from every node towards its children and an
// octahedral knob at every leaf, each node's solids skinned to a bone named
// after the node.
#pragma once

#include <vorlix/mesh.h>
#include <vorlix/scene.h>
#include <vorlix/material.h>

#include <cstdint>
#include <vector>

namespace Vorlix {

class MemoryAccount;

class SkeletonMeshBuilder {
public:
    /** Builds the mesh over the tree below root (null: the scene's root node)
     *  and installs it as the scene's only mesh, attached to root, with the one
     *  two-sided material "SkeletonMaterial". A scene that already has meshes,
     *  or has no root node, is left unchanged. With knobsOnly every node gets a
     *  knob and no node gets pyramids. The mesh is booked in the import's memory account as it
     *  is made; past the allowance the scene is left without it, marked incomplete, with one
     *  warning. Once the mesh is the scene's the booking is given back: the scene's size settles
     *  the account after the reader. */
    SkeletonMeshBuilder(vxScene* scene, vxNode* root = nullptr, bool knobsOnly = false);
    ~SkeletonMeshBuilder();

    SkeletonMeshBuilder(const SkeletonMeshBuilder&) = delete;
    SkeletonMeshBuilder& operator=(const SkeletonMeshBuilder&) = delete;

    /** One triangle; its corners are vertices of its own. */
    struct Face {
        unsigned int mIndices[3];
        Face() : mIndices{0, 0, 0} {}
        Face(unsigned int a, unsigned int b, unsigned int c) : mIndices{a, b, c} {}
    };

private:
    /** Collects the solids and bones of the subtree below node, without recursion, booking them
     *  in account (if any) while they are made; false, with nothing booked, past the allowance. */
    bool CreateGeometry(vxNode* node, MemoryAccount* account, uint64_t& booked);
    /** A mesh of the collected geometry with face normals; takes over the bones.
     *  A bone whose node shares its name with an earlier bone's node is
     *  numbered with its node (root: the top of the tree whose names they avoid). */
    vxMesh* CreateMesh(vxNode* root);
    vxMaterial* CreateMaterial();

    /** Appends a triangle of three new vertices. */
    void AddTriangle(const vxVector3D& a, const vxVector3D& b, const vxVector3D& c);

    std::vector<vxVector3D> mVertices;
    std::vector<Face> mFaces;
    std::vector<vxBone*> mBones;
    // The node each bone is named after.
    std::vector<vxNode*> mBoneNodes;
    bool mKnobsOnly;
};

} // namespace Vorlix
