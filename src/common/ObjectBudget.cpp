/*
 * Prices scene objects by the size of their records plus the pointer that lists each one, and
 * books the sum in the import's account. Every form of TryTake and Take ends in TryTakeBytes, the
 * one place that applies the record factor, asks the account and counts refusals. Sums and
 * products stop at kMax instead of wrapping, so a huge count from a file is never mistaken for a
 * small request.
 */
#include "common/ObjectBudget.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/metadata.h>
#include <vorlix/scene.h>

#include <limits>

namespace Vorlix {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// A property's value beside its record: a colour or a short string.
constexpr uint64_t kTypicalPropertyData = 16;

// The solid of a bone of a skeleton stand-in mesh: a knob of 24 vertices (a position, a normal
// and a weight each) and 8 triangles.
constexpr uint64_t kStandInSolid =
    24 * (2 * sizeof(vxVector3D) + sizeof(vxVertexWeight)) + 8 * (sizeof(vxFace) + 3 * sizeof(unsigned int));

} // namespace

ObjectBudget::ObjectBudget(uint64_t inputBytes) : mAccount(inputBytes) {}

void ObjectBudget::AddInput(uint64_t bytes) {
    // Forwarded only when this budget's reference owns its account.
    if (mAccount.Owned()) mAccount->AddInput(bytes);
}

uint64_t ObjectBudget::BytesOf(Kind kind) {
    switch (kind) {
    case Node: return sizeof(vxNode) + sizeof(vxNode*);
    case Mesh: return sizeof(vxMesh) + sizeof(vxMesh*);
    case Material: return sizeof(vxMaterial) + sizeof(vxMaterial*);
    case Property: return sizeof(vxMaterialProperty) + sizeof(vxMaterialProperty*) + kTypicalPropertyData;
    case Light: return sizeof(vxLight) + sizeof(vxLight*);
    case Camera: return sizeof(vxCamera) + sizeof(vxCamera*);
    case Channel: return sizeof(vxNodeAnim) + sizeof(vxNodeAnim*);
    case Bone: return sizeof(vxBone) + sizeof(vxBone*) + kStandInSolid;
    case Metadata: return 2 * sizeof(vxString) + sizeof(vxMetadataEntry);
    }
    return 0;
}

uint64_t ObjectBudget::BytesOf(const vxMaterial& material) {
    // The pointer array is priced by its allocated slots, which can outnumber the properties; each
    // property then adds its real data length instead of the typical one.
    uint64_t bytes = sizeof(vxMaterial) + sizeof(vxMaterial*) + uint64_t(material.mNumAllocated) * sizeof(void*);
    for (unsigned int i = 0; i < material.mNumProperties; ++i) {
        const vxMaterialProperty* p = material.mProperties[i];
        if (p) bytes += sizeof(vxMaterialProperty) + p->mDataLength;
    }
    return bytes;
}

bool ObjectBudget::TryTakeBytes(uint64_t bytes) {
    // Without this test a request of 2^63 bytes would double to 0 and be granted.
    bytes = bytes > kMax / kRecordFactor ? kMax : bytes * kRecordFactor;
    if (!mAccount->TryTake(bytes)) {
        ++mRefusals;
        return false;
    }
    // Counts the doubled bytes, as booked in the account; a refused request leaves it unchanged.
    mUsed += bytes;
    return true;
}

uint64_t ObjectBudget::BytesOf(Kind kind, uint64_t count) {
    const uint64_t each = BytesOf(kind);
    // Every enumerator has a nonzero size, so the division is defined for each of them.
    return count > kMax / each ? kMax : count * each;
}

bool ObjectBudget::TryTake(Kind kind, uint64_t count) {
    return TryTakeBytes(BytesOf(kind, count));
}

uint64_t ObjectBudget::BytesOf(Objects objects) {
    uint64_t bytes = 0;
    for (const auto& kind : objects) {
        const uint64_t more = BytesOf(kind.first, kind.second);
        // Once the sum has reached kMax it stays there, whatever kinds follow.
        bytes = more > kMax - bytes ? kMax : bytes + more;
    }
    return bytes;
}

bool ObjectBudget::TryTake(Objects objects) {
    return TryTakeBytes(BytesOf(objects));
}

bool ObjectBudget::TryTake(const vxMaterial& material, Objects with) {
    // Both prices are added before the single booking, so a refusal cannot leave the material
    // booked without its companions.
    const uint64_t more = BytesOf(with);
    const uint64_t bytes = BytesOf(material);
    return TryTakeBytes(more > kMax - bytes ? kMax : bytes + more);
}

bool ObjectBudget::TryTake(const vxMaterial& material) {
    return TryTakeBytes(BytesOf(material));
}

void ObjectBudget::Take(Kind kind, uint64_t count, const std::string& prefix) {
    // The refusal is already counted when this throws, so Exhausted() is true for a caller that
    // catches it.
    if (!TryTake(kind, count)) throw MemoryLimitError(prefix + Message());
}

void ObjectBudget::Take(const vxMaterial& material, const std::string& prefix) {
    if (!TryTake(material)) throw MemoryLimitError(prefix + Message());
}

std::string ObjectBudget::Message() const {
    return mAccount->Message("Nodes, meshes and materials");
}

} // namespace Vorlix
