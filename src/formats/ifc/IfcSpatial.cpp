// IFC spatial structure as the node tree: products, their placements,
// containment, aggregation, voiding openings and mapped items.
#include "formats/ifc/IfcImportInternal.h"

#include "common/AsciiCase.h"
#include "common/InputLimits.h"
#include "common/ObjectBudget.h"

#include <vorlix/scene.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace Vorlix {
namespace IFC {

namespace {

typedef std::vector<std::unique_ptr<vxNode>> NodeList;

// Absolute transformations of the placements resolved so far, and the errors of those that
// do not convert.
struct PlacementCache {
    std::map<const IfcObjectPlacement*, vxMatrix4x4> known;
    std::map<const IfcObjectPlacement*, std::string> broken;
};

// State of one walk over the spatial structure: nesting depth, the absolute
// transformations of the placements resolved so far, the nodes and metadata booked in the
// import's memory account, and the relationship references that may still be followed:
// products reached through many relationships on many levels multiply.
struct ProductWalk {
    ProductWalk(ConversionData& conv, size_t maxReferences) : conv(conv), referencesLeft(maxReferences) {}

    ConversionData& conv;
    unsigned int depth = 0;
    PlacementCache placements;
    ObjectBudget objects{0};
    size_t referencesLeft;
    bool exhausted = false;

    // Books n nodes and the references a product's conversion follows; false, with one
    // warning per import and the scene marked incomplete, past the allowance or the bound.
    bool Take(size_t nodes, size_t references = 0) {
        if (exhausted) return false;
        if (references > referencesLeft) {
            Log::LogWarn("the spatial structure follows more relationship references than the file can describe, "
                         "skipping the products past them");
            return Cut();
        }
        if (nodes && !objects.TryTake(ObjectBudget::Node, nodes)) {
            Log::LogWarn(objects.Message(), "; the products past it are left out");
            return Cut();
        }
        referencesLeft -= references;
        return true;
    }

