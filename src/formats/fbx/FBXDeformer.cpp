/*
 * Builds the skinning objects of a document: a cluster ties indices and their weights to one
 * model, and a skin gathers clusters. Both run the shared base constructor, read their own fields
 * from the element's scope, then follow incoming connections. Asking a connection for its source
 * may build that object on the spot, so constructing a skin can reach its clusters and, through
 * them, their models. The document keeps ownership; the pointers held here are borrowed.
 */
#include "formats/fbx/FBXDeformer.h"
#include "formats/fbx/FBXObjects.h"
#include "formats/fbx/FBXUtil.h"

namespace Vorlix {
namespace FBX {

using namespace Util;

Deformer::Deformer(uint64_t id, const Element& element, const Document& doc, std::string name)
    : Object(id, element, std::move(name)) {
    const Scope& sc = GetRequiredScope(element);
    // The third token completes the template name, so "Skin" looks up "Deformer.FbxSkin"; a
    // missing Properties70 raises no warning.
    mProps = GetPropertyTable(doc, "Deformer.Fbx", TokenStringView(GetRequiredToken(element, 2)), element, sc, true);
}

Deformer::~Deformer() = default;

Cluster::Cluster(uint64_t id, const Element& element, const Document& doc, std::string name)
    : Deformer(id, element, doc, std::move(name)) {
    const Scope& sc = GetRequiredScope(element);
    const Element* indexes = sc["Indexes"];
    const Element* weights = sc["Weights"];
    mTransform = ReadMatrix(GetRequiredElement(sc, "Transform", &element));
    mTransformLink = ReadMatrix(GetRequiredElement(sc, "TransformLink", &element));

    // Negation turns the pointers into flags, so this fires when exactly one is present. With both
    // absent the cluster is accepted with empty arrays.
    if (!indexes != !weights) {
        DOMError("either Indexes or Weights are missing from Cluster", &element);
    }
    if (indexes) {
        ParseVectorDataArray(mIndices, *indexes);
        ParseVectorDataArray(mWeights, *weights);
    }
    if (mIndices.size() != mWeights.size()) {
        DOMError("sizes of index and weight array don't match up", &element);
    }

    for (const Connection* con : doc.GetConnectionsByDestinationSequenced(ID(), "Model")) {
        if (!con->PropertyName().empty()) {
            DOMWarning("expected incoming Model -> Cluster link to be an object-property connection, ignoring",
                       &element);
            continue;
        }
        const Object* ob = con->SourceObject();
        if (!ob) {
            DOMWarning("failed to read source object for incomingModel -> Cluster link, ignoring", &element);
            continue;
        }
        if (const Model* model = dynamic_cast<const Model*>(ob)) {
            // If several models are linked, the last in file order wins.
            mNode = model;
        }
    }
    if (!mNode) {
        DOMError("failed to read target Node for Cluster", &element);
    }
}

Cluster::~Cluster() = default;

Skin::Skin(uint64_t id, const Element& element, const Document& doc, std::string name)
    : Deformer(id, element, doc, std::move(name)) {
    const Scope& sc = GetRequiredScope(element);
    if (const Element* accuracy = sc["Link_DeformAcuracy"]) {
        mAccuracy = ParseTokenAsFloat(GetRequiredToken(*accuracy, 0));
    }
    const ConnectionList conns = doc.GetConnectionsByDestinationSequenced(ID(), "Deformer");
    mClusters.reserve(conns.size());
    for (const Connection* con : conns) {
        if (!con->PropertyName().empty()) {
            DOMWarning("expected incoming Cluster -> Skin link to be an object-property connection, ignoring",
                       &element);
            continue;
        }
        // A source that cannot be built comes back null, which costs the skin that one cluster
        // instead of failing the whole skin.
        const Object* ob = con->SourceObject();
        if (!ob) {
            DOMWarning("failed to read source object for incomingCluster -> Skin link, ignoring", &element);
            continue;
        }
        if (const Cluster* cluster = dynamic_cast<const Cluster*>(ob)) {
            mClusters.push_back(cluster);
        }
    }
}

Skin::~Skin() = default;

} // namespace FBX
} // namespace Vorlix
