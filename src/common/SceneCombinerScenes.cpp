// Merging of whole scenes: attached scenes hang under nodes of a master
// scene, their elements join the master's arrays with every index offset,
// and names are kept apart by per-scene prefixes.
//
// Ownership: until the merge commits, every input scene keeps owning its
// elements and node tree; the merged arrays only borrow them, and the copies
// made for repeated scenes are held separately. Every tree that gets hung
// into another is recorded, so a failure can take the trees apart again and
// free each object exactly once.
#include "common/SceneCombiner.h"

#include "common/Hash.h"
#include "common/MemoryAccount.h"
#include "common/ProcessHelper.h"
#include "common/SceneBytes.h"
#include "common/fast_atof.h"

#include <vorlix/DefaultLogger.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Vorlix {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The longest name a prefix may produce.
constexpr size_t kMaxPrefixedLength = VX_MAXLEN - 2;

// The stored characters of a name, never beyond its buffer; the text up to
// the NUL when the stored length is 0.
std::string_view NameView(const vxString& s) {
    if (s.length) return std::string_view(s.data, std::min<size_t>(s.length, VX_MAXLEN - 1));
    return std::string_view(s.data, strnlen(s.data, VX_MAXLEN - 1));
}

uint32_t NameHash(const vxString& s) {
    const std::string_view v = NameView(s);
    return v.empty() ? 0u : SuperFastHash(v.data(), static_cast<uint32_t>(v.size()));
}

void AddNamePrefix(vxString& name, const char* prefix, unsigned int len) {
    if (name.length > 0 && name.data[0] == '$') return;
    if (name.length > kMaxPrefixedLength || name.length + len > kMaxPrefixedLength) {
        DefaultLogger::get()->debug("Can't add an unique prefix because the string is too long");
        return;
    }
    std::memmove(name.data + len, name.data, name.length);
    std::memcpy(name.data, prefix, len);
    name.length += len;
    name.data[name.length] = '\0';
}

// Prefixes the node names for which match(name) holds.
template <typename Match>
void PrefixTree(vxNode* root, const char* prefix, unsigned int len, Match match) {
    ForEachNode(root, [&](vxNode* node) {
        if (match(node->mName)) AddNamePrefix(node->mName, prefix, len);
    });
}

// For each name hash of the merge, the first position whose set holds it and
// whether another one does too: a lookup answers "held by a position other
// than self" at once, where the sets would be searched one by one.
class NameOwners {
public:
    void Build(const std::vector<SceneHelper>& scenes) {
        for (size_t p = 0; p < scenes.size(); ++p) {
            for (unsigned int hash : scenes[p].nameHashes) {
                auto r = mOwners.emplace(hash, Owner{p, false});
                if (!r.second && r.first->second.first != p) r.first->second.shared = true;
            }
        }
    }
    bool Elsewhere(const vxString& name, size_t self) const {
        auto it = mOwners.find(NameHash(name));
        return it != mOwners.end() && (it->second.shared || it->second.first != self);
    }

private:
    struct Owner {
        size_t first;
        bool shared;
    };
    std::unordered_map<uint32_t, Owner> mOwners;
};

// One hanging of trees under a node: the child arrays before and after.
struct AttachRecord {
    vxNode* target;
    vxNode** before;
    unsigned int beforeCount;
    vxNode** after;
};

