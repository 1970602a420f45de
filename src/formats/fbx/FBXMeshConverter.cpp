// FBX mesh and material conversion: one scene mesh per material of a geometry.
#include "formats/fbx/FBXConverter.h"
#include "formats/fbx/FBXGeometry.h"
#include "formats/fbx/FBXUtil.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace Vorlix {
namespace FBX {

namespace {

unsigned int PrimitiveTypeOf(unsigned int corners) {
    switch (corners) {
    case 1: return vxPrimitiveType_POINT;
    case 2: return vxPrimitiveType_LINE;
    case 3: return vxPrimitiveType_TRIANGLE;
    default: return vxPrimitiveType_POLYGON;
    }
}

// Bitangents: the binormals, else normal x tangent; none without either.
bool BitangentsOf(const MeshGeometry& mesh, std::vector<vxVector3D>& out) {
    const std::vector<vxVector3D>& tangents = mesh.GetTangents();
    if (tangents.empty()) {
        return false;
    }
    if (!mesh.GetBinormals().empty()) {
        out = mesh.GetBinormals();
        return true;
    }
    const std::vector<vxVector3D>& normals = mesh.GetNormals();
    if (normals.empty()) {
        return false;
    }
    out.resize(tangents.size());
    for (size_t i = 0; i < tangents.size(); ++i) {
        out[i] = normals[i] ^ tangents[i];
    }
    return true;
}

unsigned int CountChannels(const MeshGeometry& mesh, bool colors) {
    unsigned int n = 0;
    while (n < VX_MAX_NUMBER_OF_TEXTURECOORDS &&
           !(colors ? mesh.GetVertexColors(n).empty() : mesh.GetTextureCoords(n).empty())) {
        ++n;
    }
    return n;
}

// Copies polygon vertices of the geometry into the mesh's allocated arrays,
// one channel after the other: `corners` lists them, or, when null, the
// first `count` in order.
void CopyVertices(const MeshGeometry& mesh, const std::vector<vxVector3D>& bitangents, vxMesh& m,
                  const unsigned int* corners, size_t count) {
    auto copy = [corners, count](auto* out, const auto& in) {
        if (!corners) {
            std::copy(in.begin(), in.begin() + static_cast<ptrdiff_t>(count), out);
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            out[i] = in[corners[i]];
        }
    };
    copy(m.mVertices, mesh.GetVertices());
    if (m.mNormals) {
        copy(m.mNormals, mesh.GetNormals());
    }
    if (m.mTangents) {
        copy(m.mTangents, mesh.GetTangents());
        copy(m.mBitangents, bitangents);
    }
    for (unsigned k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS && m.mTextureCoords[k]; ++k) {
        const vxVector2D* uv = mesh.GetTextureCoords(k).data();
        vxVector3D* out = m.mTextureCoords[k];
        for (size_t i = 0; i < count; ++i) {
            const vxVector2D& v = uv[corners ? corners[i] : i];
            out[i] = vxVector3D(v.x, v.y, 0.0f);
        }
    }
    for (unsigned k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS && m.mColors[k]; ++k) {
        copy(m.mColors[k], mesh.GetVertexColors(k));
    }
}

void AllocateStreams(const MeshGeometry& mesh, bool hasBitangents, vxMesh& m, unsigned int vertices) {
    m.mNumVertices = vertices;
    m.mVertices = new vxVector3D[vertices];
    if (!mesh.GetNormals().empty()) {
        m.mNormals = new vxVector3D[vertices];
    }
    if (hasBitangents) {
        m.mTangents = new vxVector3D[vertices];
        m.mBitangents = new vxVector3D[vertices];
    }
    const unsigned int uvs = CountChannels(mesh, false);
    for (unsigned k = 0; k < uvs; ++k) {
        m.mTextureCoords[k] = new vxVector3D[vertices];
        m.mNumUVComponents[k] = 2;
    }
    const unsigned int colors = CountChannels(mesh, true);
    for (unsigned k = 0; k < colors; ++k) {
        m.mColors[k] = new vxColor4D[vertices];
    }
}

} // namespace

bool Converter::MeshKey::operator<(const MeshKey& o) const {
    if (geometry != o.geometry) {
        return geometry < o.geometry;
    }
    if (materials != o.materials) {
        return materials < o.materials;
    }
    // By bits: a NaN read from a file still orders.
    return std::memcmp(&geometric, &o.geometric, sizeof(geometric)) < 0;
}

std::vector<unsigned int> Converter::ConvertMesh(const MeshGeometry& mesh, const Model& model,
                                                 const vxMatrix4x4& geometricTransform) {
    // Models that share a geometry share its meshes as long as they give it
    // the same materials (and, for a skin, the same geometric transformation,
    // which the bone offsets include).
    const bool skinned = mDoc.Settings().readWeights && mesh.GetSkin();
    const MeshKey key{&mesh, model.GetMaterials(), skinned ? geometricTransform : vxMatrix4x4()};
    const auto it = mConvertedGeometries.find(key);
    if (it != mConvertedGeometries.end()) {
        return it->second;
    }
    std::vector<unsigned int> indices;
    if (mesh.GetVertices().empty() || mesh.GetFaceVertexCounts().empty()) {
        FBXLog::LogWarn("ignoring empty geometry: " + mesh.Name());
        return indices;
    }
    const MatIndexArray& mindices = mesh.GetMaterialIndices();
    if (mDoc.Settings().readMaterials && !mindices.empty()) {
        const int base = mindices[0];
        if (std::any_of(mindices.begin(), mindices.end(), [base](int m) { return m != base; })) {
            MaterialParts parts;
            SplitByMaterial(mesh, parts);
            std::unique_ptr<SkinWeights> weights;
            if (skinned) {
                CornerPlaces places;
                PlaceCorners(mesh, parts, places);
                weights.reset(new SkinWeights);
                CollectWeights(mesh, parts.material.size(), &places, *weights);
            }
            std::vector<vxVector3D> bitangents;
            const bool hasBitangents = BitangentsOf(mesh, bitangents);
            for (size_t k = 0; k < parts.material.size(); ++k) {
                indices.push_back(ConvertMeshPart(key, mesh, model, parts, k, hasBitangents ? &bitangents : nullptr,
                                                  weights.get()));
            }
            return indices;
        }
    }
    indices.push_back(ConvertMeshSingleMaterial(key, mesh, model));
    return indices;
}

vxMesh* Converter::SetupEmptyMesh(const MeshKey& key) {
    vxMesh* out = new vxMesh();
    mMeshes.push_back(out);
    mConvertedGeometries[key].push_back(static_cast<unsigned int>(mMeshes.size() - 1));

    std::string name = key.geometry->Name();
    if (name.compare(0, 10, "Geometry::") == 0) {
        name = name.substr(10);
    }
    if (!name.empty()) {
        out->mName.Set(name);
    }
    return out;
}

unsigned int Converter::ConvertMeshSingleMaterial(const MeshKey& key, const MeshGeometry& mesh, const Model& model) {
    vxMesh* out = SetupEmptyMesh(key);
    const unsigned int index = static_cast<unsigned int>(mMeshes.size() - 1);

    std::vector<vxVector3D> bitangents;
    const bool hasBitangents = BitangentsOf(mesh, bitangents);
    const unsigned int V = static_cast<unsigned int>(mesh.GetVertices().size());
    AllocateStreams(mesh, hasBitangents, *out, V);
    CopyVertices(mesh, bitangents, *out, nullptr, V);

    const std::vector<unsigned int>& faces = mesh.GetFaceVertexCounts();
    out->mNumFaces = static_cast<unsigned int>(faces.size());
    out->mFaces = new vxFace[faces.size()];
    unsigned int cursor = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        vxFace& face = out->mFaces[f];
        face.mNumIndices = faces[f];
        face.mIndices = new unsigned int[faces[f]];
        for (unsigned int j = 0; j < faces[f]; ++j) {
            face.mIndices[j] = cursor++;
        }
        out->mPrimitiveTypes |= PrimitiveTypeOf(faces[f]);
    }

