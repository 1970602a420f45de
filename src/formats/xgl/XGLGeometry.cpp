// XGL meshes and materials: points, normals and texture coordinates under
// ids, faces and lines that refer to them, gathered into one output mesh per
// material and vertex layout; material colours, opacity and shininess.
#include "formats/xgl/XGLImporter.h"

#include <vorlix/material.h>

#include "common/ScopeGuard.h"

#include <algorithm>

namespace Vorlix {

namespace {

// The two top bits of a group key hold the vertex layout and the lower 30 bits the material index,
// which is why kMaxMaterialIndex is 0x3FFFFFFF.
constexpr uint32_t kHasNormalsBit = 0x80000000u;
constexpr uint32_t kHasUVsBit = 0x40000000u;
constexpr uint32_t kMaxMaterialIndex = 0x3FFFFFFFu;

} // namespace

// Reads a mesh in one pass. Points, normals and texture coordinates go into tables by id, and
// faces copy their values from there at once, so a definition has to stand before the faces that
// use it. The groups become output meshes at the end. Returns true if the mesh has no id and so
// cannot be referred to.
bool XGLImporter::ReadMesh(TempScope& scope) {
    const uint32_t id = ReadIDAttr();
    TempMesh mesh;
    std::map<uint32_t, TempMaterialMesh> groups;

    bool more = !m_reader->isEmptyElement() && ReadElementUpToClosing("mesh");
    while (more) {
        const std::string name = GetElementName();
        if (name == "mat") {
            ReadMaterial(scope);
        } else if (name == "p" || name == "n" || name == "tc") {
            if (!m_reader->getAttributeValue("ID")) {
                LogWarn("no ID attribute on <", name, ">, ignoring");
            } else {
                const uint32_t pointId = ParseNumber("<" + name + "> attribute \"ID\"", [&] {
                    return static_cast<uint32_t>(m_reader->getAttributeValueAsInt("ID"));
                });
                if (name == "p") {
                    // A repeated id replaces the earlier value for the faces that follow. Faces
                    // already read keep their copies.
                    mesh.positionsById[pointId] = ReadVec3();
                } else if (name == "n") {
                    mesh.normalsById[pointId] = ReadVec3();
                } else {
                    mesh.uvsById[pointId] = ReadVec2();
                }
            }
        } else if (name == "f") {
            ReadFace(scope, mesh, groups, 3);
        } else if (name == "l") {
            ReadFace(scope, mesh, groups, 2);
        }
        more = ReadElementUpToClosing("mesh");
    }

    // The map is ordered by key, so groups without normals come before those with normals, and by
    // material within a layout. A mesh without faces adds nothing to the list.
    for (const auto& group : groups) {
        // The slot is made before the mesh, so that growing the list cannot fail while a finished
        // mesh has no owner.
        scope.meshList.push_back(nullptr);
        scope.meshList.back() = ToOutputMesh(group.second);
        if (id != kNoId) scope.meshesById.emplace(id, static_cast<unsigned int>(scope.meshList.size() - 1));
    }
    return id == kNoId;
}

// Reads a triangle (three corners) or a line (two) and appends it to the group for its material
// and layout. Child elements may come in any order, so the checks wait until the closing tag.
void XGLImporter::ReadFace(TempScope& scope, const TempMesh& mesh, std::map<uint32_t, TempMaterialMesh>& groups,
                           unsigned int corners) {
    const std::string closing = GetElementName();
    TempFace face[3];
    bool read[3] = {false, false, false};
    uint32_t materialIndex = kNoId;

    bool more = !m_reader->isEmptyElement() && ReadElementUpToClosing(closing.c_str());
    while (more) {
        const std::string name = GetElementName();
        int corner = -1;
        if (name == "fv1" || name == "lv1" || name == "pv1") {
            corner = 0;
        } else if (name == "fv2" || name == "lv2") {
            corner = 1;
        } else if (name == "fv3") {
            corner = 2;
        } else if (name == "mat" || name == "matref") {
            // A second material tag is reported, and its material replaces the first.
            if (materialIndex != kNoId) LogWarn("only one material tag allowed per <f>");
            materialIndex = ResolveMaterialRef(scope);
        }
        if (corner >= 0) {
            ReadFaceVertex(mesh, face[corner]);
            read[corner] = true;
        }
        more = ReadElementUpToClosing(closing.c_str());
    }

    if (materialIndex == kNoId) ThrowException("missing material index");
    bool hasNormals = false, hasUVs = false;
    for (unsigned int i = 0; i < corners; ++i) {
        if (!read[i]) ThrowException("missing face vertex data");
        // One corner with a normal is enough to give the whole face normals, and the same goes for
        // texture coordinates. The arrays of a group then keep one entry per corner.
        hasNormals = hasNormals || face[i].hasNormal;
        hasUVs = hasUVs || face[i].hasUV;
    }
    if (materialIndex > kMaxMaterialIndex) LogWarn("material indices exhausted, this may cause errors in the output");

    // Material 5 with normals alone gives 0x80000005, and with texture coordinates as well
    // 0xC0000005. Faces of different layouts thus never share a group, whose normals and uvs are
    // either empty or as long as positions.
    const uint32_t key = materialIndex | (hasNormals ? kHasNormalsBit : 0u) | (hasUVs ? kHasUVsBit : 0u);
    TempMaterialMesh& group = groups[key];
    group.materialIndex = materialIndex;
    for (unsigned int i = 0; i < corners; ++i) {
        group.positions.push_back(face[i].position);
        if (hasNormals) group.normals.push_back(face[i].normal);
        if (hasUVs) group.uvs.push_back(face[i].uv);
        // Three corners set the bit 1 << 2 = 4 for triangles, two set 1 << 1 = 2 for lines. A
        // group holding both carries both bits.
        group.primitiveTypes |= 1u << (corners - 1);
    }
    group.faceSizes.push_back(corners);
}

// Fills one corner from references, values given in place, or a mix of them. An unknown id throws.
// A position is required, while normal and texture coordinate are optional and reported through
// the flags in out.
void XGLImporter::ReadFaceVertex(const TempMesh& mesh, TempFace& out) {
    const std::string closing = GetElementName();
    bool hasPosition = false;
    bool more = !m_reader->isEmptyElement() && ReadElementUpToClosing(closing.c_str());
    while (more) {
        const std::string name = GetElementName();
        if (name == "pref") {
            const auto it = mesh.positionsById.find(ReadIndexFromText());
            if (it == mesh.positionsById.end()) ThrowException("point index out of range");
            out.position = it->second;
            hasPosition = true;
        } else if (name == "nref") {
            const auto it = mesh.normalsById.find(ReadIndexFromText());
            if (it == mesh.normalsById.end()) ThrowException("normal index out of range");
            out.normal = it->second;
            out.hasNormal = true;
        } else if (name == "tcref") {
            const auto it = mesh.uvsById.find(ReadIndexFromText());
            if (it == mesh.uvsById.end()) ThrowException("uv index out of range");
            out.uv = it->second;
            out.hasUV = true;
        } else if (name == "p") {
            // Values given in place count like references.
            out.position = ReadVec3();
            hasPosition = true;
        } else if (name == "n") {
            out.normal = ReadVec3();
            out.hasNormal = true;
        } else if (name == "tc") {
            out.uv = ReadVec2();
            out.hasUV = true;
        }
        more = ReadElementUpToClosing(closing.c_str());
    }
    if (!hasPosition) ThrowException("missing <pref> in <fvN> element");
}

// Appends one material to the scope and enters its list index under its id. Elements that are not
// recognised are passed over.
void XGLImporter::ReadMaterial(TempScope& scope) {
    const uint32_t id = ReadIDAttr();
    // The guard owns the material while reading can still throw, and gives it up when the list
    // takes it over.
    ScopeGuard<vxMaterial> mat(new vxMaterial());

    bool more = !m_reader->isEmptyElement() && ReadElementUpToClosing("mat");
    while (more) {
        const std::string name = GetElementName();
        const char* colorKey = nullptr;
        const char* floatKey = nullptr;
        if (name == "amb") {
            colorKey = "$clr.ambient";
        } else if (name == "diff") {
            colorKey = "$clr.diffuse";
        } else if (name == "spec") {
            colorKey = "$clr.specular";
        } else if (name == "emiss") {
            colorKey = "$clr.emissive";
        } else if (name == "alpha") {
            floatKey = "$mat.opacity";
        } else if (name == "shine") {
            floatKey = "$mat.shininess";
        }
        if (colorKey) {
            const vxColor3D color = ReadCol3();
            // The size is in bytes: three floats make 12, and the single value below takes 4.
            mat->AddBinaryProperty(&color, 12, colorKey, 0, 0, vxPropertyTypeInfo_Float);
        } else if (floatKey) {
            const float value = ReadFloat();
            mat->AddBinaryProperty(&value, 4, floatKey, 0, 0, vxPropertyTypeInfo_Float);
        }
        more = ReadElementUpToClosing("mat");
    }

    scope.materialList.push_back(nullptr);
    scope.materialList.back() = mat.Dismiss();
    scope.materialsById[id] = static_cast<unsigned int>(scope.materialList.size() - 1);
}

// Returns an index into materialList, not the id from the file. An inline <mat> is appended first
// and is therefore the last entry, while a <matref> finds just materials that have already been
// read.
uint32_t XGLImporter::ResolveMaterialRef(TempScope& scope) {
    if (GetElementName() == "mat") {
        ReadMaterial(scope);
        return static_cast<uint32_t>(scope.materialList.size() - 1);
    }
    const auto it = scope.materialsById.find(ReadIndexFromText());
    if (it == scope.materialsById.end()) ThrowException("<matref> index out of range");
    return it->second;
}

// Vertices are not shared between faces: each corner has its own. The copies rely on normals and
// uvs, when present, being as long as positions, which ReadFace ensures through the group key.
vxMesh* XGLImporter::ToOutputMesh(const TempMaterialMesh& group) {
    ScopeGuard<vxMesh> mesh(new vxMesh());
    const unsigned int count = static_cast<unsigned int>(group.positions.size());
    mesh->mNumVertices = count;
    mesh->mVertices = new vxVector3D[count];
    std::copy(group.positions.begin(), group.positions.end(), mesh->mVertices);
    if (!group.normals.empty()) {
        mesh->mNormals = new vxVector3D[count];
        std::copy(group.normals.begin(), group.normals.end(), mesh->mNormals);
    }
    if (!group.uvs.empty()) {
        mesh->mNumUVComponents[0] = 2;
        mesh->mTextureCoords[0] = new vxVector3D[count];
        for (unsigned int i = 0; i < count; ++i) {
            // The output stores texture coordinates as three-part vectors, so the third part is
            // zero and mNumUVComponents says that two count.
            mesh->mTextureCoords[0][i] = vxVector3D(group.uvs[i].x, group.uvs[i].y, 0.f);
        }
    }
    mesh->mNumFaces = static_cast<unsigned int>(group.faceSizes.size());
    mesh->mFaces = new vxFace[mesh->mNumFaces];
    unsigned int next = 0;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        face.mNumIndices = group.faceSizes[f];
        face.mIndices = new unsigned int[face.mNumIndices];
        // Corners were appended face by face, so counting on gives the right indices. A triangle
        // followed by a line gets 0, 1, 2 and then 3, 4.
        for (unsigned int k = 0; k < face.mNumIndices; ++k) face.mIndices[k] = next++;
    }
    mesh->mPrimitiveTypes = group.primitiveTypes;
    mesh->mMaterialIndex = group.materialIndex;
    return mesh.Dismiss();
}

} // namespace Vorlix
