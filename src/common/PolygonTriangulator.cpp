#include "common/PolygonTriangulator.h"

#include "common/InputLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vorlix {

namespace {

// Below this many corners a plain scan beats building the index.
constexpr size_t kIndexThreshold = 80;

template <class P, class Q, class R>
double Orient(const P& p, const Q& q, const R& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
}

template <class P, class Q>
bool SamePlace(const P& a, const Q& b) {
    return a.x == b.x && a.y == b.y;
}

// Inclusive test for a counter-clockwise triangle a, b, c.
template <class P>
bool InTriangle(const P& a, const P& b, const P& c, const P& p) {
    return Orient(a, b, p) >= 0 && Orient(b, c, p) >= 0 && Orient(c, a, p) >= 0;
}

// Orientation-free inclusive test, for the bridge search.
template <class P>
bool InAnyTriangle(double ax, double ay, double bx, double by, double cx, double cy, const P& p) {
    const TriangulatorPoint a{ax, ay}, b{bx, by}, c{cx, cy};
    const double d1 = Orient(a, b, p), d2 = Orient(b, c, p), d3 = Orient(c, a, p);
    const bool anyNeg = d1 < 0 || d2 < 0 || d3 < 0;
    const bool anyPos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(anyNeg && anyPos);
}

// Interleaves the low 16 bits of x and y.
uint32_t Morton(uint32_t x, uint32_t y) {
    auto spread = [](uint32_t v) {
        v &= 0xFFFF;
        v = (v | (v << 8)) & 0x00FF00FF;
        v = (v | (v << 4)) & 0x0F0F0F0F;
        v = (v | (v << 2)) & 0x33333333;
        v = (v | (v << 1)) & 0x55555555;
        return v;
    };
    return spread(x) | (spread(y) << 1);
}

} // namespace

void PolygonTriangulator::AddRing(const TriangulatorPoint* points, size_t count) {
    if (count > std::numeric_limits<uint32_t>::max() - points_.size()) {
        throw TriangulationError("triangulation: too many points");
    }
    points_.insert(points_.end(), points, points + count);
    ringEnds_.push_back(points_.size());
}

void PolygonTriangulator::Clear() {
    points_.clear();
    ringEnds_.clear();
    nodes_.clear();
    order_.clear();
    fallback_ = false;
    workCut_ = false;
}

PolygonTriangulator::Node* PolygonTriangulator::NewNode(uint32_t index, double x, double y) {
    // The pool is reserved up front, so node addresses stay put.
    nodes_.push_back(Node{index, x, y});
    return &nodes_.back();
}

// Links ring [begin, end) into a loop of the wanted direction, dropping
// repeated points; null when fewer than three points or no area remain.
PolygonTriangulator::Node* PolygonTriangulator::LinkRing(size_t begin, size_t end, bool counterClockwise) {
    double area2 = 0;
    for (size_t i = begin, j = end - 1; i < end; j = i++) {
        area2 += points_[j].x * points_[i].y - points_[i].x * points_[j].y;
    }
    if (end - begin < 3 || area2 == 0) return nullptr;

    const bool forward = (area2 > 0) == counterClockwise;
    Node* last = nullptr;
    size_t kept = 0;
    for (size_t k = begin; k < end; ++k) {
        const size_t i = forward ? k : end - 1 - (k - begin);
        const TriangulatorPoint& p = points_[i];
        if (last && SamePlace(*last, p)) continue;
        Node* n = NewNode(static_cast<uint32_t>(i), p.x, p.y);
        if (last) {
            n->prev = last;
            n->next = last->next;
            last->next->prev = n;
            last->next = n;
        } else {
            n->prev = n->next = n;
        }
        last = n;
        ++kept;
    }
    if (kept > 1 && SamePlace(*last, *last->next)) {
        Node* dup = last;
        last = dup->prev;
        last->next = dup->next;
        dup->next->prev = last;
        --kept;
    }
    return kept < 3 ? nullptr : last;
}

