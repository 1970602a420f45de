// IFC curves: evaluation, inversion and sampling of lines, conics, polylines,
// trimmed and composite curves.
#include "formats/ifc/IfcImportInternal.h"

#include "common/InputLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vorlix {
namespace IFC {

namespace {

// Turns IFC curve entities into objects that map a parameter to a 3D point, append samples to a
// mesh, and find the parameter for a given point. Curve::Convert starts a fresh CurveBuild and
// hands it to ConvertCurve, which picks the class; trimmed and composite curves call back into
// ConvertCurve for their parts, so one nesting depth and one part total cover the whole tree.
// Sampling asks the curve for a sample count, books that many, then walks PointAt. Trimmed and
// composite curves translate their own parameters into those of the curves they hold. CurveError
// leaves a constructor when the curve cannot be built.
const double kPi = 3.14159265358979323846;

// What one outermost conversion builds: its nesting and its parts, since composite curves
// may reuse one part on many levels.
struct CurveBuild {
    // Depth falls again when a level is left, but parts only grows, so a part reached along
    // several paths is counted each time it is converted.
    unsigned int depth = 0;
    size_t parts = 0;

    void AddPart() {
        if (++parts > Limits::kMaxCurveParts) throw CurveError("curve has too many parts, ignoring curve");
    }
};

// Declared early because TrimmedCurve and CompositeCurve call it from their constructors, while
// its body needs both classes complete.
Curve* ConvertCurve(const IfcCurve& entity, ConversionData& conv, CurveBuild& build);

// Samples beyond any memory allowance: the counts, their sums and their bytes stay far
// from overflowing.
constexpr size_t kSampleCountCeiling = size_t(1) << 32;

// A finite count of samples, 0 for anything else.
size_t CountOf(double value) {
    // The negated comparison also catches NaN, which fails every ordering test.
    if (!(value >= 0.0) || !std::isfinite(value)) return 0;
    // Clamped before the cast, since converting a double that does not fit the integer type is
    // undefined behaviour.
    if (value > static_cast<double>(kSampleCountCeiling)) return kSampleCountCeiling;
    return static_cast<size_t>(value);
}

// Books n samples about to be appended to a curve's points.
void BookSamples(ConversionData& conv, size_t n) {
    BookGeometry(conv, TempMeshBytes(n, 0), "Curve samples");
}

class Conic : public Curve {
public:
    Conic(const IfcConic& entity, ConversionData& conv) : Curve(entity, conv) {
        vxMatrix4x4d m;
        ConvertAxisPlacement(m, entity.Position, conv);
        // The fourth column of the placement matrix is its translation, the first three are its
        // axes. PointAt works in this frame, so no matrix is needed after construction.
        origin = vxVector3d(m.a4, m.b4, m.c4);
        axes[0] = vxVector3d(m.a1, m.b1, m.c1);
        axes[1] = vxVector3d(m.a2, m.b2, m.c2);
        axes[2] = vxVector3d(m.a3, m.b3, m.c3);
    }

    bool IsClosed() const override { return true; }

    // One full turn in the file's own unit: with an angle unit of pi/180 the range is 0 to 360,
    // with a unit of 1 it is 0 to 2 pi.
    ParamRange ParametricBounds() const override { return ParamRange(0.0, 2.0 * kPi / conversion.AngleUnit()); }

    // By the angle swept, at most one turn (a whole circle trimmed at 0 and 360 degrees too).
    size_t EstimateSampleCount(double a, double b) const override {
        const double span = std::min(std::abs(b - a) * conversion.AngleUnit(), 2.0 * kPi);
        const double step = conversion.settings.conicSamplingAngle * kPi / 180.0;
        // A zero, negative or NaN sampling angle gives no samples instead of a division by zero.
        if (!(step > 0.0)) return 0;
        return CountOf(std::ceil(span) / step);
    }

protected:
    // Parameters are angles in the file's unit, counter-clockwise about the placement's z axis.
    double Angle(double u) const { return conversion.AngleUnit() * u; }

    vxVector3d origin;
    vxVector3d axes[3];
};

class Circle : public Conic {
public:
    Circle(const IfcCircle& entity, ConversionData& conv) : Conic(entity, conv), circle(entity) {}

