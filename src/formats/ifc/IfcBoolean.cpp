// IFC boolean differences: half-space clipping, polygonally bounded
// half-spaces and extruded solids cut out as openings.
#include "formats/ifc/IfcImportInternal.h"
#include "formats/ifc/IfcSections.h"

#include "common/InputLimits.h"

#include <vorlix/matrix3x3.h>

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

// Whether every corner lies within `tolerance` of the plane through p with the unit normal n.
bool InPlaneOf(const vxVector3d* corners, size_t count, const vxVector3d& p, const vxVector3d& n, double tolerance) {
    for (size_t i = 0; i < count; ++i) {
        if (!(std::abs((corners[i] - p) * n) <= tolerance)) return false;
    }
    return true;
}

void Reserve(TempMesh& result, const TempMesh& firstOperand) {
    result.vertices.reserve(result.vertices.size() + firstOperand.vertices.size());
    result.vertexCounts.reserve(result.vertexCounts.size() + firstOperand.vertexCounts.size());
}

bool ProcessBooleanAtDepth(const IfcBooleanResult& boolean, TempMesh& result, ConversionData& conv,
                           unsigned int depth);

// Distance below which points count as one: a billionth of the solid's size.
double Tolerance(const TempMesh& mesh) {
    vxVector3d vmin, vmax;
    ArrayBounds(mesh.vertices.data(), static_cast<unsigned int>(mesh.vertices.size()), vmin, vmax);
    const double size = (vmax - vmin).Length();
    return std::isfinite(size) ? 1e-9 * size + 1e-12 : 1e-12;
}

// Whether cutting the solid's polygons by `edges` more edges stays within what one boolean may cost.
bool WithinBooleanWork(const TempMesh& first, size_t edges) {
    const double work = static_cast<double>(first.vertices.size() + first.vertexCounts.size()) *
                        static_cast<double>(edges + first.vertexCounts.size() + 8);
    if (work <= static_cast<double>(Limits::kMaxIfcBooleanWork)) return true;
    WarnWorkCut("IfcBooleanResult: operands with too many corners to cut are left uncut, keeping the first operand");
    return false;
}

// Each polygon of `first` minus what `removed` gives in its plane; polygons it leaves alone
// are kept as they are. A polygon without area is left out (with the warning given, if any).
template <typename Removed>
void ClipFaces(const TempMesh& first, Removed removed, TempMesh& result, ConversionData& conv,
               const char* degenerate = nullptr) {
    size_t start = 0;
    Ring face;
    for (const unsigned int k : first.vertexCounts) {
        if (start + k > first.vertices.size()) break;
        const vxVector3d* corners = first.vertices.data() + start;
        start += k;
        PlaneFrame plane;
        if (!PlaneFrame::OfPolygon(corners, k, plane)) {
            if (degenerate) Log::LogWarn(degenerate);
            continue;
        }
        face.clear();
        for (size_t i = 0; i < k; ++i) face.push_back(plane.To(corners[i]));
        const Window window = Window::Around(face);
        const Rings cut = removed(plane, window, corners, k);
        if (cut.empty()) {
            result.vertices.insert(result.vertices.end(), corners, corners + k);
            result.vertexCounts.push_back(k);
            continue;
        }
        conv.untriangulated_regions +=
            AppendRegions(Difference(Rings{face}, cut, false, window), plane, plane.n, result);
    }
}

// Whether faces of the solid that lie in the plane of a cut stay, and so how far the face the
// cut opens reaches there.
enum class InPlane {
    Cut,   // none stays: the opened face covers the solid behind it
    Kept,  // those facing what the cut removes stay (or all): the opened face covers only
           // where the solid lies on both sides of the plane
};

// The section of the closed solid `first` by the plane, cut to what `limit` gives in the
// plane, appended facing along `outward`: the face a cut opens, where the solid lies behind
// it. Nothing when the solid has no closed section there.
template <typename Limit>
void AppendSection(const TempMesh& first, const PlaneFrame& plane, const vxVector3d& outward, double tolerance,
                   InPlane inPlane, Limit limit, TempMesh& result, ConversionData& conv) {
    const bool solidInFront = plane.n * outward < 0.0;
    Rings loops;
    bool touched = false;
    if (!MeshSection(plane, first, tolerance, solidInFront, loops, &touched) || loops.empty()) return;
    const Window window = Window::Around(loops);
    Rings bounds = limit(plane, window, loops);
    if (bounds.empty()) return;
    if (touched && inPlane == InPlane::Kept) {
        // Where the solid ends in the plane, its own faces there stay and bound it.
        Rings ahead;
        if (!MeshSection(plane, first, tolerance, !solidInFront, ahead) || ahead.empty()) return;
        bounds = RingsOf(Intersection(bounds, false, ahead, true, window));
        if (bounds.empty()) return;
    }
    conv.untriangulated_regions +=
        AppendRegions(Intersection(loops, true, bounds, false, window), plane, outward, result);
}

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