// Walks the tree below top, children before their parent, and hangs every
// unresolved entry under its target node. An entry whose tree is root (the
// top of the whole tree being walked) is skipped, as hanging it would make a
// cycle. Without records the replaced child arrays are freed; with them they
// are kept there for an undo (the caller reserves room for one record per
// entry, so recording never allocates).
void AttachPending(vxNode* top, std::vector<NodeAttachmentInfo>& pending, const vxNode* root,
                   std::vector<AttachRecord>* records) {
    if (!top) return;

    // The unresolved entries by target, each target's entries chained in list order.
    std::unordered_map<const vxNode*, size_t> head;
    std::vector<size_t> next;
    for (size_t i = pending.size(); i-- > 0;) {
        const NodeAttachmentInfo& e = pending[i];
        if (e.resolved || !e.node || !e.attachTo || e.node == root) continue;
        if (next.empty()) next.assign(pending.size(), kNone);
        auto r = head.emplace(e.attachTo, i);
        if (!r.second) {
            next[i] = r.first->second;
            r.first->second = i;
        }
    }
    if (head.empty()) return;

    struct Frame {
        vxNode* node;
        unsigned int child;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{top, 0});
    while (!stack.empty()) {
        vxNode* node = stack.back().node;
        if (node->mChildren && stack.back().child < node->mNumChildren) {
            vxNode* child = node->mChildren[stack.back().child++];
            if (child) stack.push_back(Frame{child, 0});
            continue;
        }
        stack.pop_back();

        auto found = head.find(node);
        if (found == head.end()) continue;
        const size_t chain = found->second;
        head.erase(found);
        size_t count = 0;
        for (size_t i = chain; i != kNone; i = next[i]) count += pending[i].resolved ? 0 : 1;
        if (!count) continue;

        const unsigned int old = node->mChildren ? node->mNumChildren : 0;
        if (old + static_cast<uint64_t>(count) > UINT_MAX) throw std::bad_alloc();
        const unsigned int total = old + static_cast<unsigned int>(count);
        std::unique_ptr<vxNode*[]> children(new vxNode*[total]);
        std::copy(node->mChildren, node->mChildren + old, children.get());
        unsigned int k = old;
        for (size_t i = chain; i != kNone; i = next[i]) {
            if (!pending[i].resolved) children[k++] = pending[i].node;
        }
        if (records) records->push_back(AttachRecord{node, node->mChildren, node->mNumChildren, children.get()});

        // Nothing below can fail.
        for (size_t i = chain; i != kNone; i = next[i]) {
            if (pending[i].resolved) continue;
            pending[i].node->mParent = node;
            pending[i].resolved = true;
        }
        if (!records) delete[] node->mChildren;
        node->mChildren = children.release();
        node->mNumChildren = total;
    }
}

// Element counts that trust an array only when it is there.
inline unsigned int NumMeshes(const vxScene* s) { return s && s->mMeshes ? s->mNumMeshes : 0; }
inline unsigned int NumMaterials(const vxScene* s) { return s && s->mMaterials ? s->mNumMaterials : 0; }
inline unsigned int NumTextures(const vxScene* s) { return s && s->mTextures ? s->mNumTextures : 0; }
inline unsigned int NumLights(const vxScene* s) { return s && s->mLights ? s->mNumLights : 0; }
inline unsigned int NumCameras(const vxScene* s) { return s && s->mCameras ? s->mNumCameras : 0; }
inline unsigned int NumAnimations(const vxScene* s) { return s && s->mAnimations ? s->mNumAnimations : 0; }

// What to do with the contents of a scene whose fields are cleared.
enum class Contents { Forget, ReleaseArrays, Delete };

template <typename T>
void ClearArray(T**& array, unsigned int& count, Contents what) noexcept {
    if (what == Contents::Delete && array) {
        for (unsigned int i = 0; i < count; ++i) delete array[i];
    }
    if (what != Contents::Forget) delete[] array;
    array = nullptr;
    count = 0;
}

// Clears every content field of a scene (the private data stays).
void ClearScene(vxScene& s, Contents what) noexcept {
    if (what == Contents::Delete) delete s.mRootNode;
    s.mRootNode = nullptr;
    ClearArray(s.mMeshes, s.mNumMeshes, what);
    ClearArray(s.mMaterials, s.mNumMaterials, what);
    ClearArray(s.mAnimations, s.mNumAnimations, what);
    ClearArray(s.mTextures, s.mNumTextures, what);
    ClearArray(s.mLights, s.mNumLights, what);
    ClearArray(s.mCameras, s.mNumCameras, what);
    s.mFlags = 0;
}

