/*
 * Replaces projection mappings stored in materials by computed texture-coordinate sets. Execute
 * walks the materials; for a mapping property that asks for a projection, ProcessMaterial fills
 * the first free coordinate slot of the meshes using that material, then rewrites the property as
 * plain UV mapping with that slot as its source. The sphere, cylinder and plane methods share
 * Project, which picks a Frame for the axis, measures the bounds in that frame and calls a small
 * function per vertex. Sphere and cylinder results then pass through RemoveUVSeams, which edits
 * coordinates face by face and therefore relies on faces not sharing vertices.
 */
#include "postprocess/ComputeUVMappingProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/material.h>
#include <vorlix/matrix3x3.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/postprocess.h>

#include "common/ProcessHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Vorlix {

namespace {

const vxVector3D kBaseX(1.f, 0.f, 0.f);
const vxVector3D kBaseY(0.f, 1.f, 0.f);
const vxVector3D kBaseZ(0.f, 0.f, 1.f);

// An axis counts as a base axis when its dot product with it reaches this.
const float kAxisThreshold = 0.95f;

const float kPi = 3.1415927f;
const float kTwoPi = 6.2831854f;
const float kHalfPi = 1.5707964f;

// How a projection reads a point: h is the component along the axis, a and b
// the two across it (in the order the angle and the plane take them). For an
// axis that is no base axis the positions are first rotated so that the axis
// becomes +Y.
struct Frame {
    unsigned int h, a, b;
    bool rotate;
    // Read only while rotate is set; Project then applies it to the bounds and the points alike.
    vxMatrix4x4 rotation;
};

// The comparisons are signed, so (0, -1, 0) gives -1 against +Y, matches no base axis and takes
// the rotating branch. After a rotation the initial +Y layout stays in force: h = 1, a = 0, b = 2.
Frame MakeFrame(const vxVector3D& axis) {
    Frame f{1, 0, 2, false, vxMatrix4x4()};
    if (axis * kBaseX >= kAxisThreshold) {
        f.h = 0; f.a = 2; f.b = 1;
    } else if (axis * kBaseY >= kAxisThreshold) {
        // as initialised
    } else if (axis * kBaseZ >= kAxisThreshold) {
        // Along Z the angle is atan2(y, x), and a plane maps y to u and x to v.
        f.h = 2; f.a = 1; f.b = 0;
    } else {
        // The from-to rotation needs a unit vector; an axis without a usable
        // direction projects along +Y.
        const float len = axis.Length();
        if (len > 0.f && std::isfinite(len)) {
            vxMatrix4x4::FromToMatrix(axis / len, kBaseY, f.rotation);
            f.rotate = true;
        }
    }
    return f;
}

inline float FiniteOrZero(float f) {
    return std::isfinite(f) ? f : 0.f;
}

// Position of num within an extent; a flat extent gives 0.
inline float Ratio(float num, float extent) {
    // The negated comparison also catches a NaN extent. A point at 3 in a box from 1 to 5 gives 2
    // / 4 = 0.5.
    if (!(extent > 0.f)) return 0.f;
    return FiniteOrZero(num / extent);
}

// atan2 spans -pi to pi, so u spans 0 to 1: (0, 1) gives 0.5 and (1, 0) gives 0.75. The jump
// between 1 and 0 lies where x is negative and y changes sign, which is the seam that
// RemoveUVSeams deals with.
inline float AngleToU(float y, float x) {
    return FiniteOrZero((std::atan2(y, x) + kPi) / kTwoPi);
}

inline bool HasUsablePositions(const vxMesh* mesh) {
    return mesh && mesh->mVertices && mesh->mNumVertices;
}

// The box and centre of the positions as the frame sees them.
struct Bounds {
    vxVector3D center, min, max;

    /** Where component c of p lies between min and max; 0 for a flat box. */
    float Fraction(const vxVector3D& p, unsigned int c) const { return Ratio(p[c] - min[c], max[c] - min[c]); }
};

// Sets out[i] = uvOf(position in the frame, frame, bounds) for every vertex;
// false when the mesh has no positions to project.
template <typename UVOf>
bool Project(vxMesh* mesh, const vxVector3D& axis, vxVector3D* out, UVOf uvOf) {
    if (!HasUsablePositions(mesh) || !out) return false;
    const Frame f = MakeFrame(axis);
    Bounds box;
    // Bounds and points must come from the same frame, because the callbacks subtract one from the
    // other.
    if (f.rotate) {
        FindMeshCenterTransformed(mesh, box.center, box.min, box.max, f.rotation);
    } else {
        FindMeshCenter(mesh, box.center, box.min, box.max);
    }
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        const vxVector3D p = f.rotate ? f.rotation * mesh->mVertices[i] : mesh->mVertices[i];
        out[i] = uvOf(p, f, box);
    }
    return true;
}

// Enum values outside the declared names map to the "BUG" name.
const char* TextureTypeName(unsigned int semantic) {
    return TextureTypeToString(semantic <= VX_TEXTURE_TYPE_MAX ? static_cast<vxTextureType>(semantic)
                                                                : _VX_ENFORCE_ENUM_SIZE_vxTextureType);
}

