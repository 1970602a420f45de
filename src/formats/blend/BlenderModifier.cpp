/*
 * Walks the modifier list of a Blender object and applies the supported modifiers to the meshes of
 * the node converted from it. ApplyModifiers checks each record's structure, skips those switched
 * off in the viewport, and passes the rest to the first handler whose IsActive accepts the header.
 * A handler's DoIt works in place on the node's mesh indices and on the mesh list in the
 * conversion data, so each modifier sees the results of those before it in the list. Mirror adds
 * reflected copies, while subdivision swaps each mesh for a finer one in the same slot. Both keep
 * within the conversion's geometry budget when one is set.
 */
#include "formats/blend/BlenderModifier.h"

#include "common/GeometryBudget.h"
#include "common/InputLimits.h"
#include "common/SceneCombiner.h"
#include "common/StringFormatter.h"
#include "common/Subdivision.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace Vorlix {

namespace {

using Creator = std::unique_ptr<BlenderModifier> (*)();

// One instance of this template exists per handler class, which gives every creator the same plain
// function pointer type.
template <typename T>
std::unique_ptr<BlenderModifier> god() {
    // The object is later destroyed through the base pointer, which relies on the virtual
    // destructor of BlenderModifier.
    return std::unique_ptr<BlenderModifier>(new T());
}

// The null entry ends the loop in ApplyModifiers, so new handlers go before it. A handler's
// position here is also its index in cached_modifiers.
const Creator kCreators[] = {&god<BlenderModifier_Mirror>, &god<BlenderModifier_Subdivision>, nullptr};

std::string ModifierName(const Blender::ModifierData& m) {
    // The name comes from a fixed array that may be filled to its last byte without a terminator,
    // so the length is bounded by the array size.
    return std::string(m.name, strnlen(m.name, sizeof(m.name)));
}

// The header of a modifier record, whatever its concrete structure.
const Blender::ModifierData* HeaderOf(const Blender::ElemBase& e) {
    // The concrete modifier structures hold the header as a member and do not derive from it, so
    // one cast to ModifierData cannot find it. A new modifier structure needs its own line here,
    // or the list walk ends at its first record.
    if (const auto* m = dynamic_cast<const Blender::ModifierData*>(&e)) return m;
    if (const auto* m = dynamic_cast<const Blender::SubsurfModifierData*>(&e)) return &m->modifier;
    if (const auto* m = dynamic_cast<const Blender::MirrorModifierData*>(&e)) return &m->modifier;
    return nullptr;
}

// The face corners of the meshes a node references.
uint64_t NodeCorners(const vxNode& node, const Blender::ConversionData& conv) {
    // A mesh the node references twice is counted twice, which matches the copies the mirror
    // makes. Two triangles and one quad give 3 + 3 + 4 = 10.
    uint64_t corners = 0;
    for (unsigned int i = 0; i < node.mNumMeshes; ++i) {
        const vxMesh* m = conv.meshes[node.mMeshes[i]];
        for (unsigned int f = 0; f < m->mNumFaces; ++f) corners += m->mFaces[f].mNumIndices;
    }
    return corners;
}

} // namespace

// The base class claims no record, so a handler has to override this to be chosen.
bool BlenderModifier::IsActive(const Blender::ModifierData&) {
    return false;
}

void BlenderModifier::DoIt(vxNode&, Blender::ConversionData&, const Blender::ElemBase& orig_modifier,
                           const Blender::Scene&, const Blender::Object&) {
    Blender::GlobalLog::LogWarn("This modifier is not supported, skipping: ", orig_modifier.structureName);
}

