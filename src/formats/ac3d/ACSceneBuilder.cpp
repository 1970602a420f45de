// AC3D reader: the object tree becomes the node tree, depth first. Each object
// with geometry gets one unshared mesh per material its surfaces use (or one
// point list), and each mesh a material of its own.
#include "formats/ac3d/AC3DImporter.h"

#include "common/GeometryBudget.h"
#include "common/ProcessHelper.h"
#include "common/Subdivision.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace Vorlix {

namespace {

// Faces and vertices one surface gives.
struct SurfaceSize {
    uint64_t faces = 0;
    uint64_t vertices = 0;
};

SurfaceSize SizeOf(const AC3DImporter::Surface& surface) {
    const uint64_t n = surface.mReferences.size();
    SurfaceSize size;
    switch (surface.mFlags & AC3DImporter::Surface::KindMask) {
    case AC3DImporter::Surface::ClosedLine:
        size.faces = n;
        size.vertices = 2 * n;
        break;
    case AC3DImporter::Surface::OpenLine:
        // Without this test n - 1 would wrap around for an empty line. A line with a single
        // reference passes it and still gives 0 faces and 0 vertices.
        if (n) {
            size.faces = n - 1;
            size.vertices = 2 * (n - 1);
        }
        break;
    default:
        // A polygon without references gives no face.
        if (n) {
            size.faces = 1;
            size.vertices = n;
        }
        break;
    }
    return size;
}

} // namespace

vxNode* AC3DImporter::ConvertObjectTree(size_t root, MeshList& meshes, MaterialList& materials,
                                       SubdivisionList& requests) {
    // Depth first, an object before its children, without recursion; each
    // node is linked into its parent's child slot as soon as it exists.
    struct Pending {
        size_t object;
        vxNode* parent;
        size_t slot;
    };
    // Owns the root until the end of the loop, so that an exception from a conversion deletes it;
    // the final release hands it to the caller.
    std::unique_ptr<vxNode> rootNode;
    std::vector<Pending> pending;
    pending.push_back({root, nullptr, 0});

    while (!pending.empty()) {
        const Pending task = pending.back();
        pending.pop_back();

        Object& object = mObjects[task.object];
        vxNode* node = ConvertObjectSection(object, meshes, materials, task.parent, requests);
        if (task.parent) {
            task.parent->mChildren[task.slot] = node;
        } else {
            rootNode.reset(node);
        }

        const size_t numChildren = object.mChildren.size();
        if (numChildren) {
            // The parentheses null the slots, so a child not converted yet is a null pointer, not
            // garbage. The count is set only once the array exists.
            node->mChildren = new vxNode*[numChildren]();
            node->mNumChildren = static_cast<unsigned int>(numChildren);
            // Pushed last to first because the stack pops the newest entry: children 0, 1, 2 are
            // pushed as 2, 1, 0 and converted as 0, 1, 2. Mesh and material indices and the
            // numbers in generated names depend on this order.
            for (size_t i = numChildren; i-- > 0;) pending.push_back({object.mChildren[i], node, i});
        }
    }
    return rootNode.release();
}

