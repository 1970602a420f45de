// IFC representation items: priority of representations, dispatch to the
// geometry builders, the mesh cache and the meshes of a node.
#include "formats/ifc/IfcImportInternal.h"

#include "common/InputLimits.h"

#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <memory>
#include <typeinfo>

namespace Vorlix {
namespace IFC {

// Ranks representations, converts their items to meshes and hands these to nodes.
// ProcessRepresentationItem asks the cache first and otherwise calls ProcessGeometricItem, which
// picks a builder by dynamic type and fills a temporary mesh. That mesh becomes either an opening
// record, when conv.collect_openings is set, or a finished mesh in conv.meshes. Callers pass
// meshes around as indices into conv.meshes, so its order must not change while such lists or the
// cache are in use. AssignAddedMeshes finally copies a list to its node.
int RepresentationPriority(const IfcRepresentation& representation) {
    const IfcRepresentation* rep = &representation;
    // Mapped representations are followed through their maps; a loop of maps ends the walk.
    for (unsigned int level = 0; level < Limits::kMaxIfcNesting; ++level) {
        if (!rep->RepresentationType) return 0;
        const std::string& type = rep->RepresentationType.Get();
        if (type == "SweptSolid") return -10;
        if (type == "Clipping") return -5;
        if (type == "SolidModel") return -3;
        if (type == "Brep") return -2;
        if (type == "BoundingBox" || type == "Curve2D") return 100;
        if (type != "MappedRepresentation") return 0;
        // Only the first item of a mapped representation counts. One that maps to a SweptSolid
        // gets -10 on the next round, while a map that cannot be followed ranks with bounding
        // boxes at 100.
        if (rep->Items.empty()) return 100;
        const IfcRepresentationItem& first = Resolved(rep->Items.front());
        const auto* mapped = dynamic_cast<const IfcMappedItem*>(&first);
        if (!mapped) return 100;
        const IfcRepresentationMap& map = Resolved(mapped->MappingSource);
        rep = &Resolved(map.MappedRepresentation);
    }
    return 100;
}

bool TryQueryMeshCache(const IfcRepresentationItem& item, std::vector<unsigned int>& meshIndices,
                       const ConversionData& conv) {
    const auto it = conv.cached_meshes.find(&item);
    if (it == conv.cached_meshes.end()) return false;
    // Appends, so indices from earlier items of the same node remain; a miss leaves the list
    // unchanged.
    meshIndices.insert(meshIndices.end(), it->second.begin(), it->second.end());
    return true;
}

void PopulateMeshCache(const IfcRepresentationItem& item, const std::vector<unsigned int>& meshIndices,
                       ConversionData& conv) {
    // The key is the item's address, not its content: two equal items in the file get separate
    // entries.
    conv.cached_meshes[&item] = meshIndices;
}

bool ProcessGeometricItem(const IfcRepresentationItem& item, std::vector<unsigned int>& meshIndices,
                          ConversionData& conv) {
    GeometryWork work(conv);
    std::shared_ptr<TempMesh> meshtmp = std::make_shared<TempMesh>();
    // Stays true for plain face sets, whose winding is then repaired below. Builders that report
    // true have settled the orientation themselves, so their result is negated.
    bool fixOrientation = true;

    if (const auto* shells = dynamic_cast<const IfcShellBasedSurfaceModel*>(&item)) {
        for (const auto& value : shells->SbsmBoundary) {
            const auto* ref = dynamic_cast<const STEP::EXPRESS::ENTITY*>(value.get());
            if (!ref) {
                Log::LogWarn("unexpected type error, IfcShell ought to inherit from IfcConnectedFaceSet");
                continue;
            }
            // The shell is stored as a reference to an entity of some type, so it is looked up and
            // cast here. A wrong type costs only this shell, and the loop goes on.
            const STEP::LazyObject& shell = conv.db.MustGetObject(static_cast<uint64_t>(*ref));
            try {
                ProcessConnectedFaceSet(shell.To<IfcConnectedFaceSet>(), *meshtmp, conv);
            } catch (const std::bad_cast&) {
                Log::LogWarn("unexpected type error, IfcShell ought to inherit from IfcConnectedFaceSet");
            }
        }
    } else if (const auto* faces = dynamic_cast<const IfcConnectedFaceSet*>(&item)) {
        ProcessConnectedFaceSet(*faces, *meshtmp, conv);
    } else if (const auto* swept = dynamic_cast<const IfcSweptAreaSolid*>(&item)) {
        fixOrientation = !ProcessSweptAreaSolid(*swept, *meshtmp, conv);
    } else if (const auto* disk = dynamic_cast<const IfcSweptDiskSolid*>(&item)) {
        ProcessSweptDiskSolid(*disk, *meshtmp, conv);
        fixOrientation = false;
    } else if (const auto* brep = dynamic_cast<const IfcManifoldSolidBrep*>(&item)) {
        ProcessConnectedFaceSet(*brep->Outer, *meshtmp, conv);
    } else if (const auto* surface = dynamic_cast<const IfcFaceBasedSurfaceModel*>(&item)) {
        for (const auto& set : surface->FbsmFaces) ProcessConnectedFaceSet(*set, *meshtmp, conv);
    } else if (const auto* boolean = dynamic_cast<const IfcBooleanResult*>(&item)) {
        fixOrientation = !ProcessBoolean(*boolean, *meshtmp, conv);
    } else if (dynamic_cast<const IfcBoundingBox*>(&item)) {
        // Yields no mesh and, unlike an unknown type, no warning.
        return false;
    } else {
        Log::LogWarn("skipping unknown IfcGeometricRepresentationItem entity, type is ", item.GetClassName());
        return false;
    }

    const bool empty = meshtmp->vertices.empty() && meshtmp->vertexCounts.empty();
    if (conv.collect_openings) {
        // What an opening collects stays while the element it voids converts.
        work.Keep();
        // While openings are collected nothing enters conv.meshes or the index list, and even an
        // empty result counts as handled.
        if (!empty) {
            // The record shares ownership of the temporary mesh, which is why it is held by
            // shared_ptr. The first argument is null for items that are not solids, such as
            // surface models.
            conv.collect_openings->push_back(TempOpening(dynamic_cast<const IfcSolidModel*>(&item),
                                                         vxVector3d(0.0, 0.0, 0.0), meshtmp,
                                                         std::shared_ptr<TempMesh>()));
        }
        return true;
    }
    if (empty) return false;

    // Cleaning comes before the orientation repair and the memory count, so both work on the
    // polygons that remain.
    meshtmp->RemoveAdjacentDuplicates();
    meshtmp->RemoveDegenerates();
    if (fixOrientation) meshtmp->FixupFaceOrientation();
    // The memory is accounted for before ToMesh allocates the final mesh.
    conv.account->Take(MeshBytesOf(*meshtmp), "Meshes", Log::log_prefix);
    // Owned here until it is handed to conv.meshes, so an exception from the material lookup does
    // not leak it.
    std::unique_ptr<vxMesh> mesh(meshtmp->ToMesh());
    if (!mesh) return false;
    mesh->mMaterialIndex = ProcessMaterials(item, conv);
    // Taken before the push, when the size equals the new mesh's index: with 5 meshes present the
    // new one is number 5.
    meshIndices.push_back(static_cast<unsigned int>(conv.meshes.size()));
    conv.meshes.push_back(mesh.release());
    return true;
}

bool ProcessRepresentationItem(const IfcRepresentationItem& item, std::vector<unsigned int>& meshIndices,
                               ConversionData& conv) {
    if (TryQueryMeshCache(item, meshIndices, conv)) return true;
    const size_t before = meshIndices.size();
    if (!ProcessGeometricItem(item, meshIndices, conv)) return false;
    // The cache holds the item's own meshes, not those the list had before it.
    if (meshIndices.size() > before) {
        // With two indices present before and the list now 3, 7, 9, only 9 is cached. An item that
        // added nothing, as when openings are collected, gets no entry and is converted again next
        // time.
        const std::vector<unsigned int> own(meshIndices.begin() + static_cast<std::ptrdiff_t>(before),
                                            meshIndices.end());
        PopulateMeshCache(item, own, conv);
    }
    return true;
}

void AssignAddedMeshes(std::vector<unsigned int>& meshIndices, vxNode* node, ConversionData& /*conv*/) {
    if (meshIndices.empty()) return;
    // One cached item can occur twice under a node. unique removes only neighbouring repeats, so
    // the list is sorted first: 4, 2, 4 becomes 2, 4. The caller's list is changed too.
    std::sort(meshIndices.begin(), meshIndices.end());
    meshIndices.erase(std::unique(meshIndices.begin(), meshIndices.end()), meshIndices.end());
    // Replaces the node's pointer without freeing it, so this is meant to run once per node with
    // the complete list.
    node->mMeshes = new unsigned int[meshIndices.size()];
    node->mNumMeshes = static_cast<unsigned int>(meshIndices.size());
    std::copy(meshIndices.begin(), meshIndices.end(), node->mMeshes);
}

} // namespace IFC
} // namespace Vorlix
