#include "postprocess/JoinVerticesProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/InputLimits.h"
#include "common/MeshPositionSearch.h"
#include "common/NoIndex.h"
#include "common/PageAdvice.h"
#include "common/PositionHash.h"
#include "common/PositionMath.h"
#include "common/SceneBytes.h"
#include "common/SpatialSort.h"
#include "postprocess/SpatialSortCache.h"
#include "postprocess/StepHelpers.h"
#include "common/StringFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace Vorlix {

namespace {

// Two attribute values are the same when their squared distance is not
// greater than this (1e-5 squared in single precision).
constexpr float kAttributeEpsilon = 1e-5f;
constexpr float kSquaredEpsilon = kAttributeEpsilon * kAttributeEpsilon;

// Longest probe sequence in the table of exact copies; a longer one counts
// as a miss, so even a flood of colliding hashes costs a bounded amount.
constexpr unsigned int kMaxProbes = Limits::kMaxHashProbes;

// Groups of identical positions with at most this many unique vertices are
// searched by comparing with each of them; larger ones use a hash of the bits.
constexpr uint32_t kSmallGroup = 8;

// The same test as the spatial sort's identical-position query.
inline bool IdenticalPositions(const vxVector3D& a, const vxVector3D& b) {
    return IsIdenticalSquaredDistance(SquaredDistance(a, b));
}

inline uint64_t Mix(uint64_t h, uint32_t word) {
    return (h ^ word) * 0x9E3779B97F4A7C15ull;
}

inline uint64_t Finish(uint64_t h) {
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h;
}

// Streams are read as plain float arrays.
static_assert(sizeof(vxVector3D) == 3 * sizeof(float), "vxVector3D must be three packed floats");
static_assert(sizeof(vxColor4D) == 4 * sizeof(float), "vxColor4D must be four packed floats");

/** One vertex stream compared between vertices: `components` floats every
 *  `stride` floats. */
struct Channel {
    const float* data;
    unsigned int components;
    unsigned int stride;
};

/** Every attribute stream of a mesh that decides whether two vertices at one
 *  position are the same vertex, besides the position itself. */
class VertexAttributes {
public:
    VertexAttributes(const vxMesh* mesh, unsigned int numVertices) : mPositions(mesh->mVertices) {
        Add(mesh->mNormals);
        Add(mesh->mTangents);
        Add(mesh->mBitangents);
        for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) Add(mesh->mTextureCoords[s]);
        for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) Add(mesh->mColors[s]);
        // Animation meshes that move the vertices differently keep them apart.
        if (mesh->mAnimMeshes) {
            for (unsigned int m = 0; m < mesh->mNumAnimMeshes; ++m) {
                const vxAnimMesh* anim = mesh->mAnimMeshes[m];
                if (!anim || anim->mNumVertices != numVertices) continue;
                Add(anim->mVertices);
                Add(anim->mNormals);
                Add(anim->mTangents);
                Add(anim->mBitangents);
                for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) Add(anim->mTextureCoords[s]);
                for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) Add(anim->mColors[s]);
            }
        }
    }

    const vxVector3D& Position(unsigned int v) const { return mPositions[v]; }

    /** Whether any stream besides the positions is compared. */
    bool HasStreams() const { return !mChannels.empty(); }

    /** Whether every stream of a and b is the same under the tolerance. Values
     *  whose distance is NaN (undefined vectors, infinities) are the same only
     *  when they hold the same bits, so an undefined normal never replaces a
     *  defined one. */
    bool Match(unsigned int a, unsigned int b) const {
        for (const Channel& c : mChannels) {
            const float* p = c.data + size_t(a) * c.stride;
            const float* q = c.data + size_t(b) * c.stride;
            const float d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
            float sq = d0 * d0 + d1 * d1 + d2 * d2;
            if (c.components == 4) {
                const float d3 = p[3] - q[3];
                sq += d3 * d3;
            }
            if (sq <= kSquaredEpsilon) continue;
            if (!std::isnan(sq) || std::memcmp(p, q, c.components * sizeof(float)) != 0) return false;
        }
        return true;
    }

    /** Hash of the bits of the position and of every stream, -0 taken as +0. */
    uint64_t Hash(unsigned int v) const {
        const vxVector3D& p = mPositions[v];
        uint64_t h = Mix(Mix(Mix(0x243F6A8885A308D3ull, PositionWord(p.x)), PositionWord(p.y)), PositionWord(p.z));
        for (const Channel& c : mChannels) {
            const float* f = c.data + size_t(v) * c.stride;
            for (unsigned int k = 0; k < c.components; ++k) h = Mix(h, PositionWord(f[k]));
        }
        return Finish(h);
    }

    /** Whether a and b hold the same bits in the position and every stream,
     *  -0 and +0 alike (they are the same value for Match too). */
    bool SameBits(unsigned int a, unsigned int b) const {
        if (!SameWords(reinterpret_cast<const float*>(&mPositions[a]), reinterpret_cast<const float*>(&mPositions[b]),
                       3)) {
            return false;
        }
        for (const Channel& c : mChannels) {
            if (!SameWords(c.data + size_t(a) * c.stride, c.data + size_t(b) * c.stride, c.components)) return false;
        }
        return true;
    }