// Deletes every distinct scene of the merge's inputs; a scene that is also
// the destination is emptied instead, since its holder still refers to it.
// first is the duplicate table when it is complete, else null.
void FreeInputs(vxScene* dest, vxScene* master, const std::vector<AttachmentInfo>& list,
                const std::vector<size_t>* first) noexcept {
    const size_t count = list.size() + 1;
    auto at = [&](size_t i) { return i ? list[i - 1].scene : master; };
    for (size_t i = 0; i < count; ++i) {
        vxScene* s = at(i);
        if (!s) continue;
        bool repeated = false;
        if (first) {
            repeated = (*first)[i] != i;
        } else {
            for (size_t j = 0; j < i && !repeated; ++j) repeated = at(j) == s;
        }
        if (repeated) continue;
        if (s == dest) {
            ClearScene(*s, Contents::Delete);
        } else {
            delete s;
        }
    }
}

// The merged array of one element kind. Placed elements are borrowed from
// their input scene until the merge commits; copies are owned here.
template <typename T>
struct MergedArray {
    std::unique_ptr<T*[]> items;
    unsigned int count = 0;
    unsigned int placed = 0;
    std::vector<std::unique_ptr<T>> copies;

    void Allocate(uint64_t total) {
        if (total > UINT_MAX) throw std::bad_alloc();
        count = static_cast<unsigned int>(total);
        if (count) items.reset(new T*[count]());
    }
    void Reserve(size_t n) { copies.reserve(n); }
    T* Place(T* item) {
        items[placed++] = item;
        return item;
    }
    T* PlaceCopy(const T* src) {
        if (!src) return Place(nullptr);
        T* raw = nullptr;
        SceneCombiner::Copy(&raw, src);
        copies.push_back(std::unique_ptr<T>(raw));
        return Place(raw);
    }
    void Commit(T**& array, unsigned int& n) noexcept {
        for (auto& c : copies) c.release();
        copies.clear();
        array = items.release();
        n = count;
    }
};

// The string payload of a string property: 32-bit length, characters, NUL.
bool StringValue(const vxMaterialProperty& prop, std::string_view& out) {
    if (prop.mType != vxPropertyTypeInfo_String || !prop.mData || prop.mDataLength < 5) return false;
    uint32_t n;
    std::memcpy(&n, prop.mData, 4);
    if (n > prop.mDataLength - 5) return false;
    out = std::string_view(prop.mData + 4, n);
    return true;
}

void SetStringValue(vxMaterialProperty& prop, std::string_view value) {
    const uint32_t n = static_cast<uint32_t>(value.size());
    char* data = new char[n + 5];
    std::memcpy(data, &n, 4);
    std::memcpy(data + 4, value.data(), n);
    data[4 + n] = '\0';
    delete[] prop.mData;
    prop.mData = data;
    prop.mDataLength = n + 5;
}

// Moves embedded-texture references ("*N") by textureBase and, with
// prefixNames, prefixes the material's name.
void RewriteMaterial(vxMaterial* mat, unsigned int textureBase, bool prefixNames, const char* prefix,
                     unsigned int len) {
    if (!mat || !mat->mProperties) return;
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        vxMaterialProperty* prop = mat->mProperties[i];
        std::string_view value;
        if (!prop || !StringValue(*prop, value)) continue;
        const std::string_view key = NameView(prop->mKey);
        if (key.compare(0, 9, "$tex.file") == 0 && !value.empty() && value[0] == '*') {
            const std::string digits(value.substr(1));
            const unsigned int index = strtoul10(digits.c_str()) + textureBase;
            SetStringValue(*prop, "*" + std::to_string(index));
        } else if (prefixNames && key == "?mat.name") {
            if (value.size() > VX_MAXLEN - 1) {
                // Too long for a name: the prefix rule leaves it as it is.
                if (value[0] != '$') {
                    DefaultLogger::get()->debug("Can't add an unique prefix because the string is too long");
                }
                continue;
            }
            vxString name;
            name.length = value.size();
            std::memcpy(name.data, value.data(), value.size());
            name.data[name.length] = '\0';
            AddNamePrefix(name, prefix, len);
            if (name.length != value.size()) SetStringValue(*prop, NameView(name));
        }
    }
}