    vxVector3d PointAt(double u) const override {
        const double t = Angle(u);
        // At t = 0 the point lies on axes[0], a quarter turn later on axes[1].
        return origin + circle.Radius * (std::cos(t) * axes[0] + std::sin(t) * axes[1]);
    }

private:
    // A reference, not a copy: the entity must outlive this curve, because PointAt reads the
    // radius on each call.
    const IfcCircle& circle;
};

class Ellipse : public Conic {
public:
    Ellipse(const IfcEllipse& entity, ConversionData& conv) : Conic(entity, conv), ellipse(entity) {}

    vxVector3d PointAt(double u) const override {
        const double t = Angle(u);
        // The parameter is not the polar angle of the point unless the axes are equal: semi-axes 2
        // and 1 at 45 degrees give about (1.41, 0.71), which is seen from the centre at about 26.6
        // degrees.
        return origin + ellipse.SemiAxis1 * std::cos(t) * axes[0] + ellipse.SemiAxis2 * std::sin(t) * axes[1];
    }

private:
    const IfcEllipse& ellipse;
};

class Line : public Curve {
public:
    Line(const IfcLine& entity, ConversionData& conv) : Curve(entity, conv) {
        ConvertCartesianPoint(point, *entity.Pnt);
        ConvertVector(direction, *entity.Dir);
    }

    bool IsClosed() const override { return false; }

    vxVector3d PointAt(double u) const override { return point + direction * u; }

    // The foot of the perpendicular: a search over an infinite range has no finite answer.
    bool ReverseEval(const vxVector3d& p, double& out) const override {
        // The product of two vectors is their dot product, so this is the squared length, and the
        // result counts multiples of direction. With point (0,0,0), direction (2,0,0) and p
        // (6,5,0) it is 12 / 4 = 3, and PointAt(3) is (6,0,0). A zero direction yields 0, as every
        // parameter then gives the same point.
        const double length = direction * direction;
        out = length > 0.0 ? ((p - point) * direction) / length : 0.0;
        return true;
    }

    ParamRange ParametricBounds() const override {
        const double inf = std::numeric_limits<double>::infinity();
        return ParamRange(-inf, inf);
    }

    size_t EstimateSampleCount(double a, double b) const override { return a == b ? 1 : 2; }

    void SampleDiscrete(TempMesh& out, double a, double b) const override {
        // Two is the upper bound; equal ends append just one vertex. Two ends describe a straight
        // piece exactly, so nothing between them is sampled.
        BookSamples(conversion, 2);
        out.vertices.push_back(PointAt(a));
        if (a != b) out.vertices.push_back(PointAt(b));
    }

private:
    vxVector3d point;
    vxVector3d direction;
};

class PolyLine : public BoundedCurve {
public:
    PolyLine(const IfcPolyline& entity, ConversionData& conv) : BoundedCurve(entity, conv) {
        // Booked before the reserve, so the declared point count is accounted for before memory is
        // taken for it.
        BookGeometry(conv, TempMeshBytes(entity.Points.size(), 0), "Curve points");
        points.reserve(entity.Points.size());
        for (const auto& lazy : entity.Points) {
            vxVector3d p;
            ConvertCartesianPoint(p, *lazy);
            points.push_back(p);
        }
    }

    // Parameters outside [0, n - 1] (trims of a polyline) take the nearest end.
    vxVector3d PointAt(double u) const override {
        if (points.empty()) return vxVector3d();
        const double last = static_cast<double>(points.size() - 1);
        // Written as a negation so that NaN becomes 0 too and never reaches the index cast.
        if (!(u > 0.0)) u = 0.0;
        if (u > last) u = last;
        const size_t i = static_cast<size_t>(std::floor(u));
        // At u = n - 1 there is no following point to blend with; this also covers a polyline of
        // one point.
        if (i + 1 >= points.size()) return points.back();
        const double f = u - static_cast<double>(i);
        return (1.0 - f) * points[i] + f * points[i + 1];
    }

    ParamRange ParametricBounds() const override {
        return ParamRange(0.0, points.empty() ? 0.0 : static_cast<double>(points.size() - 1));
    }