private:
    // Bitwise equality of three or four floats, up to the sign of zero,
    // without a library call.
    static bool SameWords(const float* p, const float* q, unsigned int components) {
        uint32_t diff = (PositionWord(p[0]) ^ PositionWord(q[0])) | (PositionWord(p[1]) ^ PositionWord(q[1])) |
                        (PositionWord(p[2]) ^ PositionWord(q[2]));
        if (components == 4) diff |= PositionWord(p[3]) ^ PositionWord(q[3]);
        return diff == 0;
    }

    void Add(const vxVector3D* stream) {
        if (stream) mChannels.push_back(Channel{reinterpret_cast<const float*>(stream), 3, 3});
    }
    void Add(const vxColor4D* stream) {
        if (stream) mChannels.push_back(Channel{reinterpret_cast<const float*>(stream), 4, 4});
    }

    const vxVector3D* mPositions;
    std::vector<Channel> mChannels;
};

/** Open-addressing table of the unique vertices of one group, by the hash of
 *  their bits. Grows as needed; emptying it costs as much as it holds. */
class ExactCopies {
public:
    /** The unique vertex with the same bits as vertex v, or kNoIndex. */
    uint32_t Find(uint64_t hash, unsigned int v, const VertexAttributes& attrs) const {
        if (mSlots.empty()) return kNoIndex;
        size_t slot = static_cast<size_t>(hash) & mMask;
        for (unsigned int probe = 0; probe < kMaxProbes; ++probe, slot = (slot + 1) & mMask) {
            const Slot& s = mSlots[slot];
            if (s.vertex == kNoIndex) return kNoIndex;
            if (s.hash == hash && attrs.SameBits(v, s.vertex)) return s.vertex;
        }
        return kNoIndex;
    }

    /** Adds a unique vertex; one whose probe sequence is full is left out. */
    void Insert(uint64_t hash, uint32_t vertex) {
        if (2 * (mUsed.size() + 1) > mSlots.size()) Grow();
        Place(Slot{hash, vertex});
    }

    void Clear() {
        for (const size_t slot : mUsed) mSlots[slot].vertex = kNoIndex;
        mUsed.clear();
    }

private:
    struct Slot {
        uint64_t hash;
        uint32_t vertex; // kNoIndex: empty
    };

    void Place(const Slot& s) {
        size_t slot = static_cast<size_t>(s.hash) & mMask;
        for (unsigned int probe = 0; probe < kMaxProbes; ++probe, slot = (slot + 1) & mMask) {
            if (mSlots[slot].vertex == kNoIndex) {
                mSlots[slot] = s;
                mUsed.push_back(slot);
                return;
            }
        }
    }

    void Grow() {
        std::vector<Slot> old(mSlots.empty() ? 64 : 2 * mSlots.size(), Slot{0, kNoIndex});
        old.swap(mSlots);
        mMask = mSlots.size() - 1;
        std::vector<size_t> used;
        used.swap(mUsed);
        mUsed.reserve(used.size() * 2);
        for (const size_t slot : used) Place(old[slot]);
    }

    std::vector<Slot> mSlots;
    size_t mMask = 0;
    std::vector<size_t> mUsed; // filled slots
};

/** A vertex of a group of identical positions and its place in the sorted
 *  order of the position search. */
struct Member {
    uint32_t vertex;
    uint32_t rank;
};

/** Sorts the members of a group by vertex; large groups by radix, so that
 *  one point shared by millions of vertices costs linear time. */