class SceneMerge {
public:
    SceneMerge(vxScene** dest, vxScene* master, std::vector<AttachmentInfo>& list, unsigned int flags)
        : mDest(dest), mMaster(master), mList(list), mFlags(flags), mCount(list.size() + 1),
          mUnique((flags & MergeFlag_GenUniqueNames) != 0),
          mChecked(mUnique && (flags & MergeFlag_GenUniqueNamesIfNecessary) != 0),
          mDeep((flags & MergeFlag_DeepCopyDuplicates) != 0) {}

    void Run() {
        mOut.reset(new vxScene());
        BuildSceneList();
        BookCopies();
        BuildNames();
        PlaceTextures();
        PlaceMaterials();
        PlaceMeshes();
        BuildTreesAndNamedElements();
        ResolveAttachments();
        Commit();
    }

    // Takes the trees apart again and frees all inputs; copies and merged
    // arrays go with this object.
    void Abort() noexcept {
        for (auto it = mRecords.rbegin(); it != mRecords.rend(); ++it) {
            delete[] it->after;
            it->target->mChildren = it->before;
            it->target->mNumChildren = it->beforeCount;
        }
        mRecords.clear();
        FreeInputs(*mDest, mMaster, mList, mFirst.size() == mCount ? &mFirst : nullptr);
    }

private:
    vxScene* At(size_t i) const { return i ? mList[i - 1].scene : mMaster; }
    bool IsFirst(size_t i) const { return mFirst[i] == i; }
    // Whether position i places textures, materials and meshes of its own.
    bool PlacesElements(size_t i) const { return IsFirst(i) || mDeep; }

    void BuildSceneList() {
        mScenes.reserve(mCount);
        for (size_t i = 0; i < mCount; ++i) mScenes.emplace_back(At(i));

        // Duplicate table: each position names the first position holding
        // the same scene object.
        std::unordered_map<const vxScene*, size_t> seen;
        seen.reserve(mCount);
        std::vector<size_t> first(mCount);
        for (size_t i = 0; i < mCount; ++i) {
            first[i] = i;
            if (mScenes[i].scene) first[i] = seen.emplace(mScenes[i].scene, i).first->second;
        }
        mFirst.swap(first);

        mTexBase.assign(mCount, 0);
        mMatBase.assign(mCount, 0);
        mMeshBase.assign(mCount, 0);
        mTrees.assign(mCount, nullptr);
        mEntryOf.assign(mCount, kNone);
        mPending.reserve(mCount);
        mHungInto.reserve(mCount);
        mRecords.reserve(mCount);
    }

    // The copies repeated scenes get (their trees, lights, cameras and animations, and with deep
    // copies their meshes, materials and textures) are booked in the import's memory account
    // before any is made.
    void BookCopies() {
        constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
        std::vector<uint64_t> each(mCount, kMax);
        uint64_t total = 0;
        for (size_t i = 0; i < mCount; ++i) {
            if (IsFirst(i)) continue;
            uint64_t& bytes = each[mFirst[i]];
            if (bytes == kMax) bytes = mDeep ? SceneBytes(At(i)) : SceneTreeBytes(At(i));
            total = bytes > kMax - total ? kMax : total + bytes;
        }
        if (total) AccountRef()->Take(total, "Copies of scenes attached more than once");
    }

    void BuildNames() {
        if (!mUnique) return;
        for (size_t i = 1; i < mCount; ++i) {
            SceneHelper& h = mScenes[i];
            const int n = std::snprintf(h.prefix, sizeof h.prefix, "$%.6lX$_", static_cast<unsigned long>(i));
            h.prefixLength = n > 0 ? static_cast<unsigned int>(n) : 0;
            if (!mChecked || !h.scene) continue;
            SceneCombiner::AddNodeHashes(h.scene->mRootNode, h.nameHashes);
            for (unsigned int a = 0; a < NumAnimations(h.scene); ++a) {
                if (h.scene->mAnimations[a]) h.nameHashes.insert(NameHash(h.scene->mAnimations[a]->mName));
            }
        }
        if (mChecked) mOwners.Build(mScenes);
    }

