// Joining of meshes, bones and materials.
#include "common/SceneCombiner.h"

#include "common/Hash.h"
#include "common/ProcessHelper.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Vorlix {

namespace {

// The hash of a bone name: over the stored length, or up to the NUL when
// that is 0 (SuperFastHash does so for a length of 0).
inline uint32_t NameHash(const vxString& s) {
    return SuperFastHash(s.data, static_cast<uint32_t>(StoredText(s).size()));
}

// A null bone array counts as empty whatever mNumBones says, so callers may index mBones up to the
// returned count.
inline unsigned int BoneCount(const vxMesh* mesh) {
    return mesh->mBones ? mesh->mNumBones : 0;
}

// MergeBones uses this count both to size the joined weight array and to fill it; the two passes
// must agree or the fill would run past the end.
inline unsigned int WeightCount(const vxBone* bone) {
    return bone->mWeights ? bone->mNumWeights : 0;
}

// Copies one stream of every mesh into out at the mesh's vertex base. has
// tells whether a mesh holds the stream, get gives its array.
template <typename T, typename Has, typename Get>
void JoinStream(T* out, SceneCombiner::MeshIterator begin, SceneCombiner::MeshIterator end, Has has, Get get,
                const char* warning) {
    // The base advances for a mesh without the stream too, so its slots keep the zeros the caller
    // allocated and later meshes still land in place. Meshes of 3, 4 and 2 vertices are written at
    // 0, 3 and 7.
    size_t base = 0;
    for (auto it = begin; it != end; ++it) {
        const vxMesh* mesh = *it;
        if (has(mesh)) {
            const T* src = get(mesh);
            std::copy(src, src + mesh->mNumVertices, out + base);
        } else {
            DefaultLogger::get()->warn(warning);
        }
        base += mesh->mNumVertices;
    }
}

// Identity of a material property while materials are joined. The text is only viewed, so whatever
// owns it must outlive the key.
struct PropertyKey {
    std::string_view key;
    unsigned int semantic;
    unsigned int index;
    bool operator==(const PropertyKey& o) const {
        return semantic == o.semantic && index == o.index && key == o.key;
    }
};

// Mixes in the same three fields that operator== compares, so equal keys get equal hashes. A field
// added to one must be added to the other.
struct PropertyKeyHash {
    size_t operator()(const PropertyKey& k) const {
        size_t h = std::hash<std::string_view>()(k.key);
        h ^= (static_cast<size_t>(k.semantic) * 0x9E3779B97F4A7C15ull) + (h << 6) + (h >> 2);
        h ^= (static_cast<size_t>(k.index) * 0xC2B2AE3D27D4EB4Full) + (h << 6) + (h >> 2);
        return h;
    }
};

} // namespace