void SortByVertex(std::vector<Member>& members, std::vector<Member>& scratch) {
    if (members.size() < 4096) {
        std::sort(members.begin(), members.end(), [](const Member& x, const Member& y) { return x.vertex < y.vertex; });
        return;
    }
    uint32_t top = 0;
    for (const Member& m : members) top |= m.vertex;
    scratch.resize(members.size());
    for (unsigned int shift = 0; shift < 32 && (top >> shift) != 0; shift += 11) {
        size_t counts[2048] = {};
        for (const Member& m : members) ++counts[(m.vertex >> shift) & 2047];
        size_t sum = 0;
        for (size_t& c : counts) {
            const size_t here = c;
            c = sum;
            sum += here;
        }
        for (const Member& m : members) scratch[counts[(m.vertex >> shift) & 2047]++] = m;
        members.swap(scratch);
    }
}

/** Decides for the members of one group, in vertex order, which unique vertex
 *  each one is or joins: target[v] becomes v for a new unique vertex, else the
 *  unique vertex it joins. Returns the number of new unique vertices. */
unsigned int JoinGroup(const std::vector<Member>& members, const VertexAttributes& attrs,
                       std::vector<Member>& uniques, ExactCopies& copies, std::vector<uint32_t>& target) {
    uniques.clear();
    bool large = false;
    for (const Member& m : members) {
        const unsigned int a = m.vertex;
        const vxVector3D& position = attrs.Position(a);

        // In a group with many unique vertices, an exact copy of one of them
        // matches that one and no other (unique vertices never match each
        // other), so the table answers at once.
        const uint64_t hash = large ? attrs.Hash(a) : 0;
        uint32_t joined = large ? copies.Find(hash, a, attrs) : kNoIndex;
        if (joined == kNoIndex) {
            // The first match in sorted order among the (newest) unique vertices.
            uint32_t bestRank = kNoIndex;
            const size_t cap = JoinVerticesProcess::kMaxCandidates;
            const size_t stop = uniques.size() > cap ? uniques.size() - cap : 0;
            for (size_t i = uniques.size(); i-- > stop;) {
                const Member& u = uniques[i];
                if (u.rank >= bestRank || !IdenticalPositions(position, attrs.Position(u.vertex))) continue;
                if (attrs.Match(a, u.vertex)) {
                    joined = u.vertex;
                    bestRank = u.rank;
                }
            }
        }
        if (joined != kNoIndex) {
            target[a] = joined;
            continue;
        }

        target[a] = a;
        uniques.push_back(m);
        if (large) {
            copies.Insert(hash, a);
        } else if (uniques.size() > kSmallGroup) {
            large = true;
            for (const Member& u : uniques) copies.Insert(attrs.Hash(u.vertex), u.vertex);
        }
    }
    if (large) copies.Clear();
    return static_cast<unsigned int>(uniques.size());
}

/** The general search: every vertex asks the hashed position search for the
 *  vertices at its position and is compared with their unique vertices; a
 *  vertex that matches several takes the first in the spatial sort's order.
 *  Fills target and returns the number of unique vertices. */
unsigned int JoinWithSort(const vxMesh* mesh, const std::pair<CachedSpatialSort, float>* cached,
                          const VertexAttributes& attrs, std::vector<uint32_t>& target) {
    const unsigned int numVertices = mesh->mNumVertices;
    // The order of the sort of these positions; a cached sort serves only if
    // it was made for them.
    std::vector<size_t> rank;
    if (cached && cached->first.IsFor(mesh)) {
        cached->first.Sort().SlotsByIndex(rank, numVertices);
    } else {
        const SpatialSort ownSort(mesh->mVertices, numVertices, sizeof(vxVector3D));
        ownSort.SlotsByIndex(rank, numVertices);
    }
    const MeshPositionSearch search(mesh->mVertices, numVertices, MeshPositionSearch::Identical());

    std::vector<unsigned int> found;
    found.reserve(10);
    std::vector<Member> members, uniques, scratch;
    members.reserve(10);
    uniques.reserve(10);
    ExactCopies copies;
    unsigned int numUnique = 0;

    for (unsigned int a = 0; a < numVertices; ++a) {
        if (target[a] != kNoIndex) continue;
        // The first vertex of a group asks for all of them. A vertex only
        // ever joins an earlier vertex of its own group, so the whole group
        // is decided now, in vertex order.
        if (search.SiteOf(a) != MeshPositionSearch::kNoSite) {
            search.Find(a, found);
            members.clear();
            members.reserve(found.size());
            for (const unsigned int f : found) {
                if (target[f] == kNoIndex) members.push_back(Member{f, static_cast<uint32_t>(rank[f])});
            }
            SortByVertex(members, scratch);
            numUnique += JoinGroup(members, attrs, uniques, copies, target);
        }
        // A position identical to nothing (not finite) is a vertex of its own.
        if (target[a] == kNoIndex) {
            target[a] = a;
            ++numUnique;
        }
    }
    return numUnique;
}

