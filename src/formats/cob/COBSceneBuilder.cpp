// COB scene building: faces grouped by material, the node tree from parent
// ids, and one mesh and one material per material a mesh uses.
#include "formats/cob/COBImporter.h"

#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/ProcessHelper.h"
#include "common/LightAndCameraLimits.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vorlix {

namespace {

const float kDegToRad = 0.017453292f;

void ConvertTexture(const std::shared_ptr<COB::Texture>& texture, vxMaterial* material, vxTextureType type) {
    const vxString path(texture->path.substr(0, VX_MAXLEN - 1));
    material->AddProperty(&path, VX_MATKEY_TEXTURE(type, 0));
    material->AddBinaryProperty(&texture->transform, sizeof texture->transform, VX_MATKEY_UVTRANSFORM(type, 0),
                                vxPropertyTypeInfo_Float);
}

} // namespace

void COBImporter::BuildScene(COB::Scene& model, uint64_t fileSize, vxScene* scene) {
    BuildContext context;
    context.budget = ObjectBudget(fileSize);
    for (size_t i = 0; i < model.materials.size(); ++i) {
        const COB::Material& m = model.materials[i];
        context.materials[std::make_pair(m.parent_id, m.matnum)] = i;
    }

    // Faces by material number, and room for one mesh and one material per
    // material number of each mesh that can be converted.
    size_t numMeshes = 0, numLights = 0, numCameras = 0;
    for (const std::shared_ptr<COB::Node>& node : model.nodes) {
        if (node->type == COB::Node::TYPE_MESH) {
            COB::Mesh& mesh = static_cast<COB::Mesh&>(*node);
            for (const COB::Face& face : mesh.faces) mesh.temp_map_faces[face.material].push_back(&face);
            if (!mesh.vertex_positions.empty()) numMeshes += mesh.temp_map_faces.size();
        } else if (node->type == COB::Node::TYPE_LIGHT) {
            ++numLights;
        } else if (node->type == COB::Node::TYPE_CAMERA) {
            ++numCameras;
        }
    }
    if (numMeshes) {
        scene->mMeshes = new vxMesh*[numMeshes]();
        scene->mMaterials = new vxMaterial*[numMeshes]();
    }
    if (numLights) scene->mLights = new vxLight*[numLights]();
    if (numCameras) scene->mCameras = new vxCamera*[numCameras]();
    context.meshCapacity = static_cast<unsigned int>(numMeshes);
    context.lightCapacity = static_cast<unsigned int>(numLights);
    context.cameraCapacity = static_cast<unsigned int>(numCameras);

    // The tree from parent ids: a node is the child of the first node before
    // it with its parent id, else, with parent id 0, of the root. A node
    // below itself or below a later node is left out, and a repeated id
    // gives only its first node children, so each node is placed once.
    COB::Group root;
    std::unordered_map<uint32_t, size_t> firstWithId;
    for (size_t i = 0; i < model.nodes.size(); ++i) firstWithId.emplace(model.nodes[i]->id, i);
    for (size_t j = 0; j < model.nodes.size(); ++j) {
        COB::Node* node = model.nodes[j].get();
        const auto parent = firstWithId.find(node->parent_id);
        if (parent != firstWithId.end() && parent->second < j) {
            model.nodes[parent->second]->temp_children.push_back(node);
        } else if (node->parent_id == 0) {
            root.temp_children.push_back(node);
        }
    }

    scene->mRootNode = BuildNodes(root, model, scene, context);
    if (const unsigned int renamed = MakeObjectNamesUnique(scene->mRootNode, context.objects)) {
        LogWarn("Lights and cameras whose name another node has are numbered: ", renamed);
    }

    if (context.budget.Exhausted()) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    // Lights, cameras and meshes left out of the tree leave their arrays empty.
    DropIfEmpty(scene->mLights, scene->mNumLights);
    DropIfEmpty(scene->mCameras, scene->mNumCameras);
    DropIfEmpty(scene->mMaterials, scene->mNumMaterials);
}

