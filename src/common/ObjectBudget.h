// Books the scene objects one import makes (nodes, meshes, materials and
// material properties, lights, cameras, animation channels, the bones of
// stand-in meshes, metadata entries), counted by the bytes they take, in the
// import's memory account. A reader books objects before it makes them; past
// the allowance it keeps what it made (TryTake, then Exhausted and Message for
// its one warning, and the scene marked incomplete) or fails (Take).
#pragma once

#include "common/MemoryAccount.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

struct vxMaterial;

namespace Vorlix {

class ObjectBudget {
public:
    enum Kind { Node, Mesh, Material, Property, Light, Camera, Channel, Bone, Metadata };

    /** inputBytes: the input, when no import is in progress (its file is counted otherwise). */
    explicit ObjectBudget(uint64_t inputBytes);

    /** Counts a further file read (a material library) as input, when no import is in progress. */
    void AddInput(uint64_t bytes);

    /** Books count objects of a kind; past the limit books nothing and returns false. */
    bool TryTake(Kind kind, uint64_t count = 1);
    /** Books a material with the properties it has. */
    bool TryTake(const vxMaterial& material);
    /** Books objects of several kinds (a count of each) that are made together: all of them or,
     *  past the limit, none. */
    using Objects = std::initializer_list<std::pair<Kind, uint64_t>>;
    bool TryTake(Objects objects);
    /** The same for a material and the objects made with it. */
    bool TryTake(const vxMaterial& material, Objects with);

    /** As TryTake; throws MemoryLimitError (prefix, then Message()) past the limit. */
    void Take(Kind kind, uint64_t count, const std::string& prefix);
    void Take(const vxMaterial& material, const std::string& prefix);

    /** True once a booking failed. */
    bool Exhausted() const { return mRefusals != 0; }
    /** True right after the first failed booking: the moment for a reader's one warning. */
    bool FirstRefusal() const { return mRefusals == 1; }
    /** "Nodes, meshes and materials would take the import past its memory allowance ...". */
    std::string Message() const;

    /** A booking counts each object this many times: the scene's object and the reader's own
     *  record of it, which lives as long while the file is read. */
    static constexpr uint64_t kRecordFactor = 2;

    /** Bytes one object of a kind takes in the scene; a material without its properties, a bone
     *  with the solid of a skeleton stand-in mesh. */
    static uint64_t BytesOf(Kind kind);
    /** The bytes of count objects of a kind; saturates. */
    static uint64_t BytesOf(Kind kind, uint64_t count);
    static uint64_t BytesOf(const vxMaterial& material);

    /** Bytes this budget booked. */
    uint64_t Used() const { return mUsed; }
    /** The allowance of the account it books in. */
    uint64_t Limit() const { return mAccount->Limit(); }

private:
    bool TryTakeBytes(uint64_t bytes);
    static uint64_t BytesOf(Objects objects);

    AccountRef mAccount;
    uint64_t mUsed = 0;
    uint64_t mRefusals = 0;
};

} // namespace Vorlix