// Finds the corner of `outer` that the hole corner `hole` can be joined to
// without crossing an edge: the nearest edge hit by a ray to the left, then
// the visible corner at the smallest angle to that ray.
PolygonTriangulator::Node* PolygonTriangulator::FindBridge(Node* hole, Node* outer) const {
    const double hx = hole->x, hy = hole->y;
    double qx = -std::numeric_limits<double>::infinity();
    Node* m = nullptr;

    Node* p = outer;
    do {
        Node* q = p->next;
        if (p->y != q->y && hy <= std::max(p->y, q->y) && hy >= std::min(p->y, q->y)) {
            const double x = p->x + (hy - p->y) * (q->x - p->x) / (q->y - p->y);
            if (x <= hx && x > qx) {
                qx = x;
                if (hy == p->y) {
                    m = p;
                } else if (hy == q->y) {
                    m = q;
                } else {
                    m = p->x < q->x ? p : q;
                }
                if (x == hx) return m; // the hole touches this edge
            }
        }
        p = q;
    } while (p != outer);
    if (!m) return nullptr;

    // Corners inside the triangle (hole, ray hit, m) may hide m.
    const Node* stop = m;
    const double mx = m->x, my = m->y;
    double tanMin = std::numeric_limits<double>::infinity();
    p = m;
    do {
        if (hx >= p->x && p->x >= mx && hx != p->x && InAnyTriangle(hx, hy, qx, hy, mx, my, *p)) {
            const double tan = std::fabs(hy - p->y) / (hx - p->x);
            // The join must leave p into the polygon's inside.
            const bool convex = Orient(*p->prev, *p, *p->next) > 0;
            const double l = Orient(*p->prev, *p, *hole), r = Orient(*p, *p->next, *hole);
            const bool inside = convex ? (l > 0 && r > 0) : (l >= 0 || r >= 0);
            if (inside && (tan < tanMin || (tan == tanMin && p->x > m->x))) {
                m = p;
                tanMin = tan;
            }
        }
        p = p->next;
    } while (p != stop);
    return m;
}

// Joins loops through a and b by two coincident edges a-b and b'-a'.
PolygonTriangulator::Node* PolygonTriangulator::SplitLoop(Node* a, Node* b) {
    Node* a2 = NewNode(a->index, a->x, a->y);
    Node* b2 = NewNode(b->index, b->x, b->y);
    Node* an = a->next;
    Node* bp = b->prev;

    a->next = b;
    b->prev = a;
    a2->next = an;
    an->prev = a2;
    b2->next = a2;
    a2->prev = b2;
    bp->next = b2;
    b2->prev = bp;
    return b2;
}

PolygonTriangulator::Node* PolygonTriangulator::BridgeHoles(Node* outer, const std::vector<Node*>& holes) {
    std::vector<Node*> sorted(holes);
    std::sort(sorted.begin(), sorted.end(), [](const Node* a, const Node* b) {
        if (a->x != b->x) return a->x < b->x;
        if (a->y != b->y) return a->y < b->y;
        return a->index < b->index;
    });
    for (Node* hole : sorted) {
        Node* bridge = FindBridge(hole, outer);
        if (bridge) SplitLoop(bridge, hole);
    }
    return outer;
}

