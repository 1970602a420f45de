// Bounds the scene objects one import makes (nodes, meshes, materials and
// material properties, lights, cameras, animation channels and the bones of
// stand-in meshes), counted by the bytes they take, to an allowance plus a
// rate per byte of the input (Limits::kObjectAllowanceBytes and
// kObjectBytesPerInputByte). A reader books objects before it makes them;
// past the limit it keeps what it made (TryTake, then Exhausted and Message for
// its one warning) or fails (Take).
#pragma once

#include <cstdint>
#include <string>

struct vxMaterial;

namespace Vorlix {

class ObjectBudget {
public:
    enum Kind { Node, Mesh, Material, Property, Light, Camera, Channel, Bone };

    explicit ObjectBudget(uint64_t inputBytes);

    /** Counts a further file the import reads (a material library) as input. */
    void AddInput(uint64_t bytes);

    /** Books count objects of a kind; past the limit books nothing and returns false. */
    bool TryTake(Kind kind, uint64_t count = 1);
    /** Books a material with the properties it has. */
    bool TryTake(const vxMaterial& material);

    /** As TryTake; throws DeadlyImportError (prefix, then Message()) past the limit. */
    void Take(Kind kind, uint64_t count, const std::string& prefix);
    void Take(const vxMaterial& material, const std::string& prefix);

    /** True once a booking failed. */
    bool Exhausted() const { return mRefusals != 0; }
    /** True right after the first failed booking: the moment for a reader's one warning. */
    bool FirstRefusal() const { return mRefusals == 1; }
    /** "The file would make more than N bytes of nodes, ...": the limit and what it is for. */
    std::string Message() const;

    /** Bytes one object of a kind counts as; a material without its properties, a bone with
     *  the solid of a skeleton stand-in mesh. */
    static uint64_t BytesOf(Kind kind);
    static uint64_t BytesOf(const vxMaterial& material);

    uint64_t Limit() const { return mLimit; }
    uint64_t Used() const { return mUsed; }

private:
    bool TryTakeBytes(uint64_t bytes);
    void SetLimit();

    uint64_t mInputBytes;
    uint64_t mLimit = 0;
    uint64_t mUsed = 0;
    uint64_t mRefusals = 0;
};

} // namespace Vorlix