// Makes the node of one object and appends its meshes and materials to the shared lists. The node
// refers to meshes by their index in that list, so entries may not be moved or removed without
// updating the nodes. The caller owns the result and links the children.
vxNode* AC3DImporter::ConvertObjectSection(Object& object, MeshList& meshes, MaterialList& materials,
                                           vxNode* parent, SubdivisionList& requests) {
    std::unique_ptr<vxNode> node(new vxNode());
    node->mParent = parent;

    std::vector<unsigned int> nodeMeshes;
    if (!object.mVertices.empty()) {
        if (!object.mSurfaces.empty() && object.mReferenceCount != 0) {
            // BuildSurfaceMeshes only appends, so the object's meshes are the run from here to the
            // new end. If the list grows from 5 to 8 entries, the request holds first mesh 5 and
            // count 3.
            const size_t firstMesh = meshes.size();
            BuildSurfaceMeshes(object, meshes, materials, nodeMeshes);
            if (object.mSubdivisionLevels) {
                if (mEvaluateSubdivision) {
                    LogInfo("Evaluating subdivision surface: ", object.mName);
                    // Surfaces can be present and still give no mesh, for instance if they are all
                    // open lines with one reference. Such an object makes no request.
                    if (meshes.size() > firstMesh) {
                        requests.push_back({firstMesh, meshes.size() - firstMesh, object.mSubdivisionLevels});
                    }
                } else {
                    LogInfo("Letting the subdivision surface untouched due to my configuration: ", object.mName);
                }
            }
        } else {
            LogInfo("No surfaces defined in object definition, a point list is returned");
            const size_t count = object.mVertices.size();
            // Tested on the size_t value, before the cast to the narrower counts of the mesh could
            // cut it.
            if (count > VX_MAX_VERTICES) {
                ThrowException("Too many vertices in one object");
            }
            std::unique_ptr<vxMesh> mesh(new vxMesh());
            mesh->mPrimitiveTypes = vxPrimitiveType_POINT;
            mesh->mNumVertices = mesh->mNumFaces = static_cast<unsigned int>(count);
            mesh->mVertices = new vxVector3D[count];
            mesh->mFaces = new vxFace[count];
            for (size_t k = 0; k < count; ++k) {
                // The positions are copied without mLocation, unlike in addCorner. With an
                // mReferenceCount of 0 the node transformation carries the location instead.
                mesh->mVertices[k] = object.mVertices[k];
                vxFace& face = mesh->mFaces[k];
                face.mIndices = new unsigned int[1];
                face.mIndices[0] = static_cast<unsigned int>(k);
                face.mNumIndices = 1;
            }
            std::unique_ptr<vxMaterial> material(new vxMaterial());
            // Points have no surface to name a material, so the first one is used; mMaterials must
            // have at least one entry here.
            ConvertMaterial(object, mMaterials[0], *material);
            mesh->mMaterialIndex = static_cast<unsigned int>(materials.size());
            materials.push_back(std::move(material));
            nodeMeshes.push_back(static_cast<unsigned int>(meshes.size()));
            meshes.push_back(std::move(mesh));
        }
    }

    if (!object.mName.empty()) {
        node->mName.Set(object.mName);  // a name too long for the node leaves it empty
    } else {
        // The counters are members and advance only for unnamed objects, so the numbers of each
        // kind run on through the whole tree instead of starting again below each parent.
        switch (object.mKind) {
        case Object::World: node->mName.Set("ACWorld_" + std::to_string(mWorldCounter++)); break;
        case Object::Group: node->mName.Set("ACGroup_" + std::to_string(mGroupCounter++)); break;
        case Object::Light: node->mName.Set("ACLight_" + std::to_string(mLightCounter++)); break;
        default: node->mName.Set("ACPoly_" + std::to_string(mPolyCounter++)); break;
        }
    }
    // The scene pairs a light with the node of the same name.
    if (object.mLightIndex >= 0) {
        vxLight* light = mLights[static_cast<size_t>(object.mLightIndex)].get();
        light->mName = node->mName;
        // Keeps raw pointers to the node and to the light's name. They stay valid after the node
        // is released to the caller, but only as long as node and light themselves live.
        mLightNodes.push_back(NamedObject{node.get(), &light->mName});
    }

    // The location is in the vertices of surface meshes, else in the node.
    node->mTransformation = vxMatrix4x4(object.mRotation);
    // For objects that are not groups and have references, addCorner has already added mLocation
    // to each vertex; setting it here as well would move them twice. The translation is written
    // after the rotation because the assignment above replaces the whole matrix.
    if (object.mKind == Object::Group || object.mReferenceCount == 0) {
        node->mTransformation.a4 = object.mLocation.x;
        node->mTransformation.b4 = object.mLocation.y;
        node->mTransformation.c4 = object.mLocation.z;
    }

    if (!nodeMeshes.empty()) {
        node->mMeshes = new unsigned int[nodeMeshes.size()];
        std::copy(nodeMeshes.begin(), nodeMeshes.end(), node->mMeshes);
        node->mNumMeshes = static_cast<unsigned int>(nodeMeshes.size());
    }
    return node.release();
}

