// 3D GameStudio MDL7: header checks, the walk over the mesh groups, faces and
// corner data, the split of each group by material, the output meshes and the
// node tree of the groups.
#include "formats/mdl/MDLImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/scene.h>

#include <cstring>
#include <memory>
#include <string>

namespace Vorlix {

namespace {

// Smallest record sizes whose fields the reader reads.
constexpr uint32_t kMinTriangleSize = 6;   // three vertex indices
constexpr uint32_t kMinVertexSize = 12;    // the position

// Remembers one mesh group until the node tree is built. firstMesh and numMeshes describe a
// contiguous range of the scene's final mesh list, which works because each group's meshes are
// appended in one go. Only groups that gave at least one mesh get an entry.
struct GroupNode {
    std::string name;
    unsigned int firstMesh;
    unsigned int numMeshes;
};

} // namespace

// Fills mHeader7 from fixed offsets and judges none of the values. It has to run before
// ValidateHeader_3DGS_MDL7 and before everything that steps through records, since the record
// strides are taken from mHeader7.
void MDLImporter::ReadHeader_MDL7() {
    SizeCheck(MDL::kHeaderSize_MDL7);
    MDL::Header_MDL7& h = mHeader7;
    h.bones_num = ReadU32(8);
    h.groups_num = ReadU32(12);
    h.data_size = ReadU32(16);
    h.bone_stc_size = ReadU16(28);
    h.skin_stc_size = ReadU16(30);
    h.colorvalue_stc_size = ReadU16(32);
    h.skinpoint_stc_size = ReadU16(36);
    h.triangle_stc_size = ReadU16(38);
    h.mainvertex_stc_size = ReadU16(40);
    h.framevertex_stc_size = ReadU16(42);
    h.bonetrans_stc_size = ReadU16(44);
    h.frame_stc_size = ReadU16(46);
}

// Insists on the record sizes that the reader also uses as constants. Texture coordinates, for
// example, are laid out with skinpoint_stc_size but read with kTexCoordSize_MDL7 as the stride, so
// the two must agree. Triangle and vertex sizes may vary between files; they are checked per
// group, and only where a group has geometry.
void MDLImporter::ValidateHeader_3DGS_MDL7(const MDL::Header_MDL7& header) {
    if (header.colorvalue_stc_size != MDL::kColorValueSize_MDL7) {
        throw DeadlyImportError("[3DGS MDL7] sizeof(MDL::ColorValue_MDL7) != pcHeader->colorvalue_stc_size");
    }
    if (header.skinpoint_stc_size != MDL::kTexCoordSize_MDL7) {
        throw DeadlyImportError("[3DGS MDL7] sizeof(MDL::TexCoord_MDL7) != pcHeader->skinpoint_stc_size");
    }
    if (header.skin_stc_size != MDL::kSkinSize_MDL7) {
        throw DeadlyImportError("sizeof(MDL::Skin_MDL7) != pcHeader->skin_stc_size");
    }
    if (!header.groups_num) throw DeadlyImportError("[3DGS MDL7] No frames found");
}

// Walks the file once with a single cursor: header, bones, then for each group its skins,
// coordinates, triangles, vertices and frames. No table gives the group offsets, so every section
// has to move the cursor by its exact size, even when its content is not used. Meshes are held in
// local owners until all groups are read, then handed to the scene, and the node tree, materials,
// bones and animations follow.
void MDLImporter::InternReadFile_3DGS_MDL7() {
    ReadHeader_MDL7();
    ValidateHeader_3DGS_MDL7(mHeader7);
    const MDL::Header_MDL7& header = mHeader7;

    MDL::IntSharedData_MDL7 shared;
    shared.mObjects = ObjectBudget(mFileSize);
    shared.mNumBones = header.bones_num;
    // The products here and below are formed in 64 bits. A 32-bit count times a 16-bit record size
    // stays under 2^48, so the sum cannot wrap round and slip past SizeCheck.
    uint64_t cursor = MDL::kHeaderSize_MDL7 + static_cast<uint64_t>(header.bones_num) * header.bone_stc_size;
    SizeCheck(cursor);
    LoadBones_3DGS_MDL7(shared);

    std::vector<std::unique_ptr<vxMesh>> meshes;
    std::vector<uint32_t> meshPairs;
    std::vector<GroupNode> groupNodes;

    for (uint32_t g = 0; g < header.groups_num; ++g) {
        MDL::IntGroupInfo_MDL7 info;
        info.mIndex = g;
        info.mGroup = cursor;
        cursor += MDL::kGroupSize_MDL7;
        SizeCheck(cursor);
        // Another group type only draws a warning; the group is still read with the triangle
        // layout.
        if (ReadU8(info.mGroup) != 1) MDLImporter::LogWarn("[3DGS MDL7] Not a triangle mesh group. Continuing happily");
        const char* name = reinterpret_cast<const char*>(mFileData + info.mGroup + 8);
        // Takes at most 15 characters, so a name without a terminating NUL cannot run on into the
        // counts that start at offset 24. An empty name is replaced when the nodes are made.
        const std::string groupName(name, strnlen(name, 15));
        info.mNumSkins = ReadU32(info.mGroup + 24);
        info.mNumTexCoords = ReadU32(info.mGroup + 28);
        info.mNumTriangles = ReadU32(info.mGroup + 32);
        info.mNumVertices = ReadU32(info.mGroup + 36);
        info.mNumFrames = ReadU32(info.mGroup + 40);

        // Skins of all groups collect in one list, and face skin indices address that joint list.
        // If group 0 brings 2 skins and group 1 brings 3, the faces of group 1 choose among 5.
        for (uint32_t s = 0; s < info.mNumSkins; ++s) cursor = ParseSkinLump_3DGS_MDL7(cursor, shared.mMaterials);
        // At least one material must exist before faces are sorted, because
        // SortByMaterials_3DGS_MDL7 clamps to the count minus one, which would wrap at zero. The
        // pointer is released only after push_back has succeeded, so a throw there does not leak
        // the material.
        if (shared.mMaterials.empty()) {
            std::unique_ptr<vxMaterial> material(new vxMaterial());
            SetDefaultMaterial(material.get());
            shared.mMaterials.push_back(material.get());
            material.release();
        }

        info.mTexCoords = cursor;
        info.mTriangles = info.mTexCoords + static_cast<uint64_t>(info.mNumTexCoords) * header.skinpoint_stc_size;
        info.mVertices = info.mTriangles + static_cast<uint64_t>(info.mNumTriangles) * header.triangle_stc_size;
        cursor = info.mVertices + static_cast<uint64_t>(info.mNumVertices) * header.mainvertex_stc_size;
        // Checking the end of the vertices covers the coordinates and triangles too, as the three
        // blocks lie back to back.
        SizeCheck(cursor);

        MDL::IntGroupData_MDL7 data;
        MDL::IntSplitGroupData_MDL7 split(shared);
        const bool empty = !info.mNumTriangles || !info.mNumVertices;
        if (empty) {
            MDLImporter::LogWarn("[3DGS MDL7] Mesh group consists of 0 vertices or faces. It will be skipped.");
        } else {
            // Records too small for the fields read would let the counts outgrow the file.
            if (header.triangle_stc_size < kMinTriangleSize) {
                throw DeadlyImportError("[3DGS MDL7] The triangle record size in the header is too small");
            }
            if (header.mainvertex_stc_size < kMinVertexSize) {
                throw DeadlyImportError("[3DGS MDL7] The vertex record size in the header is too small");
            }
            // With at least 6 bytes per triangle and a file size held in 32 bits, there are fewer
            // than 2^32 / 6 triangles and so fewer than 2^31 corners. Corner numbers therefore fit
            // the uint32_t used for them.
            const size_t corners = static_cast<size_t>(info.mNumTriangles) * 3;
            data.mFaces.resize(info.mNumTriangles);
            data.mCornerVertices.resize(corners);
            data.mCornerPositions.resize(corners);
            data.mCornerNormals.resize(corners);
            if (shared.HasBones()) data.mCornerBones.assign(corners, 0xffffffffu);
            if (info.mNumTexCoords) {
                data.mCornerTexCoords1.resize(corners);
                // A triangle record carries a second coordinate set and a second skin from 26
                // bytes on: three 16-bit indices at offset 16 and a 32-bit skin at offset 22.
                if (header.triangle_stc_size >= 26) {
                    data.mCornerTexCoords2.resize(corners);
                    data.mNeedTwoTexCoordSets = true;
                }
            }
            ReadFaces_3DGS_MDL7(info, data, shared);
            SortByMaterials_3DGS_MDL7(info, data, split);
        }

        uint64_t next = cursor;
        // Runs for empty groups as well, because the frames still have to be passed to find the
        // next group. next starts as the current position, so the cursor stays put if it is not
        // written.
        const bool framesRead = ProcessFrames_3DGS_MDL7(info, data, shared, cursor, &next);
        cursor = next;

        if (!empty) {
            GenerateOutputMeshes_3DGS_MDL7(data, split);
            if (!split.mMeshes.empty()) {
                groupNodes.push_back(GroupNode{groupName, static_cast<unsigned int>(meshes.size()),
                                               static_cast<unsigned int>(split.mMeshes.size())});
                for (size_t i = 0; i < split.mMeshes.size(); ++i) {
                    meshes.push_back(std::move(split.mMeshes[i]));
                    meshPairs.push_back(split.mMeshPairs[i]);
                }
            }
        }
        // The break comes after the meshes of this group are stored, so a group whose frames end
        // the walk still keeps its geometry.
        if (!framesRead) break;
    }

    // Beyond this check there is at least one mesh and therefore at least one group node, so the
    // root always gets a child.
    if (meshes.empty()) throw DeadlyImportError("[3DGS MDL7] The file contains no mesh group with geometry");

    // Pair materials follow the skin materials.
    const uint32_t numSkinMaterials = static_cast<uint32_t>(shared.mMaterials.size());
    // Pair meshes can only be numbered now, since each later group may have added skins in front
    // of the pairs. With 5 skin materials in the end, a mesh of pair 1 gets material index 6.
    for (size_t i = 0; i < meshes.size(); ++i) {
        if (meshPairs[i] != MDL::kNoSkin) meshes[i]->mMaterialIndex = numSkinMaterials + meshPairs[i];
    }

    mScene->mMeshes = new vxMesh*[meshes.size()];
    // The count grows with each pointer stored, so it never covers an unfilled slot.
    for (size_t i = 0; i < meshes.size(); ++i) mScene->mMeshes[mScene->mNumMeshes++] = meshes[i].release();

    vxNode* root = new vxNode();
    mScene->mRootNode = root;
    const bool bones = shared.HasBones();
    // One extra slot is kept for the skeleton node when the file has bones.
    root->mChildren = new vxNode*[groupNodes.size() + (bones ? 1 : 0)];
    unsigned int unnamed = 0;
    for (const GroupNode& group : groupNodes) {
        // The counter advances for named groups too, so the number is the position among the
        // output groups: an unnamed group after two named ones becomes Group_2.
        vxNode* node = new vxNode(group.name.empty() ? "Group_" + std::to_string(unnamed) : group.name);
        root->mChildren[root->mNumChildren++] = node;
        node->mParent = root;
        node->mNumMeshes = group.numMeshes;
        node->mMeshes = new unsigned int[group.numMeshes];
        for (unsigned int i = 0; i < group.numMeshes; ++i) node->mMeshes[i] = group.firstMesh + i;
        ++unnamed;
    }
    vxNode* skeleton = nullptr;
    if (bones) {
        skeleton = new vxNode(std::string("<skeleton_root>"));
        root->mChildren[root->mNumChildren++] = skeleton;
        skeleton->mParent = root;
    }

    // A lone group without bones becomes the root itself. The child is unhooked from the old root
    // first, so that deleting the root does not take the child with it.
    if (root->mNumChildren == 1 && !bones) {
        vxNode* child = root->mChildren[0];
        root->mNumChildren = 0;
        delete[] root->mChildren;
        root->mChildren = nullptr;
        child->mParent = nullptr;
        mScene->mRootNode = child;
        delete root;
    } else {
        root->mName.Set("<mesh_root>");
    }

    CopyMaterials_3DGS_MDL7(shared);
    HandleMaterialReferences_3DGS_MDL7();
    if (shared.mObjects.Exhausted()) mScene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;

    // This comes last because the bone nodes hang below the skeleton node. With bones present the
    // root is never collapsed, so that node still has its place in the tree.
    if (bones) {
        AddBonesToNodeGraph_3DGS_MDL7(shared, skeleton);
        BuildOutputAnims_3DGS_MDL7(shared);
    }
}

// Unfolds the indexed triangles into per-corner arrays: corner 3 * t + j holds the data of vertex
// j of triangle t, and nothing is shared between corners. The caller must have sized the arrays
// and ruled out groups without triangles or vertices, since the clamp to mNumVertices - 1 relies
// on it. Optional fields are read only when the record size reaches their end.
void MDLImporter::ReadFaces_3DGS_MDL7(const MDL::IntGroupInfo_MDL7& info, MDL::IntGroupData_MDL7& data,
                                      const MDL::IntSharedData_MDL7& shared) {
    const uint32_t triangleSize = mHeader7.triangle_stc_size;
    const uint32_t vertexSize = mHeader7.mainvertex_stc_size;
    const bool bones = shared.HasBones();
    const bool texCoords = info.mNumTexCoords != 0;

    // A texture-coordinate index, clamped to the group's list.
    auto coordinate = [&](uint32_t index, const char* warning) {
        if (index >= info.mNumTexCoords) {
            MDLImporter::LogWarn(warning);
            index = info.mNumTexCoords - 1;
        }
        const uint64_t coord = info.mTexCoords + static_cast<uint64_t>(index) * MDL::kTexCoordSize_MDL7;
        return vxVector3D(ReadF32(coord), 1.f - ReadF32(coord + 4), 0.f);
    };

    for (uint32_t t = 0; t < info.mNumTriangles; ++t) {
        const uint64_t triangle = info.mTriangles + static_cast<uint64_t>(t) * triangleSize;
        MDL::IntFace_MDL7& face = data.mFaces[t];
        for (uint32_t j = 0; j < 3; ++j) {
            const uint32_t corner = 3 * t + j;
            uint32_t index = ReadU16(triangle + 2 * j);
            if (index >= info.mNumVertices) {
                MDLImporter::LogWarn("Index overflow in MDL7 vertex list");
                index = info.mNumVertices - 1;
            }
            // Storing at 2 - j reverses the winding. Triangle 1 owns corners 3, 4 and 5, and its
            // face lists them as 5, 4, 3; the corner arrays themselves keep the file's order.
            face.mIndices[2 - j] = corner;
            data.mCornerVertices[corner] = index;

            const uint64_t vertex = info.mVertices + static_cast<uint64_t>(index) * vertexSize;
            data.mCornerPositions[corner] = ReadVector(vertex);
            if (bones) data.mCornerBones[corner] = ReadU16(vertex + 12);
            // Vertex records come with two kinds of normal, both at offset 14: three floats, which
            // need 26 bytes, or a one-byte index into the normal table shared with MD2. In records
            // under 16 bytes the normal keeps the value it got from resize.
            if (vertexSize >= 26) {
                data.mCornerNormals[corner] = ReadVector(vertex + 14);
            } else if (vertexSize >= 16) {
                MD2::LookupNormalIndex(ReadU8(vertex + 14), data.mCornerNormals[corner]);
            }

            // The first coordinate indices fill bytes 6 to 11, and the first skin index bytes 12
            // to 15, hence the limits of 12 and 16.
            if (triangleSize >= 12 && texCoords) {
                data.mCornerTexCoords1[corner] =
                    coordinate(ReadU16(triangle + 6 + 2 * j), "Index overflow in MDL7 UV coordinate list (#1)");
            }
        }
        if (triangleSize >= 16) face.mSkins[0] = ReadU32(triangle + 12);
        if (triangleSize >= 26) {
            if (texCoords) {
                for (uint32_t j = 0; j < 3; ++j) {
                    data.mCornerTexCoords2[3 * t + j] = coordinate(ReadU16(triangle + 16 + 2 * j),
                                                                   "Index overflow in MDL7 UV coordinate list (#2)");
                }
            }
            face.mSkins[1] = ReadU32(triangle + 22);
        }
    }
}

// Distributes the face numbers over lists, each of which becomes one mesh. Lists below n stand for
// a single skin material; list n + p stands for pair p of the shared pair list. With n = 5, a face
// using pair 1 goes to list 6. The value of n is saved in the split because
// GenerateOutputMeshes_3DGS_MDL7 needs the same one to undo the sum.
void MDLImporter::SortByMaterials_3DGS_MDL7(const MDL::IntGroupInfo_MDL7& /*info*/, MDL::IntGroupData_MDL7& data,
                                            MDL::IntSplitGroupData_MDL7& split) {
    MDL::IntSharedData_MDL7& shared = split.mShared;
    const uint32_t n = static_cast<uint32_t>(shared.mMaterials.size());
    split.mNumSkinMaterials = n;

    // A skin index clamped to the materials read so far.
    auto clamp = [&](uint32_t index, const char* warning) {
        if (index >= n) {
            // A face without a skin is normal and moves to the last material silently; only a real
            // index out of range is reported.
            if (index != MDL::kNoSkin) MDLImporter::LogWarn(warning);
            index = n - 1;
        }
        return index;
    };

    // Without a second coordinate set, a second skin is ignored and each face goes by its first
    // skin alone.
    if (!data.mNeedTwoTexCoordSets) {
        data.mCornerTexCoords2.clear();
        for (uint32_t f = 0; f < data.mFaces.size(); ++f) {
            split.mFaceLists[clamp(data.mFaces[f].mSkins[0], "Index overflow in MDL7 material list [#0]")]
                .push_back(f);
        }
        return;
    }

    for (uint32_t f = 0; f < data.mFaces.size(); ++f) {
        const uint32_t first = clamp(data.mFaces[f].mSkins[0], "Index overflow in MDL7 material list [#1]");
        uint32_t second = data.mFaces[f].mSkins[1];
        // Equal skins or a missing second one need no joined material. The test for kNoSkin has to
        // precede the clamp, which would turn it into the last material.
        if (second == first || second == MDL::kNoSkin) {
            split.mFaceLists[first].push_back(f);
            continue;
        }
        second = clamp(second, "Index overflow in MDL7 material list [#2]");
        const auto key = std::make_pair(first, second);
        // Pairs are shared by all groups and keyed in order, so (0, 1) and (1, 0) are separate
        // materials.
        auto it = shared.mPairIndex.find(key);
        if (it == shared.mPairIndex.end()) {
            MDL::IntMaterial_MDL7 pair;
            pair.mMaterial.reset(new vxMaterial());
            pair.mSkins[0] = first;
            pair.mSkins[1] = second;
            JoinSkins_3DGS_MDL7(shared.mMaterials[first], shared.mMaterials[second], pair.mMaterial.get());
            // The budget is asked before the pair is stored. On refusal the joined material dies
            // with the local variable and the face falls back to its first skin, so no geometry is
            // lost. Nothing enters mPairIndex, so a later face with the same pair asks again.
            if (!shared.mObjects.TryTake(*pair.mMaterial, {{ObjectBudget::Mesh, 1}})) {
                if (shared.mObjects.FirstRefusal()) {
                    MDLImporter::LogWarn("[3DGS MDL7] ", shared.mObjects.Message(),
                                         "; faces of further skin pairs keep only their first skin");
                }
                split.mFaceLists[first].push_back(f);
                continue;
            }
            shared.mPairMaterials.push_back(std::move(pair));
            it = shared.mPairIndex.emplace(key, static_cast<uint32_t>(shared.mPairMaterials.size() - 1)).first;
        }
        split.mFaceLists[n + it->second].push_back(f);
    }
}

// Builds one mesh for each non-empty face list. Every face gets three vertices of its own,
// numbered in sequence, so 10 faces give 30 vertices and the indices 0 to 29. mMeshes and
// mMeshPairs grow together and must stay parallel, because the caller matches them by position.
void MDLImporter::GenerateOutputMeshes_3DGS_MDL7(MDL::IntGroupData_MDL7& data, MDL::IntSplitGroupData_MDL7& split) {
    const bool firstSet = !data.mCornerTexCoords1.empty();
    const bool secondSet = firstSet && !data.mCornerTexCoords2.empty();
    std::vector<uint32_t> corners;

    for (const auto& entry : split.mFaceLists) {
        const uint32_t list = entry.first;
        const std::vector<uint32_t>& faces = entry.second;
        if (faces.empty()) continue;

        std::unique_ptr<vxMesh> mesh(new vxMesh());
        mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
        const bool pair = list >= split.mNumSkinMaterials;
        // Zero is a placeholder for pair meshes; the caller sets the real index once the number of
        // skin materials is final.
        mesh->mMaterialIndex = pair ? 0 : list;
        mesh->mNumFaces = static_cast<unsigned int>(faces.size());
        mesh->mNumVertices = mesh->mNumFaces * 3;
        mesh->mFaces = new vxFace[mesh->mNumFaces];
        mesh->mVertices = new vxVector3D[mesh->mNumVertices];
        mesh->mNormals = new vxVector3D[mesh->mNumVertices];
        if (firstSet) {
            mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
            mesh->mNumUVComponents[0] = 2;
        }
        if (secondSet) {
            mesh->mTextureCoords[1] = new vxVector3D[mesh->mNumVertices];
            mesh->mNumUVComponents[1] = 2;
        }

        corners.clear();
        unsigned int out = 0;
        for (unsigned int k = 0; k < mesh->mNumFaces; ++k) {
            const MDL::IntFace_MDL7& source = data.mFaces[faces[k]];
            vxFace& face = mesh->mFaces[k];
            face.mNumIndices = 3;
            face.mIndices = new unsigned int[3];
            for (unsigned int i = 0; i < 3; ++i, ++out) {
                // Follows the reversed order that ReadFaces_3DGS_MDL7 stored, so the output faces
                // carry the flipped winding.
                const uint32_t corner = source.mIndices[i];
                face.mIndices[i] = out;
                mesh->mVertices[out] = data.mCornerPositions[corner];
                mesh->mNormals[out] = data.mCornerNormals[corner];
                if (firstSet) mesh->mTextureCoords[0][out] = data.mCornerTexCoords1[corner];
                if (secondSet) mesh->mTextureCoords[1][out] = data.mCornerTexCoords2[corner];
                // Entry v of corners names the source corner of output vertex v, which lets
                // AddBoneWeights_3DGS_MDL7 find the bone of each vertex. The list is cleared for
                // each mesh.
                corners.push_back(corner);
            }
        }
        if (split.mShared.HasBones()) AddBoneWeights_3DGS_MDL7(data, corners, split.mShared, mesh.get());

        split.mMeshes.push_back(std::move(mesh));
        // Takes the skin count off again to get the pair's position: list 6 with 5 skins is pair
        // 1. kNoSkin tells the caller that the material index is already final.
        split.mMeshPairs.push_back(pair ? list - split.mNumSkinMaterials : MDL::kNoSkin);
    }
}

} // namespace Vorlix