void PolygonTriangulator::BuildIndex(Node* start) {
    double maxX = start->x, maxY = start->y;
    minX_ = start->x;
    minY_ = start->y;
    order_.clear();
    Node* p = start;
    do {
        minX_ = std::min(minX_, p->x);
        minY_ = std::min(minY_, p->y);
        maxX = std::max(maxX, p->x);
        maxY = std::max(maxY, p->y);
        order_.push_back(p);
        p = p->next;
    } while (p != start);
    const double size = std::max(maxX - minX_, maxY - minY_);
    invSize_ = size > 0 ? 32767.0 / size : 0;

    // Corners in the same place (hole joins) stay listed until clipped.
    std::sort(order_.begin(), order_.end(), [](const Node* a, const Node* b) {
        return a->x != b->x ? a->x < b->x : (a->y != b->y ? a->y < b->y : a < b);
    });
    for (size_t i = 1; i < order_.size(); ++i) {
        if (SamePlace(*order_[i - 1], *order_[i])) order_[i - 1]->pinned = order_[i]->pinned = true;
    }

    // Only a reflex corner can block an ear, and a convex corner never turns
    // reflex when its neighbours are clipped.
    size_t kept = 0;
    for (Node* n : order_) {
        n->z = Morton(static_cast<uint32_t>((n->x - minX_) * invSize_), static_cast<uint32_t>((n->y - minY_) * invSize_));
        n->listed = n->pinned || Orient(*n->prev, *n, *n->next) <= 0;
        if (n->listed) order_[kept++] = n;
    }
    order_.resize(kept);
    std::sort(order_.begin(), order_.end(), [](const Node* a, const Node* b) {
        return a->z != b->z ? a->z < b->z : a < b;
    });
    unlisted_ = 0;
    indexed_ = true;
}

void PolygonTriangulator::Unlist(Node* n) {
    if (!n->listed) return;
    n->listed = false;
    if (++unlisted_ > order_.size() / 2) {
        order_.erase(std::remove_if(order_.begin(), order_.end(), [](const Node* m) { return !m->listed; }), order_.end());
        unlisted_ = 0;
    }
}

// Whether corner p keeps a, b, c from being clipped as an ear.
bool PolygonTriangulator::Blocks(const Node* p, const Node* a, const Node* b, const Node* c) const {
    if (p == a || p == b || p == c) return false;

    // A copy of a corner (from a hole join) blocks when one of its edges
    // leaves into the triangle.
    const Node* corners[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        const Node* x = corners[k];
        if (!SamePlace(*p, *x)) continue;
        const Node* y = corners[(k + 1) % 3];
        const Node* w = corners[(k + 2) % 3];
        for (const Node* q : {p->prev, p->next}) {
            if (SamePlace(*q, *x)) continue;
            if (Orient(*x, *y, *q) > 0 && Orient(*x, *q, *w) > 0) return true;
        }
        return false;
    }
    return InTriangle(*a, *b, *c, *p) && Orient(*p->prev, *p, *p->next) <= 0;
}

bool PolygonTriangulator::IsEar(const Node* ear) const {
    const Node* a = ear->prev;
    const Node* b = ear;
    const Node* c = ear->next;
    if (Orient(*a, *b, *c) <= 0) return false;

    const double x0 = std::min({a->x, b->x, c->x}), x1 = std::max({a->x, b->x, c->x});
    const double y0 = std::min({a->y, b->y, c->y}), y1 = std::max({a->y, b->y, c->y});
    auto inBox = [&](const Node* p) { return p->x >= x0 && p->x <= x1 && p->y >= y0 && p->y <= y1; };

    if (!indexed_) {
        for (const Node* p = c->next; p != a; p = p->next) {
            ++tests_;
            if (inBox(p) && Blocks(p, a, b, c)) return false;
        }
        return true;
    }

    const uint32_t minZ = Morton(static_cast<uint32_t>((x0 - minX_) * invSize_), static_cast<uint32_t>((y0 - minY_) * invSize_));
    const uint32_t maxZ = Morton(static_cast<uint32_t>((x1 - minX_) * invSize_), static_cast<uint32_t>((y1 - minY_) * invSize_));
    auto it = std::lower_bound(order_.begin(), order_.end(), minZ, [](const Node* n, uint32_t z) { return n->z < z; });
    for (; it != order_.end() && (*it)->z <= maxZ; ++it) {
        ++tests_;
        const Node* p = *it;
        if (p->listed && inBox(p) && Blocks(p, a, b, c)) return false;
    }
    return true;
}