void BlenderModifierShowcase::ApplyModifiers(vxNode& out, Blender::ConversionData& conv, const Blender::Scene& in,
                                             const Blender::Object& orig_object) {
    size_t handled = 0, seen = 0;
    // A list whose links run in a circle ends at the first record met again.
    std::set<const Blender::ElemBase*> visited;
    // There is no step expression: every path through the body must move cur along header->next or
    // leave the loop.
    for (const Blender::ElemBase* cur = orig_object.modifiers.first.get(); cur && visited.insert(cur).second;) {
        ++seen;
        const char* name = cur->structureName ? cur->structureName : "";
        // Every record this reader converts starts with its header.
        const Blender::ModifierData* header = HeaderOf(*cur);
        // The file's own description of the structure is consulted too: the header must be its
        // first member, at offset 0, with the type ModifierData.
        const Blender::Structure* s = conv.database.dna.Get(name);
        const Blender::Field* f = s ? s->Get("modifier") : nullptr;
        bool valid = false;
        if (!s) {
            Blender::GlobalLog::LogWarn("BlendModifier: could not resolve DNA name: ", name);
        } else if (!f || f->offset != 0) {
            Blender::GlobalLog::LogWarn("BlendModifier: expected a `modifier` member at offset 0");
        } else if (f->type != "ModifierData") {
            Blender::GlobalLog::LogWarn("BlendModifier: expected a ModifierData structure as first member");
        } else {
            valid = header != nullptr;
        }
        if (!valid) {
            // Without a header there is no next link to follow, so the walk stops. With one, only
            // this record is passed over.
            if (!header) break;
            cur = header->next.get();
            continue;
        }

        if (!(header->mode & Blender::ModifierMode_Realtime)) {
            // What the viewport shows, which leaves out the modifiers switched off there.
            Blender::GlobalLog::LogInfo("BlendModifier: `", ModifierName(*header), "` on `", orig_object.id.name,
                                        "` is switched off, skipping");
            cur = header->next.get();
            continue;
        }
        bool found = false;
        for (size_t k = 0; kCreators[k]; ++k) {
            // Handlers are made in table order and kept for later objects. As k rises from 0, the
            // vector has at least k entries here, so adding one is enough to make index k valid.
            if (cached_modifiers.size() < k + 1) cached_modifiers.emplace_back(kCreators[k]());
            BlenderModifier& m = *cached_modifiers[k];
            if (m.IsActive(*header)) {
                // The handler gets the whole record and not just the header, because it casts it
                // to its own structure to reach the settings.
                m.DoIt(out, conv, *cur, in, orig_object);
                ++handled;
                found = true;
                break;
            }
        }
        if (!found) Blender::GlobalLog::LogWarn("Couldn't find a handler for modifier: ", ModifierName(*header));
        cur = header->next.get();
    }
    if (seen) {
        Blender::GlobalLog::LogDebug("BlendModifier: found handlers for ", handled, " of ", seen, " modifiers on `",
                                     orig_object.id.name, "`, check log messages above for errors");
    }
}

bool BlenderModifier_Mirror::IsActive(const Blender::ModifierData& modifier) {
    return modifier.type == Blender::Modifier_Mirror;
}

void BlenderModifier_Mirror::DoIt(vxNode& out, Blender::ConversionData& conv, const Blender::ElemBase& orig_modifier,
                                  const Blender::Scene&, const Blender::Object& orig_object) {
    // The type number in the header and the structure name of the record are separate data in the
    // file, so a header marked as mirror does not prove that the record is one.
    const auto* record = dynamic_cast<const Blender::MirrorModifierData*>(&orig_modifier);
    if (!record) {
        Blender::GlobalLog::LogWarn("BlendModifier: a mirror modifier record holds no mirror data");
        return;
    }
    if (!out.mNumMeshes) return;
    const auto& mir = *record;
    // Factors for the texture coordinates of the copies: -1 negates a coordinate and 1 leaves it
    // as it is.
    const float us = (mir.flag & Blender::Mirror_U) ? -1.f : 1.f;
    const float vs = (mir.flag & Blender::Mirror_V) ? -1.f : 1.f;

    vxVector3D center;
    if (mir.mirror_ob) {
        // Row 3 of the object matrix holds its translation. Without a mirror object the centre is
        // not used and the reflection goes through the origin.
        center = vxVector3D(mir.mirror_ob->obmat[3][0], mir.mirror_ob->obmat[3][1], mir.mirror_ob->obmat[3][2]);
    }

    // One axis after the other, X, Y, Z, each mirroring all that is there so far.
    static const int kAxes[3] = {Blender::Mirror_X, Blender::Mirror_Y, Blender::Mirror_Z};
    // Counts the axes switched on, so that a record with none changes nothing and logs nothing.
    unsigned int axes = 0;
    for (unsigned int axis = 0; axis < 3; ++axis) {
        if (!(mir.flag & kAxes[axis])) continue;
        ++axes;
        // Each axis doubles the geometry, which a list of mirrors would let grow without end.
        if (conv.budget) conv.budget->Take(NodeCorners(out, conv), "BLEND: ");
        // The node's mesh count at the start of this axis. With X and Y both set, one mesh becomes
        // two and then four, and the budget is charged for the larger set on the second turn.
        const unsigned int before = out.mNumMeshes;
        conv.meshes.reserve(conv.meshes.size() + before);
        // The new index list is built apart from the node's own, which stays valid until all
        // copies of this axis exist. The first half repeats the old indices and the second half
        // names the copies.
        std::unique_ptr<unsigned int[]> indices(new unsigned int[before * 2]);
        std::copy(out.mMeshes, out.mMeshes + before, indices.get());
        for (unsigned int i = 0; i < before; ++i) {
            vxMesh* mesh = nullptr;
            SceneCombiner::Copy(&mesh, conv.meshes[out.mMeshes[i]]);
            conv.meshes.push_back(mesh);
            indices[before + i] = static_cast<unsigned int>(conv.meshes.size() - 1);

            const float c = center[axis];
            for (unsigned int j = 0; j < mesh->mNumVertices; ++j) {
                float& v = mesh->mVertices[j][axis];
                // Reflects through the plane at c, which is 2c - v: with c = 1, a vertex at 3
                // lands at -1.
                v = mir.mirror_ob ? c - (v - c) : -v;
            }
            // Directions have no position, so only the sign of the mirrored component changes and
            // the centre plays no part. Streams the mesh does not have are null.
            for (vxVector3D* stream : {mesh->mNormals, mesh->mTangents, mesh->mBitangents}) {
                if (!stream) continue;
                for (unsigned int j = 0; j < mesh->mNumVertices; ++j) stream[j][axis] = -stream[j][axis];
            }
            for (unsigned int t = 0; t < VX_MAX_NUMBER_OF_TEXTURECOORDS && mesh->mNumVertices; ++t) {
                // Channels are filled from the front, so the first missing one ends the loop.
                if (!mesh->mTextureCoords[t]) break;
                for (unsigned int j = 0; j < mesh->mNumVertices; ++j) {
                    mesh->mTextureCoords[t][j].x *= us;
                    mesh->mTextureCoords[t][j].y *= vs;
                }
            }
            // A reflection turns the faces inside out.
            for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
                vxFace& face = mesh->mFaces[f];
                // Corners 0, 1, 2 become 2, 1, 0. A copy mirrored on two axes is reversed twice
                // and has its first order again, as two reflections make a rotation.
                std::reverse(face.mIndices, face.mIndices + face.mNumIndices);
            }
        }
        delete[] out.mMeshes;
        out.mMeshes = indices.release();
        out.mNumMeshes = before * 2;
    }
    if (!axes) return;

    Blender::GlobalLog::LogInfo("BlendModifier: Applied the `Mirror` modifier to `", orig_object.id.name, "`");
}

