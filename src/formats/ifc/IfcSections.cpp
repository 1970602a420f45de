// Sections of prisms, half-spaces and polygon meshes by planes, and region
// operations on them in the polygon clipper's integer coordinates.
#include "formats/ifc/IfcSections.h"

#include "formats/ifc/IfcOpenings.h"

#include "common/PolygonTriangulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace Vorlix {
namespace IFC {

namespace {

// Window coordinates to clipper integers: the window's larger side spans 2^50, so that the
// corners come back as they went in, to about the precision of a double (the clipper takes
// such coordinates in its wide arithmetic).
class Grid {
public:
    explicit Grid(const Window& window) : min_(window.min) {
        const double extent = std::max(window.max.x - window.min.x, window.max.y - window.min.y);
        scale_ = extent > 0.0 && std::isfinite(extent) ? 1125899906842624.0 / extent : 1.0;
    }

    // A corner that is no finite number is left out.
    ClipperLib::Path Path(const Ring& ring) const {
        ClipperLib::Path path;
        path.reserve(ring.size());
        for (const vxVector2d& p : ring) {
            const double x = (p.x - min_.x) * scale_, y = (p.y - min_.y) * scale_;
            if (std::isfinite(x) && std::isfinite(y)) path.emplace_back(Coord(x), Coord(y));
        }
        return path;
    }

    vxVector2d Point(const ClipperLib::IntPoint& p) const {
        return vxVector2d(static_cast<double>(p.X) / scale_ + min_.x, static_cast<double>(p.Y) / scale_ + min_.y);
    }

    double Scale() const { return scale_; }

    Ring RingOf(const ClipperLib::Path& path) const {
        Ring ring;
        ring.reserve(path.size());
        for (const ClipperLib::IntPoint& p : path) ring.push_back(Point(p));
        return ring;
    }

private:
    // A scaled coordinate far outside the window is clamped; rings are cut to the window first.
    static ClipperLib::cInt Coord(double x) {
        constexpr double kLimit = 4.0e18;
        if (x < -kLimit) return static_cast<ClipperLib::cInt>(-kLimit);
        if (x > kLimit) return static_cast<ClipperLib::cInt>(kLimit);
        return static_cast<ClipperLib::cInt>(std::llround(x));
    }