void ProcessBooleanHalfSpaceDifference(const IfcHalfSpaceSolid* hs, TempMesh& result, const TempMesh& firstOperand,
                                       ConversionData& conv) {
    vxVector3d p, n;
    if (!HalfSpacePlane(*hs, p, n)) return;
    Reserve(result, firstOperand);
    const vxVector3d unit = vxVector3d(n).NormalizeSafe();
    const double tolerance = Tolerance(firstOperand);

    const std::vector<vxVector3d>& in = firstOperand.vertices;
    size_t offset = 0;
    for (const unsigned int size : firstOperand.vertexCounts) {
        if (offset + size > in.size()) break;
        if (size >= 3 && InPlaneOf(&in[offset], size, p, unit, tolerance)) {
            // A face in the plane bounds what is kept when it faces the removed side.
            PlaneFrame own;
            if (PlaneFrame::OfPolygon(&in[offset], size, own) && own.n * unit < 0.0) {
                result.vertices.insert(result.vertices.end(), in.begin() + offset, in.begin() + offset + size);
                result.vertexCounts.push_back(size);
            }
            offset += size;
            continue;
        }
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
    // The face the cut opens, facing away from what is kept.
    AppendSection(firstOperand, PlaneFrame::OfPlane(p, unit), -unit, tolerance, InPlane::Kept,
                  [](const PlaneFrame&, const Window& w, const Rings&) {
                      return Rings{Ring{w.min, vxVector2d(w.max.x, w.min.y), w.max, vxVector2d(w.min.x, w.max.y)}};
                  },
                  result, conv);
    Log::LogDebug("generating CSG geometry by plane clipping (IfcBooleanClippingResult)");
}

void ProcessPolygonalBoundedBooleanHalfSpaceDifference(const IfcPolygonalBoundedHalfSpace* hs, TempMesh& result,
                                                       const TempMesh& firstOperand, ConversionData& conv) {
    vxVector3d p, n;
    if (!HalfSpacePlane(*hs, p, n)) return;
    n.NormalizeSafe();

    TempMesh boundaryMesh;
    if (!ProcessCurve(*hs->PolygonalBoundary, boundaryMesh, conv)) {
        Log::LogError("expected valid polyline for boundary of boolean halfspace");
        return;
    }
    // What is removed: the half-space behind the plane, inside the prism over the boundary.
    vxMatrix4x4d m;
    ConvertAxisPlacement(m, *hs->Position);
    Prism prism;
    prism.origin = vxVector3d(m.a4, m.b4, m.c4);
    prism.e1 = vxVector3d(m.a1, m.b1, m.c1);
    prism.e2 = vxVector3d(m.a2, m.b2, m.c2);
    prism.axis = vxVector3d(m.a3, m.b3, m.c3);
    Ring boundary;
    for (const vxVector3d& b : boundaryMesh.vertices) boundary.push_back(vxVector2d(b.x, b.y));
    if (boundary.size() < 3 || !WithinBooleanWork(firstOperand, boundary.size())) {
        if (boundary.size() < 3) Log::LogError("expected valid polyline for boundary of boolean halfspace");
        result.Append(firstOperand);
        return;
    }
    // Faces of the solid along the prism's sides (a boundary drawn on the wall's outline) are
    // inside it, and a face ending on a side is taken to a margin beyond it (a boundary drawn
    // on the slab's own corners), so that no sliver of it stays; the faces that cross the
    // sides are cut where they cross.
    const double tolerance = Tolerance(firstOperand);
    prism.rings = Rings{boundary};
    const double margin = 1e-8 * Window::Around(boundary).Extent() + 4 * tolerance;
    Prism widened = prism;
    widened.rings = Widened(prism.rings, margin);

    const auto removed = [&](const PlaneFrame& plane, const Window& window, const vxVector3d* corners, size_t k) {
        // A face in the plane itself stays: it bounds what is kept.
        if ((plane.n ^ n).SquareLength() < 1e-18 && std::abs((plane.origin - p) * n) <= tolerance) return Rings();
        Rings inside = PrismSection(
            plane, HoldsSide(plane, prism, margin) ? widened : WidenedAlong(prism, corners, k, margin), window);
        if (inside.empty()) return Rings();
        return RingsOf(Intersection(inside, false, HalfSpaceSection(plane, p, n, 0.0, window), false, window));
    };
    ClipFaces(firstOperand, removed, result, conv);

    // The faces the cut opens: on the plane inside the prism (reaching past the sides the
    // solid's section ends on), and on the prism's sides behind the plane.
    AppendSection(firstOperand, PlaneFrame::OfPlane(p, n), -n, tolerance, InPlane::Kept,
                  [&](const PlaneFrame& plane, const Window& w, const Rings& loops) {
                      return PrismSection(plane, WidenedAlong(prism, plane, loops, margin), w);
                  },
                  result, conv);
    const double winding = SignedArea(boundary) > 0.0 ? 1.0 : -1.0;
    for (size_t i = 0; i < boundary.size(); ++i) {
        const vxVector2d& b0 = boundary[i];
        const vxVector2d& b1 = boundary[(i + 1) % boundary.size()];
        const vxVector3d start = prism.origin + prism.e1 * b0.x + prism.e2 * b0.y;
        const vxVector3d edge = prism.e1 * (b1.x - b0.x) + prism.e2 * (b1.y - b0.y);
        const double length = edge.Length();
        vxVector3d side = prism.axis ^ edge;
        if (!(length > tolerance) || !(side.Length() > 0.0)) continue;
        side.Normalize();
        // The side faces into the prism, where the removed part was.
        const vxVector3d inward = side * winding;
        const vxVector3d along = edge / length;
        AppendSection(firstOperand, PlaneFrame::OfPlane(start, inward), inward, tolerance, InPlane::Cut,
                      [&](const PlaneFrame& plane, const Window& w, const Rings&) {
                          Rings stretch = HalfSpaceSection(plane, start, -along, 0.0, w);
                          ClipRings(stretch, plane.u * along, plane.v * along, (plane.origin - start) * along - length);
                          return RingsOf(Intersection(stretch, false, HalfSpaceSection(plane, p, n, 0.0, w), false, w));
                      },
                      result, conv);
    }
    Log::LogDebug(
        "generating CSG geometry by plane clipping with polygonal bounding (IfcBooleanClippingResult)");
}

void ProcessBooleanExtrudedAreaSolidDifference(const IfcExtrudedAreaSolid* solid, TempMesh& result,
                                               const TempMesh& firstOperand, ConversionData& conv, bool firstOriented) {
    // The solid subtracted, with no opening of the product cut into it.
    TempMesh cutter;
    std::vector<TempOpening>* apply = conv.apply_openings;
    std::vector<TempOpening>* collect = conv.collect_openings;
    conv.apply_openings = nullptr;
    conv.collect_openings = nullptr;
    const bool oriented = ProcessExtrudedAreaSolid(*solid, cutter, conv, false);
    conv.apply_openings = apply;
    conv.collect_openings = collect;

    TempMesh profile;
    vxVector3d dir;
    ConvertDirection(dir, *solid->ExtrudedDirection);
    dir *= solid->Depth;
    vxMatrix4x4d m;
    ConvertAxisPlacement(m, *solid->Position);
    dir *= vxMatrix3x3t<double>(m);
    Prism prism;
    prism.origin = vxVector3d(m.a4, m.b4, m.c4);
    prism.e1 = vxVector3d(m.a1, m.b1, m.c1);
    prism.e2 = vxVector3d(m.a2, m.b2, m.c2);
    const vxVector3d base = vxVector3d(m.a3, m.b3, m.c3);
    const double rise = dir * base;
    if (!ProcessProfile(*solid->SweptArea, profile, conv) || cutter.IsEmpty() || !(std::abs(rise) > 1e-12) ||
        !WithinBooleanWork(firstOperand, profile.vertices.size() + cutter.vertices.size())) {
        Log::LogWarn("IfcBooleanResult: the extruded solid #", solid->GetID(), " cannot be subtracted, keeping the "
                     "first operand");
        result.Append(firstOperand);
        return;
    }
    prism.axis = dir / dir.Length();
    size_t start = 0;
    for (const unsigned int k : profile.vertexCounts) {
        Ring ring;
        for (size_t i = start; i < start + k; ++i) ring.push_back(vxVector2d(profile.vertices[i].x, profile.vertices[i].y));
        start += k;
        prism.rings.push_back(std::move(ring));
    }
    // Faces flush with the solid's caps or sides count as inside it: an opening exactly as
    // deep as the element still cuts both faces. Faces that cross the caps or sides are cut
    // where they cross.
    const double tolerance = Tolerance(firstOperand);
    const double sideMargin = 1e-8 * Window::Around(prism.rings).Extent() + 4 * tolerance;
    Prism widened = prism;
    widened.rings = Widened(prism.rings, sideMargin);
    const vxVector3d up = base * (rise > 0.0 ? 1.0 : -1.0);
    const vxVector3d top = prism.origin + dir;
    const double capMargin = 1e-8 * std::abs(rise) + 4 * tolerance;

    ClipFaces(firstOperand,
              [&](const PlaneFrame& plane, const Window& window, const vxVector3d*, size_t) {
                  Rings inside = PrismSection(plane, HoldsSide(plane, prism, sideMargin) ? widened : prism, window);
                  if (inside.empty()) return Rings();
                  // A face in a cap's plane is cut when the first operand lies on the solid's
                  // side of it; facing the solid, it merely touches it. Without known
                  // orientation it is cut.
                  const double facing = firstOriented ? plane.n * up : 0.0;
                  const double margin = (plane.n ^ up).SquareLength() < 1e-18 ? capMargin : 0.0;
                  const double below = facing > 0.0 ? margin : -margin, above = facing < 0.0 ? margin : -margin;
                  const Rings slab = RingsOf(Intersection(HalfSpaceSection(plane, prism.origin, -up, below, window),
                                                          false, HalfSpaceSection(plane, top, up, above, window),
                                                          false, window));
                  return RingsOf(Intersection(inside, false, slab, false, window));
              },
              result, conv, "skipping degenerate polygon (ProcessBooleanExtrudedAreaSolidDifference)");

    // The solid's own faces inside the first operand close the cut, facing into the solid. In
    // a cap's plane the faces of the first operand facing the solid stayed (see above); along
    // the sides every face there was cut.
    if (oriented) {
        size_t at = 0;
        for (const unsigned int k : cutter.vertexCounts) {
            PlaneFrame plane;
            const bool flat = PlaneFrame::OfPolygon(cutter.vertices.data() + at, k, plane);
            Ring face;
            for (size_t i = at; i < at + k; ++i) face.push_back(plane.To(cutter.vertices[i]));
            at += k;
            if (!flat) continue;
            const bool cap = std::abs(plane.n * prism.axis) > 1e-6;
            AppendSection(firstOperand, plane, -plane.n, tolerance,
                          cap && firstOriented ? InPlane::Kept : InPlane::Cut,
                          [&](const PlaneFrame&, const Window&, const Rings&) { return Rings{face}; }, result,
                          conv);
        }
    }
    Log::LogDebug("generating CSG geometry by geometric difference to a solid (IfcExtrudedAreaSolid)");
}

bool ProcessBoolean(const IfcBooleanResult& boolean, TempMesh& result, ConversionData& conv) {
    return ProcessBooleanAtDepth(boolean, result, conv, 0);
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

bool ProcessBooleanAtDepth(const IfcBooleanResult& boolean, TempMesh& result, ConversionData& conv,
                           unsigned int depth) {
    if (boolean.Operator != "DIFFERENCE") {
        Log::LogWarn("encountered unsupported boolean operator: ", boolean.Operator);
        return false;
    }

    const STEP::LazyObject* second = Operand(boolean.SecondOperand.get(), conv);
    const IfcHalfSpaceSolid* hs = OperandAs<IfcHalfSpaceSolid>(second);
    const IfcExtrudedAreaSolid* as = hs ? nullptr : OperandAs<IfcExtrudedAreaSolid>(second);

    // The cuts keep the faces of the first operand as they face, and turn the faces they add
    // outwards: the result faces outwards when the first operand does.
    TempMesh first;
    bool oriented = false;
    const STEP::LazyObject* firstEntity = Operand(boolean.FirstOperand.get(), conv);
    const IfcBooleanResult* nested = OperandAs<IfcBooleanResult>(firstEntity);
    const IfcSweptAreaSolid* swept = nested ? nullptr : OperandAs<IfcSweptAreaSolid>(firstEntity);
    if (nested) {
        // A boolean that is its own operand, directly or through others, stops here.
        if (depth + 1 >= Limits::kMaxIfcNesting) {
            Log::LogError("boolean operands nested too deeply, skipping IfcBooleanResult");
            return false;
        }
        oriented = ProcessBooleanAtDepth(*nested, first, conv, depth + 1);
    } else if (swept) {
        oriented = ProcessSweptAreaSolid(*swept, first, conv);
    } else {
        Log::LogError("expected IfcSweptAreaSolid or IfcBooleanResult as first clipping operand");
        return false;
    }

    if (!hs && !as) {
        // A solid we cannot subtract (a brep, say) leaves the first operand whole.
        Log::LogWarn("IfcBooleanResult #", boolean.GetID(), ": expected IfcHalfSpaceSolid or IfcExtrudedAreaSolid "
                     "as second clipping operand, not ", second ? second->GetType() : "that value",
                     "; keeping the first operand");
        result.Append(first);
        return oriented;
    }
    if (hs) {
        if (const auto* bounded = dynamic_cast<const IfcPolygonalBoundedHalfSpace*>(hs)) {
            ProcessPolygonalBoundedBooleanHalfSpaceDifference(bounded, result, first, conv);
        } else {
            ProcessBooleanHalfSpaceDifference(hs, result, first, conv);
        }
    } else {
        ProcessBooleanExtrudedAreaSolidDifference(as, result, first, conv, oriented);
    }
    return oriented;
}

} // namespace

} // namespace IFC
} // namespace Vorlix