// ---------------------------------------------------------------------------
void SceneCombiner::MergeMeshes(vxMesh** out, unsigned int /*flags*/, MeshIterator begin, MeshIterator end) {
    // With a null out the inputs are not deleted and stay with the caller.
    if (!out) return;
    if (begin == end) {
        *out = nullptr;
        return;
    }
    // Checked before anything else because the loops below dereference every entry without a test.
    for (auto it = begin; it != end; ++it) {
        if (!*it) throw DeadlyImportError("JoinMeshes: null mesh in the range");
    }

    // The sums are 64 bits wide so that the limit check sees the true totals: 3,000,000,000 and
    // 2,000,000,000 vertices would wrap to 705,032,704 in 32 bits. The bone count only serves to
    // tell whether there is anything to join.
    uint64_t numVertices = 0, numFaces = 0, numBones = 0;
    unsigned int primitiveTypes = 0;
    for (auto it = begin; it != end; ++it) {
        numVertices += (*it)->mNumVertices;
        numFaces += FaceCount(*it);
        numBones += BoneCount(*it);
        primitiveTypes |= (*it)->mPrimitiveTypes;
    }
    // Past this check the totals fit the mesh's 32-bit fields, and no vertex base computed below
    // can wrap.
    if (numVertices > UINT_MAX || numFaces > UINT_MAX) {
        throw DeadlyImportError("JoinMeshes: the joined mesh would hold more than 2^32-1 vertices or faces");
    }

    const vxMesh* first = *begin;
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mMaterialIndex = first->mMaterialIndex;
    mesh->mNumVertices = static_cast<unsigned int>(numVertices);
    mesh->mNumFaces = static_cast<unsigned int>(numFaces);
    mesh->mPrimitiveTypes = primitiveTypes;

    // Vertex streams: the first mesh decides which exist.
    const size_t nv = static_cast<size_t>(numVertices);
    if (nv > 0) {
        if (first->HasPositions()) {
            mesh->mVertices = new vxVector3D[nv]();
            JoinStream(mesh->mVertices, begin, end, [](const vxMesh* m) { return m->HasPositions(); },
                       [](const vxMesh* m) { return m->mVertices; },
                       "JoinMeshes: Positions expected but input mesh contains no positions");
        }
        if (first->HasNormals()) {
            mesh->mNormals = new vxVector3D[nv]();
            JoinStream(mesh->mNormals, begin, end, [](const vxMesh* m) { return m->HasNormals(); },
                       [](const vxMesh* m) { return m->mNormals; },
                       "JoinMeshes: Normals expected but input mesh contains no normals");
        }
        if (first->HasTangentsAndBitangents()) {
            mesh->mTangents = new vxVector3D[nv]();
            mesh->mBitangents = new vxVector3D[nv]();
            // Tangents are taken only together with their bitangents.
            size_t base = 0;
            // One loop serves both arrays, so a mesh lacking them is warned about once and not
            // once per array.
            for (auto it = begin; it != end; ++it) {
                const vxMesh* m = *it;
                if (m->HasTangentsAndBitangents()) {
                    std::copy(m->mTangents, m->mTangents + m->mNumVertices, mesh->mTangents + base);
                    std::copy(m->mBitangents, m->mBitangents + m->mNumVertices, mesh->mBitangents + base);
                } else {
                    DefaultLogger::get()->warn("JoinMeshes: Tangents expected but input mesh contains no tangents");
                }
                base += m->mNumVertices;
            }
        }
        // Stops at the first set the first mesh lacks: if it holds sets 0 and 2, only set 0 is
        // joined. The component count also comes from the first mesh, whatever the later ones use.
        for (unsigned int set = 0; first->HasTextureCoords(set); ++set) {
            mesh->mNumUVComponents[set] = first->mNumUVComponents[set];
            mesh->mTextureCoords[set] = new vxVector3D[nv]();
            JoinStream(mesh->mTextureCoords[set], begin, end,
                       [set](const vxMesh* m) { return m->HasTextureCoords(set); },
                       [set](const vxMesh* m) { return m->mTextureCoords[set]; },
                       "JoinMeshes: UVs expected but input mesh contains no UVs");
        }
        for (unsigned int set = 0; first->HasVertexColors(set); ++set) {
            mesh->mColors[set] = new vxColor4D[nv]();
            JoinStream(mesh->mColors[set], begin, end, [set](const vxMesh* m) { return m->HasVertexColors(set); },
                       [set](const vxMesh* m) { return m->mColors[set]; },
                       "JoinMeshes: VCs expected but input mesh contains no VCs");
        }
    }

    // Everything that can fail is allocated before the inputs are touched.
    if (numFaces > 0) mesh->mFaces = new vxFace[static_cast<size_t>(numFaces)];
    // The count includes null entries; when all are null, MergeBones finds no group and the mesh
    // stays without bones.
    if (numBones > 0) MergeBones(mesh.get(), begin, end);

    // Faces take over the inputs' index arrays.
    if (numFaces > 0) {
        vxFace* face = mesh->mFaces;
        // Grows by each mesh's vertex count, also for a mesh without faces. After a first mesh of
        // 4 vertices, a triangle 0, 1, 2 of the second becomes 4, 5, 6.
        unsigned int base = 0;
        for (auto it = begin; it != end; ++it) {
            vxMesh* m = *it;
            const unsigned int count = FaceCount(m);
            for (unsigned int f = 0; f < count; ++f, ++face) {
                vxFace& src = m->mFaces[f];
                face->mNumIndices = src.mNumIndices;
                face->mIndices = src.mIndices;
                // The joined face owns the array now. Without this reset, deleting the input mesh
                // below would free it a second time.
                src.mIndices = nullptr;
                src.mNumIndices = 0;
                if (face->mIndices && base) {
                    for (unsigned int i = 0; i < face->mNumIndices; ++i) face->mIndices[i] += base;
                }
            }
            base += m->mNumVertices;
        }
    }

    // A mesh listed twice would be deleted twice here. The result is stored only after the loop,
    // so *out may hold one of the input pointers beforehand.
    for (auto it = begin; it != end; ++it) delete *it;
    *out = mesh.release();
}