vxNode* COBImporter::BuildNodes(const COB::Node& root, const COB::Scene& scin, vxScene* fill,
                                BuildContext& context) {
    // Depth first, children in order, without recursion: each entry is a
    // model node and the graph node it is converted into.
    std::unique_ptr<vxNode> result(new vxNode());
    std::vector<std::pair<const COB::Node*, vxNode*>> pending{{&root, result.get()}};
    while (!pending.empty()) {
        const COB::Node& node = *pending.back().first;
        vxNode* out = pending.back().second;
        pending.pop_back();

        ConvertNode(node, scin, fill, context, out);
        if (node.temp_children.empty()) continue;
        out->mChildren = new vxNode*[node.temp_children.size()];
        for (size_t i = 0; i < node.temp_children.size(); ++i) {
            vxNode* c = new vxNode();
            c->mParent = out;
            out->mChildren[out->mNumChildren++] = c;
        }
        for (size_t i = node.temp_children.size(); i > 0; --i) {
            pending.emplace_back(node.temp_children[i - 1], out->mChildren[i - 1]);
        }
    }
    return result.release();
}

bool COBImporter::HasCorners(const std::vector<const COB::Face*>& faces) {
    for (const COB::Face* face : faces) {
        if (!face->indices.empty()) return true;
    }
    return false;
}

bool COBImporter::TakeMeshAndMaterial(BuildContext& context) {
    // A material has up to eight properties besides its textures. Booked together: a mesh whose
    // material does not fit is not made.
    ObjectBudget& budget = context.budget;
    if (budget.TryTake({{ObjectBudget::Mesh, 1}, {ObjectBudget::Material, 1}, {ObjectBudget::Property, 8}})) {
        return true;
    }
    if (budget.FirstRefusal()) {
        LogWarn(budget.Message(), "; the faces of further material numbers of a mesh share a default material");
    }
    return false;
}

void COBImporter::ConvertFaces(const COB::Mesh& mesh, const std::vector<const COB::Face*>& faces,
                               const COB::Material* material, vxScene* fill) {
    // A mesh without texture coordinates keeps its geometry; its corners' uv indices mean nothing.
    const bool hasUVs = !mesh.texture_coords.empty();
    size_t numCorners = 0;
    for (const COB::Face* face : faces) numCorners += face->indices.size();

    vxMesh* out_mesh = new vxMesh();
    fill->mMeshes[fill->mNumMeshes++] = out_mesh;
    out_mesh->mVertices = new vxVector3D[numCorners];
    if (hasUVs) out_mesh->mTextureCoords[0] = new vxVector3D[numCorners];
    out_mesh->mFaces = new vxFace[faces.size()];
    for (const COB::Face* face : faces) {
        if (face->indices.empty()) continue;
        vxFace& f = out_mesh->mFaces[out_mesh->mNumFaces++];
        f.mIndices = new unsigned int[face->indices.size()];
        for (const COB::VertexIndex& v : face->indices) {
            if (v.pos_idx >= mesh.vertex_positions.size()) {
                ThrowException("Position index out of range");
            }
            if (hasUVs && v.uv_idx >= mesh.texture_coords.size()) {
                ThrowException("UV index out of range");
            }
            const unsigned int k = out_mesh->mNumVertices++;
            out_mesh->mVertices[k] = mesh.vertex_positions[v.pos_idx];
            if (hasUVs) {
                const vxVector2D& uv = mesh.texture_coords[v.uv_idx];
                out_mesh->mTextureCoords[0][k] = vxVector3D(uv.x, uv.y, 0.f);
            }
            f.mIndices[f.mNumIndices++] = k;
        }
    }
    out_mesh->mMaterialIndex = fill->mNumMaterials;

    // The last material of this mesh with the number, else a default one.
    const COB::Material defaultMaterial;
    const COB::Material* mat = material ? material : &defaultMaterial;
    vxMaterial* out = new vxMaterial();
    fill->mMaterials[fill->mNumMaterials++] = out;
    const vxString name((Formatter::format("#mat_") << fill->mNumMeshes << "_" << mat->matnum).str());
    out->AddProperty(&name, VX_MATKEY_NAME);
    if (mesh.draw_flags & COB::Mesh::WIRED) {
        const int wire = 1;
        out->AddProperty(&wire, 1, VX_MATKEY_ENABLE_WIREFRAME);
    }
    int shading = vxShadingMode_Gouraud;
    if (mat->shader == COB::Material::PHONG) {
        shading = vxShadingMode_Phong;
    } else if (mat->shader == COB::Material::METAL) {
        shading = vxShadingMode_Metal;
    }
    out->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
    if (shading != vxShadingMode_Gouraud) out->AddProperty(&mat->exp, 1, VX_MATKEY_SHININESS);
    out->AddProperty(&mat->ior, 1, VX_MATKEY_REFRACTI);
    out->AddProperty(&mat->rgb, 1, VX_MATKEY_COLOR_DIFFUSE);
    const vxColor3D specular(mat->rgb.r * mat->ks, mat->rgb.g * mat->ks, mat->rgb.b * mat->ks);
    out->AddProperty(&specular, 1, VX_MATKEY_COLOR_SPECULAR);
    const vxColor3D ambient(mat->rgb.r * mat->ka, mat->rgb.g * mat->ka, mat->rgb.b * mat->ka);
    out->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);
    if (mat->tex_color) ConvertTexture(mat->tex_color, out, vxTextureType_Diffuse);
    if (mat->tex_env) ConvertTexture(mat->tex_env, out, vxTextureType_Unknown);
    if (mat->tex_bump) ConvertTexture(mat->tex_bump, out, vxTextureType_Height);
}

