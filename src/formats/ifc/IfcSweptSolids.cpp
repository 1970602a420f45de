// IFC swept solids: extrusions (with the openings of the product cut into
// their faces), revolutions and swept disks.
#include "formats/ifc/IfcImportInternal.h"

#include <vorlix/matrix3x3.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Vorlix {
namespace IFC {

namespace {

const double kPi = 3.14159265358979323846;

// Newell normal of the first polygon (the outline), not normalised.
vxVector3d OutlineNormal(const TempMesh& mesh) {
    // Vertices lie contour after contour in one flat list, so the first vertexCounts[0] of them
    // are the outline. Callers use only the sign of a dot product with the result, so its length
    // does not matter.
    if (mesh.vertexCounts.empty()) return vxVector3d();
    TempMesh outline;
    outline.vertices.assign(mesh.vertices.begin(), mesh.vertices.begin() + mesh.vertexCounts[0]);
    outline.vertexCounts.push_back(mesh.vertexCounts[0]);
    return outline.ComputeLastPolygonNormal(false);
}

// Works in place on vertices start to start + count - 1; a, b, c, d becomes d, c, b, a, which
// flips the normal. start is a vertex index, not a polygon index, and vertexCounts needs no
// change.
void ReversePolygon(TempMesh& mesh, size_t start, size_t count) {
    std::reverse(mesh.vertices.begin() + static_cast<std::ptrdiff_t>(start),
                 mesh.vertices.begin() + static_cast<std::ptrdiff_t>(start + count));
}

// A face given as its outline and holes becomes polygons without holes, each wound so that
// its normal points along `outward`.
void AppendFace(const TempMesh& face, const vxVector3d& outward, TempMesh& result) {
    // result may already hold other faces, so both marks are taken before appending and only the
    // new polygons are checked below.
    const size_t first = result.vertexCounts.size();
    size_t start = result.vertices.size();
    if (face.vertexCounts.size() > 1) {
        ProcessPolygonBoundaries(result, face, 0);
    } else {
        result.Append(face);
    }
    std::vector<vxVector3d> normals;
    result.ComputePolygonNormals(normals, false, first);
    for (size_t i = first; i < result.vertexCounts.size(); ++i) {
        const size_t k = result.vertexCounts[i];
        // normals starts at polygon first, hence the shifted index. A product of exactly zero, as
        // from a degenerate polygon, leaves the winding alone.
        if (normals[i - first] * outward < 0.0) ReversePolygon(result, start, k);
        start += k;
    }
}

// The profile's contours in reverse order each, the outline still first.
TempMesh ReversedContours(const TempMesh& profile) {
    TempMesh reversed = profile;
    size_t start = 0;
    for (const unsigned int k : reversed.vertexCounts) {
        ReversePolygon(reversed, start, k);
        start += k;
    }
    return reversed;
}

// A flat area profile stands for the solid: its polygons, placed like the solid.
void AppendFlatProfile(TempMesh& profile, const IfcAxis2Placement3D& position, TempMesh& result) {
    if (profile.vertices.size() < 3) return;
    vxMatrix4x4d placement;
    ConvertAxisPlacement(placement, position);
    // The profile itself is moved, so the caller must not place it again; the normal below is then
    // measured in the same coordinates as the vertices.
    profile.Transform(placement);
    AppendFace(profile, OutlineNormal(profile), result);
}

void AppendQuad(TempMesh& mesh, const vxVector3d& a, const vxVector3d& b, const vxVector3d& c, const vxVector3d& d) {
    mesh.vertices.push_back(a);
    mesh.vertices.push_back(b);
    mesh.vertices.push_back(c);
    mesh.vertices.push_back(d);
    mesh.vertexCounts.push_back(4);
}

// Calls f(i, j) for each edge of each contour, j following i in its contour.
template <typename F>
void ForEachContourEdge(const TempMesh& profile, F f) {
    size_t start = 0;
    for (const unsigned int k : profile.vertexCounts) {
        // The modulo closes the contour: with start 4 and k 4, the last edge is (7, 4), not (7,
        // 8).
        for (size_t i = 0; i < k; ++i) f(start + i, start + (i + 1) % k);
        start += k;
    }
}

// One opening per hole of a cap, so the holes are cut like openings; fresh for each cap,
// so that no reveal joins the holes of the two caps (the side faces of the holes are built).
void AddHoleOpenings(const TempMesh& cap, std::vector<TempOpening>& openings, std::vector<vxVector3d>& normals,
                     const vxVector3d& dir) {
    // Starts behind the outline, which is the face being cut and not one of the holes.
    size_t start = cap.vertexCounts.empty() ? 0 : cap.vertexCounts[0];
    for (size_t i = 1; i < cap.vertexCounts.size(); ++i) {
        auto hole = std::make_shared<TempMesh>();
        hole->vertices.assign(cap.vertices.begin() + static_cast<std::ptrdiff_t>(start),
                              cap.vertices.begin() + static_cast<std::ptrdiff_t>(start + cap.vertexCounts[i]));
        hole->vertexCounts.push_back(cap.vertexCounts[i]);
        start += cap.vertexCounts[i];
        // normals and openings are matched by index, so each hole must add one entry to both.
        normals.push_back(hole->ComputeLastPolygonNormal(true));
        openings.emplace_back(nullptr, dir, std::move(hole), std::shared_ptr<TempMesh>());
    }
}

} // namespace

// Dispatches on the dynamic type of the solid. The result tells whether the appended faces were
// wound outwards, not whether anything was built: a flat profile adds a face and still gives
// false.
bool ProcessSweptAreaSolid(const IfcSweptAreaSolid& solid, TempMesh& result, ConversionData& conv) {
    if (const auto* extruded = dynamic_cast<const IfcExtrudedAreaSolid*>(&solid)) {
        return ProcessExtrudedAreaSolid(*extruded, result, conv, conv.collect_openings != nullptr);
    }
    if (const auto* revolved = dynamic_cast<const IfcRevolvedAreaSolid*>(&solid)) {
        return ProcessRevolvedAreaSolid(*revolved, result, conv);
    }
    Log::LogWarn("skipping unknown IfcSweptAreaSolid entity, type is ", solid.GetClassName());
    return false;
}

// Places the profile, sweeps each contour edge into a quad, adds two caps for an area, and cuts
// every face by the pending openings if there are some. With collect set, the finished mesh goes
// to conv.collect_openings instead of staying in result, so that pointer must not be null then.
bool ProcessExtrudedAreaSolid(const IfcExtrudedAreaSolid& solid, TempMesh& result, ConversionData& conv,
                              bool collect) {
    TempMesh profile;
    if (!ProcessProfile(*solid.SweptArea, profile, conv) || profile.vertices.size() < 2) return false;
    const size_t n = profile.vertices.size();

    vxVector3d dir;
    ConvertDirection(dir, *solid.ExtrudedDirection);
    // dir now holds direction and distance together, so a corner plus dir is its counterpart on
    // the top cap.
    dir *= solid.Depth;

    const bool area = solid.SweptArea->ProfileType == "AREA";
    bool caps = false;
    if (area) {
        // Zero and negative depths land here too. An area is still shown as a single flat face,
        // but the early return means it is never collected as an opening.
        if (solid.Depth < 1e-6) {
            AppendFlatProfile(profile, *solid.Position, result);
            return false;
        }
        caps = n >= 3;
    } else if (solid.Depth < 1e-6) {
        // A curve profile without depth sweeps no surface.
        return false;
    }

    vxMatrix4x4d placement;
    ConvertAxisPlacement(placement, *solid.Position);
    // The box starts inverted so that the first vertex sets both ends. Its diagonal covers the
    // placed profile only, not the depth, and serves as the length scale for the side faces.
    vxVector3d vmin(1e10, 1e10, 1e10), vmax(-1e10, -1e10, -1e10);
    for (vxVector3d& v : profile.vertices) {
        v *= placement;
        vmin = vxVector3d(std::min(vmin.x, v.x), std::min(vmin.y, v.y), std::min(vmin.z, v.z));
        vmax = vxVector3d(std::max(vmax.x, v.x), std::max(vmax.y, v.y), std::max(vmax.z, v.z));
    }
    const double diagonal = (vmax - vmin).Length();
    // dir is an offset, not a point, so only the 3x3 part applies; the translation would distort
    // it.
    dir *= vxMatrix3x3t<double>(placement);

    std::vector<TempOpening>* openings = conv.apply_openings;
    const bool openingMode = openings && !openings->empty();
    std::vector<vxVector3d> normals;
    if (openingMode) {
        if (!conv.settings.useCustomTriangulation) {
            // This reorders the list held by conv, using an already placed vertex. It must come
            // before the normals are gathered, as normals[i] belongs to openings[i].
            std::sort(openings->begin(), openings->end(), TempOpening::DistanceSorter(profile.vertices[0]));
        }
        normals.reserve(openings->size());
        for (const TempOpening& o : *openings) {
            const std::vector<vxVector3d>& q = o.openingMesh->vertices;
            if (q.size() <= 2) {
                // A zero normal fills the slot of an opening with too few points, keeping the two
                // lists in step.
                normals.emplace_back(0.0, 0.0, 0.0);
                continue;
            }
            vxVector3d nor = (q[2] - q[0]) ^ (q[1] - q[0]);
            nor.Normalize();
            normals.push_back(nor);
        }
    }

    // Side quads as built face outwards when the outline winds clockwise about dir; holes
    // wind the other way (see ProcessProfile), so one test serves every contour.
    const double winding = OutlineNormal(profile) * dir;
    const bool outwardSides = winding < 0.0;

    TempMesh scratch;
    // With openings, each face is built alone in scratch, because GenerateOpenings works on the
    // whole mesh it is handed; otherwise faces go straight to result.
    TempMesh& target = openingMode ? scratch : result;
    size_t sidesWithOpenings = 0, capsWithOpenings = 0;

    // Side quads, and caps of about the profile's corners each.
    BookGeometry(conv, TempMeshBytes(4 * uint64_t(n) + (caps ? 2 * uint64_t(n) : 0), n + (caps ? 2 : 0)),
                 "The faces of an extruded solid");

    result.vertices.reserve(result.vertices.size() + 4 * n + (caps ? 2 * n : 0));
    ForEachContourEdge(profile, [&](size_t i, size_t j) {
        const vxVector3d& pi = profile.vertices[i];
        const vxVector3d& pj = profile.vertices[j];
        AppendQuad(target, pi, pi + dir, pj + dir, pj);
        // Only the quad just added is turned. A curve profile encloses nothing, so its sheet keeps
        // the winding as built.
        if (area && winding != 0.0 && !outwardSides) ReversePolygon(target, target.vertices.size() - 4, 4);
        if (openingMode) {
            // Edges up to a tenth of the diagonal are not cut at all: in a 4 by 0.3 profile the
            // limit is about 0.4, so the two end faces pass through whole.
            if ((pi - pj).Length() > diagonal * 0.1 && GenerateOpenings(*openings, normals, scratch, true, true)) {
                ++sidesWithOpenings;
            }
            result.Append(scratch);
            scratch.Clear();
        }
    });

    // The contours the side faces recorded are not carried over to the caps.
    if (openingMode) {
        for (TempOpening& o : *openings) o.firstFacePoints.clear();
    }

    if (caps) {
        // Bottom cap against dir, top cap along it.
        const TempMesh reversed = ReversedContours(profile);
        // Pass 0 is the bottom cap in the profile's plane, pass 1 the same contours moved by dir.
        for (int top = 0; top < 2; ++top) {
            TempMesh cap = top ? profile : reversed;
            if (top) {
                for (vxVector3d& v : cap.vertices) v += dir;
            }
            const vxVector3d outward = top ? dir : -dir;
            if (!openingMode) {
                AppendFace(cap, outward, result);
                continue;
            }
            // The cap's outline is cut by the openings and by its own holes.
            const size_t kept = openings->size();
            AddHoleOpenings(cap, *openings, normals, dir);
            // Only the outline goes in; the holes arrive through the openings list.
            scratch.vertices.assign(cap.vertices.begin(), cap.vertices.begin() + cap.vertexCounts[0]);
            scratch.vertexCounts.assign(1, cap.vertexCounts[0]);
            const bool cut = GenerateOpenings(*openings, normals, scratch, true, true);
            // Without this, the second cap would also be cut by the first cap's holes, and they
            // would stay in conv for later solids. normals has to shrink with it.
            openings->resize(kept);
            normals.resize(kept);
            // A cap with holes of its own is not counted, since the cut may come from those holes
            // and says nothing about the product's openings.
            if (cut && cap.vertexCounts.size() == 1) ++capsWithOpenings;
            if (!cut && cap.vertexCounts.size() > 1) {
                // Nothing cut: the holes alone.
                scratch.Clear();
                AppendFace(cap, outward, scratch);
            }
            result.Append(scratch);
            scratch.Clear();
        }
    }

    // An opening through the solid is cut into two faces; into one only, it stays open.
    if (openingMode && (capsWithOpenings == 1 || sidesWithOpenings == 1)) {
        Log::LogWarn("failed to resolve all openings, presumably their topology is not supported by Vorlix");
    }
    Log::LogDebug("generate mesh procedurally by extrusion (IfcExtrudedAreaSolid)");

    if (collect && (!result.vertices.empty() || !result.vertexCounts.empty())) {
        std::shared_ptr<TempMesh> openingMesh = std::make_shared<TempMesh>();
        // Swap empties result, so the opening's body does not show up as geometry. It takes
        // everything in result, including what was there before this call.
        openingMesh->Swap(result);
        // An opening is cut by its outline.
        std::shared_ptr<TempMesh> sweptProfile = std::make_shared<TempMesh>();
        // The profile was placed above, so this outline, the mesh and dir share one coordinate
        // system.
        sweptProfile->vertices.assign(profile.vertices.begin(), profile.vertices.begin() + profile.vertexCounts[0]);
        sweptProfile->vertexCounts.push_back(profile.vertexCounts[0]);
        conv.collect_openings->push_back(TempOpening(&solid, dir, openingMesh, sweptProfile));
    }
    // Faces cut by openings are not re-oriented here, so no outward winding is promised for them.
    return area && winding != 0.0 && !openingMode;
}

// Turns the profile about the axis in small steps and joins neighbouring positions with quads.
// Unlike the extrusion, it works in the solid's own coordinates and places the vertices at the
// end; openings are neither cut nor collected. The result has the same meaning as for the
// extrusion.
bool ProcessRevolvedAreaSolid(const IfcRevolvedAreaSolid& solid, TempMesh& result, ConversionData& conv) {
    TempMesh profile;
    if (!ProcessProfile(*solid.SweptArea, profile, conv) || profile.vertices.size() < 2) return false;
    const size_t n = profile.vertices.size();

    vxVector3d axis, pos;
    ConvertAxisPlacement(axis, pos, *solid.Axis);

    double angle = solid.Angle * conv.AngleUnit();
    // Must come before the clamp and the segment count: converting a NaN to unsigned is undefined,
    // and the clamp would turn infinity into a full turn.
    if (!std::isfinite(angle)) {
        Log::LogWarn("skipping IfcRevolvedAreaSolid, its angle is not a finite number");
        return false;
    }
    // More than a full turn sweeps the same solid.
    if (std::abs(angle) > 2.0 * kPi) angle = std::copysign(2.0 * kPi, angle);

    const bool area = solid.SweptArea->ProfileType == "AREA";
    if (std::abs(angle) < 0.001) {
        if (area) AppendFlatProfile(profile, *solid.Position, result);
        return false;
    }

    // About 16 segments per quarter turn, rounded down, and at least two. One radian gives 10.19,
    // so 10 segments of 0.1 each; a full turn comes out just below 64 and gets 63.
    const unsigned int segments =
        std::max(2u, static_cast<unsigned int>(std::abs(angle) * 16.0 / 1.5707963705062866));
    const double delta = angle / segments;
    // From about 356.4 degrees on, the ends count as meeting and get no caps.
    const bool caps = area && n >= 3 && std::abs(angle) < 6.220353627204895;

    vxMatrix4x4d toAxis, rotation, fromAxis;
    vxMatrix4x4d::Translation(pos, fromAxis);
    vxMatrix4x4d::Rotation(delta, axis, rotation);
    vxMatrix4x4d::Translation(-pos, toAxis);
    // Read from right to left: the axis point moves to the origin, the turn by delta is applied,
    // and the point moves back. This allows for an axis that misses the origin.
    const vxMatrix4x4d step = fromAxis * rotation * toAxis;

    // Quads a, b, step b, step a face outwards when the outline winds counter-clockwise
    // about the direction the sweep moves it in; the caps then face the other way round.
    const vxVector3d centre = profile.Center();
    // axis ^ (centre - pos) is the way the profile's centre moves, and the signed angle flips it
    // for a backward sweep. With axis z, pos at the origin and centre (2,0,0), a positive angle
    // moves along +y. A centre on the axis gives zero, and the faces are then left unoriented.
    const double winding = OutlineNormal(profile) * ((axis ^ (centre - pos)) * angle);
    const bool outwardQuads = winding > 0.0;
    const bool oriented = area && winding != 0.0;

    const size_t start = result.vertices.size();
    BookGeometry(conv, TempMeshBytes(4 * uint64_t(n) * segments + (caps ? 2 * uint64_t(n) : 0), uint64_t(n) * segments),
                 "The faces of a revolved solid");
    result.vertices.reserve(start + 4 * n * segments + (caps ? 2 * n : 0));
    // ring is the current position of the profile and next the one a step further. Contour
    // boundaries stay the same, so the profile's edge indices fit both.
    std::vector<vxVector3d> ring(profile.vertices), next(n);
    for (unsigned int s = 0; s < segments; ++s) {
        for (size_t i = 0; i < n; ++i) next[i] = step * ring[i];
        ForEachContourEdge(profile, [&](size_t i, size_t j) {
            AppendQuad(result, ring[i], ring[j], next[j], next[i]);
            if (oriented && !outwardQuads) ReversePolygon(result, result.vertices.size() - 4, 4);
        });
        // After the last pass, ring holds the profile at the full angle, which the end cap relies
        // on.
        ring.swap(next);
    }

    if (caps) {
        // The end cap is the last ring, the start cap the profile itself.
        TempMesh end = profile;
        end.vertices = ring;
        end = ReversedContours(end);
        // The end contours are already reversed, so one sign rule serves both caps. If the profile
        // winds counter-clockwise about its motion, both normals point into the solid and are
        // negated.
        const vxVector3d endOutward = OutlineNormal(end) * (outwardQuads ? -1.0 : 1.0);
        const vxVector3d startOutward = OutlineNormal(profile) * (outwardQuads ? -1.0 : 1.0);
        // Without a known orientation, each cap is given its own normal, so its pieces merely
        // agree with its outline.
        AppendFace(end, oriented ? endOutward : OutlineNormal(end), result);
        AppendFace(profile, oriented ? startOutward : OutlineNormal(profile), result);
    }

    vxMatrix4x4d placement;
    ConvertAxisPlacement(placement, *solid.Position);
    // Only now may the placement be applied, as axis and pos are in the solid's own coordinates.
    // Vertices before start belong to earlier geometry and must not move again.
    for (size_t i = start; i < result.vertices.size(); ++i) result.vertices[i] = placement * result.vertices[i];
    Log::LogDebug("generate mesh procedurally by radial extrusion (IfcRevolvedAreaSolid)");
    return oriented;
}

// Samples the directrix, sets a ring of 16 points around each sample, and joins neighbouring rings
// with quads. The tube gets no end caps. If the curve cannot be converted or yields no points,
// result is left untouched.
void ProcessSweptDiskSolid(const IfcSweptDiskSolid& disk, TempMesh& result, ConversionData& conv) {
    std::unique_ptr<const Curve> curve;
    try {
        curve.reset(Curve::Convert(*disk.Directrix, conv));
    } catch (const CurveError& e) {
        Log::LogError(e.mStr, " (error occurred while processing curve)");
        return;
    }
    if (!curve) {
        Log::LogError("failed to convert Directrix curve (IfcSweptDiskSolid)");
        return;
    }

    TempMesh points;
    const size_t estimated = curve->EstimateSampleCount(disk.StartParam, disk.EndParam);
    curve->SampleDiscrete(points, disk.StartParam, disk.EndParam);
    if (points.vertices.empty()) {
        Log::LogWarn("curve evaluation yielded no points (IfcSweptDiskSolid)");
        return;
    }
    const std::vector<vxVector3d>& p = points.vertices;
    // The smaller number bounds every later index into p and rings.
    const size_t count = std::min(estimated, p.size());

    const unsigned int kRing = 16;
    // The test keeps the unsigned count - 1 from wrapping; a single sample has no faces.
    const uint64_t quads = count > 1 ? uint64_t(count - 1) * kRing : 0;
    BookGeometry(conv, TempMeshBytes(uint64_t(count) * kRing + 4 * quads, quads), "The rings and faces of a swept disk");
    std::vector<vxVector3d> rings;
    rings.reserve(count * kRing);
    // q and axis carry over from sample to sample, so each ring starts near the direction of the
    // last one and the tube twists less.
    vxVector3d q(1.0, 1.0, 1.0);
    unsigned int axis = 0;
    for (size_t i = 0; i < count; ++i) {
        const vxVector3d& previous = p[i ? i - 1 : 0];
        const vxVector3d& next = p[i + 1 < count ? i + 1 : i];
        // Adds the step into this point to the chord across it. For (0,0,0), (1,0,0), (1,1,0), the
        // middle point gets (2,1,0) before normalising; at either end only the single adjoining
        // step counts.
        vxVector3d d = (next - previous) + (p[i] - previous);
        d.Normalize();

        // axis names the component divided by below, so it is changed only when that component of
        // d nearly vanishes.
        if (std::abs(d[axis]) <= 1e-6) {
            if (std::abs(d.x) > 1e-6) {
                axis = 0;
            } else if (std::abs(d.y) > 1e-6) {
                axis = 1;
            } else {
                axis = 2;
            }
        }
        const unsigned int k1 = (axis + 1) % 3, k2 = (axis + 2) % 3;
        // Solves q * d = 0 for one component, making q perpendicular to the path. For d = (0,0,1)
        // and q = (1,1,1), q becomes (1,1,0); radius 2 then scales it to about (1.41, 1.41, 0).
        q[axis] = -(q[k1] * d[k1] + q[k2] * d[k2]) / d[axis];
        q *= disk.Radius / q.Length();

        vxMatrix4x4d rotation;
        // The angle is a full turn divided by 16, so it has to change together with kRing.
        vxMatrix4x4d::Rotation(0.39269908169872414, d, rotation);
        vxVector3d v = q;
        for (unsigned int k = 0; k < kRing; ++k) {
            rings.push_back(p[i] + v);
            v *= rotation;
        }
    }

    for (size_t i = 0; i + 1 < count; ++i) {
        const vxVector3d* current = &rings[i * kRing];
        const vxVector3d* following = &rings[(i + 1) * kRing];
        unsigned int best = 0;
        float bestDistance = 1e10f;
        for (unsigned int k = 0; k < kRing; ++k) {
            // Neighbouring rings may start at different angles. The point nearest to current[0]
            // gives the shift: with best 3, points 0 and 1 join 3 and 4, and the modulo wraps the
            // rest.
            const vxVector3D diff = static_cast<vxVector3D>(following[k] - current[0]);
            const float distance = diff.SquareLength();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = k;
            }
        }
        for (unsigned int j = 0; j < kRing; ++j) {
            vxVector3d a = current[j], b = current[(j + 1) % kRing];
            vxVector3d c = following[(j + best + 1) % kRing], d = following[(j + best) % kRing];
            const vxVector3d nor = (a - b) ^ (a - d);
            // a - p[i] points from the path to the surface. If the normal opposes it, the two
            // swaps turn a, b, c, d into d, c, b, a, so each quad faces outwards whichever way the
            // rings run.
            if ((a - p[i]) * nor < 0.0) {
                std::swap(a, d);
                std::swap(b, c);
            }
            AppendQuad(result, a, b, c, d);
        }
    }
    Log::LogDebug("generate mesh procedurally by sweeping a disk along a curve (IfcSweptDiskSolid)");
}

} // namespace IFC
} // namespace Vorlix