// Works in three steps: repair the surfaces in place, sort their indices into groups, then size
// and fill one mesh per group. The caller makes sure that the object has vertices, which the
// repair of references relies on.
void AC3DImporter::BuildSurfaceMeshes(Object& object, MeshList& meshes, MaterialList& materials,
                                      std::vector<unsigned int>& nodeMeshes) {
    const size_t numMaterials = mMaterials.size();
    const size_t numVertices = object.mVertices.size();
    std::vector<Surface>& surfaces = object.mSurfaces;

    // Counting pass: repairs what cannot be used.
    for (Surface& surface : surfaces) {
        if (surface.mMaterialIndex >= numMaterials) {
            LogError("material index is out of range");
            surface.mMaterialIndex = 0;
        }
        // An empty surface is reported but stays in the list. SizeOf counts nothing for it and the
        // fill loop skips it.
        if (surface.mReferences.empty()) {
            LogWarn("surface her zero vertex references");
        }
        for (Reference& ref : surface.mReferences) {
            // Vertex 0 exists because the caller passes only objects with vertices. The reference
            // is redirected, not removed, so the surface keeps its number of corners.
            if (ref.mVertex >= numVertices) {
                LogWarn("Invalid vertex reference");
                ref.mVertex = 0;
            }
        }
        const uint32_t kind = surface.mFlags & Surface::KindMask;
        if (kind != Surface::Polygon && kind != Surface::ClosedLine && kind != Surface::OpenLine) {
            LogWarn("The type flag of a surface is unknown");
            // Clears just the kind bits; flags outside the mask stay as they were read.
            surface.mFlags &= ~static_cast<uint32_t>(Surface::KindMask);
        }
    }

    // The surfaces grouped by material and, when asked, culled ones apart from
    // two-sided ones (culled first); in file order within each group.
    const uint32_t sidedMask = mSeparateBackFaceCulling ? Surface::kTwoSided : 0u;
    auto groupOf = [sidedMask](const Surface& surface) {
        // The material is in the upper bits and the side in bit 0: material 3 gives 6 for culled
        // and 7 for two-sided surfaces. The index is widened first so that the shift cannot lose
        // its top bit.
        return (uint64_t{surface.mMaterialIndex} << 1) | ((surface.mFlags & sidedMask) ? 1u : 0u);
    };
    // Indices are sorted instead of the surfaces, which avoids moving their reference lists. The
    // sort must be stable to keep file order among equal keys.
    std::vector<size_t> order(surfaces.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&surfaces, &groupOf](size_t a, size_t b) {
        return groupOf(surfaces[a]) < groupOf(surfaces[b]);
    });

    const bool textured = !object.mTextureName.empty();
    for (size_t begin = 0; begin < order.size();) {
        const uint64_t group = groupOf(surfaces[order[begin]]);
        const uint32_t materialIndex = surfaces[order[begin]].mMaterialIndex;
        size_t end = begin;
        SurfaceSize total;
        while (end < order.size() && groupOf(surfaces[order[end]]) == group) {
            const SurfaceSize size = SizeOf(surfaces[order[end]]);
            total.faces += size.faces;
            total.vertices += size.vertices;
            ++end;
        }
        // Skipped before a mesh or material is made, so a group of empty surfaces leaves neither
        // an empty mesh nor an unused material behind.
        if (total.faces == 0) {
            begin = end;
            continue;
        }
        // The sums are 64 bits wide, so they can be compared with the limits before they are
        // narrowed to the mesh's counts.
        if (total.faces > VX_MAX_FACES || total.vertices > VX_MAX_VERTICES) {
            ThrowException("Too many faces or vertices in one mesh");
        }

        std::unique_ptr<vxMesh> mesh(new vxMesh());
        mesh->mNumFaces = static_cast<unsigned int>(total.faces);
        mesh->mFaces = new vxFace[mesh->mNumFaces];
        mesh->mNumVertices = static_cast<unsigned int>(total.vertices);
        mesh->mVertices = new vxVector3D[mesh->mNumVertices];
        vxVector3D* uvs = nullptr;
        if (textured) {
            uvs = mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
            mesh->mNumUVComponents[0] = 2;
        }

        // Both cursors run on across the surfaces of the group and end at the totals counted
        // above.
        unsigned int face = 0;
        unsigned int vertex = 0;
        auto addCorner = [&](const Reference& ref, vxFace& out, unsigned int corner) {
            // Each corner takes the next free vertex, even if another face uses the same
            // reference, so the position and texture coordinate of a corner belong to it alone.
            out.mIndices[corner] = vertex;
            mesh->mVertices[vertex] = object.mVertices[ref.mVertex] + object.mLocation;
            if (uvs) uvs[vertex] = vxVector3D(ref.mUV.x, ref.mUV.y, 0.f);
            ++vertex;
        };

        for (size_t s = begin; s < end; ++s) {
            const Surface& surface = surfaces[order[s]];
            const std::vector<Reference>& refs = surface.mReferences;
            const size_t n = refs.size();
            // Needed for open lines too: n - 1 would wrap around and the segment loop would run
            // far past the references.
            if (n == 0) continue;
            const uint32_t kind = surface.mFlags & Surface::KindMask;
            if (kind == Surface::Polygon) {
                vxFace& out = mesh->mFaces[face++];
                out.mIndices = new unsigned int[n];
                out.mNumIndices = static_cast<unsigned int>(n);
                for (size_t k = 0; k < n; ++k) addCorner(refs[k], out, static_cast<unsigned int>(k));
                // The bits are collected, since one mesh can hold polygons of different sizes as
                // well as lines.
                mesh->mPrimitiveTypes |= PrimitiveTypeForIndexCount(out.mNumIndices);
            } else {
                // Segment j runs from reference j to j + 1; a closed line's last one back to 0.
                const size_t segments = (kind == Surface::ClosedLine) ? n : n - 1;
                for (size_t j = 0; j < segments; ++j) {
                    vxFace& out = mesh->mFaces[face++];
                    out.mIndices = new unsigned int[2];
                    out.mNumIndices = 2;
                    addCorner(refs[j], out, 0);
                    // With references 0, 1, 2 a closed line gives 0-1, 1-2, 2-0, and an open one
                    // stops after 1-2. A closed line with one reference gives one segment from
                    // that point to itself.
                    addCorner(refs[j + 1 == n ? 0 : j + 1], out, 1);
                }
                // An open line with one reference has no segment and must not claim that the mesh
                // contains lines.
                if (segments) mesh->mPrimitiveTypes |= vxPrimitiveType_LINE;
            }
        }

        std::unique_ptr<vxMaterial> material(new vxMaterial());
        ConvertMaterial(object, mMaterials[materialIndex], *material);
        if (group & 1u) {
            const int twoSided = 1;
            material->AddProperty(&twoSided, 1, VX_MATKEY_TWOSIDED);
        }
        // Read before the push, so it is the index the material is about to get. The mesh index
        // below is taken the same way.
        mesh->mMaterialIndex = static_cast<unsigned int>(materials.size());
        materials.push_back(std::move(material));
        nodeMeshes.push_back(static_cast<unsigned int>(meshes.size()));
        meshes.push_back(std::move(mesh));
        begin = end;
    }
}