    // ceil(b) - floor(a), with both ends kept inside the polyline and either order accepted.
    size_t EstimateSampleCount(double a, double b) const override {
        // The empty test must come first, as size() - 1 would wrap around. For five points, a =
        // 0.5 and b = 2.2 give 3 - 0 = 3.
        if (points.empty() || !std::isfinite(a) || !std::isfinite(b)) return 0;
        const double last = static_cast<double>(points.size() - 1);
        a = std::min(std::max(a, 0.0), last);
        b = std::min(std::max(b, 0.0), last);
        return CountOf(std::ceil(std::max(a, b)) - std::floor(std::min(a, b)));
    }

private:
    std::vector<vxVector3d> points;
};

class TrimmedCurve : public BoundedCurve {
public:
    TrimmedCurve(const IfcTrimmedCurve& entity, ConversionData& conv, CurveBuild& build)
        : BoundedCurve(entity, conv) {
        // The basis has to exist before the trims are read: a trim given as a point is inverted on
        // it. The shared build makes it count towards the same limits.
        basis.reset(ConvertCurve(*entity.BasisCurve, conv, build));
        if (!basis) throw CurveError("IfcTrimmedCurve: unsupported basis curve, ignoring curve");

        if (!ReadTrim(entity.Trim1, range.first)) {
            throw CurveError("IfcTrimmedCurve: failed to read first trim parameter, ignoring curve");
        }
        if (!ReadTrim(entity.Trim2, range.second)) {
            throw CurveError("IfcTrimmedCurve: failed to read second trim parameter, ignoring curve");
        }
        agreesSense = IsTrue(entity.SenseAgreement);
        // After the swap Map counts down from range.second, so parameter 0 still lands on the
        // first trim. Trims 0 and 90 degrees on a circle with opposite sense become 90 and 360:
        // length 270, running from 360 down to 90.
        if (!agreesSense) std::swap(range.first, range.second);
        // On a closed basis the trimmed part may cross the start of the range: 350 to 10 degrees
        // becomes 350 to 370, length 20. This must follow the swap, which decides which end is
        // larger.
        if (basis->IsClosed() && range.first > range.second) range.second += basis->GetParametricRangeDelta();
        // Negative on an open basis whose trims descend with agreeing sense: 5 to 2 gives -3, and
        // Map(-3) is 2.
        length = range.second - range.first;
    }

    vxVector3d PointAt(double u) const override { return basis->PointAt(Map(u)); }

    ParamRange ParametricBounds() const override { return ParamRange(0.0, length); }

    size_t EstimateSampleCount(double a, double b) const override {
        // With opposite sense an ascending pair arrives at the basis in descending order, so the
        // basis has to cope with b below a.
        return basis->EstimateSampleCount(Map(a), Map(b));
    }

    void SampleDiscrete(TempMesh& out, double a, double b) const override {
        basis->SampleDiscrete(out, Map(a), Map(b));
    }

private:
    // Both branches turn an offset from the start of the trimmed curve into a basis parameter.
    double Map(double u) const { return agreesSense ? range.first + u : range.second - u; }

    // A parameter wins over a point; a later value of a kind overrides an earlier one.
    template <typename Trims>
    bool ReadTrim(const Trims& trims, double& out) const {
        bool haveParameter = false, havePoint = false;
        vxVector3d point;
        for (const auto& value : trims) {
            if (const auto* real = dynamic_cast<const STEP::EXPRESS::PrimitiveDataType<double>*>(value.get())) {
                out = static_cast<double>(*real);
                haveParameter = true;
            } else if (const IfcCartesianPoint* p = value->template ResolveSelectPtr<IfcCartesianPoint>(conversion.db)) {
                ConvertCartesianPoint(point, *p);
                havePoint = true;
            }
        }
        if (haveParameter) return true;
        // Inversion waits until all values are seen, so a search is not run when a parameter is
        // present.
        if (havePoint) return basis->ReverseEval(point, out);
        return false;
    }

    ParamRange range{0.0, 0.0};
    double length = 0.0;
    bool agreesSense = true;
    std::shared_ptr<const Curve> basis;
};

class CompositeCurve : public BoundedCurve {
public:
    CompositeCurve(const IfcCompositeCurve& entity, ConversionData& conv, CurveBuild& build)
        : BoundedCurve(entity, conv) {
        segments.reserve(entity.Segments.size());
        for (const auto& lazy : entity.Segments) {
            const IfcCompositeCurveSegment& segment = *lazy;
            std::shared_ptr<const Curve> c(ConvertCurve(*segment.ParentCurve, conv, build));
            auto bounded = std::dynamic_pointer_cast<const BoundedCurve>(c);
            // Also true when ConvertCurve returned null for an unsupported type. Such a segment is
            // skipped and the rest are kept, whereas a CurveError from a segment ends the whole
            // composite.
            if (!bounded) {
                Log::LogError("expected segment of composite curve to be a bounded curve");
                continue;
            }
            if (segment.Transition != "CONTINUOUS") {
                Log::LogDebug(
                    "ignoring transition code on composite curve segment, only continuous transitions are supported");
            }
            segments.emplace_back(bounded, IsTrue(segment.SameSense));
            // Only accepted segments add to the length, so the parameter range has no gap for
            // skipped ones.
            totalLength += bounded->GetParametricRangeDelta();
        }
        if (segments.empty()) throw CurveError("empty composite curve");
    }