    const MatIndexArray& mindices = mesh.GetMaterialIndices();
    if (mDoc.Settings().readMaterials && !mindices.empty()) {
        ConvertMaterialForMesh(out, model, mesh, mindices[0]);
    } else {
        FBXLog::LogError("no material assigned to mesh, setting default material");
        out->mMaterialIndex = GetDefaultMaterial();
    }
    if (mDoc.Settings().readWeights && mesh.GetSkin()) {
        SkinWeights weights;
        CollectWeights(mesh, 1, nullptr, weights);
        ConvertWeights(out, weights[0], key.geometric);
    }
    return index;
}

// Parts in the order their materials first appear, each with its faces in file order.
void Converter::SplitByMaterial(const MeshGeometry& mesh, MaterialParts& parts) {
    const MatIndexArray& mindices = mesh.GetMaterialIndices();
    const std::vector<unsigned int>& faces = mesh.GetFaceVertexCounts();
    std::unordered_map<int, unsigned int> partOf;
    std::vector<unsigned int> facePart(faces.size());
    for (size_t i = 0; i < mindices.size(); ++i) {
        const auto entry = partOf.emplace(mindices[i], static_cast<unsigned int>(parts.material.size()));
        if (entry.second) {
            parts.material.push_back(mindices[i]);
        }
        if (i < faces.size()) {
            facePart[i] = entry.first->second;
        }
    }
    parts.first.assign(parts.material.size() + 1, 0);
    for (unsigned int k : facePart) {
        ++parts.first[k + 1];
    }
    for (size_t k = 0; k < parts.material.size(); ++k) {
        parts.first[k + 1] += parts.first[k];
    }
    parts.faces.resize(faces.size());
    parts.faceCorner.resize(faces.size());
    std::vector<unsigned int> fill(parts.first.begin(), parts.first.end() - 1);
    unsigned int corner = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        parts.faces[fill[facePart[f]]++] = static_cast<unsigned int>(f);
        parts.faceCorner[f] = corner;
        corner += faces[f];
    }
}

