// 3DS keyframer: the node hierarchy and its key tracks.
#include "formats/3ds/Discreet3DSImporter.h"

#include <vorlix/DeadlyImportError.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Vorlix {

namespace {

using D3DS::Discreet3DS;

// Smallest key sizes on file: frame number, TCB flags and the values.
const unsigned int kVectorKeySize = 4 + 2 + 12;
// Rotation values are an angle and a three-component axis, four floats in all, which makes 22
// bytes per key.
const unsigned int kRotationKeySize = 4 + 2 + 16;
const unsigned int kFloatKeySize = 4 + 2 + 4;

// Compares times only, so two keys on the same frame count as duplicates even if their values
// differ. Exact comparison works because the times come from 32-bit integers, which a double holds
// exactly.
template <typename Key>
bool KeyUniqueCompare(const Key& a, const Key& b) {
    return a.mTime == b.mTime;
}

template <typename Key>
bool KeyTimeLess(const Key& a, const Key& b) {
    return a.mTime < b.mTime;
}

/** Sorts a track by time and keeps the first key of each time, when its keys
 *  did not arrive strictly increasing. */
template <typename Key>
void SortAndUnique(std::vector<Key>& keys, bool unordered) {
    if (!unordered) return;
    // Stability decides which duplicate survives: times 0, 10, 5, 10 sort to 0, 5, 10, 10, and
    // unique then keeps the 10 that was read first.
    std::stable_sort(keys.begin(), keys.end(), KeyTimeLess<Key>);
    keys.erase(std::unique(keys.begin(), keys.end(), KeyUniqueCompare<Key>), keys.end());
}

/** Room for `count` keys, but never more than the rest of the chunk holds. */
template <typename Key>
void ReserveKeys(std::vector<Key>& keys, size_t count, unsigned int remaining, unsigned int keySize) {
    // Keeps a huge count in the file from causing a huge allocation. With 100 bytes left and
    // 18-byte keys at most 5 are reserved, whatever the count says. Keys already in the track are
    // added on top.
    const size_t fits = remaining / keySize;
    keys.reserve(keys.size() + (count < fits ? count : fits));
}

} // namespace

// Appends count keys to a track, each read as frame number, TCB data and then the value through
// readValue. The track may hold keys from an earlier chunk; after the call all its times are
// strictly increasing.
template <typename Key, typename ReadValue>
void Discreet3DSImporter::ReadKeys(std::vector<Key>& keys, size_t count, unsigned int keySize,
                                   ReadValue&& readValue) {
    ReserveKeys(keys, count, mStream->GetRemainingSizeToLimit(), keySize);
    bool unordered = false;
    for (size_t i = 0; i < count; ++i) {
        Key key;
        key.mTime = static_cast<double>(mStream->GetU4());
        SkipTCBInfo();
        readValue(key);
        // The comparison includes equality, so repeated frames also trigger the clean-up. The last
        // key of an earlier chunk takes part as well.
        if (!keys.empty() && key.mTime <= keys.back().mTime) unordered = true;
        keys.push_back(key);
    }
    SortAndUnique(keys, unordered);
}

void Discreet3DSImporter::ParseKeyframeChunk() {
    ParseChunks([this](const Chunk& chunk) {
        switch (chunk.mId) {
        case Discreet3DS::CHUNK_TRACKINFO:
        case Discreet3DS::CHUNK_TRACKCAMERA:
        case Discreet3DS::CHUNK_TRACKCAMTGT:
        case Discreet3DS::CHUNK_TRACKLIGHT:
        case Discreet3DS::CHUNK_TRACKLIGTGT:
        case Discreet3DS::CHUNK_TRACKSPOTL:
            // The chunk id is passed on because it decides whether nodes may be reused and which
            // track the keys go to.
            ParseHierarchyChunk(chunk.mId);
            break;
        default:
            break;
        }
    });
}

// Returns the earliest registered node that still bears the name, or null. The head position only
// moves forward, so each renamed node is skipped once and not visited again.
D3DS::Node* Discreet3DSImporter::FindNodeByName(const std::string& name) {
    const auto it = mNodesByName.find(name);
    if (it == mNodesByName.end()) return nullptr;
    NamedNodes& entry = it->second;
    // Renamed nodes are dropped here rather than searched for on renaming.
    while (entry.head < entry.nodes.size() && entry.nodes[entry.head]->mName != name) ++entry.head;
    return entry.head < entry.nodes.size() ? entry.nodes[entry.head] : nullptr;
}