const char* MappingName(int mapping) {
    return MappingTypeToString(mapping >= 0 && mapping <= vxTextureMapping_Other
                                   ? static_cast<vxTextureMapping>(mapping)
                                   : _VX_ENFORCE_ENUM_SIZE_vxTextureMapping);
}

// A projection already computed for the current material.
struct MappingInfo {
    int type;
    vxVector3D axis;
    // The slot the new set went to, reused as UV source by later textures of the material with the
    // same projection.
    unsigned int uv;
};

} // namespace

// Writes straight into out, so a vertex shared by two faces would reach the second with the value
// the first left. A face is changed only when it has both a u below 0.1 and one above 0.9; corners
// between these limits keep their value.
void RemoveUVSeams(vxMesh* mesh, vxVector3D* out) {
    const float kLow = 0.1f, kHigh = 0.9f, kNearZero = 0.01f, kNearOne = 0.99f;
    if (!mesh || !out || !mesh->mFaces) return;

    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        if (face.mNumIndices < 3 || !FaceIndicesInRange(face, mesh->mNumVertices)) continue;

        // Gathered before any change, so the choice for one corner does not depend on corners
        // already rewritten. nearZero covers values above 0.01 and below 0.1, apart from those
        // counted by zero.
        bool small = false, large = false, zero = false, nearZero = false, one = false;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            const float u = out[face.mIndices[k]].x;
            if (u < kLow) {
                small = true;
                if (u <= kNearZero) zero = true; else nearZero = true;
            } else if (u > kHigh) {
                large = true;
                if (u >= kNearOne) one = true;
            }
        }
        if (!small || !large) continue;

        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            float& u = out[face.mIndices[k]].x;
            // With u values 1, 0.05 and 0.05 the first becomes 0 and the others stay, because one
            // is set and zero is not.
            if (u > kHigh && !zero) {
                u = 0.f;
            } else if (u < kLow && !one) {
                // With 0, 0.95 and 0.95 the first becomes 1, while zero keeps the other two out of
                // the branch above.
                u = 1.f;
            } else if (one && zero) {
                // The face has corners at both extremes. A further corner near zero decides for
                // the low side: 0, 0.05, 1 becomes 0, 0.05, 0. Without one the high side wins: 0,
                // 0.5, 1 becomes 1, 0.5, 1.
                if (nearZero) {
                    if (u >= kNearOne) u = 0.f;
                } else if (u <= kNearZero) {
                    u = 1.f;
                }
            }
        }
    }
}

bool ComputeUVMappingProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_ComputeUVMapping) != 0;
}

void ComputeUVMappingProcess::ComputeSphereMapping(vxMesh* mesh, const vxVector3D& axis, vxVector3D* out) {
    const bool done = Project(mesh, axis, out, [](const vxVector3D& p, const Frame& f, const Bounds& box) {
        vxVector3D d = p - box.center;
        const float len = d.Length();
        // A vertex at the centre has no direction; it maps to the middle.
        d = len > 0.f ? d / len : vxVector3D();
        // Rounding can push a component of a unit vector slightly past 1, where asin returns NaN.
        const float h = std::max(-1.f, std::min(1.f, d[f.h]));
        // v rises from 0 at the lower pole to 1 at the upper one; h = 0 gives kHalfPi / kPi = 0.5.
        return vxVector3D(AngleToU(d[f.a], d[f.b]), FiniteOrZero((std::asin(h) + kHalfPi) / kPi), 0.f);
    });
    if (done) RemoveUVSeams(mesh, out);
}

void ComputeUVMappingProcess::ComputeCylinderMapping(vxMesh* mesh, const vxVector3D& axis, vxVector3D* out) {
    const bool done = Project(mesh, axis, out, [](const vxVector3D& p, const Frame& f, const Bounds& box) {
        // u is the angle around the axis through the box centre, v the height within the box, so
        // the topmost vertices get v = 1.
        return vxVector3D(AngleToU(p[f.a] - box.center[f.a], p[f.b] - box.center[f.b]), box.Fraction(p, f.h), 0.f);
    });
    if (done) RemoveUVSeams(mesh, out);
}

void ComputeUVMappingProcess::ComputePlaneMapping(vxMesh* mesh, const vxVector3D& axis, vxVector3D* out) {
    // No seam repair follows, as the two fractions run straight across the box and do not wrap
    // around.
    Project(mesh, axis, out, [](const vxVector3D& p, const Frame& f, const Bounds& box) {
        return vxVector3D(box.Fraction(p, f.a), box.Fraction(p, f.b), 0.f);
    });
}

void ComputeUVMappingProcess::ComputeBoxMapping(vxMesh*, vxVector3D*) {
    DefaultLogger::get()->error("Mapping type currently not implemented");
}

void ComputeUVMappingProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("GenUVCoordsProcess begin");
    // Comes before any change, so a scene refused by the exception keeps its meshes and materials
    // as they were.
    RequireVerboseScene(scene);
    mNumMeshVisits = 0;
    if (scene && scene->mMaterials) {
        const MeshesByMaterial users(scene);
        for (unsigned int i = 0; i < scene->mNumMaterials; ++i) {
            if (scene->mMaterials[i]) ProcessMaterial(scene, i, users);
        }
    }
    DefaultLogger::get()->debug("GenUVCoordsProcess finished");
}