// Refines the requested meshes in place: each result returns to the slot of its input, so the mesh
// indices in the nodes and the ranges in the requests stay valid.
void AC3DImporter::SubdivideSurfaces(MeshList& meshes, const SubdivisionList& requests, GeometryBudget& budget) {
    if (requests.empty()) return;

    // Every object's levels at most what its meshes can hold, then one cap for all that fits.
    std::vector<SubdivisionCost> costs;
    std::vector<unsigned int> levels;
    costs.reserve(requests.size());
    levels.reserve(requests.size());
    std::vector<vxMesh*> work;
    // Refills the shared work list with raw pointers to one object's meshes. They are only
    // borrowed; the mesh list keeps ownership until the results are put back.
    const auto gather = [&meshes, &work](const SubdivisionRequest& request) {
        work.clear();
        for (size_t k = 0; k < request.count; ++k) work.push_back(meshes[request.firstMesh + k].get());
    };
    unsigned int wanted = 0, highest = 0;
    for (const SubdivisionRequest& request : requests) {
        gather(request);
        costs.emplace_back(work.data(), work.size());
        const SubdivisionCost& cost = costs.back();
        // A request for 5 levels whose meshes can hold 3 is lowered to 3 here, before the budget
        // is asked.
        levels.push_back(std::min(request.levels, cost.MaxLevels()));
        wanted = std::max(wanted, levels.back());
        // Serves the warning only. Objects for which Refines() is false do not raise it, however
        // many levels they ask for.
        if (cost.Refines() && request.levels > cost.MaxLevels()) highest = std::max(highest, request.levels);
    }
    if (highest) {
        LogWarn("Subdivision levels up to ", highest, " are more than a mesh can hold; each surface is refined as "
                "often as its meshes can hold");
    }
    const unsigned int cap = budget.ChooseLevel(wanted, 0, [&costs, &levels](unsigned int level) {
        // One object is refined at a time, beside the results of those before.
        GeometryCost total;
        // Corners add up because all results exist at the end, while work memory counts only at
        // its largest. An object never goes above its own level: with levels 3 and 1 and a
        // candidate of 2, the costs are taken at 2 and 1.
        for (size_t i = 0; i < costs.size(); ++i) {
            const GeometryCost cost = costs[i].At(std::min(levels[i], level));
            total.corners += cost.corners;
            total.workBytes = std::max(total.workBytes, cost.workBytes);
        }
        return total;
    });
    if (budget.Lowered()) LogWarn(budget.LoweredMessage("Subdivision surfaces are refined"));

    for (size_t i = 0; i < requests.size(); ++i) {
        const SubdivisionRequest& request = requests[i];
        gather(request);
        SubdivideWithinBudget(work.data(), work.size(), work.data(), std::min(levels[i], cap), true, &budget,
                              log_prefix);
        // Refined inputs are gone, passed-through ones came back unchanged.
        for (size_t k = 0; k < request.count; ++k) {
            // The old pointer must be let go first. A plain reset would delete it, which for a
            // refined mesh is a second delete and for one that came back unchanged would destroy
            // the mesh being stored.
            meshes[request.firstMesh + k].release();
            meshes[request.firstMesh + k].reset(work[k]);
        }
    }
}