void PolygonTriangulator::ClipEars(Node* start, size_t count, std::vector<uint32_t>& out) {
    auto clip = [&](Node* n) {
        out.push_back(n->prev->index);
        out.push_back(n->index);
        out.push_back(n->next->index);
        n->prev->next = n->next;
        n->next->prev = n->prev;
        if (indexed_) {
            Unlist(n);
            for (Node* m : {n->prev, n->next}) {
                if (m->listed && !m->pinned && Orient(*m->prev, *m, *m->next) > 0) Unlist(m);
            }
        }
        return n->next;
    };

    unsigned fallbacks = 0;
    tests_ = 0;
    size_t levels = 1;
    while ((size_t{1} << levels) < count) ++levels;
    size_t budget = Limits::kTriangulationTestAllowance + Limits::kTriangulationTestsPerCorner * levels * count;
    if (testLimit_) budget = std::min(budget, testLimit_);
    Node* ear = start;
    Node* stop = start;
    // Every corner looked at counts against the budget: the ear tests, the
    // steps of the walk and of the searches after a round without an ear.
    while (ear->prev != ear->next) {
        if (fallbacks > Limits::kMaxTriangulationFallbacks || tests_ > budget) {
            fallback_ = true;
            workCut_ = true;
            ear = clip(ear);
            continue;
        }
        ++tests_;
        if (IsEar(ear)) {
            ear = clip(ear)->next;
            stop = ear;
            continue;
        }
        ear = ear->next;
        if (ear != stop) continue;

        // A whole round without an ear: clip a corner without area (where a
        // hole touches, or a collinear run), else the first convex corner,
        // else this one.
        Node* pick = nullptr;
        Node* p = ear;
        do {
            ++tests_;
            if (Orient(*p->prev, *p, *p->next) == 0) {
                pick = p;
                break;
            }
            p = p->next;
        } while (p != ear);
        if (!pick) {
            fallback_ = true;
            ++fallbacks;
            pick = ear;
            p = ear;
            do {
                ++tests_;
                if (Orient(*p->prev, *p, *p->next) > 0) {
                    pick = p;
                    break;
                }
                p = p->next;
            } while (p != ear);
        }
        ear = clip(pick);
        stop = ear;
    }
}

size_t PolygonTriangulator::Triangulate(std::vector<uint32_t>& out) {
    fallback_ = false;
    workCut_ = false;
    indexed_ = false;
    nodes_.clear();
    if (ringEnds_.empty() || ringEnds_[0] < 3) {
        throw TriangulationError("triangulation: the outline has fewer than three points");
    }
    for (const TriangulatorPoint& p : points_) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            throw TriangulationError("triangulation: a point is not finite");
        }
    }
    nodes_.reserve(points_.size() + 2 * (ringEnds_.size() - 1));

    Node* outer = LinkRing(0, ringEnds_[0], true);
    if (!outer) throw TriangulationError("triangulation: the outline has no area");

    std::vector<Node*> holes;
    for (size_t r = 1; r < ringEnds_.size(); ++r) {
        Node* h = LinkRing(ringEnds_[r - 1], ringEnds_[r], false);
        if (!h) continue;
        Node* left = h;
        for (Node* p = h->next; p != h; p = p->next) {
            if (p->x < left->x || (p->x == left->x && p->y < left->y)) left = p;
        }
        holes.push_back(left);
    }
    if (!holes.empty()) outer = BridgeHoles(outer, holes);

    size_t count = 0;
    const Node* p = outer;
    do {
        ++count;
        p = p->next;
    } while (p != outer);
    if (count > kIndexThreshold) BuildIndex(outer);

    const size_t before = out.size();
    out.reserve(before + 3 * (count - 2));
    ClipEars(outer, count, out);
    return (out.size() - before) / 3;
}

} // namespace Vorlix