void Converter::PlaceCorners(const MeshGeometry& mesh, const MaterialParts& parts, CornerPlaces& places) {
    const std::vector<unsigned int>& faces = mesh.GetFaceVertexCounts();
    size_t corners = 0;
    for (unsigned int n : faces) {
        corners += n;
    }
    places.part.resize(corners);
    places.vertex.resize(corners);
    for (size_t k = 0; k < parts.material.size(); ++k) {
        unsigned int cursor = 0;
        for (unsigned int i = parts.first[k]; i < parts.first[k + 1]; ++i) {
            const unsigned int f = parts.faces[i];
            for (unsigned int j = 0; j < faces[f]; ++j) {
                places.part[parts.faceCorner[f] + j] = static_cast<unsigned int>(k);
                places.vertex[parts.faceCorner[f] + j] = cursor++;
            }
        }
    }
}

unsigned int Converter::ConvertMeshPart(const MeshKey& key, const MeshGeometry& mesh, const Model& model,
                                        const MaterialParts& parts, size_t part,
                                        const std::vector<vxVector3D>* bitangents, SkinWeights* weights) {
    vxMesh* out = SetupEmptyMesh(key);
    const unsigned int meshIndex = static_cast<unsigned int>(mMeshes.size() - 1);

    const std::vector<unsigned int>& faces = mesh.GetFaceVertexCounts();
    const unsigned int begin = parts.first[part];
    const unsigned int end = parts.first[part + 1];
    unsigned int count_vertices = 0;
    for (unsigned int i = begin; i < end; ++i) {
        count_vertices += faces[parts.faces[i]];
    }

    static const std::vector<vxVector3D> kNone;
    AllocateStreams(mesh, bitangents != nullptr, *out, count_vertices);
    out->mNumFaces = end - begin;
    out->mFaces = new vxFace[end - begin];

    std::vector<unsigned int> corners;
    corners.reserve(count_vertices);
    unsigned int cursor = 0;
    vxFace* face = out->mFaces;
    for (unsigned int i = begin; i < end; ++i) {
        const unsigned int f = parts.faces[i];
        const unsigned int n = faces[f];
        const unsigned int in = parts.faceCorner[f];
        face->mNumIndices = n;
        face->mIndices = new unsigned int[n];
        for (unsigned int j = 0; j < n; ++j) {
            face->mIndices[j] = cursor++;
            corners.push_back(in + j);
        }
        out->mPrimitiveTypes |= PrimitiveTypeOf(n);
        ++face;
    }
    CopyVertices(mesh, bitangents ? *bitangents : kNone, *out, corners.data(), corners.size());
    ConvertMaterialForMesh(out, model, mesh, parts.material[part]);
    if (weights) {
        ConvertWeights(out, (*weights)[part], key.geometric);
    }
    return meshIndex;
}