// ---------------------------------------------------------------------------
void SceneCombiner::BuildUniqueBoneList(std::list<BoneWithHash>& groups, MeshIterator begin, MeshIterator end) {
    // The first group of each hash, so a bone finds its group in one lookup.
    std::unordered_map<uint32_t, BoneWithHash*> byHash;
    // Groups handed in by the caller take part too; emplace keeps the first of several with the
    // same hash. The stored pointers stay valid while groups are appended, because a std::list
    // does not move its elements.
    for (BoneWithHash& g : groups) byHash.emplace(g.nameHash, &g);

    unsigned int base = 0;
    for (auto it = begin; it != end; ++it) {
        const vxMesh* mesh = *it;
        if (!mesh) continue;
        const unsigned int count = BoneCount(mesh);
        for (unsigned int b = 0; b < count; ++b) {
            const vxBone* bone = mesh->mBones[b];
            if (!bone) continue;
            // Only hashes are compared, so differing names with the same hash would share one
            // group, under the name met first.
            const uint32_t hash = NameHash(bone->mName);
            auto found = byHash.find(hash);
            if (found != byHash.end()) {
                found->second->sources.emplace_back(bone, base);
                continue;
            }
            groups.emplace_back();
            BoneWithHash& g = groups.back();
            g.nameHash = hash;
            // Points into the input bone, so the groups may be used only while the input meshes
            // exist. MergeMeshes deletes them after MergeBones has returned.
            g.name = &bone->mName;
            g.sources.emplace_back(bone, base);
            byHash.emplace(hash, &g);
        }
        base += mesh->mNumVertices;
    }
}

void SceneCombiner::MergeBones(vxMesh* out, MeshIterator begin, MeshIterator end) {
    if (!out) return;
    std::list<BoneWithHash> groups;
    BuildUniqueBoneList(groups, begin, end);
    if (groups.empty()) return;
    if (groups.size() > UINT_MAX) throw std::bad_alloc();

    // The array is attached at once (zeroed), so the mesh frees whatever was
    // made when a later allocation fails.
    out->mBones = new vxBone*[groups.size()]();
    out->mNumBones = static_cast<unsigned int>(groups.size());

    unsigned int n = 0;
    for (const BoneWithHash& g : groups) {
        uint64_t numWeights = 0;
        for (const auto& src : g.sources) numWeights += WeightCount(src.first);
        if (numWeights > UINT_MAX) throw std::bad_alloc();

        vxBone* bone = new vxBone();
        // Stored in the mesh before it is filled, so that the mesh frees it if the weight
        // allocation below fails.
        out->mBones[n++] = bone;
        bone->mName = *g.name;
        // The first bone's matrix stands for the whole group. Later bones are compared with it and
        // may cause a warning, but their weights are joined either way.
        bone->mOffsetMatrix = g.sources.front().first->mOffsetMatrix;
        bone->mNumWeights = static_cast<unsigned int>(numWeights);
        if (numWeights) bone->mWeights = new vxVertexWeight[static_cast<size_t>(numWeights)];

        // Runs on through all sources without being reset, so weights keep the order of the
        // meshes. It stays null when the group has no weights, and then the inner loop never runs.
        // Vertex 2 of a bone whose mesh has base 10 is stored as 12.
        vxVertexWeight* w = bone->mWeights;
        for (size_t s = 0; s < g.sources.size(); ++s) {
            const vxBone* from = g.sources[s].first;
            const unsigned int base = g.sources[s].second;
            // Exact comparison: a NaN element counts as a difference.
            if (s > 0 && from->mOffsetMatrix != bone->mOffsetMatrix) {
                DefaultLogger::get()->warn(
                    "Bones with equal names but different offset matrices can't be joined at the moment");
            }
            const unsigned int count = WeightCount(from);
            for (unsigned int i = 0; i < count; ++i, ++w) {
                w->mVertexId = from->mWeights[i].mVertexId + base;
                w->mWeight = from->mWeights[i].mWeight;
            }
        }
    }
}