// Registers the node under its new name and leaves the old entry in place; FindNodeByName passes
// over it because mName no longer matches.
void Discreet3DSImporter::RenameNode(D3DS::Node* node, const std::string& name) {
    node->mName = name;
    mNodesByName[name].nodes.push_back(node);
}

// The parent takes ownership first, so the node belongs to the tree even when the depth check
// throws. The node must already have its name, since it is indexed by it here.
void Discreet3DSImporter::AttachNode(D3DS::Node* parent, D3DS::Node* node) {
    parent->push_back(node);
    const unsigned int depth = mNodeDepth[parent] + 1;
    mNodeDepth[node] = depth;
    mNodesByName[node->mName].nodes.push_back(node);
    if (depth > kMaxNodeDepth) {
        throw DeadlyImportError("3DS: Node hierarchy is too deep");
    }
}

// Climbs from start to the nearest node of the same level and makes the new node its sibling. With
// levels 1, 2, 3 on the current path, a new level 2 node goes under the level 1 node. If no level
// matches, it goes under the root.
void Discreet3DSImporter::InverseNodeSearch(D3DS::Node* node, D3DS::Node* start) {
    for (D3DS::Node* n = start; n; n = n->mParent) {
        if (n->mHierarchyLevel == node->mHierarchyLevel) {
            AttachNode(n->mParent ? n->mParent : n, node);
            return;
        }
    }
    AttachNode(mRootNode, node);
}

// Makes the named node current for the track chunks that follow, creating it if needed. Only
// object chunks create a second node of an existing name; the other kinds create one just when the
// name is new.
void Discreet3DSImporter::ParseNodeHeader(uint16_t parentId) {
    const std::string name = ParseString();

    D3DS::Node* existing = FindNodeByName(name);
    if (existing && parentId != Discreet3DS::CHUNK_TRACKINFO) {
        // Targets, lights and cameras add their tracks to the node of that name.
        mCurrentNode = existing;
        return;
    }

    mStream->IncPtr(4); // two flag words
    const int16_t hierarchy = mStream->GetI2();

    int32_t instance = 1;
    if (existing) {
        // FindNodeByName yields the first node of the name, so the count gathers there: the second
        // node becomes instance 2, the third instance 3.
        ++existing->mInstanceCount;
        instance = existing->mInstanceCount;
    }

    std::unique_ptr<D3DS::Node> created(new D3DS::Node(mNames.NextNode()));
    D3DS::Node* node = created.get();
    node->mName = name;
    node->mInstanceNumber = instance;
    // Shifts the file value by one, so -1 becomes level 0. As an unsigned 16-bit value, level
    // cannot equal the root's -1 in the comparison below.
    const uint16_t level = static_cast<uint16_t>(hierarchy + 1);
    node->mHierarchyLevel = static_cast<int16_t>(level);

    D3DS::Node* cur = mCurrentNode;
    if (static_cast<int32_t>(cur->mHierarchyLevel) == static_cast<int32_t>(level)) {
        // Sibling of the current node; the root is never a sibling.
        D3DS::Node* parent = cur->mParent ? cur->mParent : mRootNode;
        AttachNode(parent, created.release());
        ++mLastNodeLevel;
    } else if (static_cast<int32_t>(level) < static_cast<int32_t>(mLastNodeLevel)) {
        // Ownership is given up first because AttachNode, called by the search, hands the node to
        // its parent.
        created.release();
        InverseNodeSearch(node, cur);
        ++mLastNodeLevel;
    } else {
        // A level that is neither the current one nor below the last one makes the node a child of
        // the current node.
        AttachNode(cur, created.release());
        mLastNodeLevel = static_cast<int16_t>(level);
    }
    mCurrentNode = node;
}