void Converter::ConvertMaterialForMesh(vxMesh* out, const Model& model, const MeshGeometry& geo, int materialIndex) {
    const std::vector<const Material*>& mats = model.GetMaterials();
    if (materialIndex < 0 || static_cast<size_t>(materialIndex) >= mats.size()) {
        FBXLog::LogError("material index out of bounds, setting default material");
        out->mMaterialIndex = GetDefaultMaterial();
        return;
    }
    const Material* mat = mats[static_cast<size_t>(materialIndex)];
    const auto it = mConvertedMaterials.find(mat);
    if (it != mConvertedMaterials.end()) {
        out->mMaterialIndex = it->second;
        return;
    }
    out->mMaterialIndex = ConvertMaterial(*mat, &geo);
    mConvertedMaterials[mat] = out->mMaterialIndex;
}

// ---- materials ----

unsigned int Converter::GetDefaultMaterial() {
    if (mDefaultMaterial) {
        return mDefaultMaterial - 1;
    }
    vxMaterial* out = new vxMaterial();
    mMaterials.push_back(out);
    const vxColor3D diffuse(0.8f, 0.8f, 0.8f);
    out->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    const vxString name("DefaultMaterial");
    out->AddProperty(&name, VX_MATKEY_NAME);
    mDefaultMaterial = static_cast<unsigned int>(mMaterials.size());
    return mDefaultMaterial - 1;
}

unsigned int Converter::ConvertMaterial(const Material& material, const MeshGeometry* mesh) {
    vxMaterial* out = new vxMaterial();
    mConvertedMaterials[&material] = static_cast<unsigned int>(mMaterials.size());
    mMaterials.push_back(out);

    std::string name = material.Name();
    if (name.compare(0, 10, "Material::") == 0) {
        name = name.substr(10);
    }
    if (!name.empty()) {
        vxString str;
        str.Set(name);
        out->AddProperty(&str, VX_MATKEY_NAME);
    }
    SetShadingPropertiesCommon(out, material.Props());
    SetTextureProperties(out, material.Textures(), mesh);
    SetTextureProperties(out, material.LayeredTextures(), mesh);
    return static_cast<unsigned int>(mMaterials.size() - 1);
}

vxColor3D Converter::GetColorPropertyFromMaterial(const PropertyTable& props, const std::string& baseName,
                                                  bool& result) {
    result = true;
    bool ok = false;
    const vxVector3D direct = PropertyGet<vxVector3D>(props, baseName, ok);
    if (ok) {
        return vxColor3D(direct.x, direct.y, direct.z);
    }
    vxVector3D diffuse = PropertyGet<vxVector3D>(props, baseName + "Color", ok);
    if (ok) {
        const float factor = PropertyGet<float>(props, baseName + "Factor", ok);
        if (ok) {
            diffuse.x *= factor;
            diffuse.y *= factor;
            diffuse.z *= factor;
        }
        return vxColor3D(diffuse.x, diffuse.y, diffuse.z);
    }
    result = false;
    return vxColor3D(0, 0, 0);
}

void Converter::SetShadingPropertiesCommon(vxMaterial* out_mat, const PropertyTable& props) {
    static const char* const colors[][2] = {{"Diffuse", "$clr.diffuse"},
                                            {"Emissive", "$clr.emissive"},
                                            {"Ambient", "$clr.ambient"},
                                            {"Specular", "$clr.specular"}};
    for (const auto& c : colors) {
        bool ok = false;
        const vxColor3D col = GetColorPropertyFromMaterial(props, c[0], ok);
        if (ok) {
            out_mat->AddProperty(&col, 1, c[1], 0, 0);
        }
    }
    static const char* const scalars[][2] = {{"Opacity", "$mat.opacity"},
                                             {"Reflectivity", "$mat.reflectivity"},
                                             {"Shininess", "$mat.shinpercent"},
                                             {"ShininessExponent", "$mat.shininess"}};
    for (const auto& s : scalars) {
        bool ok = false;
        const float value = PropertyGet<float>(props, s[0], ok);
        if (ok) {
            out_mat->AddProperty(&value, 1, s[1], 0, 0);
        }
    }
}

