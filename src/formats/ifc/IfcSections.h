// Sections of solids by planes, as regions in the plane, and the region operations
// that cut polygons by them: what the boolean differences of the IFC reader are
// built from. A prism section, a half-space section and the section of a closed
// polygon mesh are rings in the plane's frame; region operations run the polygon
// clipper in integer coordinates of one window of the plane.
#pragma once

#include "formats/ifc/IfcUtil.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Vorlix {
namespace IFC {

/** A plane with a right-handed frame in it: u and v span the plane, n is its normal. */
struct PlaneFrame {
    vxVector3d origin, u, v, n;

    /** The frame of a polygon's plane, by its Newell normal; false when it has no area. */
    static bool OfPolygon(const vxVector3d* corners, size_t count, PlaneFrame& out);
    /** The frame of the plane through `point` with the unit normal `normal`. */
    static PlaneFrame OfPlane(const vxVector3d& point, const vxVector3d& normal);

    vxVector2d To(const vxVector3d& x) const { return vxVector2d((x - origin) * u, (x - origin) * v); }
    vxVector3d From(const vxVector2d& p) const { return origin + u * p.x + v * p.y; }
};

using Ring = std::vector<vxVector2d>;
using Rings = std::vector<Ring>;

/** An infinite prism: the points whose projection along `axis` onto the base plane (through
 *  `origin`, spanned by the unit vectors e1 and e2) falls into the rings, given in the base
 *  plane's coordinates: an outline first, then its holes, wound against it. */
struct Prism {
    vxVector3d origin, e1, e2, axis;
    Rings rings;
};

/** The part of a plane a computation looks at, in the plane's coordinates. */
struct Window {
    vxVector2d min, max;

    /** The box of the points, widened by a hundredth of its size on each side. */
    static Window Around(const Ring& points);
    static Window Around(const Rings& rings);

    /** The larger side. */
    double Extent() const { return std::max(max.x - min.x, max.y - min.y); }
};

/** The area of the ring, positive when it turns counter-clockwise. */
double SignedArea(const Ring& ring);

/** A region of a plane: an outline and its holes. */
struct Region {
    Ring outer;
    Rings holes;
};
using Regions = std::vector<Region>;

/** An outline and its holes widened by `margin`: the outline grows, the holes shrink. */
Rings Widened(const Rings& rings, double margin);

/** Whether the plane holds a side of the prism: it runs along the axis, and both ends of an
 *  edge of the rings lie within `margin` of it. */
bool HoldsSide(const PlaneFrame& plane, const Prism& prism, double margin);

/** The prism with each side that an edge of the polygon runs along (both its ends within
 *  `margin` of the side's plane, no corner beyond it) moved outwards by `margin`, the other
 *  sides where they are: what a face that ends on the prism's sides is cut by, so that no
 *  sliver of it stays outside along them while it is cut exactly where it crosses a side. */
Prism WidenedAlong(const Prism& prism, const vxVector3d* corners, size_t count, double margin);

/** The same along the edges of every ring of the plane. */
Prism WidenedAlong(const Prism& prism, const PlaneFrame& plane, const Rings& rings, double margin);

/** The prism's section with the plane, within the window (nonzero fill). */
Rings PrismSection(const PlaneFrame& plane, const Prism& prism, const Window& window);

/** The points x of the plane, within the window, with (x - point) * normal + shift <= 0: the
 *  section of a half-space behind its plane. Planes parallel to it give all or nothing. */
Rings HalfSpaceSection(const PlaneFrame& plane, const vxVector3d& point, const vxVector3d& normal, double shift,
                       const Window& window);

/** Keeps the part of every ring with a * x + b * y + c <= 0. */
void ClipRings(Rings& rings, double a, double b, double c);

/** The loops in which a plane just in front of the given one (along its normal) when `front`,
 *  else just behind it, cuts a closed polygon mesh (even-odd fill); corners closer than
 *  `tolerance` to the plane are taken as on it. The two differ where polygons of the mesh lie
 *  in the plane; `touched`, when given, tells whether any does. False when the loops do not
 *  close. */
bool MeshSection(const PlaneFrame& plane, const TempMesh& mesh, double tolerance, bool front, Rings& out,
                 bool* touched = nullptr);

/** subject and clip intersected, or subject minus clip, within the window; a ring set marked
 *  even-odd is filled by that rule, the others by the nonzero rule. */
Regions Intersection(const Rings& subject, bool subjectEvenOdd, const Rings& clip, bool clipEvenOdd,
                     const Window& window);
Regions Difference(const Rings& subject, const Rings& clip, bool clipEvenOdd, const Window& window);

/** The rings of regions (outlines and holes wound against each other, nonzero fill). */
Rings RingsOf(const Regions& regions);

/** Appends the regions as polygons of the plane, each facing along `outward`; a region with
 *  holes is triangulated. Returns how many regions with holes the triangulation failed on
 *  (they are left out). */
size_t AppendRegions(const Regions& regions, const PlaneFrame& plane, const vxVector3d& outward, TempMesh& out);

} // namespace IFC
} // namespace Vorlix