bool BlenderModifier_Subdivision::IsActive(const Blender::ModifierData& modifier) {
    return modifier.type == Blender::Modifier_Subsurf;
}

void BlenderModifier_Subdivision::DoIt(vxNode& out, Blender::ConversionData& conv,
                                       const Blender::ElemBase& orig_modifier, const Blender::Scene&,
                                       const Blender::Object& orig_object) {
    const auto* record = dynamic_cast<const Blender::SubsurfModifierData*>(&orig_modifier);
    if (!record) {
        Blender::GlobalLog::LogWarn("BlendModifier: a subdivision modifier record holds no subdivision data");
        return;
    }
    const auto& mir = *record;
    // Type 0 and type 1 both go on to the same subdivision, type 1 with a warning. Other values
    // leave the meshes untouched.
    switch (mir.subdivType) {
    case 0: break;
    case 1: Blender::GlobalLog::LogWarn("BlendModifier: The `SIMPLE` subdivision algorithm is not currently implemented, using Catmull-Clarke"); break;
    default:
        Blender::GlobalLog::LogWarn("BlendModifier: Unrecognized subdivision algorithm: ", mir.subdivType);
        return;
    }

    // The viewport level: what Blender's evaluated mesh shows.
    int levels = mir.levels;
    // Level 0 or below means there is nothing to refine, and it must be ruled out before the
    // conversion to unsigned below.
    if (levels <= 0 || !out.mNumMeshes) return;
    if (levels > Limits::kMaxSubdivisionLevels) {
        Blender::GlobalLog::LogWarn("BlendModifier: ", levels, " subdivision levels are clamped to ",
                                    Limits::kMaxSubdivisionLevels);
        levels = Limits::kMaxSubdivisionLevels;
    }

    std::vector<vxMesh*> meshes(out.mNumMeshes), results(out.mNumMeshes, nullptr);
    // The subdivision call takes a flat array of mesh pointers, so the node's indices are resolved
    // first. Entry i in both vectors belongs to out.mMeshes[i].
    for (unsigned int i = 0; i < out.mNumMeshes; ++i) meshes[i] = conv.meshes[out.mMeshes[i]];
    // The finest level that fits; the reader warns once of the levels lowered.
    unsigned int applied = static_cast<unsigned int>(levels);
    if (conv.budget) {
        applied = AffordableSubdivision(meshes.data(), meshes.size(), applied, *conv.budget);
    } else {
        // Without a budget the level is still held to the maximum that the cost estimate for these
        // meshes allows.
        applied = std::min(applied, SubdivisionCost(meshes.data(), meshes.size()).MaxLevels());
    }
    // The inputs stay owned by the conversion until every result exists.
    SubdivideWithinBudget(meshes.data(), meshes.size(), results.data(), applied, false, conv.budget, "BLEND: ");
    for (unsigned int i = 0; i < out.mNumMeshes; ++i) {
        delete conv.meshes[out.mMeshes[i]];
        // The result takes over the slot of its input, so the node's index list needs no change.
        conv.meshes[out.mMeshes[i]] = results[i];
    }

    Blender::GlobalLog::LogInfo("BlendModifier: Applied the `Subdivision` modifier to `", orig_object.id.name,
                                "`");
}

} // namespace Vorlix
