/*
 * Flattens a scene's node tree around the nodes whose names something refers to. Execute counts
 * how often nodes list each mesh, gathers the locked names and hangs the tree below a temporary
 * locked root. CollectNewChildren then walks it children first: surviving unlocked nodes collect
 * in mCandidates, one stack shared by all levels, until FinishLocked of the nearest locked
 * ancestor joins the leaves among them and installs the rest as its children. Joining bakes a
 * relative transformation into the vertices through TransformMeshes, so the reference counts and
 * locked names must be complete before the walk starts.
 */
#include "postprocess/OptimizeGraphProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/DirectionTransform.h"
#include "common/ProcessHelper.h"
#include "common/StringFormatter.h"

#include <climits>
#include <memory>

namespace Vorlix {

namespace {

// Execute locks this name for the run, so the temporary root gathers candidates like any other
// locked node.
const char* const kTempRootName = "$Reserved_And_Evil";

// Stops at the maximum instead of wrapping. With count 0xFFFFFFFE and n 2 a plain sum would give
// 0, and a heavily shared mesh would look free to move.
inline void AddSaturated(uint32_t& count, uint32_t n) {
    count = count > UINT32_MAX - n ? UINT32_MAX : count + n;
}

// A node without a child array counts as childless whatever mNumChildren says, so loops bounded by
// this never index a null array.
inline unsigned int ChildCount(const vxNode* node) {
    return node->mChildren ? node->mNumChildren : 0;
}

inline bool HasMeshes(const vxNode* node) {
    return node->mMeshes && node->mNumMeshes > 0;
}

// One node on the walk of CollectNewChildren.
struct Frame {
    vxNode* node;
    vxNode** slot;     // its entry in the parent's child array; null for the start node
    unsigned int next; // next child to visit
    bool locked;
    bool parentLocked;
    // Product of the transformations of the unlocked ancestors below the
    // nearest locked one, top down; identity marks an empty product.
    bool identity;
    // Read only while identity is false. With a locked node above unlocked A, and unlocked B below
    // A, the frame of a child of B holds A * B.
    vxMatrix4x4 acc;
    size_t first; // locked: where its candidates begin
};

} // namespace

OptimizeGraphProcess::OptimizeGraphProcess() : mNodesIn(0), mNodesOut(0), mCountMerged(0), mScene(nullptr) {}

OptimizeGraphProcess::~OptimizeGraphProcess() = default;

bool OptimizeGraphProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_OptimizeGraph) != 0;
}

// The list is cleared before the importer is checked, so a null importer leaves it empty.
void OptimizeGraphProcess::SetupProperties(const Importer* importer) {
    mExcludeList.clear();
    if (!importer) return;
    ConvertListToStrings(importer->GetPropertyString(VX_CONFIG_PP_OG_EXCLUDE_LIST, std::string()), mExcludeList);
}

// Locking goes by name alone: when several nodes share a locked name, all of them are locked.
bool OptimizeGraphProcess::IsLocked(const vxNode* node) const {
    return mLocked.count(StoredText(node->mName)) != 0;
}

// Indices past the mesh array are ignored. A node that lists one mesh twice counts twice, which
// makes IsJoinable refuse it; otherwise the mesh would be transformed once per entry.
void OptimizeGraphProcess::FindInstancedMeshes(vxNode* root) {
    ForEachNode(root, [this](const vxNode* node) {
        if (!node->mMeshes) return;
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
            if (node->mMeshes[i] < mMeshRefs.size()) AddSaturated(mMeshRefs[node->mMeshes[i]], 1);
        }
    });
}

void OptimizeGraphProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("OptimizeGraphProcess begin");
    mNodesIn = mNodesOut = mCountMerged = 0;
    mScene = scene;
    if (!scene) return;
    if (!scene->mMeshes || !scene->mNumMeshes) {
        // Nothing to join: the nodes are all the scene holds (a skeleton,
        // animated nodes, cameras) and stay as they are.
        mScene = nullptr;
        if (scene->mRootNode) {
            scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
            DefaultLogger::get()->warn("OptimizeGraphProcess: the scene has no meshes, its node graph is left as it is");
            return;
        }
        throw DeadlyImportError("After optimizing the scene graph, no data remains");
    }

    // Runs on every exit from here on, exceptions included. mLocked holds string views, which must
    // not outlive the strings they point to, and mScene must not outlast the call.
    struct StateReset {
        OptimizeGraphProcess* self;
        ~StateReset() {
            self->mMeshRefs.clear();
            self->mLocked.clear();
            self->mCandidates.clear();
            self->mScene = nullptr;
        }
    } reset{this};

    mMeshRefs.assign(scene->mMeshes ? scene->mNumMeshes : 0, 0);
    FindInstancedMeshes(scene->mRootNode);

    // Locked names: the exclusion list and every name something refers to.
    mLocked.clear();
    // The reference matters: the set stores views, and a view of a loop copy would dangle.
    for (const std::string& name : mExcludeList) mLocked.insert(name);
    if (scene->mAnimations) {
        for (unsigned int a = 0; a < scene->mNumAnimations; ++a) {
            const vxAnimation* anim = scene->mAnimations[a];
            if (!anim || !anim->mChannels) continue;
            for (unsigned int c = 0; c < anim->mNumChannels; ++c) {
                if (anim->mChannels[c]) mLocked.insert(StoredText(anim->mChannels[c]->mNodeName));
            }
        }
    }
    for (unsigned int m = 0; m < mMeshRefs.size(); ++m) {
        const vxMesh* mesh = scene->mMeshes[m];
        if (!mesh || !mesh->mBones) continue;
        for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
            if (!mesh->mBones[b]) continue;
            mLocked.insert(StoredText(mesh->mBones[b]->mName));
            // A mesh with bones never counts as referenced once.
            AddSaturated(mMeshRefs[m], 2);
        }
    }
    if (scene->mCameras) {
        for (unsigned int i = 0; i < scene->mNumCameras; ++i) {
            if (scene->mCameras[i]) mLocked.insert(StoredText(scene->mCameras[i]->mName));
        }
    }
    if (scene->mLights) {
        for (unsigned int i = 0; i < scene->mNumLights; ++i) {
            if (scene->mLights[i]) mLocked.insert(StoredText(scene->mLights[i]->mName));
        }
    }

    // A temporary locked root above the scene's root owns the tree for the run.
    std::unique_ptr<vxNode> temp(new vxNode(kTempRootName));
    mLocked.insert(kTempRootName);
    vxNode* root = scene->mRootNode;
    vxString rootName;
    if (root) {
        // Copied now, because the walk may delete the root or join it into another node.
        rootName = root->mName;
        temp->mChildren = new vxNode*[1];
        temp->mChildren[0] = root;
        temp->mNumChildren = 1;
        root->mParent = temp.get();
        // The scene lets go of the tree first, so an exception during the walk does not leave it
        // pointing at deleted nodes.
        scene->mRootNode = nullptr;
    }

    // From here the walk owns the temporary root: on an exception it is
    // deleted with everything below it.
    vxNode* tempRoot = temp.release();
    // The start node is locked, so the list receives just tempRoot itself; temp takes it back
    // below.
    std::list<vxNode*> unused;
    CollectNewChildren(tempRoot, unused);
    temp.reset(tempRoot);

    // Also reached when the scene has meshes but no root node, as the temporary root then never
    // had a child.
    if (tempRoot->mNumChildren == 0) {
        scene->mRootNode = nullptr;
        throw DeadlyImportError("After optimizing the scene graph, no data remains");
    }
    // A scene has one root. When several nodes survive at the top, the temporary root stays as
    // their parent and takes the old root's name.
    if (tempRoot->mNumChildren > 1) {
        tempRoot->mName = rootName;
        scene->mRootNode = temp.release();
    } else {
        scene->mRootNode = tempRoot->mChildren[0];
        // Detached before temp is destroyed, or the new root would be deleted along with it.
        tempRoot->mChildren[0] = nullptr;
        temp.reset();
    }
    scene->mRootNode->mParent = nullptr;

    if (!DefaultLogger::isNullLogger()) {
        if (mNodesIn == mNodesOut) {
            DefaultLogger::get()->debug("OptimizeGraphProcess finished");
        } else {
            DefaultLogger::get()->info(Formatter::format("OptimizeGraphProcess finished; Input nodes: ")
                                       << mNodesIn << ", Output nodes: " << mNodesOut);
        }
    }
}