    // Places the elements of every position in ascending order; bases[i] is
    // the number placed before position i. Copies are made from the inputs
    // as they came, before any of them is changed.
    template <typename T, typename Count>
    void PlaceAscending(MergedArray<T>& merged, std::vector<unsigned int>& bases, T** (vxScene::*array),
                        Count count) {
        uint64_t total = 0;
        size_t copies = 0;
        for (size_t i = 0; i < mCount; ++i) {
            if (!PlacesElements(i)) continue;
            total += count(At(i));
            if (!IsFirst(i)) copies += count(At(i));
        }
        merged.Allocate(total);
        merged.Reserve(copies);
        for (size_t i = 0; i < mCount; ++i) {
            bases[i] = merged.placed;
            if (!PlacesElements(i)) continue;
            vxScene* s = At(i);
            const unsigned int n = count(s);
            for (unsigned int k = 0; k < n; ++k) {
                if (IsFirst(i)) {
                    merged.Place((s->*array)[k]);
                } else {
                    merged.PlaceCopy((s->*array)[k]);
                }
            }
        }
    }

    void PlaceTextures() { PlaceAscending(mTextures, mTexBase, &vxScene::mTextures, NumTextures); }

    void PlaceMaterials() {
        PlaceAscending(mMaterials, mMatBase, &vxScene::mMaterials, NumMaterials);
        const bool prefixNames = (mFlags & MergeFlag_GenUniqueMatNames) != 0;
        for (size_t i = 0; i < mCount; ++i) {
            if (!PlacesElements(i) || NumTextures(At(i)) == mTextures.count) continue;
            const SceneHelper& h = mScenes[i];
            const unsigned int n = NumMaterials(At(i));
            for (unsigned int k = 0; k < n; ++k) {
                RewriteMaterial(mMaterials.items[mMatBase[i] + k], mTexBase[i], prefixNames, h.prefix,
                                h.prefixLength);
            }
        }
    }

    void PlaceMeshes() {
        PlaceAscending(mMeshes, mMeshBase, &vxScene::mMeshes, NumMeshes);
        for (size_t i = 0; i < mCount; ++i) {
            if (!PlacesElements(i)) continue;
            const unsigned int n = NumMeshes(At(i));
            for (unsigned int k = 0; k < n; ++k) {
                vxMesh* mesh = mMeshes.items[mMeshBase[i] + k];
                if (mesh) mesh->mMaterialIndex += mMatBase[i];
            }
        }
    }

    bool NameMatches(const vxString& name, size_t self) const { return !mChecked || mOwners.Elsewhere(name, self); }

    void PrefixName(vxString& name, size_t self) {
        if (mUnique && NameMatches(name, self)) {
            AddNamePrefix(name, mScenes[self].prefix, mScenes[self].prefixLength);
        }
    }

    // Places the lights, cameras or animations of position i; a repeated
    // scene contributes copies.
    template <typename T, typename Count>
    void PlaceNamed(MergedArray<T>& merged, size_t i, T** (vxScene::*array), Count count) {
        vxScene* s = At(i);
        const unsigned int n = count(s);
        for (unsigned int k = 0; k < n; ++k) {
            T* item = IsFirst(i) ? merged.Place((s->*array)[k]) : merged.PlaceCopy((s->*array)[k]);
            if (item) PrefixElement(*item, i);
        }
    }

    void PrefixElement(vxLight& light, size_t i) { PrefixName(light.mName, i); }
    void PrefixElement(vxCamera& camera, size_t i) { PrefixName(camera.mName, i); }
    void PrefixElement(vxAnimation& anim, size_t i) {
        if (!mUnique || !NameMatches(anim.mName, i)) return;
        AddNamePrefix(anim.mName, mScenes[i].prefix, mScenes[i].prefixLength);
        if (!anim.mChannels) return;
        for (unsigned int c = 0; c < anim.mNumChannels; ++c) {
            if (anim.mChannels[c]) PrefixName(anim.mChannels[c]->mNodeName, i);
        }
    }