/** A position in which every finite coordinate is 0 or at least 2^-40 in
 *  magnitude. Two such positions are identical (as the spatial sort's query
 *  decides) exactly when their bits agree up to the sign of zero. */
inline bool PlainCoordinate(float c) {
    const uint32_t magnitude = FloatBits(c) & 0x7FFFFFFFu;
    return magnitude == 0 || magnitude >= 0x2B800000u; // 2^-40
}

/** Open-addressing table of vertex indices sized once for a count of
 *  entries, at most half full, so that a probe run of kMaxRun is out of
 *  reach of chance and only a flood of colliding hashes ends a search.
 *  Find-or-insert gives the first vertex equal to v, or v itself; kNoIndex
 *  when the probe run is too long. */
class FirstOccurrence {
public:
    explicit FirstOccurrence(size_t count) {
        size_t size = 64;
        while (size < 2 * count) size *= 2;
        mSlots.reset(new Slot[size]);
        PageAdvice::PreferHugePages(mSlots.get(), mSlots.get() + size);
        std::fill(mSlots.get(), mSlots.get() + size, Slot{0, kNoIndex});
        mMask = size - 1;
    }

    static constexpr unsigned int kMaxRun = 8 * kMaxProbes;

    /** Starts loading the first slot a search for the hash looks at. */
    void Prefetch(uint64_t hash) const { __builtin_prefetch(&mSlots[static_cast<size_t>(hash) & mMask]); }

    template <class Equal>
    uint32_t FindOrInsert(uint64_t hash, uint32_t v, Equal equal) {
        const uint32_t tag = static_cast<uint32_t>(hash >> 32);
        size_t slot = static_cast<size_t>(hash) & mMask;
        for (unsigned int probe = 0; probe < kMaxRun; ++probe, slot = (slot + 1) & mMask) {
            Slot& s = mSlots[slot];
            if (s.vertex == kNoIndex) {
                s = Slot{tag, v};
                return v;
            }
            if (s.tag == tag && equal(s.vertex)) return s.vertex;
        }
        return kNoIndex;
    }

private:
    struct Slot {
        uint32_t tag;
        uint32_t vertex;
    };
    std::unique_ptr<Slot[]> mSlots;
    size_t mMask = 0;
};

/** Joins without the spatial sort when the answer cannot depend on its
 *  order: exact copies (all bits of every stream) first, then the distinct
 *  vertices of each position by the tolerance, where no vertex may match
 *  two unique vertices and no position may hold more unique vertices than
 *  are compared. Fills target as the general search does (the unique vertex
 *  each vertex is or joins) and returns false when it cannot decide. */
