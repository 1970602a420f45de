// IFC boolean differences: half-space clipping, polygonally bounded
// half-spaces and extruded solids cut out as openings.
#include "formats/ifc/IfcImportInternal.h"

#include "common/InputLimits.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace Vorlix {
namespace IFC {

namespace {

template <typename T>
void ArrayBounds(const T* in, unsigned int size, T& min, T& max) {
    min = T(1e10, 1e10, 1e10);
    max = T(-1e10, -1e10, -1e10);
    for (unsigned int i = 0; i < size; ++i) {
        min = T(std::min(min.x, in[i].x), std::min(min.y, in[i].y), std::min(min.z, in[i].z));
        max = T(std::max(max.x, in[i].x), std::max(max.y, in[i].y), std::max(max.z, in[i].z));
    }
}

bool FuzzyEqual(const vxVector3d& a, const vxVector3d& b, double epsilon) {
    return std::abs((a - b).SquareLength()) < epsilon;
}

// The count vertices just appended for one source polygon: near-duplicates go, and a
// polygon of fewer than three corners is taken back out.
void FinishPolygon(TempMesh& result, size_t count) {
    if (!count) return;
    const size_t first = result.vertices.size() - count;
    vxVector3d vmin, vmax;
    ArrayBounds(&result.vertices[first], static_cast<unsigned int>(count), vmin, vmax);
    const double epsilon = (vmax - vmin).SquareLength() / 1e6;

    size_t kept = first + 1;
    for (size_t i = first + 1; i < result.vertices.size(); ++i) {
        if (FuzzyEqual(result.vertices[i], result.vertices[kept - 1], epsilon)) continue;
        result.vertices[kept++] = result.vertices[i];
    }
    result.vertices.resize(kept);
    count = kept - first;
    if (count >= 2 && FuzzyEqual(result.vertices[first], result.vertices.back(), epsilon)) {
        result.vertices.pop_back();
        --count;
    }
    if (count > 2) {
        result.vertexCounts.push_back(static_cast<unsigned int>(count));
    } else {
        result.vertices.resize(first);
    }
}

// Point and normal of the half-space's plane; false (logged) when its surface is no plane.
bool HalfSpacePlane(const IfcHalfSpaceSolid& hs, vxVector3d& p, vxVector3d& n) {
    const IfcPlane* plane = hs.BaseSurface->ToPtr<IfcPlane>();
    if (!plane) {
        Log::LogError("expected IfcPlane as base surface for the IfcHalfSpaceSolid");
        return false;
    }
    vxMatrix4x4d frame;
    ConvertAxisPlacement(frame, *plane->Position);
    n = vxVector3d(frame.a3, frame.b3, frame.c3);
    p = vxVector3d(frame.a4, frame.b4, frame.c4);
    if (!IsTrue(hs.AgreementFlag)) n = -n;
    return true;
}

void Reserve(TempMesh& result, const TempMesh& firstOperand) {
    result.vertices.reserve(result.vertices.size() + firstOperand.vertices.size());
    result.vertexCounts.reserve(result.vertexCounts.size() + firstOperand.vertexCounts.size());
}

vxVector3d ProjectOntoPlane(const vxVector3d& y, const vxVector3d& p, const vxVector3d& n) {
    return y + n * ((p - y) * n);
}

void ProcessBooleanAtDepth(const IfcBooleanResult& boolean, TempMesh& result, ConversionData& conv,
                           unsigned int depth);

} // namespace

SegmentPlaneResult IntersectSegmentPlane(const vxVector3d& p, const vxVector3d& n, const vxVector3d& e0,
                                         const vxVector3d& e1, vxVector3d& out) {
    const vxVector3d pdelta = e0 - p, seg = e1 - e0;
    const double dotOne = n * seg, dotTwo = -(n * pdelta);
    if (std::abs(dotOne) < 1e-6) {
        return std::abs(dotTwo) < static_cast<double>(1e-6f) ? SegmentPlaneResult_InPlane : SegmentPlaneResult_None;
    }
    const double t = dotTwo / dotOne;
    if (t > 1.0 || t < 0.0) return SegmentPlaneResult_None;
    out = e0 + t * seg;
    return SegmentPlaneResult_Crossing;
}

bool IntersectsBoundaryProfile(const vxVector3d& e0, const vxVector3d& e1, const std::vector<vxVector3d>& boundary,
                               std::vector<size_t>& hitEdges, std::vector<vxVector3d>& hitPoints, bool isRay,
                               bool* startOnBoundary) {
    if (startOnBoundary) *startOnBoundary = false;
    const vxVector3d e = e1 - e0;
    const size_t size = boundary.size();
    for (size_t i = 0; i < size; ++i) {
        const vxVector3d& b0 = boundary[i];
        const vxVector3d& b1 = boundary[(i + 1) % size];
        const vxVector3d bd = b1 - b0;
        const vxVector3d d = b0 - e0;
        const double det = e.x * bd.y - bd.x * e.y;
        if (std::abs(det) < 1e-6) continue;
        const double s = (d.x * bd.y - d.y * bd.x) / det;
        const double u = (d.x * e.y - d.y * e.x) / det;
        if (!(s >= -1e-6 && (s <= 1.000001 || isRay) && u >= -1e-6 && u <= 1.0)) continue;
        if (startOnBoundary && !*startOnBoundary) *startOnBoundary = std::abs(s) < static_cast<double>(1e-5f);

        const vxVector3d hit = e0 + s * e;
        if (!hitPoints.empty() && hitEdges.back() + 1 == i) {
            const vxVector3d diff = hitPoints.back() - hit;
            if (diff.x * diff.x + diff.y * diff.y < 1e-7) continue;
        }
        hitEdges.push_back(i);
        hitPoints.push_back(hit);
    }
    return !hitEdges.empty();
}

bool PointInPoly(const vxVector3d& point, const std::vector<vxVector3d>& boundary) {
    const vxVector3d rays[3] = {vxVector3d(1.0, 0.0, 0.0), vxVector3d(0.0, 1.0, 0.0), vxVector3d(0.6, -0.6, 0.0)};
    std::vector<size_t> edges;
    std::vector<vxVector3d> points;
    unsigned int votes = 0;
    for (const vxVector3d& ray : rays) {
        edges.clear();
        points.clear();
        bool onBoundary = false;
        IntersectsBoundaryProfile(point, point + ray, boundary, edges, points, true, &onBoundary);
        if (onBoundary) return false;
        if (edges.size() % 2 == 1) ++votes;
    }
    return votes >= 2;
}

void ProcessBooleanHalfSpaceDifference(const IfcHalfSpaceSolid* hs, TempMesh& result, const TempMesh& firstOperand,
                                       ConversionData& /*conv*/) {
    vxVector3d p, n;
    if (!HalfSpacePlane(*hs, p, n)) return;
    Reserve(result, firstOperand);

    const std::vector<vxVector3d>& in = firstOperand.vertices;
    size_t offset = 0;
    for (const unsigned int size : firstOperand.vertexCounts) {
        if (offset + size > in.size()) break;
        size_t count = 0;
        for (size_t i = 0; i < size; ++i) {
            const vxVector3d& e0 = in[offset + i];
            const vxVector3d& e1 = in[offset + (i + 1) % size];
            const vxVector3d toE0 = e0 - p;
            const bool front = (toE0 / toE0.Length()) * n > 0.0;
            vxVector3d isect;
            if (IntersectSegmentPlane(p, n, e0, e1, isect) != SegmentPlaneResult_Crossing) {
                if (front) {
                    result.vertices.push_back(e0);
                    ++count;
                }
            } else {
                if (front) {
                    result.vertices.push_back(e0);
                    ++count;
                }
                result.vertices.push_back(isect);
                ++count;
            }
        }
        FinishPolygon(result, count);
        offset += size;
    }
    Log::LogDebug("generating CSG geometry by plane clipping (IfcBooleanClippingResult)");
}

void ProcessPolygonalBoundedBooleanHalfSpaceDifference(const IfcPolygonalBoundedHalfSpace* hs, TempMesh& result,
                                                       const TempMesh& firstOperand, ConversionData& conv) {
    vxVector3d p, n;
    if (!HalfSpacePlane(*hs, p, n)) return;
    n.Normalize();

    TempMesh boundaryMesh;
    if (!ProcessCurve(*hs->PolygonalBoundary, boundaryMesh, conv)) {
        Log::LogError("expected valid polyline for boundary of boolean halfspace");
        return;
    }
    const std::vector<vxVector3d>& boundary = boundaryMesh.vertices;

    vxMatrix4x4d m;
    ConvertAxisPlacement(m, *hs->Position);
    vxMatrix4x4d minv = m;
    minv.Inverse();

    Reserve(result, firstOperand);
    std::vector<size_t> hitEdges;
    std::vector<vxVector3d> hitPoints;
    const std::vector<vxVector3d>& in = firstOperand.vertices;
    size_t offset = 0;
    for (const unsigned int size : firstOperand.vertexCounts) {
        if (offset + size > in.size()) break;
        if (!size) continue;
        size_t count = 0;
        bool startOutside = !PointInPoly(minv * in[offset], boundary);
        bool entered = false;
        vxVector3d entry;
        auto add = [&](const vxVector3d& v) {
            result.vertices.push_back(v);
            ++count;
        };
        // The hit point nearest to `to`, (0, 0, 0) without hits.
        auto nearest = [&](const vxVector3d& to) {
            vxVector3d best;
            double bestDistance = 1e20;
            for (const vxVector3d& h : hitPoints) {
                const double d = (h - to).SquareLength();
                if (d < bestDistance) {
                    bestDistance = d;
                    best = h;
                }
            }
            return best;
        };

        for (size_t i = 0; i < size; ++i) {
            const vxVector3d& e0 = in[offset + i];
            const vxVector3d& e1 = in[offset + (i + 1) % size];
            const vxVector3d a = minv * e0, b = minv * e1;
            const bool endInside = PointInPoly(b, boundary);
            hitEdges.clear();
            hitPoints.clear();
            IntersectsBoundaryProfile(a, b, boundary, hitEdges, hitPoints, false, nullptr);
            vxVector3d isect;
            const SegmentPlaneResult r = IntersectSegmentPlane(p, n, e0, e1, isect);

            if ((e0 - p) * n >= -1e-6) {
                add(e0);
                if (r == SegmentPlaneResult_Crossing && endInside) add(isect);
            } else if (r == SegmentPlaneResult_Crossing) {
                if (startOutside) {
                    add(e0);
                    entered = false;
                } else {
                    if (entered) add(ProjectOntoPlane(entry, p, n));
                    add(isect);
                    entered = false;
                }
            } else if (startOutside == !endInside) {
                if (startOutside) {
                    add(e0);
                    entered = false;
                }
            } else if (startOutside) {
                add(e0);
                entry = m * nearest(a);
                add(entry);
                entered = true;
            } else {
                const vxVector3d w = m * nearest(b);
                if (entered) add(ProjectOntoPlane(w, p, n));
                add(w);
                entered = false;
            }
            startOutside = !endInside;
        }
        FinishPolygon(result, count);
        offset += size;
    }
    Log::LogDebug(
        "generating CSG geometry by plane clipping with polygonal bounding (IfcBooleanClippingResult)");
}

void ProcessBooleanExtrudedAreaSolidDifference(const IfcExtrudedAreaSolid* solid, TempMesh& result,
                                               const TempMesh& firstOperand, ConversionData& conv) {
    std::shared_ptr<TempMesh> mesh = std::make_shared<TempMesh>();
    ProcessExtrudedAreaSolid(*solid, *mesh, conv, false);

    std::vector<TempOpening> openings;
    openings.push_back(TempOpening(solid, vxVector3d(0.0, 0.0, 0.0), mesh, std::shared_ptr<TempMesh>()));
    const std::vector<vxVector3d> normals(1, vxVector3d(1.0, 0.0, 0.0));

    TempMesh scratch;
    const std::vector<vxVector3d>& in = firstOperand.vertices;
    size_t offset = 0;
    for (const unsigned int size : firstOperand.vertexCounts) {
        if (offset + size > in.size()) break;
        scratch.Clear();
        scratch.vertices.insert(scratch.vertices.end(), in.begin() + static_cast<std::ptrdiff_t>(offset),
                                in.begin() + static_cast<std::ptrdiff_t>(offset + size));
        scratch.vertexCounts.push_back(size);
        offset += size;
        if (scratch.ComputeLastPolygonNormal(false).SquareLength() < 1e-5) {
            Log::LogWarn("skipping degenerate polygon (ProcessBooleanExtrudedAreaSolidDifference)");
            continue;
        }
        GenerateOpenings(openings, normals, scratch, false, true, vxVector3d(0.0, 1.0, 0.0));
        result.Append(scratch);
    }
    Log::LogDebug("generating CSG geometry by geometric difference to a solid (IfcExtrudedAreaSolid)");
}

void ProcessBoolean(const IfcBooleanResult& boolean, TempMesh& result, ConversionData& conv) {
    ProcessBooleanAtDepth(boolean, result, conv, 0);
}

namespace {

// An operand's entity, null when the value is no entity reference; an absent id throws.
const STEP::LazyObject* Operand(const STEP::EXPRESS::DataType* value, const ConversionData& conv) {
    const auto* ref = dynamic_cast<const STEP::EXPRESS::ENTITY*>(value);
    if (!ref) return nullptr;
    return &conv.db.MustGetObject(static_cast<uint64_t>(*ref));
}

// The operand as T; null for another class and for an entity that cannot be built.
template <typename T>
const T* OperandAs(const STEP::LazyObject* entity) {
    if (!entity) return nullptr;
    try {
        return entity->ToPtr<T>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void ProcessBooleanAtDepth(const IfcBooleanResult& boolean, TempMesh& result, ConversionData& conv,
                           unsigned int depth) {
    if (boolean.Operator != "DIFFERENCE") {
        Log::LogWarn("encountered unsupported boolean operator: ", boolean.Operator);
        return;
    }

    const STEP::LazyObject* second = Operand(boolean.SecondOperand.get(), conv);
    const IfcHalfSpaceSolid* hs = OperandAs<IfcHalfSpaceSolid>(second);
    const IfcExtrudedAreaSolid* as = hs ? nullptr : OperandAs<IfcExtrudedAreaSolid>(second);

    TempMesh first;
    const STEP::LazyObject* firstEntity = Operand(boolean.FirstOperand.get(), conv);
    const IfcBooleanResult* nested = OperandAs<IfcBooleanResult>(firstEntity);
    const IfcSweptAreaSolid* swept = nested ? nullptr : OperandAs<IfcSweptAreaSolid>(firstEntity);
    if (nested) {
        // A boolean that is its own operand, directly or through others, stops here.
        if (depth + 1 >= Limits::kMaxIfcNesting) {
            Log::LogError("boolean operands nested too deeply, skipping IfcBooleanResult");
            return;
        }
        ProcessBooleanAtDepth(*nested, first, conv, depth + 1);
    } else if (swept) {
        ProcessSweptAreaSolid(*swept, first, conv);
    } else {
        Log::LogError("expected IfcSweptAreaSolid or IfcBooleanResult as first clipping operand");
        return;
    }

    if (!hs && !as) {
        // A solid we cannot subtract (a brep, say) leaves the first operand whole.
        Log::LogWarn("IfcBooleanResult #", boolean.GetID(), ": expected IfcHalfSpaceSolid or IfcExtrudedAreaSolid "
                     "as second clipping operand, not ", second ? second->GetType() : "that value",
                     "; keeping the first operand");
        result.Append(first);
        return;
    }
    if (hs) {
        if (const auto* bounded = dynamic_cast<const IfcPolygonalBoundedHalfSpace*>(hs)) {
            ProcessPolygonalBoundedBooleanHalfSpaceDifference(bounded, result, first, conv);
        } else {
            ProcessBooleanHalfSpaceDifference(hs, result, first, conv);
        }
    } else {
        ProcessBooleanExtrudedAreaSolidDifference(as, result, first, conv);
    }
}

} // namespace

} // namespace IFC
} // namespace Vorlix