// Colours and shininess come from the material, the texture and its placement from the object.
// That is why two objects with the same material still need a vxMaterial each.
void AC3DImporter::ConvertMaterial(const Object& object, const Material& material, vxMaterial& out) const {
    if (!material.mName.empty()) {
        vxString name;
        name.Set(material.mName);  // too long for a vxString: an empty name
        out.AddProperty(&name, VX_MATKEY_NAME);
    }
    if (!object.mTextureName.empty()) {
        vxString texture;
        texture.Set(object.mTextureName);
        out.AddProperty(&texture, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        // A repeat of 1 and an offset of 0 change nothing, so the transform is written only if one
        // of the four values differs.
        if (object.mTextureRepeat.x != 1.f || object.mTextureRepeat.y != 1.f || object.mTextureOffset.x != 0.f ||
            object.mTextureOffset.y != 0.f) {
            vxUVTransform transform;
            transform.mTranslation = object.mTextureOffset;
            transform.mScaling = object.mTextureRepeat;
            transform.mRotation = 0.f;
            out.AddProperty(&transform, 1, VX_MATKEY_UVTRANSFORM(vxTextureType_Diffuse, 0));
        }
    }
    out.AddProperty(&material.mDiffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    out.AddProperty(&material.mAmbient, 1, VX_MATKEY_COLOR_AMBIENT);
    out.AddProperty(&material.mEmissive, 1, VX_MATKEY_COLOR_EMISSIVE);
    out.AddProperty(&material.mSpecular, 1, VX_MATKEY_COLOR_SPECULAR);
    if (material.mShininess != 0.f) {
        out.AddProperty(&material.mShininess, 1, VX_MATKEY_SHININESS);
    }
    // The same test as for the shininess key, so Phong is never announced without a shininess to
    // go with it.
    const int shading = (material.mShininess != 0.f) ? vxShadingMode_Phong : vxShadingMode_Gouraud;
    out.AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
    // The file gives transparency and the key wants the reverse: 0.25 becomes an opacity of 0.75.
    const float opacity = 1.f - material.mTransparency;
    out.AddProperty(&opacity, 1, VX_MATKEY_OPACITY);
}

} // namespace Vorlix