    void BuildTreesAndNamedElements() {
        uint64_t lights = 0, cameras = 0, animations = 0;
        size_t copiedLights = 0, copiedCameras = 0, copiedAnimations = 0, copiedTrees = 0;
        for (size_t i = 0; i < mCount; ++i) {
            const vxScene* s = At(i);
            lights += NumLights(s);
            cameras += NumCameras(s);
            animations += NumAnimations(s);
            if (IsFirst(i)) continue;
            copiedLights += NumLights(s);
            copiedCameras += NumCameras(s);
            copiedAnimations += NumAnimations(s);
            copiedTrees += s && s->mRootNode ? 1 : 0;
        }
        mLights.Allocate(lights);
        mCameras.Allocate(cameras);
        mAnimations.Allocate(animations);
        mLights.Reserve(copiedLights);
        mCameras.Reserve(copiedCameras);
        mAnimations.Reserve(copiedAnimations);
        mTreeCopies.reserve(copiedTrees);

        // From the last position to the first, so repeated scenes copy their
        // first occurrence before that one changes its own elements.
        for (size_t i = mCount; i-- > 0;) {
            vxScene* s = At(i);
            if (!s) continue;
            const SceneHelper& h = mScenes[i];

            vxNode* tree = nullptr;
            if (s->mRootNode) {
                if (IsFirst(i)) {
                    tree = s->mRootNode;
                    SceneCombiner::OffsetNodeMeshIndices(tree, mMeshBase[i]);
                } else {
                    SceneCombiner::Copy(&tree, s->mRootNode);
                    mTreeCopies.push_back(std::unique_ptr<vxNode>(tree));
                    SceneCombiner::OffsetNodeMeshIndices(tree, mDeep ? mMeshBase[i] : mMeshBase[mFirst[i]]);
                }
            }
            mTrees[i] = tree;
            if (i > 0 && tree) {
                mEntryOf[i] = mPending.size();
                mPending.emplace_back(tree, mList[i - 1].attachTo, i);
                mHungInto.push_back(kNone);
            }

            if (mUnique) {
                if (mChecked) {
                    PrefixTree(tree, h.prefix, h.prefixLength,
                               [&](const vxString& name) { return mOwners.Elsewhere(name, i); });
                } else {
                    SceneCombiner::AddNodePrefixes(tree, h.prefix, h.prefixLength);
                }
                // The bones of the scene object's own meshes, also for a
                // repeated scene.
                for (unsigned int m = 0; m < NumMeshes(s); ++m) {
                    const vxMesh* mesh = s->mMeshes[m];
                    if (!mesh || !mesh->mBones) continue;
                    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
                        if (mesh->mBones[b]) PrefixName(mesh->mBones[b]->mName, i);
                    }
                }
            }

            PlaceNamed(mLights, i, &vxScene::mLights, NumLights);
            PlaceNamed(mCameras, i, &vxScene::mCameras, NumCameras);
            PlaceNamed(mAnimations, i, &vxScene::mAnimations, NumAnimations);
        }
    }

    // The position at the top of the tree that now holds position p's tree.
    size_t PhysicalRoot(size_t p) const {
        for (size_t steps = 0; steps <= mPending.size(); ++steps) {
            const size_t e = mEntryOf[p];
            if (e == kNone || !mPending[e].resolved) break;
            p = mHungInto[e];
        }
        return p;
    }

    void Walk(size_t p) {
        if (!mTrees[p]) return;
        AttachPending(mTrees[p], mPending, mTrees[PhysicalRoot(p)], &mRecords);
        for (size_t e = 0; e < mPending.size(); ++e) {
            if (mPending[e].resolved && mHungInto[e] == kNone) mHungInto[e] = p;
        }
    }

    void ResolveAttachments() {
        Walk(0);
        for (size_t e = 0; e < mPending.size(); ++e) {
            if (mPending[e].resolved) continue;
            if (mFlags & MergeFlag_ResolveCrossAttachments) {
                for (size_t p = 0; p < mCount && !mPending[e].resolved; ++p) {
                    if (p != mPending[e].sourceIndex) Walk(p);
                }
            }
            if (mPending[e].resolved) continue;
            std::string msg = "SceneCombiner: Failed to resolve attachment ";
            msg.append(NameView(mPending[e].node->mName));
            msg += ' ';
            if (mPending[e].attachTo) msg.append(NameView(mPending[e].attachTo->mName));
            DefaultLogger::get()->error(msg);
        }
    }

    void Commit() {
        vxScene& out = *mOut;
        for (size_t i = 0; i < mCount; ++i) {
            if (At(i) && (At(i)->mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT)) {
                out.mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
            }
        }

        // From here on nothing fails until the destination takes over.
        mTextures.Commit(out.mTextures, out.mNumTextures);
        mMaterials.Commit(out.mMaterials, out.mNumMaterials);
        mMeshes.Commit(out.mMeshes, out.mNumMeshes);
        mLights.Commit(out.mLights, out.mNumLights);
        mCameras.Commit(out.mCameras, out.mNumCameras);
        mAnimations.Commit(out.mAnimations, out.mNumAnimations);
        out.mRootNode = mTrees[0];
        if (!out.mNumMeshes || !out.mNumMaterials) out.mFlags |= VX_SCENE_FLAGS_INCOMPLETE;

        for (auto& tree : mTreeCopies) tree.release();
        for (const AttachRecord& r : mRecords) delete[] r.before;
        mRecords.clear();
        // The inputs give up their arrays and trees; an unresolved tree (with
        // whatever hangs in it) is part of nothing and is freed.
        for (size_t i = 0; i < mCount; ++i) {
            vxScene* s = At(i);
            if (s && IsFirst(i)) ClearScene(*s, Contents::ReleaseArrays);
        }
        for (const NodeAttachmentInfo& e : mPending) {
            if (!e.resolved) delete e.node;
        }
        for (size_t i = 0; i < mCount; ++i) {
            vxScene* s = At(i);
            if (s && IsFirst(i) && s != *mDest) delete s;
        }
        mCommitted = true;

        if (!*mDest) {
            *mDest = mOut.release();
            return;
        }
        // The destination keeps its address; its old contents and private
        // data go, the merged scene's fresh private data comes.
        SceneCombiner::CopySceneFlat(mDest, mOut.get());
        ClearScene(*mOut, Contents::Forget);
        mOut->mPrivate = nullptr;
        mOut.reset();
    }