void OptimizeGraphProcess::CollectNewChildren(vxNode* start, std::list<vxNode*>& nodes) {
    if (!start) return;
    // Entries below base belong to an earlier user of the stack; this call adds and removes
    // entries above it only.
    const size_t base = mCandidates.size();
    bool startDone = false;

    // Post-order walk with an explicit stack. Each node finds its new place
    // once: an unlocked node that survives goes, with the product of its
    // unlocked ancestors' transformations in front of its own, to the
    // candidates of its nearest locked ancestor; a locked node goes there too
    // when its parent is locked and stays with its parent otherwise.
    try {
        std::vector<Frame> stack;
        Frame top;
        top.node = start;
        top.slot = nullptr;
        top.next = 0;
        top.locked = IsLocked(start);
        top.parentLocked = true;
        top.identity = true;
        top.first = mCandidates.size();
        stack.push_back(top);
        // Each visited node adds its child count, so the temporary root itself is not counted.
        mNodesIn += ChildCount(start);

        while (!stack.empty()) {
            Frame& f = stack.back();
            vxNode* nd = f.node;
            if (f.next < ChildCount(nd)) {
                const unsigned int i = f.next++;
                vxNode* child = nd->mChildren[i];
                if (!child) continue;
                Frame cf;
                cf.node = child;
                cf.slot = &nd->mChildren[i];
                cf.next = 0;
                cf.locked = IsLocked(child);
                cf.parentLocked = f.locked;
                // Whatever the child's subtree adds to the stack lies from this index on, which
                // gives FinishLocked its range.
                cf.first = mCandidates.size();
                if (f.locked) {
                    cf.identity = true;
                } else if (f.identity) {
                    cf.identity = false;
                    // The parent's matrix is still its original local one here: it is rewritten at
                    // line-end of its own visit, after all its children are finished.
                    cf.acc = nd->mTransformation;
                } else {
                    cf.identity = false;
                    cf.acc = f.acc * nd->mTransformation;
                }
                mNodesIn += ChildCount(child);
                stack.push_back(cf); // f is not used after this
                continue;
            }

            // A copy, since pop_back destroys the frame that f refers to.
            const Frame done = f;
            stack.pop_back();
            if (done.locked) {
                // Must come before nd is added below: it trims the stack back to done.first, so nd
                // then lands among the candidates of the next locked ancestor.
                FinishLocked(nd, done.first);
                if (done.parentLocked) {
                    mCandidates.emplace_back(nd, true);
                    // Cleared after emplace_back, not before. If that call throws, the node still
                    // hangs in the tree and is deleted once with it.
                    if (done.slot) *done.slot = nullptr;
                }
            } else {
                // Only the locked children are still in place.
                unsigned int kept = 0;
                const unsigned int count = ChildCount(nd);
                // Closes the gaps in place: [null, L, null] becomes [L, null, null] with kept 1.
                // kept never passes i, so no unread entry is overwritten.
                for (unsigned int i = 0; i < count; ++i) {
                    vxNode* child = nd->mChildren[i];
                    nd->mChildren[i] = nullptr;
                    if (child) nd->mChildren[kept++] = child;
                }
                if (kept == 0) {
                    delete[] nd->mChildren;
                    nd->mChildren = nullptr;
                }
                nd->mNumChildren = kept;
                // These children stay below an unlocked node, so FinishLocked, which counts what
                // it installs, does not see them.
                mNodesOut += kept;

                // An unlocked node survives if it has meshes or still holds locked children, whose
                // local transformations are relative to it.
                if (HasMeshes(nd) || kept > 0) {
                    if (!done.identity) nd->mTransformation = done.acc * nd->mTransformation;
                    mCandidates.emplace_back(nd, false);
                    if (done.slot) *done.slot = nullptr;
                } else {
                    // The slot is cleared first so the parent keeps no pointer to the deleted
                    // node. By now nd has no children left to take with it.
                    if (done.slot) *done.slot = nullptr;
                    delete nd;
                }
            }
            // From here start is either a candidate or deleted, so the handler below must not
            // delete it again.
            if (stack.empty()) startDone = true;
        }

        // The list is filled while mCandidates still owns the nodes. Only this filling can fail;
        // the resize and splice after it hand the nodes over without allocating.
        std::list<vxNode*> result;
        for (size_t k = base; k < mCandidates.size(); ++k) result.push_back(mCandidates[k].first);
        mCandidates.resize(base);
        nodes.splice(nodes.end(), result);
    } catch (...) {
        // Everything taken out of the tree, and the tree itself.
        for (size_t k = base; k < mCandidates.size(); ++k) delete mCandidates[k].first;
        mCandidates.resize(base);
        if (!startDone) delete start;
        throw;
    }
}