bool JoinWithoutSort(const VertexAttributes& attrs, unsigned int numVertices, std::vector<uint32_t>& target,
                     unsigned int& numUnique) {
    bool negativeZero = false;
    for (unsigned int v = 0; v < numVertices; ++v) {
        const vxVector3D& p = attrs.Position(v);
        if (!PlainCoordinate(p.x) || !PlainCoordinate(p.y) || !PlainCoordinate(p.z)) {
            if (IsFinite(p)) return false;
        }
        negativeZero = negativeZero || FloatBits(p.x) == 0x80000000u || FloatBits(p.y) == 0x80000000u ||
                       FloatBits(p.z) == 0x80000000u;
    }

    // target[v]: the first exact copy for a copy; for a distinct vertex, the
    // first distinct vertex at its position (the head of its group).
    std::vector<uint32_t> next;     // next distinct vertex of the group; made with the first group
    std::vector<uint32_t> groups;   // heads of groups of several
    std::vector<uint32_t> distinct; // the finite distinct vertices in order
    // The slots of the vertices a few places ahead are fetched early: the
    // tables are much larger than the caches.
    constexpr unsigned int kAhead = 16;
    {
        FirstOccurrence copies(numVertices);
        uint64_t hashes[kAhead];
        for (unsigned int v = 0; v < kAhead && v < numVertices; ++v) {
            hashes[v] = attrs.Hash(v);
            copies.Prefetch(hashes[v]);
        }
        for (unsigned int v = 0; v < numVertices; ++v) {
            const uint64_t hash = hashes[v % kAhead];
            if (v + kAhead < numVertices) {
                hashes[v % kAhead] = attrs.Hash(v + kAhead);
                copies.Prefetch(hashes[v % kAhead]);
            }
            if (!IsFinite(attrs.Position(v))) {
                target[v] = v;
                continue;
            }
            const uint32_t first =
                copies.FindOrInsert(hash, v, [&](uint32_t u) { return attrs.SameBits(u, v); });
            if (first == kNoIndex) return false;
            target[v] = first;
            if (first == v) distinct.push_back(v);
        }
    }
    // With positions alone, distinct vertices lie at distinct positions
    // unless a zero's sign tells them apart: no group to look for.
    if (attrs.HasStreams() || negativeZero) {
        FirstOccurrence heads(distinct.size());
        std::vector<uint32_t> last;
        for (size_t i = 0; i < distinct.size() && i < kAhead; ++i) heads.Prefetch(PositionHash(attrs.Position(distinct[i])));
        for (size_t i = 0; i < distinct.size(); ++i) {
            if (i + kAhead < distinct.size()) heads.Prefetch(PositionHash(attrs.Position(distinct[i + kAhead])));
            const uint32_t v = distinct[i];
            const vxVector3D& p = attrs.Position(v);
            const uint32_t head = heads.FindOrInsert(PositionHash(p), v,
                                                     [&](uint32_t u) { return SamePosition(attrs.Position(u), p); });
            if (head == kNoIndex) return false;
            if (head == v) continue;
            target[v] = head;
            if (last.empty()) {
                last.assign(numVertices, kNoIndex);
                next.assign(numVertices, kNoIndex);
            }
            if (last[head] == kNoIndex) {
                groups.push_back(head);
                next[head] = v;
            } else {
                next[last[head]] = v;
            }
            last[head] = v;
        }
    }

    // Each group of several distinct vertices, in vertex order.
    std::vector<uint32_t> uniques, joined;
    for (const uint32_t h : groups) {
        uniques.assign(1, h);
        joined.clear();
        for (uint32_t v = next[h]; v != kNoIndex; v = next[v]) {
            uint32_t match = kNoIndex;
            for (const uint32_t u : uniques) {
                if (!attrs.Match(v, u)) continue;
                if (match != kNoIndex) return false;
                match = u;
            }
            if (match != kNoIndex) {
                target[v] = match;
                joined.push_back(v);
                continue;
            }
            if (uniques.size() == JoinVerticesProcess::kMaxCandidates) return false;
            target[v] = v;
            uniques.push_back(v);
        }
        // A later exact copy of a joined vertex sees the later unique
        // vertices too; it must still match only one.
        for (const uint32_t v : joined) {
            unsigned int matches = 0;
            for (const uint32_t u : uniques) matches += attrs.Match(v, u) ? 1u : 0u;
            if (matches != 1) return false;
        }
    }

    numUnique = 0;
    for (unsigned int v = 0; v < numVertices; ++v) {
        if (target[v] == v) {
            ++numUnique;
        } else if (target[v] < v) {
            target[v] = target[target[v]]; // a copy takes its original's answer
        }
    }
    return true;
}

/** A copy of stream `from` holding the elements at `sourceOf`, or null. */
template <typename T>
std::unique_ptr<T[]> Gather(const T* from, const std::vector<uint32_t>& sourceOf) {
    if (!from) return nullptr;
    std::unique_ptr<T[]> out(new T[sourceOf.size()]);
    for (size_t u = 0; u < sourceOf.size(); ++u) out[u] = from[sourceOf[u]];
    return out;
}

template <typename T>
void Replace(T*& slot, std::unique_ptr<T[]>& with) {
    if (!with) return;
    delete[] slot;
    slot = with.release();
}

/** Every stream of a mesh or animation mesh, rebuilt for the unique vertices
 *  before any of them replaces the old one. */