// ---------------------------------------------------------------------------
void SceneCombiner::MergeMaterials(vxMaterial** dest, MaterialIterator begin, MaterialIterator end) {
    if (!dest) return;
    if (begin == end) {
        *dest = nullptr;
        return;
    }

    // An upper bound, since null entries and duplicates are counted as well. The list allocated
    // from it therefore never has to grow, and mNumProperties may end below mNumAllocated.
    uint64_t total = 0;
    for (auto it = begin; it != end; ++it) {
        if (*it && (*it)->mProperties) total += (*it)->mNumProperties;
    }
    if (total > UINT_MAX) throw std::bad_alloc();

    std::unique_ptr<vxMaterial> mat(new vxMaterial());
    mat->Clear();
    delete[] mat->mProperties;
    // Reset before the next allocation, so that if it throws, the material's destructor does not
    // meet the freed list.
    mat->mProperties = nullptr;
    mat->mNumAllocated = 0;
    if (total) {
        mat->mProperties = new vxMaterialProperty*[static_cast<size_t>(total)]();
        mat->mNumAllocated = static_cast<unsigned int>(total);
    }

    // The keys already in the new material; they point into its properties.
    std::unordered_set<PropertyKey, PropertyKeyHash> present;
    present.reserve(static_cast<size_t>(total));
    for (auto it = begin; it != end; ++it) {
        const vxMaterial* src = *it;
        if (!src || !src->mProperties) continue;
        // Range order, then list order, decides which property wins, and duplicates within one
        // material are dropped too. The same key with semantic 0 and with semantic 1 counts as two
        // properties, and both are kept.
        for (unsigned int i = 0; i < src->mNumProperties; ++i) {
            const vxMaterialProperty* from = src->mProperties[i];
            if (!from) continue;
            if (present.count(PropertyKey{TextUpToNul(from->mKey), from->mSemantic, from->mIndex})) continue;

            // Held by a unique_ptr until it is complete, so a failed data allocation frees it.
            std::unique_ptr<vxMaterialProperty> prop(new vxMaterialProperty());
            prop->mKey = from->mKey;
            prop->mSemantic = from->mSemantic;
            prop->mIndex = from->mIndex;
            prop->mType = from->mType;
            prop->mDataLength = from->mDataLength;
            // Zeroed, so a source with a length but no data gives that many zero bytes.
            prop->mData = new char[from->mDataLength]();
            if (from->mData && from->mDataLength) std::memcpy(prop->mData, from->mData, from->mDataLength);

            vxMaterialProperty* stored = prop.release();
            // Listed before its key is inserted, so the material already owns the property if the
            // insertion throws. The key views the text of this copy, which stays put because each
            // property is an object of its own.
            mat->mProperties[mat->mNumProperties++] = stored;
            present.insert(PropertyKey{TextUpToNul(stored->mKey), stored->mSemantic, stored->mIndex});
        }
    }
    *dest = mat.release();
}

} // namespace Vorlix