bool OptimizeGraphProcess::IsJoinable(const vxNode* node, bool locked) const {
    if (locked || ChildCount(node) > 0) return false;
    if (node->mNumMeshes > 0 && !node->mMeshes) return false;
    for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
        // An instanced mesh also appears at another place, where moving its vertices would show.
        const unsigned int m = node->mMeshes[i];
        // Meshes that are missing, instanced or skinned are never moved.
        if (m >= mMeshRefs.size() || !mScene || !mScene->mMeshes[m] || mMeshRefs[m] > 1) return false;
    }
    return true;
}

// The first joinable candidate becomes the master and keeps its transformation; later joinable
// ones hand it their meshes and are deleted. Candidates that cannot be joined are installed
// unchanged, in their order.
void OptimizeGraphProcess::FinishLocked(vxNode* nd, size_t first) {
    const size_t count = mCandidates.size() - first;

    // Everything that can fail comes before the first change.
    size_t master = SIZE_MAX;
    size_t joined = 0;
    uint64_t joinedMeshes = 0;
    std::vector<char>& joinable = mJoinable;
    joinable.assign(count, 0);
    for (size_t k = 0; k < count; ++k) {
        const auto& c = mCandidates[first + k];
        if (!IsJoinable(c.first, c.second)) continue;
        joinable[k] = 1;
        if (master == SIZE_MAX) {
            master = k;
        } else {
            ++joined;
            joinedMeshes += c.first->mNumMeshes;
        }
    }
    // A lone joinable node has no partner and keeps its name and meshes.
    const bool join = joined > 0;
    const size_t remaining = count - joined;

    vxNode* masterNode = join ? mCandidates[first + master].first : nullptr;
    std::unique_ptr<unsigned int[]> meshes;
    uint64_t numMeshes = 0;
    std::string name;
    if (join) {
        name = "$MergedNode_" + std::to_string(mCountMerged);
        if (joinedMeshes > 0) {
            // Summed in 64 bits, so the check against UINT_MAX sees the true total before it is
            // narrowed.
            numMeshes = masterNode->mNumMeshes + joinedMeshes;
            if (numMeshes > UINT_MAX) throw std::bad_alloc();
            meshes.reset(new unsigned int[static_cast<size_t>(numMeshes)]);
        }
    }
    const unsigned int capacity = ChildCount(nd);
    std::unique_ptr<vxNode*[]> grown;
    // A locked node can gain children: one unlocked child may leave three survivors, which do not
    // fit an array of one. Otherwise the old array is reused.
    if (remaining > capacity) {
        if (remaining > UINT_MAX) throw std::bad_alloc();
        grown.reset(new vxNode*[remaining]());
    }

    if (join) {
        // Expresses the joined nodes in the master's space. With the master at x = 2 and another
        // node at x = 5, the relative shift is 3: a vertex at 0 moves to 3, and the master's own 2
        // brings it back to 5.
        vxMatrix4x4 inverse = masterNode->mTransformation;
        inverse.Inverse();
        unsigned int* out = meshes.get();
        if (out) out = std::copy(masterNode->mMeshes, masterNode->mMeshes + masterNode->mNumMeshes, out);
        for (size_t k = master + 1; k < count; ++k) {
            if (!joinable[k]) continue;
            vxNode* j = mCandidates[first + k].first;
            j->mTransformation = inverse * j->mTransformation;
            TransformMeshes(j);
            if (out && j->mNumMeshes) out = std::copy(j->mMeshes, j->mMeshes + j->mNumMeshes, out);
            // The meshes stay in the scene, since nodes hold indices to them. The null entry makes
            // the install loop skip this node.
            delete j;
            mCandidates[first + k].first = nullptr;
        }
        masterNode->mName = name;
        ++mCountMerged;
        if (meshes) {
            delete[] masterNode->mMeshes;
            masterNode->mMeshes = meshes.release();
            masterNode->mNumMeshes = static_cast<unsigned int>(numMeshes);
        }
    }

    // Install the rest as the children.
    if (remaining == 0) {
        delete[] nd->mChildren;
        nd->mChildren = nullptr;
    } else if (grown) {
        delete[] nd->mChildren;
        nd->mChildren = grown.release();
    }
    unsigned int n = 0;
    for (size_t k = 0; k < count; ++k) {
        vxNode* c = mCandidates[first + k].first;
        if (!c) continue;
        // A candidate may come from several levels further down, so its old parent is not
        // necessarily nd.
        c->mParent = nd;
        // No child is lost by overwriting: each child of a locked node has been moved to the
        // candidates or deleted, and its slot cleared.
        nd->mChildren[n++] = c;
    }
    for (unsigned int i = n; i < capacity && nd->mChildren; ++i) nd->mChildren[i] = nullptr;
    nd->mNumChildren = n;
    mNodesOut += n;
    // nd owns these nodes now; left on the stack, they would be deleted a second time if the walk
    // failed later.
    mCandidates.resize(first);
}