struct GatheredStreams {
    std::unique_ptr<vxVector3D[]> positions, normals, tangents, bitangents;
    std::unique_ptr<vxVector3D[]> uvs[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    std::unique_ptr<vxColor4D[]> colors[VX_MAX_NUMBER_OF_COLOR_SETS];

    template <typename M>
    void From(const M& m, const std::vector<uint32_t>& sourceOf) {
        positions = Gather(m.mVertices, sourceOf);
        normals = Gather(m.mNormals, sourceOf);
        tangents = Gather(m.mTangents, sourceOf);
        bitangents = Gather(m.mBitangents, sourceOf);
        for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) uvs[s] = Gather(m.mTextureCoords[s], sourceOf);
        for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) colors[s] = Gather(m.mColors[s], sourceOf);
    }

    template <typename M>
    void Into(M& m) {
        Replace(m.mVertices, positions);
        Replace(m.mNormals, normals);
        Replace(m.mTangents, tangents);
        Replace(m.mBitangents, bitangents);
        for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) Replace(m.mTextureCoords[s], uvs[s]);
        for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) Replace(m.mColors[s], colors[s]);
    }
};

bool FacesInRange(const vxMesh* mesh) {
    const unsigned int n = mesh->mNumVertices;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        if (face.mNumIndices && !face.mIndices) return false;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            if (face.mIndices[k] >= n) return false;
        }
    }
    return true;
}

// Moves every bone weight to the unique vertex that replaced its vertex;
// the weights of copies that were joined away are dropped, and so are bones
// left without weights.
void RemapBoneWeights(vxMesh* mesh, unsigned int numVertices, const std::vector<uint32_t>& replaceIndex,
                      const std::vector<uint32_t>& sourceOf) {
    if (!mesh->mBones) return;
    // The bones that keep weights (and null entries) move up in one pass.
    unsigned int kept = 0, removed = 0, outOfRange = 0;
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
        vxBone* bone = mesh->mBones[b];
        if (!bone) {
            mesh->mBones[kept++] = nullptr;
            continue;
        }
        unsigned int keptWeights = 0;
        if (bone->mWeights) {
            for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
                const vxVertexWeight weight = bone->mWeights[w];
                if (weight.mVertexId >= numVertices) {
                    ++outOfRange;
                    continue;
                }
                const uint32_t unique = replaceIndex[weight.mVertexId];
                if (sourceOf[unique] != weight.mVertexId) continue;
                bone->mWeights[keptWeights++] = vxVertexWeight(unique, weight.mWeight);
            }
        }
        if (keptWeights) {
            bone->mNumWeights = keptWeights;
            mesh->mBones[kept++] = bone;
            continue;
        }
        DefaultLogger::get()->warn("Removing bone -> no weights remaining");
        delete bone;
        ++removed;
    }
    for (unsigned int b = kept; b < mesh->mNumBones; ++b) mesh->mBones[b] = nullptr;
    mesh->mNumBones = kept;
    // A mesh without bones has no bone array.
    if (removed && mesh->mNumBones == 0) {
        delete[] mesh->mBones;
        mesh->mBones = nullptr;
    }
    if (outOfRange && !DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->warn((Formatter::format("JoinVerticesProcess: dropped ")
                                    << outOfRange << " bone weights of vertices out of range")
                                       .str());
    }
}

} // namespace

bool JoinVerticesProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_JoinVertices) != 0;
}

void JoinVerticesProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("JoinVerticesProcess begin");
    if (!scene) return;

    const bool logging = !DefaultLogger::isNullLogger();
    const unsigned int numMeshes = scene->mMeshes ? scene->mNumMeshes : 0;
    unsigned long long in = 0, out = 0;
    if (logging) {
        for (unsigned int i = 0; i < numMeshes; ++i) {
            if (scene->mMeshes[i]) in += scene->mMeshes[i]->mNumVertices;
        }
    }
    for (unsigned int i = 0; i < numMeshes; ++i) {
        if (scene->mMeshes[i]) out += ProcessMesh(scene->mMeshes[i], i);
    }

    if (logging) {
        if (in == out) {
            DefaultLogger::get()->debug("JoinVerticesProcess finished ");
        } else {
            const float percent = static_cast<float>(in - out) / static_cast<float>(in) * 100.f;
            char text[128];
            std::snprintf(text, sizeof text, "JoinVerticesProcess finished | Verts in: %llu out: %llu | ~%.1f%%", in,
                          out, static_cast<double>(percent));
            DefaultLogger::get()->info(text);
        }
    }
    scene->mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
}

