/*
 * Shrinks the scene's material array so that a mesh refers to one shared copy of equal materials.
 * Execute first marks the materials in use, by meshes or by the exclusion list, then walks the
 * array in index order, deleting unmarked ones and looking up the rest by hash. A hash hit counts
 * only after SameProperties confirms it. The walk fills a table from old to new index, and the
 * final phase uses that table to build the shorter array and to rewrite the material index of the
 * meshes. SetupProperties or SetFixedMaterialsString must supply the list before Execute runs.
 */
#include "postprocess/RemoveRedundantMatsProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/ProcessHelper.h"
#include "common/StringFormatter.h"
#include "common/MaterialHash.h"

#include <cstdint>
#include <cstring>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Vorlix {

namespace {

const unsigned int kNone = ~0u;

/** A material whose property list can be read. */
bool IsReadable(const vxMaterial* mat) {
    // An empty property list may come with a null array; a null array with a nonzero count is what
    // makes a material unreadable.
    return mat && (mat->mProperties || !mat->mNumProperties);
}

bool IsNameProperty(const vxMaterialProperty* prop) {
    return prop->mKey.length && prop->mKey.data[0] == '?';
}

/** Steps i over the properties the material hash counts (not null, no name). */
unsigned int NextHashed(const vxMaterial* mat, unsigned int i) {
    while (i < mat->mNumProperties && (!mat->mProperties[i] || IsNameProperty(mat->mProperties[i]))) ++i;
    return i;
}

/** Whether the two materials hold the same properties, in the same order,
 *  names aside: the check behind a hash match. */
bool SameProperties(const vxMaterial* a, const vxMaterial* b) {
    // Both cursors skip null and name properties independently, so two materials still compare
    // equal when such entries sit at different positions in their lists.
    unsigned int i = NextHashed(a, 0), j = NextHashed(b, 0);
    for (; i < a->mNumProperties && j < b->mNumProperties; i = NextHashed(a, i + 1), j = NextHashed(b, j + 1)) {
        const vxMaterialProperty* p = a->mProperties[i];
        const vxMaterialProperty* q = b->mProperties[j];
        if (p->mKey.length != q->mKey.length || std::memcmp(p->mKey.data, q->mKey.data, p->mKey.length) != 0 ||
            p->mSemantic != q->mSemantic || p->mIndex != q->mIndex || p->mType != q->mType) {
            return false;
        }
        // A property without data counts as length 0, which keeps memcmp away from null pointers.
        const unsigned int lp = p->mData ? p->mDataLength : 0, lq = q->mData ? q->mDataLength : 0;
        if (lp != lq || (lp && std::memcmp(p->mData, q->mData, lp) != 0)) return false;
    }
    // The loop ends as soon as one list runs out; a property left over in the other makes the
    // materials different.
    return i >= a->mNumProperties && j >= b->mNumProperties;
}

} // namespace

bool RemoveRedundantMatsProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_RemoveRedundantMats) != 0;
}

void RemoveRedundantMatsProcess::SetupProperties(const Importer* importer) {
    mConfigFixedMaterials = importer->GetPropertyString(VX_CONFIG_PP_RRM_EXCLUDE_LIST, "");
}

void RemoveRedundantMatsProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("RemoveRedundantMatsProcess begin");
    const unsigned int numMaterials = scene->mMaterials ? scene->mNumMaterials : 0;
    if (!numMaterials) {
        DefaultLogger::get()->debug("RemoveRedundantMatsProcess finished ");
        return;
    }
    vxMaterial** const materials = scene->mMaterials;
    const bool logging = !DefaultLogger::isNullLogger();

    // Mesh indices outside the material array are ignored here and again during the remapping, so
    // they stay as they are.
    std::vector<bool> referenced(numMaterials, false);
    if (scene->mMeshes) {
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
            const vxMesh* mesh = scene->mMeshes[i];
            if (mesh && mesh->mMaterialIndex < numMaterials) referenced[mesh->mMaterialIndex] = true;
        }
    }

    if (!mConfigFixedMaterials.empty()) {
        std::list<std::string> names;
        ConvertListToStrings(mConfigFixedMaterials, names);
        const std::unordered_set<std::string> fixed(names.begin(), names.end());
        for (unsigned int i = 0; i < numMaterials && !fixed.empty(); ++i) {
            vxMaterial* mat = materials[i];
            vxString name;
            if (!IsReadable(mat) || mat->Get(VX_MATKEY_NAME, name) != vxReturn_SUCCESS || !name.length) continue;
            const std::string text(name.data, name.length);
            if (!fixed.count(text)) continue;
            const int one = 1;
            // The marker key does not start with '?', so it takes part in the comparison: a listed
            // material cannot equal an unlisted one, while two listed ones with equal properties
            // can still be joined. It has to be added before the hashes are computed below.
            mat->AddProperty(&one, 1, "~RRM.UniqueMaterial", 0, 0);
            referenced[i] = true;
            if (logging) DefaultLogger::get()->debug("Found positive match in exclusion list: '" + text + "'");
        }
    }

    // Kept materials by hash; those of one hash are chained in index order,
    // so a copy joins the first earlier material it equals.
    std::vector<unsigned int> mapping(numMaterials, kNone);
    std::vector<unsigned int> nextSameHash(numMaterials, kNone);
    std::unordered_map<uint32_t, std::pair<unsigned int, unsigned int>> chains; // hash -> (first, last)
    chains.reserve(numMaterials);
    unsigned int numNew = 0, redundant = 0, unused = 0;

    for (unsigned int i = 0; i < numMaterials; ++i) {
        if (!referenced[i]) {
            delete materials[i];
            materials[i] = nullptr;
            ++unused;
            continue;
        }
        vxMaterial* mat = materials[i];
        // A null or unreadable material that is in use still takes a new slot, but it enters no
        // chain, so later materials are never compared with it.
        if (!IsReadable(mat)) {
            // Nothing to compare: kept as it is.
            mapping[i] = numNew++;
            continue;
        }
        const uint32_t hash = ComputeMaterialHash(mat, false);
        auto it = chains.find(hash);
        unsigned int match = kNone;
        if (it != chains.end()) {
            // Different materials may share a hash, so the whole chain is searched until one
            // really matches.
            for (unsigned int k = it->second.first; k != kNone; k = nextSameHash[k]) {
                if (SameProperties(materials[k], mat)) {
                    match = k;
                    break;
                }
            }
        }
        if (match != kNone) {
            // With A, B, a copy of A, and C at indices 0 to 3, the mapping becomes 0, 1, 0, 2 and
            // numNew ends at 3. The copy is deleted at once, as the kept material holds the same
            // data.
            mapping[i] = mapping[match];
            delete mat;
            materials[i] = nullptr;
            ++redundant;
            continue;
        }
        mapping[i] = numNew++;
        if (it == chains.end()) {
            chains.emplace(hash, std::make_pair(i, i));
        } else {
            // Appending at the tail keeps the chain in index order; the stored last index saves
            // walking it.
            nextSameHash[it->second.second] = i;
            it->second.second = i;
        }
    }

    // Equal counts mean that nothing was deleted or joined. The mapping is then the identity, and
    // array and meshes can stay untouched.
    if (numNew != numMaterials) {
        vxMaterial** fresh = numNew ? new vxMaterial*[numNew] : nullptr;
        std::vector<bool> filled(numNew, false);
        for (unsigned int p = 0; p < numMaterials; ++p) {
            if (!referenced[p]) continue;
            const unsigned int slot = mapping[p];
            // The first old index to reach a slot is the kept material, and any later one is a
            // deleted copy whose pointer is already null. A separate flag is needed because a kept
            // material may itself be null.
            if (!filled[slot]) {
                fresh[slot] = materials[p];
                filled[slot] = true;
            } else if (fresh[slot]) {
                const vxString name(std::string("JoinedMaterial_#") + std::to_string(p));
                fresh[slot]->AddProperty(&name, VX_MATKEY_NAME);
            }
        }
        if (scene->mMeshes) {
            for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
                vxMesh* mesh = scene->mMeshes[i];
                // A material used by a mesh was marked as referenced, so its mapping entry is a
                // real slot and not kNone.
                if (mesh && mesh->mMaterialIndex < numMaterials) mesh->mMaterialIndex = mapping[mesh->mMaterialIndex];
            }
        }
        // Frees the pointer array alone; the surviving materials now belong to the new array.
        delete[] materials;
        scene->mMaterials = fresh;
        scene->mNumMaterials = numNew;
    }

    if (redundant || unused) {
        if (logging) {
            DefaultLogger::get()->info((Formatter::format("RemoveRedundantMatsProcess finished. Removed ")
                                        << redundant << " redundant and " << unused << " unused materials.")
                                           .str());
        }
    } else {
        DefaultLogger::get()->debug("RemoveRedundantMatsProcess finished ");
    }
}

} // namespace Vorlix