public:
    bool Committed() const { return mCommitted; }

private:
    vxScene** mDest;
    vxScene* mMaster;
    std::vector<AttachmentInfo>& mList;
    const unsigned int mFlags;
    const size_t mCount;
    const bool mUnique, mChecked, mDeep;
    bool mCommitted = false;

    std::unique_ptr<vxScene> mOut;
    std::vector<SceneHelper> mScenes;
    std::vector<size_t> mFirst;
    NameOwners mOwners;
    std::vector<unsigned int> mTexBase, mMatBase, mMeshBase;

    MergedArray<vxTexture> mTextures;
    MergedArray<vxMaterial> mMaterials;
    MergedArray<vxMesh> mMeshes;
    MergedArray<vxLight> mLights;
    MergedArray<vxCamera> mCameras;
    MergedArray<vxAnimation> mAnimations;

    // Tree of each position (own root or copy), the copies owned until commit.
    std::vector<vxNode*> mTrees;
    std::vector<std::unique_ptr<vxNode>> mTreeCopies;
    // Pending entry of each position, and for each entry the position whose
    // tree took it.
    std::vector<size_t> mEntryOf;
    std::vector<NodeAttachmentInfo> mPending;
    std::vector<size_t> mHungInto;
    std::vector<AttachRecord> mRecords;
};

} // namespace