unsigned int JoinVerticesProcess::ProcessMesh(vxMesh* mesh, unsigned int meshIndex) {
    if (!mesh->HasPositions() || !mesh->HasFaces()) return 0;
    if (!FacesInRange(mesh)) {
        if (!DefaultLogger::isNullLogger()) {
            DefaultLogger::get()->warn((Formatter::format("JoinVerticesProcess: mesh ")
                                        << meshIndex << " has face indices out of range, left unchanged")
                                           .str());
        }
        return 0;
    }

    const unsigned int numVertices = mesh->mNumVertices;

    // The working tables (about six words a vertex) and the gathered streams are held beside
    // the mesh while it is joined; what the mesh no longer holds afterwards is given back too.
    const uint64_t perVertex = BytesPerVertex(mesh);
    const uint64_t work = uint64_t(numVertices) * (perVertex + 6 * sizeof(uint32_t));
    BookStepGrowth(work, "Joining the vertices of a mesh", "JoinVerticesProcess: ");
    struct GiveBack {
        uint64_t bytes;
        ~GiveBack() { ReturnStepBytes(bytes); }
    } giveBack{work};

    const VertexAttributes attrs(mesh, numVertices);

    // First the unique vertex (by its old index) that every vertex is or
    // joins, then, in place, its new index.
    std::vector<uint32_t> target(numVertices, kNoIndex);
    unsigned int numUnique = 0;
    if (!JoinWithoutSort(attrs, numVertices, target, numUnique)) {
        std::fill(target.begin(), target.end(), kNoIndex);
        numUnique = JoinWithSort(mesh, FindCachedSpatialSort(mSharedData, meshIndex), attrs, target);
    }

    // New indices in order of first occurrence; a vertex joins an earlier one.
    std::vector<uint32_t> sourceOf;
    sourceOf.reserve(numUnique);
    for (unsigned int a = 0; a < numVertices; ++a) {
        if (target[a] == a) {
            target[a] = static_cast<uint32_t>(sourceOf.size());
            sourceOf.push_back(a);
        } else {
            target[a] = target[target[a]];
        }
    }
    const std::vector<uint32_t>& replaceIndex = target;

    if (!DefaultLogger::isNullLogger() && DefaultLogger::get()->getSeverity() == Logger::VERBOSE_LOGGING) {
        const float percent = static_cast<float>(numVertices - numUnique) / static_cast<float>(numVertices) * 100.f;
        DefaultLogger::get()->debug((Formatter::format("Mesh ")
                                     << meshIndex << " (" << (mesh->mName.length ? mesh->mName.data : "unnamed")
                                     << ") | Verts in: " << numVertices << " out: " << numUnique << " | ~"
                                     << percent << "%")
                                        .str());
    }

    if (numUnique != numVertices) {
        // All new streams first, so that a failed allocation leaves the mesh whole.
        GatheredStreams streams;
        streams.From(*mesh, sourceOf);
        std::vector<GatheredStreams> animStreams(mesh->mAnimMeshes ? mesh->mNumAnimMeshes : 0);
        for (size_t m = 0; m < animStreams.size(); ++m) {
            const vxAnimMesh* anim = mesh->mAnimMeshes[m];
            if (anim && anim->mNumVertices == numVertices) animStreams[m].From(*anim, sourceOf);
        }

        streams.Into(*mesh);
        mesh->mNumVertices = numUnique;
        for (size_t m = 0; m < animStreams.size(); ++m) {
            vxAnimMesh* anim = mesh->mAnimMeshes[m];
            if (!anim || anim->mNumVertices != numVertices) continue;
            animStreams[m].Into(*anim);
            anim->mNumVertices = numUnique;
        }

        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            vxFace& face = mesh->mFaces[f];
            for (unsigned int k = 0; k < face.mNumIndices; ++k) face.mIndices[k] = replaceIndex[face.mIndices[k]];
        }
    }

    // Bones keep the weights of the vertices that became unique themselves.
    RemapBoneWeights(mesh, numVertices, replaceIndex, sourceOf);

    giveBack.bytes += uint64_t(numVertices - numUnique) * perVertex;
    return numUnique;
}

} // namespace Vorlix