    vxVector3d PointAt(double u) const override {
        if (segments.empty()) return vxVector3d();
        double acc = 0.0;
        for (const auto& s : segments) {
            const double delta = s.first->GetParametricRangeDelta();
            // The strict comparison gives a joint to the following segment: with lengths 2 and 3,
            // u = 2 is the start of the second. A segment of zero length is passed over.
            if (acc + delta > u) {
                const ParamRange r = s.first->ParametricBounds();
                return s.second ? s.first->PointAt(r.first + (u - acc)) : s.first->PointAt(r.second - (u - acc));
            }
            acc += delta;
        }
        return segments.back().first->PointAt(segments.back().first->ParametricBounds().second);
    }

    ParamRange ParametricBounds() const override { return ParamRange(0.0, totalLength); }

    size_t EstimateSampleCount(double a, double b) const override {
        size_t count = 0;
        double acc = 0.0;
        for (const auto& s : segments) {
            const double delta = s.first->GetParametricRangeDelta();
            // Keeps the segments that overlap or touch a to b, which expects a not to exceed b.
            if (acc + delta >= a && b >= acc) {
                const double lo = std::max(0.0, a - acc);
                const double hi = std::min(b - acc, delta);
                const ParamRange r = s.first->ParametricBounds();
                // Local offsets are counted from the far end when the sense is opposite, which
                // swaps lo and hi. For a segment with range 0 to 3, offsets 0 to 2 become 1 to 3.
                // The cap on each term keeps the sum from overflowing.
                count += std::min(kSampleCountCeiling,
                                  s.second ? s.first->EstimateSampleCount(r.first + lo, r.first + hi)
                                           : s.first->EstimateSampleCount(r.second - hi, r.second - lo));
            }
            acc += delta;
        }
        return count;
    }