void COBImporter::ConvertNode(const COB::Node& node, const COB::Scene& scin, vxScene* fill,
                              BuildContext& context, vxNode* out) {
    out->mName.Set(node.name);
    out->mTransformation = node.transform;

    if (node.type == COB::Node::TYPE_LIGHT && fill->mNumLights < context.lightCapacity) {
        const COB::Light& in = static_cast<const COB::Light&>(node);
        vxLight* light = new vxLight();
        fill->mLights[fill->mNumLights++] = light;
        light->mName.Set(node.name);
        context.objects.push_back(NamedObject{out, &light->mName});
        light->mType = in.ltype == COB::Light::SPOT ? vxLightSource_SPOT : vxLightSource_DIRECTIONAL;
        light->mColorDiffuse = light->mColorSpecular = light->mColorAmbient = in.color;
        light->mAngleOuterCone = in.angle * kDegToRad;
        light->mAngleInnerCone = in.inner_angle * kDegToRad;
        if (NarrowInnerCone(*light)) {
            LogWarn("The inner cone of light ", node.name, " is wider than its outer cone; it is narrowed to the outer one");
        }
    } else if (node.type == COB::Node::TYPE_CAMERA && fill->mNumCameras < context.cameraCapacity) {
        vxCamera* camera = new vxCamera();
        fill->mCameras[fill->mNumCameras++] = camera;
        camera->mName.Set(node.name);
        context.objects.push_back(NamedObject{out, &camera->mName});
    } else if (node.type == COB::Node::TYPE_MESH) {
        const COB::Mesh& mesh = static_cast<const COB::Mesh&>(node);
        if (mesh.vertex_positions.empty()) return;

        // Each material number with corners makes a mesh and a material; the numbers past the
        // object budget share one last mesh on a default material.
        unsigned int made = 0;
        auto entry = mesh.temp_map_faces.begin();
        for (; entry != mesh.temp_map_faces.end() && fill->mNumMeshes < context.meshCapacity; ++entry) {
            if (!HasCorners(entry->second)) continue;
            if (!TakeMeshAndMaterial(context)) break;
            const auto found = context.materials.find(std::make_pair(node.id, entry->first));
            if (found == context.materials.end()) {
                LogDebug("Could not resolve material index ", entry->first,
                         " - creating default material for this slot");
            }
            ConvertFaces(mesh, entry->second, found != context.materials.end() ? &scin.materials[found->second] : nullptr,
                         fill);
            ++made;
        }
        if (entry != mesh.temp_map_faces.end() && fill->mNumMeshes < context.meshCapacity) {
            std::vector<const COB::Face*> rest;
            for (; entry != mesh.temp_map_faces.end(); ++entry) rest.insert(rest.end(), entry->second.begin(), entry->second.end());
            if (HasCorners(rest)) {
                ConvertFaces(mesh, rest, nullptr, fill);
                ++made;
            }
        }

        // The node lists its own meshes, the last ones made, newest first.
        if (made) {
            out->mMeshes = new unsigned int[made];
            for (unsigned int i = 0; i < made; ++i) out->mMeshes[i] = fill->mNumMeshes - 1 - i;
            out->mNumMeshes = made;
        }
    }
}

} // namespace Vorlix
