// FBX skin conversion: one bone per cluster, weights on the mesh's own vertices.
#include "formats/fbx/FBXConverter.h"
#include "formats/fbx/FBXDeformer.h"
#include "formats/fbx/FBXGeometry.h"
#include "formats/fbx/FBXUtil.h"

#include <vorlix/DeadlyImportError.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vorlix {
namespace FBX {

namespace {

// False for a matrix without a finite inverse.
bool Invert(const vxMatrix4x4& m, vxMatrix4x4& out) {
    out = m;
    out.Inverse();
    const float v[] = {out.a1, out.a2, out.a3, out.a4, out.b1, out.b2, out.b3, out.b4,
                       out.c1, out.c2, out.c3, out.c4, out.d1, out.d2, out.d3, out.d4};
    return std::all_of(std::begin(v), std::end(v), [](float x) { return std::isfinite(x); });
}

} // namespace

// Every cluster visits the polygon vertices of its control points twice:
// once to count what each part gets, once to fill the weights in. A
// cluster's weights on a part follow its control points in their order, and
// the polygon vertices of each control point in theirs. A control point a
// cluster names again is damage: its weight is added to that of the first
// naming, as a renderer adds two influences of one bone, so that a bone has
// one weight on a vertex.
void Converter::CollectWeights(const MeshGeometry& geo, size_t parts, const CornerPlaces* places, SkinWeights& out) {
    out.clear();
    out.resize(parts);
    // Corners after the last end-of-polygon mark belong to no face.
    size_t corners = 0;
    for (unsigned int n : geo.GetFaceVertexCounts()) {
        corners += n;
    }
    size_t tableSize = 0;
    const unsigned int* table = geo.GetControlPointVertexTable(tableSize);
    // Control point i has the polygon vertices table[offsets[i]] to table[offsets[i + 1] - 1].
    const unsigned int* offsets = geo.GetControlPointOffsets();
    const size_t points = geo.GetControlPointCount();
    // Whether every polygon vertex is in a face: one part then needs no check.
    const bool allPlaced = corners >= tableSize;
    // With places: where the polygon vertices of each control point land,
    // side by side as the control point table lists them.
    // Per control point, the one part all its polygon vertices land in, else kMixed.
    constexpr unsigned int kNowhere = ~0u;
    constexpr unsigned int kMixed = ~0u - 1;
    std::unique_ptr<CornerPlace[]> landing;
    std::unique_ptr<unsigned int[]> pointPart;
    if (places) {
        landing.reset(new CornerPlace[tableSize]);
        for (size_t m = 0; m < tableSize; ++m) {
            const unsigned int p = table[m];
            landing[m] = p < corners ? places->place[p] : CornerPlace{kNowhere, 0};
        }
        pointPart.reset(new unsigned int[points]);
        for (size_t i = 0; i < points; ++i) {
            const unsigned int count = offsets[i + 1] - offsets[i];
            const CornerPlace* place = landing.get() + offsets[i];
            unsigned int part = count && place[0].part != kNowhere ? place[0].part : kMixed;
            for (unsigned int k = 1; k < count && part != kMixed; ++k) {
                if (place[k].part != part) {
                    part = kMixed;
                }
            }
            pointPart[i] = part;
        }
    }

    std::vector<size_t> counts(parts, 0);
    std::vector<vxVertexWeight*> cursor(parts, nullptr);
    std::vector<unsigned int> touched;
    // Per control point: the cluster that named it last (its number plus one) and where.
    std::vector<uint32_t> namedBy(points, 0);
    std::vector<uint32_t> namedAt(points, 0);
    // Per index of the cluster: its weight with those of later namings, and
    // whether it adds no polygon vertices of its own (a repeat, or none).
    std::vector<float> merged;
    std::vector<char> skip;
    uint32_t number = 0;
    for (const Cluster* cluster : geo.GetSkin()->Clusters()) {
        ++number;
        const std::vector<unsigned int>& indices = cluster->GetIndices();
        if (indices.empty()) {
            continue;
        }
        const std::vector<float>& weights = cluster->GetWeights();
        merged.assign(weights.begin(), weights.end());
        skip.assign(indices.size(), 1);
        touched.clear();
        size_t total = 0;
        for (size_t i = 0; i < indices.size(); ++i) {
            const unsigned int point = indices[i];
            if (point >= points) {
                continue;
            }
            const unsigned int count = offsets[point + 1] - offsets[point];
            if (count == 0) {
                continue;
            }
            if (namedBy[point] == number) {
                merged[namedAt[point]] += weights[i];
                continue;
            }
            namedBy[point] = number;
            namedAt[point] = static_cast<uint32_t>(i);
            skip[i] = 0;
            if (landing && pointPart[point] != kMixed) {
                const unsigned int part = pointPart[point];
                if (counts[part] == 0) {
                    touched.push_back(part);
                }
                counts[part] += count;
                total += count;
            } else if (landing) {
                const CornerPlace* place = landing.get() + offsets[point];
                for (unsigned int k = 0; k < count; ++k) {
                    if (place[k].part != kNowhere) {
                        if (counts[place[k].part]++ == 0) {
                            touched.push_back(place[k].part);
                        }
                        ++total;
                    }
                }
            } else if (allPlaced) {
                total += count;
            } else {
                const unsigned int* run = table + offsets[point];
                for (unsigned int k = 0; k < count; ++k) {
                    total += run[k] < corners;
                }
            }
        }
        if (!landing && total > 0) {
            counts[0] = total;
            touched.push_back(0);
        }
        if (total > UINT32_MAX) {
            throw DeadlyImportError("FBX-Converter the skin clusters of " + geo.Name() +
                                    " put more weights on its vertices than a mesh can hold");
        }
        if (!mSkins.TakeWeights(total)) {
            throw MemoryLimitError("FBX-Converter the skin clusters of " + geo.Name() + ": " + mSkins.Message());
        }
        // Every weight counted above is written below.
        for (unsigned int part : touched) {
            out[part].push_back(ClusterWeights{cluster,
                                               std::unique_ptr<vxVertexWeight[]>(NewArrayToFill<vxVertexWeight>(counts[part])),
                                               static_cast<unsigned int>(counts[part])});
            cursor[part] = out[part].back().weights.get();
            counts[part] = 0;
        }
        for (size_t i = 0; i < indices.size(); ++i) {
            if (skip[i]) {
                continue;
            }
            const unsigned int point = indices[i];
            const unsigned int first = offsets[point];
            const unsigned int count = offsets[point + 1] - first;
            const float weight = merged[i];
            if (landing && pointPart[point] != kMixed) {
                const CornerPlace* place = landing.get() + first;
                vxVertexWeight*& to = cursor[pointPart[point]];
                for (unsigned int k = 0; k < count; ++k) {
                    to[k] = vxVertexWeight(place[k].vertex, weight);
                }
                to += count;
            } else if (landing) {
                const CornerPlace* place = landing.get() + first;
                for (unsigned int k = 0; k < count; ++k) {
                    if (place[k].part != kNowhere) {
                        *cursor[place[k].part]++ = vxVertexWeight(place[k].vertex, weight);
                    }
                }
            } else {
                const unsigned int* run = table + first;
                vxVertexWeight*& to = cursor[0];
                for (unsigned int k = 0; k < count; ++k) {
                    if (allPlaced || run[k] < corners) {
                        *to++ = vxVertexWeight(run[k], weight);
                    }
                }
            }
        }
    }
}

// Clusters of one target node (damage) give one bone, with the first
// cluster's matrix and the weights of all of them, summed per vertex: a bone
// binds to its node by name.
void Converter::JoinClustersOfOneNode(std::vector<ClusterWeights>& clusters) {
    if (clusters.size() < 2) {
        return;
    }
    std::unordered_map<const Model*, size_t> firstOf;
    firstOf.reserve(clusters.size());
    std::vector<size_t> joinedInto(clusters.size(), SIZE_MAX);
    bool any = false;
    for (size_t i = 0; i < clusters.size(); ++i) {
        const auto it = firstOf.emplace(clusters[i].cluster->TargetNode(), i).first;
        if (it->second != i) {
            joinedInto[i] = it->second;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    // Every later cluster's weights after those of its first.
    std::vector<std::vector<vxVertexWeight>> gathered(clusters.size());
    for (size_t i = 0; i < clusters.size(); ++i) {
        const size_t into = joinedInto[i] == SIZE_MAX ? i : joinedInto[i];
        if (into != i && gathered[into].empty()) {
            const ClusterWeights& first = clusters[into];
            gathered[into].assign(first.weights.get(), first.weights.get() + first.count);
        }
        if (into != i) {
            const ClusterWeights& later = clusters[i];
            gathered[into].insert(gathered[into].end(), later.weights.get(), later.weights.get() + later.count);
        }
    }
    std::vector<ClusterWeights> kept;
    kept.reserve(clusters.size());
    for (size_t i = 0; i < clusters.size(); ++i) {
        if (joinedInto[i] != SIZE_MAX) {
            continue;
        }
        std::vector<vxVertexWeight>& all = gathered[i];
        if (!all.empty()) {
            std::stable_sort(all.begin(), all.end(),
                             [](const vxVertexWeight& a, const vxVertexWeight& b) { return a.mVertexId < b.mVertexId; });
            size_t n = 0;
            for (const vxVertexWeight& w : all) {
                if (n > 0 && all[n - 1].mVertexId == w.mVertexId) {
                    all[n - 1].mWeight += w.mWeight;
                } else {
                    all[n++] = w;
                }
            }
            clusters[i].weights.reset(new vxVertexWeight[n]);
            std::copy(all.begin(), all.begin() + static_cast<ptrdiff_t>(n), clusters[i].weights.get());
            clusters[i].count = static_cast<unsigned int>(n);
        }
        kept.push_back(std::move(clusters[i]));
    }
    FBXLog::LogWarn("skin clusters of one bone node joined into one bone: " +
                    std::to_string(clusters.size() - kept.size()));
    clusters.swap(kept);
}

void Converter::ConvertWeights(vxMesh* out, std::vector<ClusterWeights>& clusters, const vxMatrix4x4& geometricTransform) {
    if (clusters.empty()) {
        return;
    }
    JoinClustersOfOneNode(clusters);
    std::vector<vxBone*> bones;
    try {
        bones.reserve(clusters.size());
        for (ClusterWeights& w : clusters) {
            ConvertCluster(bones, w, geometricTransform);
        }
        out->mBones = new vxBone*[bones.size()];
    } catch (...) {
        for (vxBone* b : bones) {
            delete b;
        }
        throw;
    }
    out->mNumBones = static_cast<unsigned int>(bones.size());
    std::copy(bones.begin(), bones.end(), out->mBones);
}

void Converter::ConvertCluster(std::vector<vxBone*>& bones, ClusterWeights& w, const vxMatrix4x4& geometricTransform) {
    const Cluster& cl = *w.cluster;
    vxBone* bone = AppendNew(bones);
    bone->mName.Set(NodeName(*cl.TargetNode()));

    // From the mesh's space to the bone's, both at bind time: "TransformLink"
    // is the bone's global matrix then, "Transform" the mesh node's.
    vxMatrix4x4 inverseLink;
    if (!Invert(cl.TransformLink(), inverseLink)) {
        FBXLog::LogWarn("singular bind matrix of the bone " + std::string(bone->mName.C_Str()) +
                        ", using the bone's global transformation");
        if (!Invert(ModelGlobalTransform(*cl.TargetNode()), inverseLink)) {
            inverseLink = vxMatrix4x4();
        }
    }
    bone->mOffsetMatrix = inverseLink * cl.Transform() * geometricTransform;

    bone->mNumWeights = w.count;
    bone->mWeights = w.weights.release();
}

} // namespace FBX
} // namespace Vorlix