    // Books metadata entries; false with the same warning past the allowance.
    bool TakeMetadata(size_t entries) {
        if (exhausted) return false;
        if (objects.TryTake(ObjectBudget::Metadata, entries)) return true;
        Log::LogWarn(objects.Message(), "; the products and property sets past it are left out");
        return Cut();
    }

private:
    bool Cut() {
        exhausted = true;
        conv.incomplete = true;
        return false;
    }
};

// The naming entities of a product, each once: a record that names the product several
// times has consecutive entries.
template <typename F>
void ForEachNamingEntity(const STEP::DB::RefMapRange& refs, F f) {
    for (auto it = refs.first; it != refs.second; ++it) {
        if (it != refs.first && std::prev(it)->second == it->second) continue;
        f(it->second);
    }
}

std::string NodeName(const IfcProduct& product) {
    return std::string(product.GetClassName()) + "_" + (product.Name ? product.Name.Get() : std::string("Unnamed")) +
           "_" + product.GlobalId;
}

void AttachChildren(vxNode& node, NodeList& children) {
    if (children.empty()) return;
    node.mChildren = new vxNode*[children.size()];
    for (size_t i = 0; i < children.size(); ++i) {
        node.mChildren[i] = children[i].release();
        node.mChildren[i]->mParent = &node;
        node.mNumChildren = static_cast<unsigned int>(i + 1);
    }
    children.clear();
}

// The chain of PlacementRelTo links, resolved from its outermost placement down; a
// placement met twice ends the chain there, and known placements are taken from the cache.
// A chain that does not convert fails, and every placement on it fails alike from then on
// (products sharing a long broken chain would walk it again each).
void ResolvePlacementChain(vxMatrix4x4& out, const IfcObjectPlacement& placement, ConversionData& conv,
                           PlacementCache& cache) {
    std::vector<const IfcLocalPlacement*> chain;
    std::set<const IfcObjectPlacement*> seen;
    vxMatrix4x4 absolute;
    const IfcObjectPlacement* current = &placement;
    try {
        for (;;) {
            const auto known = cache.known.find(current);
            if (known != cache.known.end()) {
                absolute = known->second;
                break;
            }
            const auto broken = cache.broken.find(current);
            if (broken != cache.broken.end()) throw std::runtime_error(broken->second);
            const auto* local = dynamic_cast<const IfcLocalPlacement*>(current);
            if (!local) {
                Log::LogWarn("skipping unknown IfcObjectPlacement entity, type is ", current->GetClassName());
                if (chain.empty()) return;
                break;
            }
            if (!seen.insert(current).second) {
                Log::LogWarn("IfcLocalPlacement chain returns to a placement of its own, ignoring the rest");
                break;
            }
            chain.push_back(local);
            if (!local->PlacementRelTo) break;
            current = &Resolved(local->PlacementRelTo.Get(), *local);
        }

        for (size_t i = chain.size(); i-- > 0;) {
            vxMatrix4x4d relative;
            ConvertAxisPlacement(relative, chain[i]->RelativePlacement, conv);
            absolute = absolute * static_cast<vxMatrix4x4>(relative);
            cache.known[chain[i]] = absolute;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const MemoryLimitError&) {
        throw;
    } catch (const std::exception& error) {
        for (const IfcLocalPlacement* p : chain) cache.broken.emplace(p, error.what());
        throw;
    }
    out = absolute;
}

vxNode* ConvertProductInWalk(vxNode* parent, const IfcProduct& product, ConversionData& conv,
                             std::vector<TempOpening>* collectOpenings, ProductWalk& walk, NodeList& siblings);

// Runs f on a representation item as Guarded does; an item that failed once is not tried again
// (products sharing a representation would each convert it up to where it fails).
template <typename F>
bool GuardedItem(ConversionData& conv, const STEP::LazyObject* item, F&& f) {
    if (item && conv.failed_items.count(item)) return false;
    if (Guarded(conv, item, f)) return true;
    if (item) conv.failed_items.insert(item);
    return false;
}

void ProcessMappedItem(const IfcMappedItem& mapped, vxNode& productNode, NodeList& children, ConversionData& conv,
                       ProductWalk& walk) {
    if (!walk.Take(1)) return;
    std::unique_ptr<vxNode> node(new vxNode());
    node->mName.Set("IfcMappedItem");

    vxMatrix4x4d target;
    ConvertTransformOperator(target, *mapped.MappingTarget);
    const IfcRepresentationMap& map = Resolved(mapped.MappingSource);
    vxMatrix4x4d origin;
    ConvertAxisPlacement(origin, map.MappingOrigin, conv);
    const vxMatrix4x4d m = target * origin;

    const size_t collectedBefore = conv.collect_openings ? conv.collect_openings->size() : 0;
    if (conv.apply_openings) {
        vxMatrix4x4d inverse = m;
        inverse.Inverse();
        for (TempOpening& opening : *conv.apply_openings) opening.Transform(inverse);
    }

    std::vector<unsigned int> meshIndices;
    bool any = false;
    const IfcRepresentation& representation = Resolved(map.MappedRepresentation);
    for (const auto& lazy : representation.Items) {
        bool done = false;
        const bool converted = GuardedItem(conv, lazy.GetLazyObject(), [&] {
            const IfcRepresentationItem& item = Resolved(lazy, representation);
            done = ProcessRepresentationItem(item, meshIndices, conv);
            if (!done) {
                Log::LogWarn("skipping mapped entity of type ", item.GetClassName(),
                             ", no representations could be generated");
            }
        });
        any = any || (converted && done);
    }
    if (!any) return;

    AssignAddedMeshes(meshIndices, node.get(), conv);
    if (conv.collect_openings) {
        for (size_t i = collectedBefore; i < conv.collect_openings->size(); ++i) {
            (*conv.collect_openings)[i].Transform(m);
        }
    }
    node->mTransformation = productNode.mTransformation * static_cast<vxMatrix4x4>(m);
    node->mParent = &productNode;
    children.push_back(std::move(node));
}

// Representations by priority, then their items; a representation or an item that does
// not convert is skipped alone.
void ProcessProductRepresentation(const IfcProductRepresentation& representation, vxNode& productNode,
                                  NodeList& children, std::vector<unsigned int>& meshIndices, ConversionData& conv,
                                  ProductWalk& walk) {
    std::vector<std::pair<int, const IfcRepresentation*>> ordered;
    ordered.reserve(representation.Representations.size());
    for (const auto& lazy : representation.Representations) {
        Guarded(conv, lazy.GetLazyObject(), [&] {
            const IfcRepresentation& rep = Resolved(lazy, representation);
            ordered.emplace_back(RepresentationPriority(rep), &rep);
        });
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::pair<int, const IfcRepresentation*>& a,
                        const std::pair<int, const IfcRepresentation*>& b) { return a.first < b.first; });

    for (const auto& entry : ordered) {
        for (const auto& lazy : entry.second->Items) {
            GuardedItem(conv, lazy.GetLazyObject(), [&] {
                const IfcRepresentationItem& item = Resolved(lazy, *entry.second);
                if (const auto* mapped = dynamic_cast<const IfcMappedItem*>(&item)) {
                    ProcessMappedItem(*mapped, productNode, children, conv, walk);
                } else {
                    ProcessRepresentationItem(item, meshIndices, conv);
                }
            });
        }
    }
}

// Id of the entity a reference names; 0 for none (ids are positive).
template <typename T>
uint64_t IdOf(const STEP::Lazy<T>& reference) {
    const STEP::LazyObject* target = reference.GetLazyObject();
    return target ? target->GetID() : 0;
}

void ConvertInto(vxNode* parent, const STEP::LazyObject* entity, const STEP::Object& relation, ConversionData& conv,
                 ProductWalk& walk, bool aggregated, NodeList& out);

// What a product that has no node of its own contains and aggregates, placed under its
// parent: the furniture of a skipped space, the walls of a storey that does not convert.
void AdoptContents(vxNode* parent, uint64_t id, ConversionData& conv, ProductWalk& walk, NodeList& out) {
    if (conv.already_processed.count(id) || walk.depth >= Limits::kMaxNodeDepth) return;
    const STEP::DB::RefMapRange refs = conv.db.InverseRefs().equal_range(id);
    if (!walk.Take(0, static_cast<size_t>(std::distance(refs.first, refs.second)))) return;
    conv.already_processed.insert(id);
    ++walk.depth;
    ForEachNamingEntity(refs, [&](uint64_t naming) {
        const STEP::LazyObject* rel = conv.db.FindObject(naming);
        if (!rel) return;
        Guarded(conv, rel, [&] {
            if (const auto* contained = rel->ToPtr<IfcRelContainedInSpatialStructure>()) {
                if (IdOf(contained->RelatingStructure) != id) return;
                for (const auto& lazy : contained->RelatedElements) {
                    ConvertInto(parent, lazy.GetLazyObject(), *contained, conv, walk, false, out);
                }
            } else if (const auto* aggregates = rel->ToPtr<IfcRelAggregates>()) {
                if (IdOf(aggregates->RelatingObject) != id) return;
                for (const auto& lazy : aggregates->RelatedObjects) {
                    ConvertInto(parent, lazy.GetLazyObject(), *aggregates, conv, walk, true, out);
                }
            }
        });
    });
    --walk.depth;
    conv.already_processed.erase(id);
}

// Converts an entity a relationship names as a product and appends its node to `out`.
// An entity that does not convert leaves its contents to the parent, as a skipped space
// does; a missing one is reported. Contained openings (converted below what they void)
// are passed over, and so are the parts of an aggregation that are no products.
void ConvertInto(vxNode* parent, const STEP::LazyObject* entity, const STEP::Object& relation, ConversionData& conv,
                 ProductWalk& walk, bool aggregated, NodeList& out) {
    if (!entity) {
        ReportSkipped(conv, conv.db.FindObject(relation.GetID()),
                      "a related entity it names is not in the file, or of a type the IFC2x3 schema does not know");
        return;
    }
    const IfcProduct* product = nullptr;
    if (!Guarded(conv, entity, [&] { product = entity->ToPtr<IfcProduct>(); })) {
        AdoptContents(parent, entity->GetID(), conv, walk, out);
        return;
    }
    if (!product) {
        if (!aggregated) {
            ReportSkipped(conv, entity,
                          std::string("it stands where ") + relation.GetClassName() + " #" +
                              std::to_string(relation.GetID()) + " names an IfcProduct");
        }
        return;
    }
    if (!aggregated && dynamic_cast<const IfcOpeningElement*>(product)) return;
    Guarded(conv, entity, [&] {
        std::unique_ptr<vxNode> node(ConvertProductInWalk(parent, *product, conv, nullptr, walk, out));
        if (node) out.push_back(std::move(node));
    });
}

vxNode* ConvertProductInWalk(vxNode* parent, const IfcProduct& product, ConversionData& conv,
                             std::vector<TempOpening>* collectOpenings, ProductWalk& walk, NodeList& siblings) {
    const uint64_t id = product.GetID();
    if (conv.settings.skipSpaceRepresentations && dynamic_cast<const IfcSpace*>(&product)) {
        // Only the space's own geometry goes; what it holds stays, under its parent.
        Log::LogDebug("skipping IfcSpace entity due to importer settings");
        AdoptContents(parent, id, conv, walk, siblings);
        return nullptr;
    }
    if (conv.settings.skipAnnotations && dynamic_cast<const IfcAnnotation*>(&product)) {
        Log::LogDebug("skipping IfcAnnotation entity due to importer settings");
        return nullptr;
    }
    if (conv.already_processed.count(id)) {
        Log::LogWarn("skipping ", product.GetClassName(), " #", id,
                             ", it is part of itself through its containment or aggregation");
        return nullptr;
    }
    if (walk.depth >= Limits::kMaxNodeDepth) {
        Log::LogWarn("skipping ", product.GetClassName(), " #", id, ", the spatial structure is nested deeper than ",
                             Limits::kMaxNodeDepth, " levels");
        return nullptr;
    }

    // A product needs its placement; without one that converts, its contents stay.
    vxMatrix4x4 transformation;
    const STEP::LazyObject* self = conv.db.FindObject(id);
    if (product.ObjectPlacement && !Guarded(conv, self, [&] {
            ResolvePlacementChain(transformation, Resolved(product.ObjectPlacement.Get()), conv, walk.placements);
        })) {
        AdoptContents(parent, id, conv, walk, siblings);
        return nullptr;
    }

    const STEP::DB::RefMapRange refs = conv.db.InverseRefs().equal_range(product.GetID());
    if (walk.exhausted || !walk.Take(1, static_cast<size_t>(std::distance(refs.first, refs.second)))) return nullptr;
    std::unique_ptr<vxNode> node(new vxNode());
    node->mName.Set(NodeName(product));
    node->mParent = parent;
    node->mTransformation = transformation;

    struct Visit {
        Visit(ConversionData& c, ProductWalk& w, uint64_t i) : conv(c), walk(w), id(i) {
            conv.already_processed.insert(id);
            ++walk.depth;
        }
        ~Visit() {
            conv.already_processed.erase(id);
            --walk.depth;
            conv.collect_openings = nullptr;
            conv.apply_openings = nullptr;
        }
        ConversionData& conv;
        ProductWalk& walk;
        uint64_t id;
    } visit(conv, walk, id);

    {
        PropertyMap properties;
        ForEachNamingEntity(refs, [&](uint64_t rel) {
            Guarded(conv, conv.db.FindObject(rel), [&] { CollectPropertySets(rel, conv, properties); });
        });
        if (!walk.TakeMetadata(properties.size())) return nullptr;
        AttachMetadata(*node, properties);
    }

    NodeList children;
    std::vector<TempOpening> openings;
    bool haveInverse = false;
    vxMatrix4x4 inverse;

    ForEachNamingEntity(refs, [&](uint64_t naming) {
        const STEP::LazyObject& rel = conv.db.MustGetObject(naming);
        Guarded(conv, &rel, [&] {
            if (const auto* contained = rel.ToPtr<IfcRelContainedInSpatialStructure>()) {
                if (IdOf(contained->RelatingStructure) != id) return;
                for (const auto& lazy : contained->RelatedElements) {
                    ConvertInto(node.get(), lazy.GetLazyObject(), *contained, conv, walk, false, children);
                }
            } else if (const auto* voids = rel.ToPtr<IfcRelVoidsElement>()) {
                if (IdOf(voids->RelatingBuildingElement) != id) return;
                const IfcFeatureElementSubtraction& opening = Resolved(voids->RelatedOpeningElement, *voids);
                if (!walk.Take(1)) return;
                std::unique_ptr<vxNode> wrapper(new vxNode());
                wrapper->mName.Set("$RelVoidsElement");
                wrapper->mParent = node.get();
                wrapper->mTransformation = node->mTransformation;
                std::vector<TempOpening> collected;
                NodeList only;
                std::unique_ptr<vxNode> openingNode(
                    ConvertProductInWalk(wrapper.get(), opening, conv, &collected, walk, only));
                if (!openingNode) return;
                if (!haveInverse) {
                    inverse = node->mTransformation;
                    inverse.Inverse();
                    haveInverse = true;
                }
                const vxMatrix4x4d toProduct =
                    static_cast<vxMatrix4x4d>(inverse) * static_cast<vxMatrix4x4d>(openingNode->mTransformation);
                only.insert(only.begin(), std::move(openingNode));
                AttachChildren(*wrapper, only);
                for (TempOpening& o : collected) {
                    o.Transform(toProduct);
                    openings.push_back(o);
                }
                children.push_back(std::move(wrapper));
            }
        });
    });

    ForEachNamingEntity(refs, [&](uint64_t naming) {
        const STEP::LazyObject* rel = conv.db.FindObject(naming);
        if (!rel) return;
        Guarded(conv, rel, [&] {
            const IfcRelAggregates* aggregates = rel->ToPtr<IfcRelAggregates>();
            if (!aggregates || IdOf(aggregates->RelatingObject) != id || !walk.Take(1)) return;
            std::unique_ptr<vxNode> wrapper(new vxNode());
            wrapper->mName.Set("$RelAggregates");
            wrapper->mParent = node.get();
            wrapper->mTransformation = node->mTransformation;
            NodeList parts;
            parts.reserve(aggregates->RelatedObjects.size());
            for (const auto& lazy : aggregates->RelatedObjects) {
                ConvertInto(wrapper.get(), lazy.GetLazyObject(), *aggregates, conv, walk, true, parts);
            }
            AttachChildren(*wrapper, parts);
            children.push_back(std::move(wrapper));
        });
    });

    conv.collect_openings = collectOpenings;
    conv.apply_openings = collectOpenings ? nullptr : &openings;

    if (product.Representation) {
        std::vector<unsigned int> meshIndices;
        conv.untriangulated_regions = 0;
        Guarded(conv, product.Representation.Get().GetLazyObject(), [&] {
            ProcessProductRepresentation(Resolved(product.Representation.Get()), *node, children, meshIndices, conv,
                                         walk);
        });
        AssignAddedMeshes(meshIndices, node.get(), conv);
        if (conv.untriangulated_regions) {
            Log::LogWarn(product.GetClassName(), " #", id, ": ", conv.untriangulated_regions,
                         " faces of its cut solids could not be triangulated and are left out, the solids stay open");
            conv.untriangulated_regions = 0;
        }
    }

    conv.collect_openings = nullptr;
    conv.apply_openings = nullptr;

    AttachChildren(*node, children);
    return node.release();
}

} // namespace

void ThrowMissingEntity(const STEP::Object& owner, const char* expected) {
    Log::ThrowException("(entity #", owner.GetID(), ") ", owner.GetClassName(), " references an ", expected,
                        " that the file does not hold, or one of a type the IFC2x3 schema does not know");
}

void ThrowUnexpectedClass(const STEP::LazyObject& entity, const char* expected) {
    Log::ThrowException("(entity #", entity.GetID(), ") ", entity.GetType(), " stands where an ", expected,
                        " is referenced; the file uses a construct the IFC2x3 schema does not have there");
}

vxNode* ConvertProduct(vxNode* parent, const IfcProduct& product, ConversionData& conv,
                       std::vector<TempOpening>* collectOpenings, size_t maxReferences) {
    ProductWalk walk(conv, maxReferences);
    NodeList adopted;
    return ConvertProductInWalk(parent, product, conv, collectOpenings, walk, adopted);
}

void ReportSkipped(ConversionData& conv, const STEP::LazyObject* entity, const std::string& reason) {
    std::string text = "skipping ";
    if (entity) {
        text += "#" + std::to_string(entity->GetID()) + "=";
        for (const char* c = entity->GetType(); *c; ++c) {
            text += Ascii::ToUpper(*c);
        }
    } else {
        text += "an entity";
    }
    text += ": " + reason;
    // An entity named in the reason is reported once, with the first thing it takes along.
    const std::string& key = reason.compare(0, 9, "(entity #") == 0 ? reason : text;
    if (conv.reported_skips.insert(key).second) Log::LogWarn(text);
}

void ReportSkipped(ConversionData& conv, const STEP::LazyObject* entity, const std::exception& error) {
    // Our own errors carry the reader's prefix already.
    std::string reason = error.what();
    const std::string& prefix = Log::log_prefix;
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    ReportSkipped(conv, entity, reason);
}

void RelativizeTransforms(vxNode* node, const vxMatrix4x4& parentAbsolute) {
    const vxMatrix4x4 absolute = node->mTransformation;
    // Every parent counts, also one near the identity (the inverse of the identity is exact).
    vxMatrix4x4 inverse = parentAbsolute;
    inverse.Inverse();
    node->mTransformation = inverse * node->mTransformation;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) RelativizeTransforms(node->mChildren[i], absolute);
}

} // namespace IFC
} // namespace Vorlix