// ---------------------------------------------------------------------------
void SceneCombiner::MergeScenes(vxScene** dest, vxScene* master, std::vector<AttachmentInfo>& src,
                                unsigned int flags) {
    // Without a destination the merge runs all the same (it consumes the
    // inputs) and its result is dropped.
    vxScene* dropped = nullptr;
    if (!dest) dest = &dropped;
    std::unique_ptr<vxScene> dropGuard;

    if (src.empty()) {
        if (!*dest) {
            *dest = master;
        } else if (master && *dest != master) {
            try {
                CopySceneFlat(dest, master);
            } catch (...) {
                delete master;
                throw;
            }
            // The destination now holds the master's contents; only the
            // emptied object is left to free.
            ClearScene(*master, Contents::Forget);
            master->mPrivate = nullptr;
            delete master;
        }
        dropGuard.reset(dropped);
        return;
    }

    SceneMerge merge(dest, master, src, flags);
    try {
        merge.Run();
    } catch (...) {
        if (!merge.Committed()) merge.Abort();
        throw;
    }
    dropGuard.reset(dropped);
}

void SceneCombiner::MergeScenes(vxScene** dest, std::vector<vxScene*>& src, unsigned int flags) {
    std::unique_ptr<vxScene> master;
    std::vector<AttachmentInfo> attachments;
    try {
        master.reset(new vxScene());
        master->mRootNode = new vxNode(std::string("<MergeRoot>"));
        attachments.reserve(src.size());
        for (vxScene* s : src) attachments.emplace_back(s, master->mRootNode);
    } catch (...) {
        std::vector<AttachmentInfo> none;
        for (size_t i = 0; i < src.size(); ++i) {
            // Each distinct scene once; a destination among them is emptied.
            if (std::find(src.begin(), src.begin() + i, src[i]) != src.begin() + i) continue;
            FreeInputs(dest ? *dest : nullptr, src[i], none, nullptr);
        }
        throw;
    }
    MergeScenes(dest, master.release(), attachments, flags);
}

// ---------------------------------------------------------------------------
void SceneCombiner::AttachToGraph(vxNode* node, std::vector<NodeAttachmentInfo>& pending) {
    AttachPending(node, pending, node, nullptr);
}

void SceneCombiner::AttachToGraph(vxScene* scene, std::vector<NodeAttachmentInfo>& pending) {
    if (scene) AttachToGraph(scene->mRootNode, pending);
}

void SceneCombiner::AddNodePrefixes(vxNode* node, const char* prefix, unsigned int len) {
    PrefixTree(node, prefix, len, [](const vxString&) { return true; });
}

void SceneCombiner::AddNodePrefixesChecked(vxNode* node, const char* prefix, unsigned int len,
                                           std::vector<SceneHelper>& scenes, unsigned int self) {
    PrefixTree(node, prefix, len, [&](const vxString& name) { return FindNameMatch(name, scenes, self); });
}

void SceneCombiner::AddNodeHashes(vxNode* node, std::set<unsigned int>& hashes) {
    ForEachNode(node, [&](vxNode* n) {
        if (!NameView(n->mName).empty()) hashes.insert(NameHash(n->mName));
    });
}

bool SceneCombiner::FindNameMatch(const vxString& name, std::vector<SceneHelper>& scenes, unsigned int self) {
    const uint32_t hash = NameHash(name);
    for (size_t i = 0; i < scenes.size(); ++i) {
        if (i != self && scenes[i].nameHashes.count(hash)) return true;
    }
    return false;
}

void SceneCombiner::OffsetNodeMeshIndices(vxNode* node, unsigned int offset) {
    if (!offset) return;
    ForEachNode(node, [offset](vxNode* n) {
        if (!n->mMeshes) return;
        for (unsigned int i = 0; i < n->mNumMeshes; ++i) n->mMeshes[i] += offset;
    });
}

} // namespace Vorlix