    vxVector2d min_;
    double scale_;
};

Ring WindowRing(const Window& w) {
    return Ring{w.min, vxVector2d(w.max.x, w.min.y), w.max, vxVector2d(w.min.x, w.max.y)};
}

// One Sutherland-Hodgman step: the part of the ring with a x + b y + c <= 0.
Ring ClipRing(const Ring& ring, double a, double b, double c) {
    Ring out;
    const size_t n = ring.size();
    out.reserve(n + 2);
    for (size_t i = 0; i < n; ++i) {
        const vxVector2d& p = ring[i];
        const vxVector2d& q = ring[(i + 1) % n];
        const double fp = a * p.x + b * p.y + c, fq = a * q.x + b * q.y + c;
        if (fp <= 0.0) out.push_back(p);
        if ((fp <= 0.0) != (fq <= 0.0)) out.push_back(p + (q - p) * (fp / (fp - fq)));
    }
    return out;
}

Ring ClipToWindow(const Ring& ring, const Window& w) {
    Ring r = ClipRing(ring, -1, 0, w.min.x);
    r = ClipRing(r, 1, 0, -w.max.x);
    r = ClipRing(r, 0, -1, w.min.y);
    return ClipRing(r, 0, 1, -w.max.y);
}

Regions Run(const Rings& subject, bool subjectEvenOdd, const Rings& clip, bool clipEvenOdd,
            ClipperLib::ClipType op, const Window& window) {
    const Grid grid(window);
    ClipperLib::Clipper clipper;
    Regions out;
    try {
        for (const Ring& r : subject) {
            if (r.size() >= 3) clipper.AddPath(grid.Path(ClipToWindow(r, window)), ClipperLib::ptSubject, true);
        }
        for (const Ring& r : clip) {
            if (r.size() >= 3) clipper.AddPath(grid.Path(ClipToWindow(r, window)), ClipperLib::ptClip, true);
        }
        ClipperLib::PolyTree tree;
        clipper.Execute(op, tree, subjectEvenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero,
                        clipEvenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero);
        std::vector<ExPolygon> polygons;
        FlattenPolyTree(tree, polygons);
        for (const ExPolygon& p : polygons) {
            Region region;
            region.outer = grid.RingOf(p.outer);
            for (const ClipperLib::Path& hole : p.holes) region.holes.push_back(grid.RingOf(hole));
            out.push_back(std::move(region));
        }
    } catch (const ClipperLib::clipperException& e) {
        Log::LogError("error during polygon clipping, skipping a section: (Clipper: ", e.what(), ")");
        out.clear();
    }
    return out;
}

} // namespace

double SignedArea(const Ring& ring) {
    double a = 0.0;
    for (size_t i = 0, n = ring.size(); i < n; ++i) {
        const vxVector2d& p = ring[i];
        const vxVector2d& q = ring[(i + 1) % n];
        a += p.x * q.y - q.x * p.y;
    }
    return a * 0.5;
}

namespace {

// Appends the ring as a polygon of the plane, wound counter-clockwise in it when `ccw`.
void AppendRing(const Ring& ring, const PlaneFrame& plane, bool ccw, TempMesh& out) {
    const size_t start = out.vertices.size();
    for (const vxVector2d& p : ring) out.vertices.push_back(plane.From(p));
    if ((SignedArea(ring) > 0.0) != ccw) std::reverse(out.vertices.begin() + static_cast<std::ptrdiff_t>(start), out.vertices.end());
    out.vertexCounts.push_back(static_cast<unsigned int>(ring.size()));
}

struct Segment {
    vxVector2d a, b;
};

// Where the plane cuts the polygon's edges, each edge computed from its lesser end so that
// the polygons sharing it find the same point. Corners at height 0 count as in front when
// `front`, else as behind.
void CutPolygon(const PlaneFrame& plane, const vxVector3d* p, const double* d, size_t k, bool front,
                std::vector<Segment>& out, std::vector<vxVector3d>& cuts) {
    cuts.clear();
    const auto inFront = [front](double h) { return front ? h >= 0.0 : h > 0.0; };
    for (size_t i = 0; i < k; ++i) {
        const size_t j = (i + 1) % k;
        if (inFront(d[i]) == inFront(d[j])) continue;
        const bool forward = p[i].x < p[j].x || (p[i].x == p[j].x && (p[i].y < p[j].y || (p[i].y == p[j].y && p[i].z < p[j].z)));
        const size_t a = forward ? i : j, b = forward ? j : i;
        cuts.push_back(p[a] + (p[b] - p[a]) * (d[a] / (d[a] - d[b])));
    }
    if (cuts.size() < 2) return;
    if (cuts.size() > 2) {
        // A polygon that is not convex: its cuts in order along the line, paired.
        TempMesh face;
        face.vertices.assign(p, p + k);
        face.vertexCounts.push_back(static_cast<unsigned int>(k));
        const vxVector3d along = plane.n ^ face.ComputeLastPolygonNormal(false);
        std::sort(cuts.begin(), cuts.end(),
                  [&](const vxVector3d& x, const vxVector3d& y) { return x * along < y * along; });
    }
    for (size_t i = 0; i + 1 < cuts.size(); i += 2) out.push_back(Segment{plane.To(cuts[i]), plane.To(cuts[i + 1])});
}

// Cells of the grid that finds the ends of segments near a point.
int64_t CellOf(double v, double cell) {
    const double c = std::floor(v / cell);
    return c > -4.0e18 && c < 4.0e18 ? static_cast<int64_t>(c) : 0;
}

uint64_t CellKey(int64_t x, int64_t y) {
    return static_cast<uint64_t>(x) * 73856093u ^ static_cast<uint64_t>(y) * 19349663u;
}

// Joins the segments into closed loops; false when one does not close.
bool ChainLoops(const std::vector<Segment>& segments, double tolerance, Rings& out) {
    const double cell = tolerance > 0.0 ? 4.0 * tolerance : 1e-12;
    std::unordered_multimap<uint64_t, size_t> ends; // end index: segment * 2 + which end
    std::vector<bool> used(segments.size(), false);
    const double tol2 = tolerance * tolerance;
    for (size_t s = 0; s < segments.size(); ++s) {
        if ((segments[s].a - segments[s].b).SquareLength() <= tol2) {
            used[s] = true;
            continue;
        }
        ends.emplace(CellKey(CellOf(segments[s].a.x, cell), CellOf(segments[s].a.y, cell)), 2 * s);
        ends.emplace(CellKey(CellOf(segments[s].b.x, cell), CellOf(segments[s].b.y, cell)), 2 * s + 1);
    }
    const auto partner = [&](const vxVector2d& at) -> size_t {
        const int64_t cx = CellOf(at.x, cell), cy = CellOf(at.y, cell);
        for (int64_t x = cx - 1; x <= cx + 1; ++x) {
            for (int64_t y = cy - 1; y <= cy + 1; ++y) {
                const auto range = ends.equal_range(CellKey(x, y));
                for (auto it = range.first; it != range.second; ++it) {
                    const size_t s = it->second / 2;
                    if (used[s]) continue;
                    const vxVector2d& p = it->second % 2 ? segments[s].b : segments[s].a;
                    if ((p - at).SquareLength() <= tol2) return it->second;
                }
            }
        }
        return SIZE_MAX;
    };
    for (size_t s = 0; s < segments.size(); ++s) {
        if (used[s]) continue;
        used[s] = true;
        Ring loop{segments[s].a, segments[s].b};
        for (;;) {
            const vxVector2d at = loop.back();
            if ((at - loop.front()).SquareLength() <= tol2) {
                loop.pop_back();
                break;
            }
            const size_t end = partner(at);
            if (end == SIZE_MAX) return false;
            used[end / 2] = true;
            loop.push_back(end % 2 ? segments[end / 2].a : segments[end / 2].b);
        }
        if (loop.size() >= 3) out.push_back(std::move(loop));
    }
    return true;
}

} // namespace

bool PlaneFrame::OfPolygon(const vxVector3d* corners, size_t count, PlaneFrame& out) {
    if (count < 3) return false;
    TempMesh face;
    face.vertices.assign(corners, corners + count);
    face.vertexCounts.push_back(static_cast<unsigned int>(count));
    const vxVector3d n = face.ComputeLastPolygonNormal(false);
    const double len = n.Length();
    if (!(len > 1e-300) || !std::isfinite(len)) return false;
    out = OfPlane(corners[0], n / len);
    return true;
}

PlaneFrame PlaneFrame::OfPlane(const vxVector3d& point, const vxVector3d& normal) {
    PlaneFrame f;
    f.origin = point;
    f.n = normal;
    const vxVector3d other = std::abs(normal.x) < 0.6 ? vxVector3d(1, 0, 0) : vxVector3d(0, 1, 0);
    f.u = (other - normal * (other * normal)).NormalizeSafe();
    f.v = normal ^ f.u;
    return f;
}

Window Window::Around(const Ring& points) {
    Window w{vxVector2d(1e300, 1e300), vxVector2d(-1e300, -1e300)};
    for (const vxVector2d& p : points) {
        w.min.x = std::min(w.min.x, p.x), w.min.y = std::min(w.min.y, p.y);
        w.max.x = std::max(w.max.x, p.x), w.max.y = std::max(w.max.y, p.y);
    }
    const double margin = std::max(w.max.x - w.min.x, w.max.y - w.min.y) * 0.01 + 1e-9;
    w.min -= vxVector2d(margin, margin);
    w.max += vxVector2d(margin, margin);
    return w;
}

Window Window::Around(const Rings& rings) {
    Ring all;
    for (const Ring& r : rings) all.insert(all.end(), r.begin(), r.end());
    return Around(all);
}

Rings Widened(const Rings& rings, double margin) {
    if (rings.empty() || !(margin > 0.0)) return rings;
    const Window window = Window::Around(rings);
    const Grid grid(window);
    ClipperLib::Paths paths;
    for (size_t i = 0; i < rings.size(); ++i) {
        if (rings[i].size() < 3) continue;
        ClipperLib::Path path = grid.Path(rings[i]);
        // The outline turns counter-clockwise, its holes the other way.
        if (ClipperLib::Orientation(path) != (i == 0)) ClipperLib::ReversePath(path);
        paths.push_back(std::move(path));
    }
    ClipperLib::ClipperOffset offset;
    ClipperLib::Paths widened;
    try {
        offset.AddPaths(paths, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        offset.Execute(widened, margin * grid.Scale());
    } catch (const ClipperLib::clipperException&) {
        return rings;
    }
    Rings out;
    for (const ClipperLib::Path& p : widened) out.push_back(grid.RingOf(p));
    return out;
}

void ClipRings(Rings& rings, double a, double b, double c) {
    for (Ring& r : rings) r = ClipRing(r, a, b, c);
    rings.erase(std::remove_if(rings.begin(), rings.end(), [](const Ring& r) { return r.size() < 3; }), rings.end());
}

bool HoldsSide(const PlaneFrame& plane, const Prism& prism, double margin) {
    if (!(std::abs(prism.axis * plane.n) <= 1e-9)) return false;
    const auto height = [&](const vxVector2d& b) {
        return std::abs((prism.origin + prism.e1 * b.x + prism.e2 * b.y - plane.origin) * plane.n);
    };
    for (const Ring& ring : prism.rings) {
        for (size_t i = 0, n = ring.size(); i < n; ++i) {
            if (height(ring[i]) <= margin && height(ring[(i + 1) % n]) <= margin) return true;
        }
    }
    return false;
}

namespace {

// Unit normals of the ring's edges in the base plane, pointing out of the prism: outwards of
// the outline, into a hole.
std::vector<vxVector2d> OutwardNormals(const Ring& ring, bool outline) {
    const size_t n = ring.size();
    const double sign = (SignedArea(ring) > 0.0) == outline ? 1.0 : -1.0;
    std::vector<vxVector2d> normals(n);
    for (size_t i = 0; i < n; ++i) {
        const vxVector2d d = ring[(i + 1) % n] - ring[i];
        const double length = d.Length();
        if (length > 0.0) normals[i] = vxVector2d(d.y, -d.x) * (sign / length);
    }
    return normals;
}

// The ring with edge i moved outwards by push[i], each corner to where the lines of its two
// edges now meet; at corners of (nearly) parallel edges, and sharp ones, by the pushes instead.
Ring Pushed(const Ring& ring, const std::vector<vxVector2d>& normals, const std::vector<double>& push) {
    const size_t n = ring.size();
    const double most = *std::max_element(push.begin(), push.end());
    Ring out(ring);
    for (size_t j = 0; j < n; ++j) {
        const size_t i = (j + n - 1) % n;
        const vxVector2d &a = normals[i], &b = normals[j];
        const double da = push[i], db = push[j];
        if (!(da > 0.0) && !(db > 0.0)) continue;
        const double det = a.x * b.y - a.y * b.x;
        vxVector2d move = a * da + b * db;
        if (std::abs(det) > 1e-3) {
            const vxVector2d meet((da * b.y - db * a.y) / det, (a.x * db - b.x * da) / det);
            if (meet.Length() <= 8.0 * most) move = meet;
        } else if (a * b > 0.0) {
            move = a * std::max(da, db);
        }
        out[j] += move;
    }
    return out;
}

// Sets push[r][i] to `margin` where an edge of the polygon runs along side i of ring r (both
// its ends within `margin` of the side's plane) and no corner of it lies beyond that side.
void MarkSidesAlong(const Prism& prism, const std::vector<std::vector<vxVector2d>>& normals,
                    const vxVector3d* corners, size_t count, double margin, std::vector<std::vector<double>>& push) {
    for (size_t r = 0; r < prism.rings.size() && count >= 2; ++r) {
        const Ring& ring = prism.rings[r];
        for (size_t i = 0; i < ring.size(); ++i) {
            if (push[r][i] > 0.0) continue;
            const vxVector3d outward = prism.e1 * normals[r][i].x + prism.e2 * normals[r][i].y;
            vxVector3d side = outward - prism.axis * (outward * prism.axis);
            const double length = side.Length();
            if (!(length > 0.0)) continue;
            side /= length;
            const vxVector3d start = prism.origin + prism.e1 * ring[i].x + prism.e2 * ring[i].y;
            bool along = false, beyond = false;
            double last = (corners[count - 1] - start) * side;
            for (size_t k = 0; k < count && !beyond; ++k) {
                const double h = (corners[k] - start) * side;
                along = along || (std::abs(h) <= margin && std::abs(last) <= margin);
                beyond = h > margin;
                last = h;
            }
            if (along && !beyond) push[r][i] = margin;
        }
    }
}

// The prism widened along the sides that the polygons, `count(i)` corners each from
// `corners(i)`, run along.
template <typename Corners, typename Count>
Prism WidenedAlongPolygons(const Prism& prism, size_t polygons, Corners corners, Count count, double margin) {
    if (!(margin > 0.0) || !polygons) return prism;
    std::vector<std::vector<vxVector2d>> normals;
    std::vector<std::vector<double>> push;
    for (size_t r = 0; r < prism.rings.size(); ++r) {
        normals.push_back(OutwardNormals(prism.rings[r], r == 0));
        push.emplace_back(prism.rings[r].size(), 0.0);
    }
    for (size_t i = 0; i < polygons; ++i) MarkSidesAlong(prism, normals, corners(i), count(i), margin, push);
    Prism out = prism;
    for (size_t r = 0; r < prism.rings.size(); ++r) {
        if (std::any_of(push[r].begin(), push[r].end(), [](double p) { return p > 0.0; })) {
            out.rings[r] = Pushed(prism.rings[r], normals[r], push[r]);
        }
    }
    return out;
}

} // namespace

Prism WidenedAlong(const Prism& prism, const vxVector3d* corners, size_t count, double margin) {
    return WidenedAlongPolygons(
        prism, 1, [corners](size_t) { return corners; }, [count](size_t) { return count; }, margin);
}

Prism WidenedAlong(const Prism& prism, const PlaneFrame& plane, const Rings& rings, double margin) {
    std::vector<std::vector<vxVector3d>> loops;
    for (const Ring& ring : rings) {
        loops.emplace_back();
        for (const vxVector2d& p : ring) loops.back().push_back(plane.From(p));
    }
    return WidenedAlongPolygons(
        prism, loops.size(), [&](size_t i) { return loops[i].data(); }, [&](size_t i) { return loops[i].size(); },
        margin);
}

Rings PrismSection(const PlaneFrame& plane, const Prism& prism, const Window& window) {
    Rings out;
    const vxVector3d& axis = prism.axis;
    const double across = axis * plane.n;
    if (std::abs(across) > 1e-9) {
        // The plane meets every line of the prism: the rings, moved along the axis onto it.
        for (const Ring& ring : prism.rings) {
            Ring image;
            image.reserve(ring.size());
            for (const vxVector2d& b : ring) {
                const vxVector3d base = prism.origin + prism.e1 * b.x + prism.e2 * b.y;
                image.push_back(plane.To(base + axis * (((plane.origin - base) * plane.n) / across)));
            }
            image = ClipToWindow(image, window);
            if (image.size() >= 3) out.push_back(std::move(image));
        }
        return out;
    }

    // The plane runs along the axis: it meets the base plane in a line, and the prism in the
    // strips over the stretches of that line inside the rings.
    const vxVector2d g(prism.e1 * plane.n, prism.e2 * plane.n);
    const double gg = g * g;
    const vxVector3d baseNormal = prism.e1 ^ prism.e2;
    const double axial = axis * baseNormal;
    if (gg < 1e-18 || std::abs(axial) < 1e-12) return out;
    const double c = (plane.origin - prism.origin) * plane.n;
    const vxVector2d dir = vxVector2d(-g.y, g.x) / std::sqrt(gg);
    const vxVector2d y0 = g * (c / gg);

    std::vector<double> cuts;
    for (const Ring& ring : prism.rings) {
        for (size_t i = 0, n = ring.size(); i < n; ++i) {
            const vxVector2d& b0 = ring[i];
            const vxVector2d& b1 = ring[(i + 1) % n];
            const double h0 = g * b0 - c, h1 = g * b1 - c;
            if ((h0 >= 0.0) == (h1 >= 0.0)) continue;
            cuts.push_back((b0 + (b1 - b0) * (h0 / (h0 - h1)) - y0) * dir);
        }
    }
    std::sort(cuts.begin(), cuts.end());

    // Position along the line of a point of the plane, as a u + b v + s0.
    const auto along = [&](const vxVector3d& x) {
        const vxVector3d flat = x - axis * ((x * baseNormal) / axial);
        return vxVector2d(flat * prism.e1, flat * prism.e2) * dir;
    };
    const double s0 = along(plane.origin - prism.origin) - y0 * dir;
    const double su = along(plane.u), sv = along(plane.v);
    for (size_t i = 0; i + 1 < cuts.size(); i += 2) {
        Rings strip{WindowRing(window)};
        ClipRings(strip, -su, -sv, cuts[i] - s0);
        ClipRings(strip, su, sv, s0 - cuts[i + 1]);
        out.insert(out.end(), strip.begin(), strip.end());
    }
    return out;
}

Rings HalfSpaceSection(const PlaneFrame& plane, const vxVector3d& point, const vxVector3d& normal, double shift,
                       const Window& window) {
    const double a = plane.u * normal, b = plane.v * normal, c = (plane.origin - point) * normal + shift;
    if (a * a + b * b < 1e-24) return c <= 0.0 ? Rings{WindowRing(window)} : Rings();
    Rings out{WindowRing(window)};
    ClipRings(out, a, b, c);
    return out;
}

bool MeshSection(const PlaneFrame& plane, const TempMesh& mesh, double tolerance, bool front, Rings& out,
                 bool* touched) {
    std::vector<Segment> segments;
    std::vector<double> heights;
    std::vector<vxVector3d> cuts;
    bool inPlaneFaces = false;
    size_t start = 0;
    for (const unsigned int count : mesh.vertexCounts) {
        const size_t k = count;
        if (start + k > mesh.vertices.size()) break;
        const vxVector3d* p = mesh.vertices.data() + start;
        start += k;
        if (k < 3) continue;
        heights.resize(k);
        bool inPlane = true;
        for (size_t i = 0; i < k; ++i) {
            const double d = (p[i] - plane.origin) * plane.n;
            if (!std::isfinite(d)) return false;
            // Corners on the plane count as lying beyond the side the section is taken on, so
            // that the polygons at them agree and a polygon in the plane is not cut at all.
            heights[i] = std::abs(d) <= tolerance ? 0.0 : d;
            inPlane = inPlane && heights[i] == 0.0;
        }
        if (inPlane) {
            inPlaneFaces = true;
            continue;
        }
        CutPolygon(plane, p, heights.data(), k, !front, segments, cuts);
    }
    if (touched) *touched = inPlaneFaces;
    out.clear();
    // Cut polygons meet within a looser distance than corners count as on the plane.
    return ChainLoops(segments, 100 * tolerance, out);
}

Regions Intersection(const Rings& subject, bool subjectEvenOdd, const Rings& clip, bool clipEvenOdd,
                     const Window& window) {
    return Run(subject, subjectEvenOdd, clip, clipEvenOdd, ClipperLib::ctIntersection, window);
}

Regions Difference(const Rings& subject, const Rings& clip, bool clipEvenOdd, const Window& window) {
    return Run(subject, false, clip, clipEvenOdd, ClipperLib::ctDifference, window);
}

Rings RingsOf(const Regions& regions) {
    Rings rings;
    for (const Region& r : regions) {
        rings.push_back(r.outer);
        rings.insert(rings.end(), r.holes.begin(), r.holes.end());
    }
    return rings;
}

size_t AppendRegions(const Regions& regions, const PlaneFrame& plane, const vxVector3d& outward, TempMesh& out) {
    const bool ccw = plane.n * outward >= 0.0;
    size_t dropped = 0;
    PolygonTriangulator triangulator;
    std::vector<TriangulatorPoint> points;
    std::vector<uint32_t> triangles;
    for (const Region& region : regions) {
        // Slivers the clipper leaves where regions touch along a line are no faces.
        if (region.outer.size() < 3 ||
            !(std::abs(SignedArea(region.outer)) > 1e-12 * Window::Around(region.outer).Extent() *
                                                       Window::Around(region.outer).Extent())) {
            continue;
        }
        if (region.holes.empty()) {
            AppendRing(region.outer, plane, ccw, out);
            continue;
        }
        triangulator.Clear();
        Ring all;
        for (size_t r = 0; r <= region.holes.size(); ++r) {
            const Ring& ring = r ? region.holes[r - 1] : region.outer;
            points.clear();
            for (const vxVector2d& p : ring) points.push_back(TriangulatorPoint{p.x, p.y});
            triangulator.AddRing(points);
            all.insert(all.end(), ring.begin(), ring.end());
        }
        triangles.clear();
        try {
            triangulator.Triangulate(triangles);
        } catch (const TriangulationError&) {
            ++dropped;
            continue;
        }
        if (triangulator.CutByWorkBound()) WarnWorkCut(kTriangulationCut);
        for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
            if (triangles[t] >= all.size() || triangles[t + 1] >= all.size() || triangles[t + 2] >= all.size()) continue;
            AppendRing(Ring{all[triangles[t]], all[triangles[t + 1]], all[triangles[t + 2]]}, plane, ccw, out);
        }
    }
    return dropped;
}

} // namespace IFC
} // namespace Vorlix