// Tracks are added to mCurrentNode, so the name chunk has to come before them; otherwise they go
// to the node of the preceding name chunk.
void Discreet3DSImporter::ParseHierarchyChunk(uint16_t parentId) {
    ParseChunks([this, parentId](const Chunk& chunk) {
        switch (chunk.mId) {
        case Discreet3DS::CHUNK_TRACKOBJNAME:
            ParseNodeHeader(parentId);
            break;

        case Discreet3DS::CHUNK_TRACKDUMMYOBJNAME: {
            const std::string name = ParseString();
            // Only nodes with the placeholder name take the dummy name. RenameNode also indexes
            // it, so later chunks can find the node by it.
            if (mCurrentNode->mName == "$$$DUMMY") RenameNode(mCurrentNode, name);
            break;
        }

        case Discreet3DS::CHUNK_TRACKPIVOT:
            if (parentId != Discreet3DS::CHUNK_TRACKINFO) {
                LogWarn("Skipping pivot subchunk for non usual object");
                break;
            }
            mCurrentNode->mPivot = mStream->GetVector3();
            break;

        case Discreet3DS::CHUNK_TRACKPOS: {
            mStream->IncPtr(10);
            const unsigned int count = mStream->GetU4();
            // A target can share its node with the camera or light of the same name, so its
            // positions go to a separate track.
            const bool target =
                parentId == Discreet3DS::CHUNK_TRACKCAMTGT || parentId == Discreet3DS::CHUNK_TRACKLIGTGT;
            ReadKeys(target ? mCurrentNode->mTargetPositionKeys : mCurrentNode->mPositionKeys, count,
                     kVectorKeySize, [this](vxVectorKey& key) { key.mValue = mStream->GetVector3(); });
            break;
        }

        case Discreet3DS::CHUNK_TRACKROTATE: {
            mStream->IncPtr(10);
            const unsigned int count = mStream->GetU4();
            ReadKeys(mCurrentNode->mRotationKeys, count, kRotationKeySize, [this](vxQuatKey& key) {
                const float angle = mStream->GetF4();
                vxVector3D axis = mStream->GetVector3();
                // A zero axis is replaced by Y, since dividing by its zero length would put NaN
                // into the quaternion.
                if (axis.x == 0.f && axis.y == 0.f && axis.z == 0.f) axis.y = 1.f;
                axis /= axis.Length();
                // Half-angle form of a unit quaternion: an angle of pi about Y gives about (0, 0,
                // 1, 0), with w first.
                const float s = std::sin(angle * 0.5f);
                key.mValue = vxQuaternion(std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s);
            });
            break;
        }

        case Discreet3DS::CHUNK_TRACKSCALE: {
            mStream->IncPtr(10);
            const int16_t count = mStream->GetI2();
            mStream->IncPtr(2);
            // The count is signed here and must be rejected before the cast, which would turn -1
            // into the largest size_t.
            if (count < 0) {
                throw DeadlyImportError("3DS: Negative key count in scaling track");
            }
            ReadKeys(mCurrentNode->mScalingKeys, static_cast<size_t>(count), kVectorKeySize,
                     [this](vxVectorKey& key) {
                         key.mValue = mStream->GetVector3();
                         // Zero components are read as "no scaling", so (0, 2, 0) becomes (1, 2,
                         // 1) and the node is not flattened.
                         if (key.mValue.x == 0.f) key.mValue.x = 1.f;
                         if (key.mValue.y == 0.f) key.mValue.y = 1.f;
                         if (key.mValue.z == 0.f) key.mValue.z = 1.f;
                     });
            break;
        }

        case Discreet3DS::CHUNK_TRACKFOV:
            LogError("Skipping FOV animation track. This is not supported");
            break;

        case Discreet3DS::CHUNK_TRACKROLL: {
            if (parentId != Discreet3DS::CHUNK_TRACKCAMERA) {
                LogWarn("Ignoring roll track for non-camera object");
                break;
            }
            mStream->IncPtr(10);
            const unsigned int count = mStream->GetU4();
            ReadKeys(mCurrentNode->mRollKeys, count, kFloatKeySize,
                     [this](D3DS::vxFloatKey& key) { key.mValue = mStream->GetF4(); });
            break;
        }

        default:
            break;
        }
    });
}

// Each of the five lowest flag bits announces one 4-byte value; flags 0x5 skip 8 bytes. Without
// this the key's value would be read from the wrong position.
void Discreet3DSImporter::SkipTCBInfo() {
    const uint16_t flags = mStream->GetU2();
    if (!flags) return;
    LogWarn("Skipping TCB animation info");
    for (uint16_t bit = 0x1; bit <= 0x10; bit <<= 1) {
        if (flags & bit) mStream->IncPtr(4);
    }
}

} // namespace Vorlix