namespace {

struct TextureChannel {
    const char* name;
    vxTextureType type;
};

const TextureChannel kTextureChannels[] = {
    {"DiffuseColor", vxTextureType_Diffuse},        {"AmbientColor", vxTextureType_Ambient},
    {"EmissiveColor", vxTextureType_Emissive},      {"SpecularColor", vxTextureType_Specular},
    {"TransparentColor", vxTextureType_Opacity},    {"ReflectionColor", vxTextureType_Reflection},
    {"DisplacementColor", vxTextureType_Displacement}, {"NormalMap", vxTextureType_Normals},
    {"Bump", vxTextureType_Height},                 {"ShininessExponent", vxTextureType_Shininess},
};

} // namespace

void Converter::SetTextureProperties(vxMaterial* out_mat, const TextureMap& textures, const MeshGeometry* mesh) {
    for (const TextureChannel& channel : kTextureChannels) {
        const auto it = textures.find(channel.name);
        if (it != textures.end() && it->second) {
            TrySetTextureProperties(out_mat, it->second, channel.type, mesh);
        }
    }
}

void Converter::SetTextureProperties(vxMaterial* out_mat, const LayeredTextureMap& layeredTextures,
                                     const MeshGeometry* mesh) {
    for (const TextureChannel& channel : kTextureChannels) {
        const auto it = layeredTextures.find(channel.name);
        if (it != layeredTextures.end() && it->second && it->second->getTexture()) {
            TrySetTextureProperties(out_mat, it->second->getTexture(), channel.type, mesh);
        }
    }
}

void Converter::TrySetTextureProperties(vxMaterial* out_mat, const Texture* tex, vxTextureType target,
                                        const MeshGeometry* mesh) {
    vxString path;
    path.Set(tex->RelativeFilename());
    out_mat->AddProperty(&path, _VX_MATKEY_TEXTURE_BASE, target, 0);

    vxUVTransform uvTrafo;
    uvTrafo.mTranslation = tex->UVTranslation();
    uvTrafo.mScaling = tex->UVScaling();
    uvTrafo.mRotation = 0.0f;
    out_mat->AddProperty(&uvTrafo, 1, _VX_MATKEY_UVTRANSFORM_BASE, target, 0);

    int uvIndex = 0;
    bool ok = false;
    const std::string uvSet = PropertyGet<std::string>(tex->Props(), "UVSet", ok);
    if (ok && !uvSet.empty() && uvSet != "default") {
        const unsigned int matIndex = static_cast<unsigned int>(
            std::find(mMaterials.begin(), mMaterials.end(), out_mat) - mMaterials.begin());
        uvIndex = -1;
        const std::string notFound = "did not find UV channel named " + uvSet + " in a mesh using this material";
        if (mesh) {
            for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS && !mesh->GetTextureCoords(i).empty(); ++i) {
                if (mesh->GetUVChannelName(i) == uvSet) {
                    uvIndex = static_cast<int>(i);
                    break;
                }
            }
            if (uvIndex == -1) {
                FBXLog::LogWarn(notFound);
            }
        } else {
            for (const auto& entry : mConvertedGeometries) {
                const MeshGeometry* geo = dynamic_cast<const MeshGeometry*>(entry.first.geometry);
                if (!geo) {
                    continue;
                }
                const MatIndexArray& mats = geo->GetMaterialIndices();
                if (std::find(mats.begin(), mats.end(), static_cast<int>(matIndex)) == mats.end()) {
                    continue;
                }
                int found = -1;
                for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS && !geo->GetTextureCoords(i).empty(); ++i) {
                    if (geo->GetUVChannelName(i) == uvSet) {
                        found = static_cast<int>(i);
                        break;
                    }
                }
                if (found == -1) {
                    FBXLog::LogWarn(notFound);
                } else if (uvIndex == -1) {
                    uvIndex = found;
                } else if (found != uvIndex) {
                    FBXLog::LogWarn("the UV channel named " + uvSet +
                                    " appears at different positions in meshes, results will be wrong");
                }
            }
        }
        if (uvIndex == -1) {
            FBXLog::LogWarn("failed to resolve UV channel " + uvSet + ", using first UV channel");
            uvIndex = 0;
        }
    }
    out_mat->AddProperty(&uvIndex, 1, _VX_MATKEY_UVWSRC_BASE, target, 0);
}

} // namespace FBX
} // namespace Vorlix
