// Irrlicht scene reader: node animators (rotation, fly circle, fly straight,
// follow spline) sampled into animation channels.
#include "formats/irr/IRRImporter.h"

#include "common/MemoryAccount.h"

#include <cmath>
#include <cstdint>

namespace Vorlix {

namespace {

// The integer part of a step times 100, remainder by 360 with the sign kept.
int64_t AngleStep(float direction) {
    const double v = std::trunc(static_cast<double>(direction * 100.f));
    // Checked before the cast, because turning NaN or infinity into an integer is undefined; such
    // a step counts as no turn. A direction of 1.5 gives 150, 4.0 gives 40 and -0.5 gives -50.
    if (!std::isfinite(v)) return 0;
    return static_cast<int64_t>(std::fmod(v, 360.0));
}

// Euclid's algorithm: Gcd(360, 150) goes through the remainders 60, 30 and 0 and returns 30.
int64_t Gcd(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Works on the half angles. With the other two at zero, ax fills only q.y, ay only q.z and az only
// q.x, so ax turns about y, ay about z and az about x.
vxQuaternion EulerRotation(float ax, float ay, float az) {
    const float hx = ax / 2.f, hy = ay / 2.f, hz = az / 2.f;
    const float cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy), cz = std::cos(hz),
                sz = std::sin(hz);
    vxQuaternion q;
    q.w = cz * cx * cy + sz * sx * sy;
    q.x = sz * cx * cy - cz * sx * sy;
    q.y = cz * sx * cy + sz * cx * sy;
    q.z = cz * cx * sy - sz * sx * cy;
    return q;
}

// The point of a spline with s points at position j + offset, wrapped once.
const vxVector3D& SplinePoint(const std::vector<vxVectorKey>& keys, int64_t j) {
    // One wrap is enough only for -s <= j < 2s. The spline code keeps j between -(s - 1) and s - 1
    // and asks for j - 1 to j + 2, which fits with two or more points. A single point would not
    // fit and is handled apart.
    const int64_t s = static_cast<int64_t>(keys.size());
    if (j < 0) {
        j += s;
    } else if (j >= s) {
        j -= s;
    }
    return keys[static_cast<size_t>(j)].mValue;
}

} // namespace

size_t IRRImporter::TakeKeys(double count, Output& /*o*/) {
    // The negated comparison also sends NaN here, which makes no keys. Fractions are cut further
    // down: 2.9 makes 2 keys.
    if (!(count >= 1.0)) return 0;
    // Far past any memory: the count stays a number the booking can hold.
    constexpr double kBeyondMemory = 1e15;
    if (count >= kBeyondMemory) ThrowException("animators would make more keys than any memory holds");
    const size_t keys = static_cast<size_t>(count);
    // Booked before the caller allocates its array. Position keys are booked at the size of a
    // rotation key too, so one call serves both kinds.
    AccountRef()->Take(uint64_t(keys) * sizeof(vxQuatKey), "Animation keys", log_prefix);
    return keys;
}

void IRRImporter::ComputeAnimations(Node* in, vxNode* out, Output& o) {
    size_t total = 0;
    for (const Animator& a : in->animators) {
        if (a.type == Animator::UNKNOWN) {
            LogWarn("Skipping unknown or unsupported animator");
            continue;
        }
        ++total;
    }
    if (!total) return;
    if (total > 1) LogWarn("Adding dummy nodes to simulate multiple animators");

    size_t c = 0;
    for (const Animator& a : in->animators) {
        if (a.type == Animator::UNKNOWN) continue;
        std::unique_ptr<vxNodeAnim> anim(new vxNodeAnim());
        if (c != total - 1) {
            // The channel refers to its node by name, so the dummy and the channel must get the
            // same one.
            const std::string name = "$INST_DUMMY_" + std::to_string(total - 1) + "_" + in->name;
            anim->mNodeName.Set(name);
            vxNode* dummy = new vxNode(name);
            vxNode* parent = out->mParent;
            if (parent) {
                // The dummy takes the slot of out in the parent and gets out as its only child. A
                // further dummy goes in directly above out again, so it ends up below the earlier
                // ones.
                for (unsigned int i = 0; i < parent->mNumChildren; ++i) {
                    if (parent->mChildren[i] == out) parent->mChildren[i] = dummy;
                }
            }
            dummy->mParent = parent;
            dummy->mNumChildren = 1;
            dummy->mChildren = new vxNode*[1]{out};
            out->mParent = dummy;
        } else {
            anim->mNodeName.Set(in->name);
        }
        ++c;

        switch (a.type) {
        case Animator::ROTATION: {
            int64_t step[3] = {AngleStep(a.direction.x), AngleStep(a.direction.y), AngleStep(a.direction.z)};
            // True only when all three axes turn. Steps below 30 are then raised to 3, 10, 20 or
            // 30: 7 becomes 10, 25 becomes 30, and 45 stays.
            if (step[0] * step[1] != 0 && step[1] * step[2] != 0) {
                for (int64_t& s : step) {
                    s = s < 3 ? 3 : (s < 10 ? 10 : (s < 20 ? 20 : (s < 30 ? 30 : s)));
                }
            }
            int64_t lcm = 360;
            float most = 0.f;
            // Builds the common multiple of 360 and the steps of the turning axes. A direction of
            // (1.5, 0, 0) gives step 150 and 360 / 30 * 150 = 1800. Dividing first keeps the
            // intermediate value small.
            for (const int64_t s : step) {
                if (s) lcm = lcm / Gcd(lcm, s) * s;
            }
            if (lcm == 360) break;
            // The axis with the smallest step needs the longest run, so it sets the length: 1800 /
            // 150 = 12, which at 100 fps makes 1200 keys.
            for (const int64_t s : step) {
                if (s) most = std::max(most, static_cast<float>(lcm) / static_cast<float>(s));
            }
            const size_t count = TakeKeys(static_cast<double>(most) * fps, o);
            if (!count) break;
            anim->mNumRotationKeys = static_cast<unsigned int>(count);
            anim->mRotationKeys = new vxQuatKey[count];
            for (size_t i = 0; i < count; ++i) {
                const float f = static_cast<float>(i);
                anim->mRotationKeys[i].mTime = static_cast<double>(i);
                anim->mRotationKeys[i].mValue = EulerRotation(f * a.direction.x, f * a.direction.y, f * a.direction.z);
            }
            anim->mPreState = anim->mPostState = vxAnimBehaviour_REPEAT;
            break;
        }
        case Animator::FLY_CIRCLE: {
            const size_t count = TakeKeys(static_cast<double>((1.f / a.speed) / 1000.f) * fps, o);
            if (!count) break;
            const vxVector3D& d = a.direction;
            // u and v span the plane of the circle. The helper must not be parallel to d, or the
            // cross product vanishes: x serves when d has a y part, else y. For d = (0, 1, 0), v
            // is (0, 0, 1) and u is (-1, 0, 0).
            vxVector3D v = (d.y != 0.f ? vxVector3D(50.f, 0.f, 0.f) : vxVector3D(0.f, 50.f, 0.f)) ^ d;
            v.NormalizeSafe();
            vxVector3D u = v ^ d;
            u.NormalizeSafe();
            anim->mNumPositionKeys = static_cast<unsigned int>(count);
            anim->mPositionKeys = new vxVectorKey[count];
            for (size_t i = 0; i < count; ++i) {
                const double time = static_cast<double>(i) * 1000.0 / fps;
                const float angle = static_cast<float>(time) * a.speed;
                anim->mPositionKeys[i].mTime = time;
                anim->mPositionKeys[i].mValue =
                    a.circleCenter + a.circleRadius * (u * std::cos(angle) + v * std::sin(angle));
            }
            anim->mPreState = anim->mPostState = vxAnimBehaviour_REPEAT;
            break;
        }
        case Animator::FLY_STRAIGHT: {
            anim->mPreState = anim->mPostState = a.loop ? vxAnimBehaviour_REPEAT : vxAnimBehaviour_CONSTANT;
            // Keys lie 1000 / fps milliseconds apart: 2000 ms at 100 fps give 200 keys, and key
            // 100 at 1000 ms is half way. A timeForWay of zero gives no keys, so the division by
            // it below is not reached.
            const size_t count = TakeKeys(static_cast<double>(a.timeForWay) / 1000.0 * fps, o);
            if (!count) break;
            // For this type circleCenter holds the start and direction the end point, as
            // SetAnimatorVector stores them.
            const vxVector3D way = a.direction - a.circleCenter;
            const float length = way.Length();
            anim->mNumPositionKeys = static_cast<unsigned int>(count);
            anim->mPositionKeys = new vxVectorKey[count];
            for (size_t i = 0; i < count; ++i) {
                const double time = static_cast<double>(i) * 1000.0 / fps;
                anim->mPositionKeys[i].mTime = time;
                // A way of no length stays at its start.
                anim->mPositionKeys[i].mValue =
                    length > 0.f ? a.circleCenter + (way / length) * (static_cast<float>(time) * length /
                                                                       static_cast<float>(a.timeForWay))
                                 : a.circleCenter;
            }
            break;
        }
        case Animator::FOLLOW_SPLINE: {
            const std::vector<vxVectorKey>& points = a.splineKeys;
            if (points.empty()) {
                LogWarn("Spline animators with no points defined");
                anim.reset();
                break;
            }
            anim->mPreState = anim->mPostState = vxAnimBehaviour_REPEAT;
            if (points.size() == 1) {
                TakeKeys(1.0, o);
                anim->mNumPositionKeys = 1;
                anim->mPositionKeys = new vxVectorKey[1];
                anim->mPositionKeys[0].mTime = 0.;
                anim->mPositionKeys[0].mValue = points[0].mValue;
                break;
            }
            const size_t count = TakeKeys(fps * 15.0, o);
            if (!count) break;
            const double s = static_cast<double>(points.size());
            anim->mNumPositionKeys = static_cast<unsigned int>(count);
            anim->mPositionKeys = new vxVectorKey[count];
            for (size_t i = 0; i < count; ++i) {
                const float f = static_cast<float>(i) * a.speed * 0.001f;
                float u = 0.f;
                int64_t j = 0;
                // The whole part picks the segment, the fraction the place in it. With four
                // points, speed 2 and i = 1250, f is 2.5, so j = 2, u = 0.5 and p3 wraps to point
                // 0. floor also suits a negative speed: f = -0.5 gives u = 0.5 and j = -1, the
                // last point. A value that is not finite stays at the first point.
                if (std::isfinite(f)) {
                    const float whole = std::floor(f);
                    u = f - whole;
                    j = static_cast<int64_t>(std::fmod(static_cast<double>(whole), s));
                }
                const vxVector3D& p0 = SplinePoint(points, j - 1);
                const vxVector3D& p1 = SplinePoint(points, j);
                const vxVector3D& p2 = SplinePoint(points, j + 1);
                const vxVector3D& p3 = SplinePoint(points, j + 2);
                // Tangents of a cubic Hermite curve from p1 to p2. At u = 0 only p1 has weight, at
                // u = 1 only p2, so the curve meets the points. t2 equals t1 of the next segment,
                // so the direction does not jump there.
                const vxVector3D t1 = (p2 - p0) * a.tightness;
                const vxVector3D t2 = (p3 - p1) * a.tightness;
                const float u2 = u * u, u3 = u2 * u;
                anim->mPositionKeys[i].mTime = static_cast<double>(i);
                anim->mPositionKeys[i].mValue = p1 * (2.f * u3 - 3.f * u2 + 1.f) + p2 * (-2.f * u3 + 3.f * u2) +
                                                t1 * (u3 - 2.f * u2 + u) + t2 * (u3 - u2);
            }
            break;
        }
        default:
            break;
        }
        if (!anim) continue;
        ++total;
        // A channel without keys animates nothing.
        if (anim->mNumPositionKeys || anim->mNumRotationKeys) o.channels.push_back(std::move(anim));
    }
}

} // namespace Vorlix