void ComputeUVMappingProcess::ProcessMaterial(vxScene* scene, unsigned int materialIndex,
                                              const MeshesByMaterial& users) {
    vxMaterial* mat = scene->mMaterials[materialIndex];
    std::vector<MappingInfo> done;

    // Properties added on the way (the UV sources) are walked as well.
    for (unsigned int a = 0; a < mat->mNumProperties; ++a) {
        const vxMaterialProperty* prop = mat->mProperties[a];
        if (!prop || !PropertyKeyIs(prop, _VX_MATKEY_MAPPING_BASE)) continue;
        // Copied out because the AddProperty calls below change the property list; prop is not
        // used after them.
        const unsigned int semantic = prop->mSemantic;
        const unsigned int index = prop->mIndex;

        int mapping = vxTextureMapping_UV;
        // The rewrite at the end of the loop body makes a projected texture land here if the step
        // runs again.
        if (mat->Get<int>(_VX_MATKEY_MAPPING_BASE, semantic, index, mapping) != vxReturn_SUCCESS ||
            mapping == vxTextureMapping_UV) {
            continue;
        }

        if (!DefaultLogger::isNullLogger()) {
            char text[256];
            std::snprintf(text, sizeof text, "Found non-UV mapped texture (%s,%i). Mapping type: %s",
                          TextureTypeName(semantic), static_cast<int>(index), MappingName(mapping));
            DefaultLogger::get()->info(text);
        }
        if (mapping == vxTextureMapping_Other) continue;

        vxVector3D axis(0.f, 1.f, 0.f);
        float stored[3];
        unsigned int count = 3;
        // count goes in as the capacity and comes back as the number of floats read; with anything
        // but three the axis stays +Y.
        if (vxGetMaterialFloatArray(mat, _VX_MATKEY_TEXMAP_AXIS_BASE, semantic, index, stored, &count) ==
                vxReturn_SUCCESS &&
            count == 3) {
            axis = vxVector3D(stored[0], stored[1], stored[2]);
        }

        unsigned int result = 0;
        // Textures of the material with the same projection type and axis share one set instead of
        // taking a slot each.
        auto it = std::find_if(done.begin(), done.end(),
                               [&](const MappingInfo& m) { return m.type == mapping && m.axis == axis; });
        if (it != done.end()) {
            result = it->uv;
        } else {
            int lastSlot = -1;
            for (const unsigned int m : users.Of(materialIndex)) {
                vxMesh* mesh = scene->mMeshes[m];
                ++mNumMeshVisits;

                // A mesh that already has sets 0 and 1 gets the projection in slot 2. A later
                // projection with another axis finds that slot filled and takes the next.
                unsigned int slot = 0;
                while (slot < VX_MAX_NUMBER_OF_TEXTURECOORDS && mesh->mTextureCoords[slot]) ++slot;
                if (slot == VX_MAX_NUMBER_OF_TEXTURECOORDS) {
                    DefaultLogger::get()->error("Unable to compute UV coordinates, no free UV slot found");
                    continue;
                }
                if (!HasUsablePositions(mesh)) continue;

                vxVector3D* set = new vxVector3D[mesh->mNumVertices]();
                // Attached before it is filled, so the mesh holds the array whatever the
                // projection does with it.
                mesh->mTextureCoords[slot] = set;
                mesh->mNumUVComponents[slot] = 2;
                switch (mapping) {
                case vxTextureMapping_Sphere: ComputeSphereMapping(mesh, axis, set); break;
                case vxTextureMapping_Cylinder: ComputeCylinderMapping(mesh, axis, set); break;
                case vxTextureMapping_Box: ComputeBoxMapping(mesh, set); break;
                case vxTextureMapping_Plane: ComputePlaneMapping(mesh, axis, set); break;
                default: break;
                }

                // One source index serves the whole material, so meshes whose slots differ cannot
                // all match it. Slots 0 and then 1 give the warning, and result ends as 1, the
                // slot of the last mesh filled.
                if (lastSlot >= 0 && static_cast<unsigned int>(lastSlot) != slot) {
                    DefaultLogger::get()->warn(
                        "UV index mismatch. Not all meshes assigned to this material have equal numbers of UV "
                        "channels. The UV index stored in  the material structure does therefore not apply for all "
                        "meshes. ");
                }
                lastSlot = static_cast<int>(slot);
                result = slot;
            }
            done.push_back(MappingInfo{mapping, axis, result});
        }

        // Both are rewritten as integers in their own slots, so the walk order holds.
        const int uvMapping = vxTextureMapping_UV;
        mat->AddProperty(&uvMapping, 1, _VX_MATKEY_MAPPING_BASE, semantic, index);
        const int source = static_cast<int>(result);
        mat->AddProperty(&source, 1, _VX_MATKEY_UVWSRC_BASE, semantic, index);
    }
}

} // namespace Vorlix