    // Every segment whole: each books its own samples.
    void SampleDiscrete(TempMesh& out, double /*a*/, double /*b*/) const override {
        for (const auto& s : segments) {
            const size_t start = out.vertices.size();
            s.first->SampleDiscrete(out);
            // Only the vertices this segment appended are turned round; those of earlier segments
            // stay in place.
            if (!s.second) std::reverse(out.vertices.begin() + static_cast<std::ptrdiff_t>(start), out.vertices.end());
        }
    }

private:
    std::vector<std::pair<std::shared_ptr<const BoundedCurve>, bool>> segments;
    double totalLength = 0.0;
};

// Returns a new object that the caller owns, or null for a type not handled here. Callers must
// test for null, while exceeded limits throw.
Curve* ConvertCurve(const IfcCurve& entity, ConversionData& conv, CurveBuild& build) {
    if (build.depth >= Limits::kMaxIfcNesting) throw CurveError("curves nested too deeply, ignoring curve");
    build.AddPart();
    // The destructor lowers the depth on every way out, including a CurveError thrown by a nested
    // constructor. It is set up after both limit checks, so a refused curve leaves the depth
    // unchanged.
    struct Level {
        explicit Level(CurveBuild& b) : build(b) { ++build.depth; }
        ~Level() { --build.depth; }
        CurveBuild& build;
    } level(build);

    if (dynamic_cast<const IfcBoundedCurve*>(&entity)) {
        if (const auto* poly = dynamic_cast<const IfcPolyline*>(&entity)) return new PolyLine(*poly, conv);
        if (const auto* trim = dynamic_cast<const IfcTrimmedCurve*>(&entity)) return new TrimmedCurve(*trim, conv, build);
        if (const auto* comp = dynamic_cast<const IfcCompositeCurve*>(&entity)) {
            return new CompositeCurve(*comp, conv, build);
        }
    }
    if (dynamic_cast<const IfcConic*>(&entity)) {
        if (const auto* circle = dynamic_cast<const IfcCircle*>(&entity)) return new Circle(*circle, conv);
        if (const auto* ellipse = dynamic_cast<const IfcEllipse*>(&entity)) return new Ellipse(*ellipse, conv);
    }
    if (const auto* line = dynamic_cast<const IfcLine*>(&entity)) return new Line(*line, conv);
    return nullptr;
}

} // namespace

// The caller takes ownership of the result, which may be null. Limits apply per call, not across a
// whole import.
Curve* Curve::Convert(const IfcCurve& entity, ConversionData& conv) {
    CurveBuild build;
    return ConvertCurve(entity, conv, build);
}

double Curve::GetParametricRangeDelta() const {
    const ParamRange r = ParametricBounds();
    // Absolute, because a trimmed curve can have bounds that descend.
    return std::abs(r.second - r.first);
}

size_t Curve::EstimateSampleCount(double /*a*/, double /*b*/) const {
    // Fallback for curve types that do not work out a count of their own.
    return 16;
}

void Curve::SampleDiscrete(TempMesh& out, double a, double b) const {
    const size_t n = std::min(EstimateSampleCount(a, b), kSampleCountCeiling);
    if (!n) return;
    BookSamples(conversion, n);
    // Room for a first curve at once; the segments of a composite curve append as a list grows.
    if (out.vertices.empty()) out.vertices.reserve(n);
    // The samples begin at a and stop one step short of b: n = 4 over 0 to 360 gives 0, 90, 180
    // and 270, so a full circle does not repeat its first point. If b is below a the step is
    // negative and the curve is walked backwards.
    const double step = (b - a) / static_cast<double>(n);
    double u = a;
    for (size_t i = 0; i < n; ++i, u += step) out.vertices.push_back(PointAt(u));
}

bool Curve::ReverseEval(const vxVector3d& point, double& out) const {
    const ParamRange r = ParametricBounds();
    // The range must be finite, since it is divided into steps; Line overrides this method for
    // that reason. The result is the closest parameter found, and true is returned however far the
    // point lies from the curve.
    out = RecursiveSearch(*this, point, r.first, r.second, 16, static_cast<double>(1e-4f), 0, 15);
    return true;
}

void BoundedCurve::SampleDiscrete(TempMesh& out) const {
    const ParamRange r = ParametricBounds();
    SampleDiscrete(out, r.first, r.second);
}

// Narrows the range by repeated sampling: each pass tries evenly spaced parameters from a0,
// excluding a1, then continues between the two closest. The new range may run downwards, which
// makes step negative. With 16 samples and a maximum depth of 15, at most 16 passes are made.
double RecursiveSearch(const Curve& curve, const vxVector3d& target, double a0, double a1, unsigned int samples,
                       double threshold, unsigned int depth, unsigned int maxDepth) {
    for (;;) {
        const double step = (a1 - a0) / samples;
        double best = a0, second = a1;
        double bestDistance = std::numeric_limits<double>::infinity(), secondDistance = bestDistance;
        double u = a0;
        for (unsigned int k = 0; k < samples; ++k, u += step) {
            const vxVector3d d = curve.PointAt(u) - target;
            // Squared distances order the samples just as distances would, without a square root.
            const double distance = d * d;
            if (distance < bestDistance) {
                // The former best is the runner-up now; dropping it would lose one end of the next
                // range.
                second = best;
                secondDistance = bestDistance;
                best = u;
                bestDistance = distance;
            } else if (distance < secondDistance) {
                second = u;
                secondDistance = distance;
            }
        }
        // The threshold is in parameter units, not a distance in space. If no distance compares as
        // smaller, as with NaN coordinates, best is still a0 and the search ends here.
        if (std::abs(a0 - best) < threshold || depth >= maxDepth) return best;

        if (curve.IsClosed() && std::abs(best - second) > curve.GetParametricRangeDelta() / 2) {
            const Curve::ParamRange r = curve.ParametricBounds();
            const vxVector3d d = curve.PointAt(r.first) - target;
            if (d * d < bestDistance) {
                const double oldBest = best, oldSecond = second;
                second = oldBest;
                best = oldSecond > oldBest ? r.first : r.second;
            }
        }
        a0 = best;
        a1 = second;
        ++depth;
    }
}

} // namespace IFC
} // namespace Vorlix