// Relies on IsJoinable having accepted the node: its mesh indices are in range, the meshes exist,
// and no other entry lists them.
void OptimizeGraphProcess::TransformMeshes(const vxNode* node) {
    const vxMatrix4x4& m = node->mTransformation;
    const DirectionTransform turnNormal(m, DirectionTransform::Normals);
    const DirectionTransform turnTangent(m, DirectionTransform::Tangents);

    // Positions move; directions turn and stay unit vectors under scaling matrices.
    auto transform = [&](vxVector3D* positions, vxVector3D* normals, vxVector3D* tangents, vxVector3D* bitangents,
                         unsigned int nv) {
        if (positions) {
            for (unsigned int v = 0; v < nv; ++v) positions[v] = m * positions[v];
        }
        if (normals) turnNormal.Apply(normals, normals, nv);
        if (tangents) turnTangent.Apply(tangents, tangents, nv);
        if (bitangents) turnTangent.Apply(bitangents, bitangents, nv);
    };
    for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
        vxMesh* mesh = mScene->mMeshes[node->mMeshes[i]];
        const unsigned int nv = mesh->mNumVertices;
        const bool tangents = mesh->HasTangentsAndBitangents();
        transform(mesh->mVertices, mesh->mNormals, tangents ? mesh->mTangents : nullptr,
                  tangents ? mesh->mBitangents : nullptr, nv);
        // Morph targets move with their mesh.
        for (unsigned int a = 0; mesh->mAnimMeshes && a < mesh->mNumAnimMeshes; ++a) {
            vxAnimMesh* anim = mesh->mAnimMeshes[a];
            // A morph target with a different vertex count is left unmoved, because the loops run
            // over nv elements of its arrays.
            if (!anim || anim->mNumVertices != nv) continue;
            transform(anim->mVertices, anim->mNormals, anim->mTangents, anim->mBitangents, nv);
        }
    }
}

} // namespace Vorlix
