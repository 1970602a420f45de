// Vector, quaternion and matrix types: conventions and the operations whose arithmetic matters.
#include <vorlix/types.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <type_traits>

namespace {

// The angles are written out in double and narrowed at the point of use, so the float and double
// instances start from the same constants.
const double kHalfPi = 1.5707963267948966;
const double kPi = 3.141592653589793;
const double kSqrtHalf = 0.7071067811865476;

// The primary template has no body, so a scalar type without a specialization below fails to link
// instead of silently running with a wrong tolerance. The values are absolute, not relative; tests
// whose results are large or pass through several roundings multiply them, as in 10 * Tol<T>().
template <typename T> T Tol();
template <> float Tol<float>() { return 1e-5f; }
template <> double Tol<double>() { return 1e-12; }

// Row by row, as the matrix stores its elements.
template <typename T>
vxMatrix4x4t<T> M4(const double (&e)[16]) {
    // The cases are tabulated in double and narrowed here, so one table serves both scalar types.
    // The parameter is a reference to an array of exactly 16 elements, so passing a 9-element
    // table does not compile.
    return vxMatrix4x4t<T>(T(e[0]), T(e[1]), T(e[2]), T(e[3]), T(e[4]), T(e[5]), T(e[6]), T(e[7]),
                           T(e[8]), T(e[9]), T(e[10]), T(e[11]), T(e[12]), T(e[13]), T(e[14]), T(e[15]));
}

// Same layout as M4 but for three columns: e[3] is b1, the first element of the second row.
template <typename T>
vxMatrix3x3t<T> M3(const double (&e)[9]) {
    return vxMatrix3x3t<T>(T(e[0]), T(e[1]), T(e[2]), T(e[3]), T(e[4]), T(e[5]), T(e[6]), T(e[7]), T(e[8]));
}

template <typename T>
vxVector3t<T> V3(const double (&e)[3]) {
    return vxVector3t<T>(T(e[0]), T(e[1]), T(e[2]));
}

// Shared by the two matrix overloads of Near. n is the element count and also selects the row
// width: 16 means four columns, anything else three, so callers must pass 16 or 9.
template <typename M>
::testing::AssertionResult MatrixNear(const M& actual, const M& expected, double tol, unsigned int n) {
    const unsigned int cols = n == 16 ? 4 : 3;
    // A running index is split into row and column. With four columns, i = 6 gives row 1, column
    // 2, which is b3.
    for (unsigned int i = 0; i < n; ++i) {
        const auto a = actual[i / cols][i % cols];
        const auto b = expected[i / cols][i % cols];
        // The comparison is written as a negated <= so that NaN fails: NaN <= tol is false,
        // whereas testing for > tol would let a NaN element pass. A tolerance of 0 demands
        // equality.
        if (!(std::abs(double(a) - double(b)) <= tol)) {
            // Only the first differing element is reported, under its member name: i = 6 in a 4x4
            // matrix prints as b3.
            return ::testing::AssertionFailure()
                   << "element " << char('a' + i / cols) << (i % cols + 1) << " is " << a << ", expected " << b;
        }
    }
    return ::testing::AssertionSuccess();
}

template <typename T>
::testing::AssertionResult Near(const vxMatrix4x4t<T>& a, const vxMatrix4x4t<T>& b, double tol) {
    return MatrixNear(a, b, tol, 16);
}
template <typename T>
::testing::AssertionResult Near(const vxMatrix3x3t<T>& a, const vxMatrix3x3t<T>& b, double tol) {
    return MatrixNear(a, b, tol, 9);
}
template <typename T>
::testing::AssertionResult Near(const vxVector3t<T>& a, const vxVector3t<T>& b, double tol) {
    // Success needs all three differences to compare as within tol. A NaN component makes its
    // comparison false and so ends in the failure below, the same rule MatrixNear keeps.
    if (std::abs(double(a.x - b.x)) <= tol && std::abs(double(a.y - b.y)) <= tol &&
        std::abs(double(a.z - b.z)) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ")";
}
// Compares component by component, so q and -q count as different although they describe the same
// rotation. Tests that can get either one must align the signs first.
template <typename T>
::testing::AssertionResult Near(const vxQuaterniont<T>& a, const vxQuaterniont<T>& b, double tol) {
    if (std::abs(double(a.w - b.w)) <= tol && std::abs(double(a.x - b.x)) <= tol &&
        std::abs(double(a.y - b.y)) <= tol && std::abs(double(a.z - b.z)) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.w << ", " << a.x << ", " << a.y << ", " << a.z
                                         << ") vs (" << b.w << ", " << b.x << ", " << b.y << ", " << b.z << ")";
}

// Transpose works in place, so the matrix is taken by value: the caller's copy stays as it was,
// and the result can be used inside a larger expression.
template <typename T>
vxMatrix3x3t<T> Transposed(vxMatrix3x3t<T> m) {
    m.Transpose();
    return m;
}

// Turns the output parameter of Rotation into a return value so that rotations can be multiplied
// in one expression. The axis is handed on without normalizing; callers here give unit-length
// axes.
template <typename T>
vxMatrix4x4t<T> Rot4(double angle, const double (&axis)[3]) {
    vxMatrix4x4t<T> m;
    vxMatrix4x4t<T>::Rotation(T(angle), V3<T>(axis), m);
    return m;
}

// Builds the 4x4 rotation and keeps its upper-left 3x3 part, for comparison with matrices made
// from quaternions.
template <typename T>
vxMatrix3x3t<T> Rot3(double angle, const double (&axis)[3]) {
    return vxMatrix3x3t<T>(Rot4<T>(angle, axis));
}

const double kX[3] = {1, 0, 0};
const double kY[3] = {0, 1, 0};
const double kZ[3] = {0, 0, 1};

// Float and double instances run the same cases.
template <typename T>
class MathTypesTest : public ::testing::Test {};
using Scalars = ::testing::Types<float, double>;
// Each TYPED_TEST below is instantiated once per type in Scalars and sees that type as TypeParam.
// Tests declared with plain TEST name their types themselves.
TYPED_TEST_SUITE(MathTypesTest, Scalars);

// ---------------------------------------------------------------------------------------------
// Inverse

TYPED_TEST(MathTypesTest, InverseOfIdentityIsIdentity) {
    using T = TypeParam;
    // Default construction gives the identity. The comparison is exact, yet a -0 produced by the
    // inverse would still pass, since -0 == 0.
    vxMatrix4x4t<T> m;
    m.Inverse();
    EXPECT_EQ(m, vxMatrix4x4t<T>());
    vxMatrix3x3t<T> m3;
    m3.Inverse();
    EXPECT_EQ(m3, vxMatrix3x3t<T>());
}

// The cases separate the parts an inverse can get wrong: signs, off-diagonal positions, the
// translation column and the bottom row. The "bottom row" case rules out a shortcut that assumes
// the last row is 0 0 0 1.
TYPED_TEST(MathTypesTest, InverseMatchesHandComputedValues) {
    using T = TypeParam;
    // Both arrays are row by row, so a translation sits at indexes 3, 7 and 11.
    struct Case {
        const char* name;
        double m[16];
        double inv[16];
    };
    const Case cases[] = {
        {"translation", {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1},
                        {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1}},
        {"scaling", {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, -8, 0, 0, 0, 0, 1},
                    {0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, -0.125, 0, 0, 0, 0, 1}},
        {"rotation z 90", {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                          {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // [[1 2][3 4]]^-1 = [[-2 1][1.5 -0.5]]
        {"2x2 block", {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                      {-2, 1, 0, 0, 1.5, -0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"bottom row", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1},
                       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}},
        // scale by 2 then translate by (4, 0, 0): undo as x' = (x - 4) / 2
        {"translate after scale", {2, 0, 0, 4, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1},
                                  {0.5, 0, 0, -2, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxMatrix4x4t<T> m = M4<T>(c.m);
        // Inverse changes the object and returns a reference to that same object. The address is
        // compared because a returned copy would have equal elements and go unnoticed.
        vxMatrix4x4t<T>* self = &m.Inverse();
        EXPECT_EQ(self, &m);
        EXPECT_TRUE(Near(m, M4<T>(c.inv), Tol<T>()));
    }
}

// A matrix without an inverse is reported through its contents: callers get NaN in all elements,
// not an unchanged matrix, and can detect it by testing one element.
TYPED_TEST(MathTypesTest, SingularMatrixInvertsToSixteenNaNs) {
    using T = TypeParam;
    struct Case {
        const char* name;
        double m[16];
    };
    const Case cases[] = {
        {"zero row", {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3}},
        {"zero column", {1, 2, 0, 4, 5, 6, 0, 8, 9, 1, 0, 3, 4, 5, 0, 7}},
        {"equal rows", {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 0, 0, 0, 1}},
        {"zero matrix", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"flattening projection", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxMatrix4x4t<T> m = M4<T>(c.m);
        // The case only means something if the computed determinant is exactly 0. The small
        // integers keep the arithmetic exact in float too, and ASSERT leaves the test if rounding
        // ever produced a tiny nonzero value.
        ASSERT_EQ(m.Determinant(), T(0));
        m.Inverse();
        // isnan is needed because NaN compares unequal to everything, itself included, so an
        // EXPECT_EQ against NaN could not succeed.
        for (unsigned int i = 0; i < 16; ++i) EXPECT_TRUE(std::isnan(m[i / 4][i % 4])) << "element " << i;
    }
    vxMatrix3x3t<T> m3(1, 2, 3, 0, 0, 0, 4, 5, 6);
    m3.Inverse();
    for (unsigned int i = 0; i < 9; ++i) EXPECT_TRUE(std::isnan(m3[i / 3][i % 3])) << "element " << i;
}

TYPED_TEST(MathTypesTest, NearlySingularMatrixStillInverts) {
    using T = TypeParam;
    // No tolerance on the determinant: only an exact 0 gives NaN.
    const T tiny = T(1e-3);
    // Only the diagonal is replaced; the rest stays as in the identity. The determinant is about
    // 1e-12 here, small enough for any usual epsilon test to reject it, and the inverse has about
    // 1000 on its diagonal. The tolerance grows by the same factor: 1000 * 1e-5 = 0.01 for float.
    vxMatrix4x4t<T> m;
    m.a1 = m.b2 = m.c3 = m.d4 = tiny;
    m.Inverse();
    EXPECT_TRUE(Near(m, vxMatrix4x4t<T>(1 / tiny, 0, 0, 0, 0, 1 / tiny, 0, 0, 0, 0, 1 / tiny, 0, 0, 0, 0, 1 / tiny),
                     double(1 / tiny) * Tol<T>()));
}

TYPED_TEST(MathTypesTest, ProductWithInverseIsIdentity) {
    using T = TypeParam;
    // The fixed seed makes a failure repeatable, and "matrix N" in the message then points to the
    // same input on the next run.
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<double> dist(-2.0, 2.0);
    // Looser than Tol because rounding errors of the inverse are multiplied again by the elements
    // of a and summed over four products per element.
    const double tol = std::is_same<T, float>::value ? 1e-4 : 1e-10;
    int tested = 0;
    // Counts accepted matrices, not attempts, so rejected ones are replaced by new draws and 20
    // are checked in the end.
    while (tested < 20) {
        vxMatrix4x4t<T> a;
        for (unsigned int i = 0; i < 16; ++i) a[i / 4][i % 4] = T(dist(rng));
        // A determinant near 0 makes the inverse's elements large and magnifies rounding, so such
        // a matrix would fail the tolerance without the inverse being wrong.
        if (std::abs(double(a.Determinant())) < 0.5) continue;
        ++tested;
        vxMatrix4x4t<T> inv = a;
        inv.Inverse();
        // Both orders are checked: a left inverse and a right inverse coincide mathematically, but
        // errors in individual elements may show up more clearly in one product than in the other.
        EXPECT_TRUE(Near(a * inv, vxMatrix4x4t<T>(), tol)) << "matrix " << tested;
        EXPECT_TRUE(Near(inv * a, vxMatrix4x4t<T>(), tol)) << "matrix " << tested;

        // The 3x3 matrix is the upper-left part of a, whose determinant is independent of the 4x4
        // one and needs its own check. When it is too small, only this last comparison is skipped;
        // the 4x4 matrix has already been counted.
        vxMatrix3x3t<T> a3(a);
        if (std::abs(double(a3.Determinant())) < 0.5) continue;
        vxMatrix3x3t<T> inv3 = a3;
        inv3.Inverse();
        EXPECT_TRUE(Near(a3 * inv3, vxMatrix3x3t<T>(), tol)) << "matrix " << tested;
    }
}

TEST(Matrix4x4, DeterminantOfHandComputedMatrices) {
    // Triangular: the product of the diagonal.
    EXPECT_DOUBLE_EQ(vxMatrix4x4d(2, 7, 1, 8, 0, 3, 2, 8, 0, 0, 5, 1, 0, 0, 0, -1).Determinant(), -30.0);
    // Swapping two rows of the identity.
    EXPECT_DOUBLE_EQ(vxMatrix4x4d(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1).Determinant(), -1.0);
    // Block diagonal: (-2) · (-2).
    EXPECT_DOUBLE_EQ(vxMatrix4x4d(1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 7, 8).Determinant(), 4.0);
    // Along the first row: 2 * (3*2 - 2*1) + 1 * (1*1 - 3*1) = 8 - 2 = 6.
    EXPECT_DOUBLE_EQ(vxMatrix3x3d(2, 0, 1, 1, 3, 2, 1, 1, 2).Determinant(), 6.0);
}

// ---------------------------------------------------------------------------------------------
// Products and transforms

TEST(Matrix4x4, ProductKeepsOrderThisTimesArgument) {
    // Sixteen different values make any misplaced element visible. The first element of A × P is
    // the row (1, 2, 3, 4) times P's first column (0, 0, 0, 1), which is 4. Integers this small
    // are exact in float, so the test can compare with ==.
    const double a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Cyclic permutation: A × P moves A's columns right by one, P × A moves A's rows up by one.
    const double p[16] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0};
    const double ap[16] = {4, 1, 2, 3, 8, 5, 6, 7, 12, 9, 10, 11, 16, 13, 14, 15};
    const double pa[16] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4};

    // m *= p means m = m × p: the argument goes on the right, and operator* has to agree with it.
    vxMatrix4x4 m = M4<float>(a);
    m *= M4<float>(p);
    EXPECT_EQ(m, M4<float>(ap));
    EXPECT_EQ(M4<float>(a) * M4<float>(p), M4<float>(ap));
    EXPECT_EQ(M4<float>(p) * M4<float>(a), M4<float>(pa));

    // A *= A reads the old values throughout.
    vxMatrix4x4 sq = M4<float>(p);
    // Both operands are the same object here. A product written straight into its own elements
    // would read values it had already overwritten. The square of the one-step permutation moves
    // by two, as p2 shows.
    sq *= sq;
    const double p2[16] = {0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(sq, M4<float>(p2));
}

TEST(Matrix3x3, ProductKeepsOrderThisTimesArgument) {
    // Two shears that do not commute. In a × b the first element is 1*1 + 2*3 = 7, while in b × a
    // the 7 lands on b2 as 3*2 + 1*1, so swapped operands cannot pass.
    const vxMatrix3x3 a(1, 2, 0, 0, 1, 0, 0, 0, 1);
    const vxMatrix3x3 b(1, 0, 0, 3, 1, 0, 0, 0, 1);
    vxMatrix3x3 m = a;
    m *= b;
    EXPECT_EQ(m, vxMatrix3x3(7, 2, 0, 3, 1, 0, 0, 0, 1));
    EXPECT_EQ(a * b, vxMatrix3x3(7, 2, 0, 3, 1, 0, 0, 0, 1));
    EXPECT_EQ(b * a, vxMatrix3x3(1, 2, 0, 3, 7, 0, 0, 0, 1));
}

TEST(Matrix4x4, TranslationTimesRotationRotatesFirst) {
    vxMatrix4x4 t;
    vxMatrix4x4::Translation(vxVector3D(1, 0, 0), t);
    const vxMatrix4x4 r = Rot4<float>(kHalfPi, kZ);

    vxMatrix4x4 m = t;
    // Vectors are columns on the right of the matrix, so the factor nearest to the vector acts
    // first: t × r rotates, then translates.
    m *= r;
    // (1, 0, 0) rotates to (0, 1, 0), then moves to (1, 1, 0).
    EXPECT_TRUE(Near(m * vxVector3D(1, 0, 0), vxVector3D(1, 1, 0), 1e-6));
    // With the translation on the left, its column reaches the product unrotated: a4 stays 1. In r
    // × t the same offset would be turned into b4.
    EXPECT_TRUE(Near(m, vxMatrix4x4(0, -1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 1e-6));
    // The other order translates first: (2, 0, 0) rotates to (0, 2, 0).
    EXPECT_TRUE(Near((r * t) * vxVector3D(1, 0, 0), vxVector3D(0, 2, 0), 1e-6));
}

TEST(Matrix4x4, PointTransformAddsTranslationAndIgnoresBottomRow) {
    // The first result is the row sum: 1+2+3+4 = 10, 5+6+7+8 = 26, 9+10+11+12 = 42. The bottom row
    // would give a w of 8; dividing by it would turn 10 into 1.25, so the exact values show that
    // no perspective division takes place.
    const vxMatrix4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 2, 2, 2, 2);
    EXPECT_EQ(m * vxVector3D(1, 1, 1), vxVector3D(10, 26, 42));
    EXPECT_EQ(m * vxVector3D(1, 0, -1), vxVector3D(2, 6, 10));

    vxVector3D v(1, 0, -1);
    // Although the vector stands on the left, v *= m computes m * v. The old components must be
    // kept until all three results are known, or y and z would be built from an already changed x.
    v *= m;
    EXPECT_EQ(v, vxVector3D(2, 6, 10));
}

TEST(Matrix3x3, VectorTransformIsMatrixTimesColumn) {
    const vxMatrix3x3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // A unit vector picks out a column: x gives (a1, b1, c1). If the vector were treated as a row,
    // the answer would be (1, 2, 3).
    EXPECT_EQ(m * vxVector3D(1, 0, 0), vxVector3D(1, 4, 7));
    EXPECT_EQ(m * vxVector3D(0, 0, 1), vxVector3D(3, 6, 9));
    vxVector3D v(1, 1, 0);
    v *= m;
    EXPECT_EQ(v, vxVector3D(3, 9, 15));
}

// ---------------------------------------------------------------------------------------------
// Rotation, translation, Euler angles

TEST(Matrix4x4, RotationQuarterTurnAboutZMapsXToY) {
    // Fixes the sign of a positive angle: x turns towards y. The comparison needs a tolerance
    // because the cosine of a float quarter turn is a tiny nonzero number.
    const vxMatrix4x4 r = Rot4<float>(kHalfPi, kZ);
    EXPECT_TRUE(Near(r * vxVector3D(1, 0, 0), vxVector3D(0, 1, 0), 1e-6));
    EXPECT_TRUE(Near(r * vxVector3D(0, 1, 0), vxVector3D(-1, 0, 0), 1e-6));
}

TEST(Matrix4x4, RotationMatchesHandComputedMatrices) {
    struct Case {
        const char* name;
        double angle;
        double axis[3];
        double m[16];
    };
    // Makes the axis (s, s, s) unit length. For 120 degrees the cosine is -0.5, so a diagonal
    // element is 1.5/3 - 0.5 = 0, and the others are 0.5 plus or minus 0.866 * 0.577 = 0.5, giving
    // the 0 and 1 entries of the expected matrix.
    const double s = 1 / std::sqrt(3.0);
    const Case cases[] = {
        {"x 90", kHalfPi, {1, 0, 0}, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
        {"y 90", kHalfPi, {0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
        {"z 180", kPi, {0, 0, 1}, {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // A third of a turn about the diagonal cycles the axes x -> y -> z -> x.
        {"diagonal 120", 2 * kPi / 3, {s, s, s}, {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 7 so that an element Rotation leaves unwritten shows up. With a default
        // matrix, a forgotten 0 or 1 outside the 3x3 part would be hidden.
        vxMatrix4x4 out(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
        vxMatrix4x4& ret = vxMatrix4x4::Rotation(float(c.angle), V3<float>(c.axis), out);
        // The returned reference is the output argument itself, so a call can be used directly in
        // an expression while out receives the result.
        EXPECT_EQ(&ret, &out);
        EXPECT_TRUE(Near(out, M4<float>(c.m), 1e-6));
        // Elements outside the rotation are written exactly.
        EXPECT_EQ(out.a4, 0.f);
        EXPECT_EQ(out.b4, 0.f);
        EXPECT_EQ(out.c4, 0.f);
        EXPECT_EQ(out.d1, 0.f);
        EXPECT_EQ(out.d2, 0.f);
        EXPECT_EQ(out.d3, 0.f);
        EXPECT_EQ(out.d4, 1.f);
    }
}

TEST(Matrix4x4, TranslationOverwritesTheWholeMatrix) {
    vxMatrix4x4 out(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
    // The old contents, all 7, must be gone: the call sets the matrix, it does not add a
    // translation to what was there. A point is moved by plain addition: (1, 1, 1) + (1, -2, 3) =
    // (2, -1, 4).
    vxMatrix4x4& ret = vxMatrix4x4::Translation(vxVector3D(1, -2, 3), out);
    EXPECT_EQ(&ret, &out);
    EXPECT_EQ(out, vxMatrix4x4(1, 0, 0, 1, 0, 1, 0, -2, 0, 0, 1, 3, 0, 0, 0, 1));
    EXPECT_EQ(out * vxVector3D(1, 1, 1), vxVector3D(2, -1, 4));
}

TEST(Matrix4x4, FromEulerAnglesWritesOnlyTheUpperLeftPart) {
    struct Case {
        const char* name;
        double angles[3];
        double m3[9];
    };
    // The element formulas as given: for a single axis they are the rotation by minus the angle.
    const Case cases[] = {
        {"zero", {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"x 90", {kHalfPi, 0, 0}, {1, 0, 0, 0, 0, 1, 0, -1, 0}},
        {"y 90", {0, kHalfPi, 0}, {0, 0, -1, 0, 1, 0, 1, 0, 0}},
        {"z 90", {0, 0, kHalfPi}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
        // cx = cz = 0, sx = sz = 1: only a2, b3 and c1 stay.
        {"x 90 z 90", {kHalfPi, 0, kHalfPi}, {0, 1, 0, 0, 0, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The upper-left part starts as 9 and must be replaced; the other seven elements have
        // distinct values so that both a change and a swap are noticed. A caller who wants a pure
        // rotation therefore has to start from an identity matrix.
        vxMatrix4x4 m(9, 9, 9, 5, 9, 9, 9, 6, 9, 9, 9, 7, 1, 2, 3, 4);
        vxMatrix4x4& ret = m.FromEulerAnglesXYZ(V3<float>(c.angles));
        EXPECT_EQ(&ret, &m);
        EXPECT_TRUE(Near(vxMatrix3x3(m), M3<float>(c.m3), 1e-6));
        EXPECT_EQ(m.a4, 5.f);
        EXPECT_EQ(m.b4, 6.f);
        EXPECT_EQ(m.c4, 7.f);
        EXPECT_EQ(m.d1, 1.f);
        EXPECT_EQ(m.d2, 2.f);
        EXPECT_EQ(m.d3, 3.f);
        EXPECT_EQ(m.d4, 4.f);
    }
}

TYPED_TEST(MathTypesTest, EulerMatrixAndQuaternionAgainstAxisRotations) {
    using T = TypeParam;
    // All three angles are nonzero in each set, because with a single axis the order of the
    // rotations would not matter and a wrong order would pass.
    const double angleSets[][3] = {{0.3, -0.7, 1.1}, {2.0, 0.4, -2.5}, {-1.2, 1.4, 0.1}};
    for (const auto& a : angleSets) {
        SCOPED_TRACE(::testing::Message() << a[0] << ", " << a[1] << ", " << a[2]);
        // Rotating about x first, then y, then z.
        const vxMatrix3x3t<T> zyx = Rot3<T>(a[2], kZ) * Rot3<T>(a[1], kY) * Rot3<T>(a[0], kX);

        // Three scalars are taken as Euler angles in radians, four as w, x, y, z. Dropping or
        // adding one argument changes the meaning without a compile error.
        const vxQuaterniont<T> q{T(a[0]), T(a[1]), T(a[2])};
        EXPECT_TRUE(Near(q.GetMatrix(), zyx, 10 * Tol<T>()));

        // The matrix form is the transpose of that rotation.
        vxMatrix4x4t<T> m;
        m.FromEulerAnglesXYZ(T(a[0]), T(a[1]), T(a[2]));
        // For a rotation the transpose is the inverse, so FromEulerAnglesXYZ and the quaternion
        // built from the same angles turn in opposite directions. Code that switches from one to
        // the other must transpose. The tolerance covers the rounding of the three multiplied
        // rotations.
        EXPECT_TRUE(Near(vxMatrix3x3t<T>(m), Transposed(zyx), 10 * Tol<T>()));
    }
}

// Each element may be off by up to 0.01, the bound included, in either direction. Diagonal
// elements are measured from 1, the others from 0.
TEST(Matrix4x4, IsIdentityTolerance) {
    struct Case {
        const char* name;
        float diagonal;
        float offDiagonal;
        bool expected;
    };
    const Case cases[] = {
        {"exact", 1.f, 0.f, true},
        {"diagonal 1.005", 1.005f, 0.f, true},
        {"diagonal 0.995", 0.995f, 0.f, true},
        {"diagonal 1.01 bound", 1.01f, 0.f, true},
        {"diagonal 0.99 bound", 0.99f, 0.f, true},
        {"off-diagonal 0.009", 1.f, 0.009f, true},
        {"off-diagonal -0.009", 1.f, -0.009f, true},
        {"off-diagonal 0.01 bound", 1.f, 0.01f, true},
        {"off-diagonal -0.01 bound", 1.f, -0.01f, true},
        {"diagonal 1.02", 1.02f, 0.f, false},
        {"diagonal 0.98", 0.98f, 0.f, false},
        {"off-diagonal 0.02", 1.f, 0.02f, false},
        {"off-diagonal -0.02", 1.f, -0.02f, false},
    };
    for (const Case& c : cases) {
        // Every element alone, the bottom row and the translation included.
        for (unsigned int i = 0; i < 16; ++i) {
            // In a 4x4 matrix the diagonal has the indexes 0, 5, 10 and 15, the multiples of 5.
            const bool diagonal = i % 5 == 0;
            // A case changes either the diagonal or the off-diagonal value. Elements for which it
            // holds the identity's own value are skipped, since they would leave the matrix
            // unchanged and a case expecting false would fail. "exact" skips all 16, so the check
            // after the loops covers it.
            if (diagonal ? c.diagonal == 1.f : c.offDiagonal == 0.f) continue;
            vxMatrix4x4 m;
            m[i / 4][i % 4] = diagonal ? c.diagonal : c.offDiagonal;
            EXPECT_EQ(m.IsIdentity(), c.expected) << c.name << ", element " << i;
        }
    }
    EXPECT_TRUE(vxMatrix4x4().IsIdentity());
}

// ---------------------------------------------------------------------------------------------
// Decomposition and quaternion from matrix

TYPED_TEST(MathTypesTest, DecomposeHandComputedMatrices) {
    using T = TypeParam;
    // rotation is listed as w, x, y, z. The position is the last column of m.
    struct Case {
        const char* name;
        double m[16];
        double scaling[3];
        double rotation[4];
        double position[3];
    };
    // For "mirror x" the columns have length 1 and the determinant is -1, so they are divided by
    // -1, leaving diag(1, -1, -1). For "rotated, non-uniform" the column lengths are 1, 2, 3,
    // whereas the rows would give 2, 1, 3. With "zero column" the remaining diagonal is 0, 1, 1,
    // so w = sqrt(1 + 2) / 2, and the quaternion is not of unit length.
    const Case cases[] = {
        {"diag(2, 3, 4) moved", {2, 0, 0, 5, 0, 3, 0, 6, 0, 0, 4, 7, 0, 0, 0, 1},
         {2, 3, 4}, {1, 0, 0, 0}, {5, 6, 7}},
        // Negative determinant: all three scalings negative, 180 degrees about x remains.
        {"mirror x", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {-1, -1, -1}, {0, 1, 0, 0}, {0, 0, 0}},
        // Rz(90) × diag(1, 2, 3): scaling comes from the columns, not the rows.
        {"rotated, non-uniform", {0, -2, 0, 1, 1, 0, 0, 2, 0, 0, 3, 3, 0, 0, 0, 1},
         {1, 2, 3}, {kSqrtHalf, 0, 0, kSqrtHalf}, {1, 2, 3}},
        // A zero column is left as it is instead of turning into NaN.
        {"zero column", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {0, 1, 1}, {std::sqrt(3.0) / 2, 0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxVector3t<T> scaling, position;
        vxQuaterniont<T> rotation;
        M4<T>(c.m).Decompose(scaling, rotation, position);
        EXPECT_TRUE(Near(scaling, V3<T>(c.scaling), Tol<T>()));
        EXPECT_TRUE(Near(rotation, vxQuaterniont<T>(T(c.rotation[0]), T(c.rotation[1]), T(c.rotation[2]), T(c.rotation[3])),
                         Tol<T>()));
        // Tolerance 0: the position is copied out of the last column without arithmetic, so it
        // must match exactly.
        EXPECT_TRUE(Near(position, V3<T>(c.position), 0.0));
    }
}

TYPED_TEST(MathTypesTest, DecomposeRecoversComposedParts) {
    using T = TypeParam;
    std::mt19937 rng(7u);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int n = 0; n < 20; ++n) {
        vxQuaterniont<T> q(T(dist(rng)), T(dist(rng)), T(dist(rng)), T(dist(rng)));
        // The parts can only be recovered if q is a pure rotation; a quaternion of another length
        // would not give unit columns, and the scaling would come out changed.
        q.Normalize();
        // All three factors are positive, at least 0.5, 1 and 1. A matrix does not record which
        // axis was mirrored, so negative factors could come back with other signs and another
        // rotation.
        const vxVector3t<T> scaling(T(0.5 + std::abs(dist(rng))), T(1 + std::abs(dist(rng))), T(2 + dist(rng)));
        const vxVector3t<T> position(T(dist(rng) * 10), T(dist(rng) * 10), T(dist(rng) * 10));
        // The constructor scales first, then rotates, then moves. That order keeps each factor as
        // the length of one column, which is where Decompose looks for it.
        const vxMatrix4x4t<T> m(scaling, q, position);

        vxVector3t<T> s, p;
        vxQuaterniont<T> r;
        m.Decompose(s, r, p);
        EXPECT_TRUE(Near(s, scaling, 10 * Tol<T>()));
        EXPECT_TRUE(Near(p, position, 0.0));
        // q and -q are the same rotation.
        const T sign = r.w * q.w + r.x * q.x + r.y * q.y + r.z * q.z < 0 ? T(-1) : T(1);
        // The sign of the four-component dot product tells whether r came back as q or as -q.
        // Multiplying by it brings both to the same side before the componentwise comparison.
        EXPECT_TRUE(Near(vxQuaterniont<T>(sign * r.w, sign * r.x, sign * r.y, sign * r.z), q, 10 * Tol<T>()));
    }
}

TYPED_TEST(MathTypesTest, QuaternionFromMatrixBranches) {
    using T = TypeParam;
    struct Case {
        const char* name;
        double m[9];
        double q[4];
    };
    const double h = kSqrtHalf;
    // With a positive trace w comes first: for "z 90" the trace is 1 and w = sqrt(1 + 1) / 2 =
    // 0.7071. Otherwise the largest diagonal element picks x, y or z. A trace of 0 already belongs
    // to the second group, as "zero" shows: it yields z = 0.5, not w. For "tie a1 b2", y = sqrt(1
    // + 0 - 0 + 1) / 2 = 0.7071.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
        {"z 90", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {h, 0, 0, h}},
        {"x 180", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        {"y 180", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1, 0}},
        {"z 180", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1}},
        {"diagonal 120, trace 0", {0, 0, 1, 1, 0, 0, 0, 1, 0}, {0.5, 0.5, 0.5, 0.5}},
        // The comparisons are strict: a1 == b2 goes to the b2 branch, b2 == c3 to the last one.
        {"tie a1 b2", {0, 0, 0, 0, 0, 0, 0, 0, -1}, {0, 0, h, 0}},
        {"tie b2 c3", {-1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, h}},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These conversions do not normalize: the tie and zero cases are no rotations, and their
        // expected quaternions are shorter than 1.
        const vxQuaterniont<T> q(M3<T>(c.m));
        EXPECT_TRUE(Near(q, vxQuaterniont<T>(T(c.q[0]), T(c.q[1]), T(c.q[2]), T(c.q[3])), Tol<T>()));
    }
}

TYPED_TEST(MathTypesTest, QuaternionMatrixRoundTrip) {
    using T = TypeParam;
    // Random rotations reach every branch; both directions must agree up to the sign of q.
    std::mt19937 rng(99u);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int n = 0; n < 50; ++n) {
        vxQuaterniont<T> q(T(dist(rng)), T(dist(rng)), T(dist(rng)), T(dist(rng)));
        // GetMatrix gives a rotation only for a unit quaternion, and only then can the constructor
        // recover the same components.
        q.Normalize();
        const vxQuaterniont<T> r(q.GetMatrix());
        const T sign = r.w * q.w + r.x * q.x + r.y * q.y + r.z * q.z < 0 ? T(-1) : T(1);
        EXPECT_TRUE(Near(vxQuaterniont<T>(sign * r.w, sign * r.x, sign * r.y, sign * r.z), q, 10 * Tol<T>()));
    }
}

// ---------------------------------------------------------------------------------------------
// FromToMatrix

TYPED_TEST(MathTypesTest, FromToMatrixHandComputedCases) {
    using T = TypeParam;
    struct Case {
        const char* name;
        double from[3];
        double to[3];
        double m[9];
    };
    // For opposite vectors any axis perpendicular to from would do, so these matrices pin down the
    // one that is chosen. "yz to -yz" is 2nn' - 1 with n = (0, 0.8, -0.6): b2 = 2 * 0.64 - 1 =
    // 0.28, b3 = 2 * 0.8 * -0.6 = -0.96 and c3 = 2 * 0.36 - 1 = -0.28.
    const Case cases[] = {
        {"x to y", {1, 0, 0}, {0, 1, 0}, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
        {"y to z", {0, 1, 0}, {0, 0, 1}, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        // Parallel branch, axis (0, 1, 0): 180 degrees about x.
        {"z to -z", {0, 0, 1}, {0, 0, -1}, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
        // Parallel branch, axis (0, 0, 1).
        {"x to x", {1, 0, 0}, {1, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"x to -x", {1, 0, 0}, {-1, 0, 0}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
        {"y to -y", {0, 1, 0}, {0, -1, 0}, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
        // Parallel branch, axis (1, 0, 0): 180 degrees about (0, 0.8, -0.6).
        {"yz to -yz", {0, 0.6, 0.8}, {0, -0.6, -0.8}, {-1, 0, 0, 0, 0.28, -0.96, 0, -0.96, -0.28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxMatrix3x3t<T> out(7, 7, 7, 7, 7, 7, 7, 7, 7);
        vxMatrix3x3t<T>& ret = vxMatrix3x3t<T>::FromToMatrix(V3<T>(c.from), V3<T>(c.to), out);
        EXPECT_EQ(&ret, &out);
        EXPECT_TRUE(Near(out, M3<T>(c.m), Tol<T>()));
    }
}

TYPED_TEST(MathTypesTest, FromToMatrixTurnsFromIntoTo) {
    using T = TypeParam;
    // The third and fourth pairs have dot products of 0.99998 and 0.999995, on either side of the
    // switch to the parallel branch, so both formulas are tried where they are most sensitive to
    // rounding.
    const double pairs[][2][3] = {
        {{1, 0, 0}, {0, 0, 1}},
        {{0.6, 0.8, 0}, {0, 0.6, -0.8}},
        {{0, 1, 0}, {0, 0.99998, 0.0063244}},  // just below the parallel threshold
        {{0, 1, 0}, {0, 0.999995, 0.0031623}}, // just above it
        {{0, 1, 0}, {0.001, -0.9999995, 0}},   // nearly opposite
        {{0.48, 0.6, 0.64}, {-0.48, -0.6, -0.64}},
    };
    for (const auto& p : pairs) {
        vxVector3t<T> from = V3<T>(p[0]), to = V3<T>(p[1]);
        // The literals are only approximately of unit length, and m * from can equal to only if
        // both lengths agree.
        from.Normalize();
        to.Normalize();
        SCOPED_TRACE(::testing::Message() << "(" << from.x << ", " << from.y << ", " << from.z << ") -> ("
                                          << to.x << ", " << to.y << ", " << to.z << ")");
        vxMatrix3x3t<T> m;
        vxMatrix3x3t<T>::FromToMatrix(from, to, m);
        EXPECT_TRUE(Near(m * from, to, 100 * Tol<T>()));
        // Reaching the target vector is not enough. A product of the identity with the transpose
        // shows that the rows are orthonormal, and the determinant of +1 below excludes a
        // reflection, which would pass the first two checks.
        EXPECT_TRUE(Near(m * Transposed(m), vxMatrix3x3t<T>(), 100 * Tol<T>()));
        EXPECT_NEAR(double(m.Determinant()), 1.0, 100 * Tol<T>());
    }
}

// ---------------------------------------------------------------------------------------------
// Vectors

TEST(Vector3, LengthAndNormalize) {
    vxVector3D v(3, 4, 0);
    EXPECT_FLOAT_EQ(v.Length(), 5.f);
    vxVector3D& ret = v.Normalize();
    EXPECT_EQ(&ret, &v);
    EXPECT_TRUE(Near(v, vxVector3D(0.6f, 0.8f, 0.f), 1e-7));
    EXPECT_FLOAT_EQ(vxVector2D(-5, 12).Length(), 13.f);

    // No guard: a zero vector turns into NaN.
    vxVector3D zero(0, 0, 0);
    // Dividing by a length of 0 gives NaN in each component, so callers must rule out a zero
    // vector beforehand or call NormalizeSafe.
    zero.Normalize();
    EXPECT_TRUE(std::isnan(zero.x));
    EXPECT_TRUE(std::isnan(zero.y));
    EXPECT_TRUE(std::isnan(zero.z));
    vxVector3d zeroD(0, 0, 0);
    zeroD.Normalize();
    EXPECT_TRUE(std::isnan(zeroD.x));

    vxVector3D safe(0, 0, 0);
    // NormalizeSafe leaves a zero vector at zero, so its result is not guaranteed to have length
    // 1.
    safe.NormalizeSafe();
    EXPECT_EQ(safe, vxVector3D(0, 0, 0));
}

TEST(Vector3, DotAndCross) {
    // Between two vectors * is the dot product: 4 - 10 + 18 = 12.
    EXPECT_EQ(vxVector3D(1, 2, 3) * vxVector3D(4, -5, 6), 12.f);
    // ^ is the cross product, right-handed: x ^ y = z. In C++ it binds more weakly than + and ==,
    // so inside a larger expression it needs parentheses.
    EXPECT_EQ(vxVector3D(1, 0, 0) ^ vxVector3D(0, 1, 0), vxVector3D(0, 0, 1));
    EXPECT_EQ(vxVector3D(0, 1, 0) ^ vxVector3D(1, 0, 0), vxVector3D(0, 0, -1));
    // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
    EXPECT_EQ(vxVector3D(1, 2, 3) ^ vxVector3D(4, 5, 6), vxVector3D(-3, 6, -3));
}

// ---------------------------------------------------------------------------------------------
// Quaternions

TEST(Quaternion, DefaultIsIdentity) {
    const vxQuaternion q;
    EXPECT_EQ(q, vxQuaternion(1, 0, 0, 0));
    EXPECT_EQ(q.GetMatrix(), vxMatrix3x3());
}

TEST(Quaternion, AxisAngleAndMatrix) {
    // The axis comes before the angle here, the reverse of vxMatrix4x4::Rotation. The components
    // use half the angle: cos 45 and sin 45 degrees, both 0.7071.
    const vxQuaternion q(vxVector3D(0, 0, 1), float(kHalfPi));
    EXPECT_TRUE(Near(q, vxQuaternion(float(kSqrtHalf), 0, 0, float(kSqrtHalf)), 1e-6));
    EXPECT_TRUE(Near(q.GetMatrix(), vxMatrix3x3(0, -1, 0, 1, 0, 0, 0, 0, 1), 1e-6));

    const double s = 1 / std::sqrt(3.0);
    // Half of 120 degrees is 60: w = cos 60 = 0.5, and x, y and z are sin 60 / sqrt(3) = 0.5.
    const vxQuaterniond d(vxVector3d(s, s, s), 2 * kPi / 3);
    EXPECT_TRUE(Near(d, vxQuaterniond(0.5, 0.5, 0.5, 0.5), 1e-12));
    EXPECT_TRUE(Near(d.GetMatrix(), vxMatrix3x3d(0, 0, 1, 1, 0, 0, 0, 1, 0), 1e-12));

    // Matches the matrix rotation about the same axis for any angle.
    const double axis[3] = {0.48, 0.6, 0.64};
    for (double angle : {0.25, 1.0, 2.5, -3.0}) {
        const vxQuaterniond qa(V3<double>(axis), angle);
        EXPECT_TRUE(Near(qa.GetMatrix(), Rot3<double>(angle, axis), 1e-12)) << angle;
    }
}

TEST(Quaternion, HamiltonProduct) {
    // The order of the factors decides the sign: i * j is k, but j * i is -k.
    const vxQuaternion i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1);
    EXPECT_EQ(i * j, k);
    EXPECT_EQ(j * i, vxQuaternion(0, 0, 0, -1));
    EXPECT_EQ(j * k, i);
    EXPECT_EQ(k * i, j);
    EXPECT_EQ(i * i, vxQuaternion(-1, 0, 0, 0));
    // w = 5 - 12 - 21 - 32 = -60 and x = 1*6 + 2*5 + 3*8 - 4*7 = 12. The product is not
    // normalized.
    EXPECT_EQ(vxQuaternion(1, 2, 3, 4) * vxQuaternion(5, 6, 7, 8), vxQuaternion(-60, 12, 30, 24));

    // The left operand is applied last, as with matrices.
    const vxQuaterniond a(vxVector3d(1, 0, 0), 0.7), b(vxVector3d(0, 0, 1), -1.3);
    EXPECT_TRUE(Near((a * b).GetMatrix(), a.GetMatrix() * b.GetMatrix(), 1e-12));
}

TEST(Quaternion, Normalize) {
    vxQuaternion q(2, 0, 0, 0);
    vxQuaternion& ret = q.Normalize();
    EXPECT_EQ(&ret, &q);
    EXPECT_EQ(q, vxQuaternion(1, 0, 0, 0));
    q = vxQuaternion(1, -1, 1, -1);
    q.Normalize();
    EXPECT_EQ(q, vxQuaternion(0.5f, -0.5f, 0.5f, -0.5f));
    // Unlike vxVector3D::Normalize, the quaternion version leaves an all-zero value unchanged
    // instead of producing NaN.
    q = vxQuaternion(0, 0, 0, 0);
    q.Normalize();
    EXPECT_EQ(q, vxQuaternion(0, 0, 0, 0));
}

TEST(Quaternion, Interpolate) {
    // Halfway to 90 degrees is a 45-degree rotation, and a quaternion holds half of that, 22.5
    // degrees or pi / 8.
    const float c = float(std::cos(kPi / 8)), s = float(std::sin(kPi / 8));
    const vxQuaternion id;
    const vxQuaternion quarter(float(kSqrtHalf), 0, 0, float(kSqrtHalf)); // 90 degrees about z
    const vxQuaternion quarterNeg(-quarter.w, -quarter.x, -quarter.y, -quarter.z);
    struct Case {
        const char* name;
        vxQuaternion start, end;
        float factor;
        vxQuaternion expected;
    };
    const Case cases[] = {
        {"start", id, quarter, 0.f, id},
        {"end", id, quarter, 1.f, quarter},
        {"midpoint", id, quarter, 0.5f, vxQuaternion(c, 0, 0, s)},
        {"quarter way", id, quarter, 0.25f, vxQuaternion(float(std::cos(kPi / 16)), 0, 0, float(std::sin(kPi / 16)))},
        // Opposite signs: the shorter way round, ending at -end (the same rotation).
        {"short way midpoint", id, quarterNeg, 0.5f, vxQuaternion(c, 0, 0, s)},
        {"short way end", id, quarterNeg, 1.f, quarter},
        // Equal rotations: no division by sin(0).
        {"equal", quarter, quarter, 0.3f, quarter},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Starts with 9 in each component, so that a path which returns without writing out, for
        // example for equal inputs, is caught.
        vxQuaternion out(9, 9, 9, 9);
        vxQuaternion::Interpolate(out, tc.start, tc.end, tc.factor);
        EXPECT_TRUE(Near(out, tc.expected, 1e-6));
    }
}

// ---------------------------------------------------------------------------------------------
// Layout and conversions

TEST(MathLayout, FieldsFollowOneAnother) {
    // offsetof is only guaranteed to work for standard-layout types, and the sizes below show that
    // there is no padding. Together they let the fields be treated as consecutive scalars.
    EXPECT_TRUE(std::is_standard_layout<vxMatrix4x4>::value);
    EXPECT_EQ(sizeof(vxVector2D), 2 * sizeof(float));
    EXPECT_EQ(sizeof(vxVector3D), 3 * sizeof(float));
    EXPECT_EQ(sizeof(vxColor3D), 3 * sizeof(float));
    EXPECT_EQ(sizeof(vxColor4D), 4 * sizeof(float));
    EXPECT_EQ(sizeof(vxQuaternion), 4 * sizeof(float));
    EXPECT_EQ(sizeof(vxMatrix3x3), 9 * sizeof(float));
    EXPECT_EQ(sizeof(vxMatrix4x4), 16 * sizeof(float));
    EXPECT_EQ(sizeof(vxMatrix4x4d), 16 * sizeof(double));
    EXPECT_EQ(offsetof(vxVector3D, z), 2 * sizeof(float));
    EXPECT_EQ(offsetof(vxColor4D, a), 3 * sizeof(float));
    // w is stored first, ahead of x, y and z, matching the constructor's argument order.
    EXPECT_EQ(offsetof(vxQuaternion, w), 0u);
    EXPECT_EQ(offsetof(vxQuaternion, z), 3 * sizeof(float));
    // Rows lie one after another: b1 follows the three a elements here, and the four a elements in
    // the 4x4 matrix below.
    EXPECT_EQ(offsetof(vxMatrix3x3, b1), 3 * sizeof(float));
    EXPECT_EQ(offsetof(vxMatrix3x3, c3), 8 * sizeof(float));
    EXPECT_EQ(offsetof(vxMatrix4x4, b1), 4 * sizeof(float));
    EXPECT_EQ(offsetof(vxMatrix4x4, d4), 15 * sizeof(float));

    // Defaults.
    const vxMatrix4x4 m;
    EXPECT_EQ(m, vxMatrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    EXPECT_EQ(vxVector3D(), vxVector3D(0, 0, 0));
}

// m[row][column] names the member of that row and column, and ==, != and Equal
// look at every element: each of them alone makes two matrices differ.
TYPED_TEST(MathTypesTest, RowsNameTheMembersAndComparisonsSeeEveryElement) {
    using T = TypeParam;
    vxMatrix4x4t<T> m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // Reading through a const reference exercises the const operator[]; the writes below use the
    // other one.
    const vxMatrix4x4t<T>& cm = m;
    for (unsigned int i = 0; i < 16; ++i) EXPECT_EQ(cm[i / 4][i % 4], T(i + 1)) << "element " << i;
    m[2][3] = T(-1);
    m[3][0] = T(-2);
    EXPECT_EQ(m.c4, T(-1));
    EXPECT_EQ(m.d1, T(-2));
    vxMatrix3x3t<T> m3(1, 2, 3, 4, 5, 6, 7, 8, 9);
    for (unsigned int i = 0; i < 9; ++i) EXPECT_EQ(m3[i / 3][i % 3], T(i + 1)) << "element " << i;
    m3[1][2] = T(-1);
    EXPECT_EQ(m3.b3, T(-1));

    for (unsigned int i = 0; i < 16; ++i) {
        vxMatrix4x4t<T> other;
        // other starts as the identity and differs from it in just this element, by 0.5. That lies
        // between the two tolerances given to Equal, 0.1 and 0.6, so one must reject and the other
        // accept.
        other[i / 4][i % 4] += T(0.5);
        EXPECT_FALSE(other == vxMatrix4x4t<T>()) << "element " << i;
        EXPECT_TRUE(other != vxMatrix4x4t<T>()) << "element " << i;
        EXPECT_FALSE(other.Equal(vxMatrix4x4t<T>(), T(0.1))) << "element " << i;
        EXPECT_TRUE(other.Equal(vxMatrix4x4t<T>(), T(0.6))) << "element " << i;
    }
    for (unsigned int i = 0; i < 9; ++i) {
        vxMatrix3x3t<T> other;
        other[i / 3][i % 3] += T(0.5);
        EXPECT_FALSE(other == vxMatrix3x3t<T>()) << "element " << i;
        EXPECT_FALSE(other.Equal(vxMatrix3x3t<T>(), T(0.1))) << "element " << i;
        EXPECT_TRUE(other.Equal(vxMatrix3x3t<T>(), T(0.6))) << "element " << i;
    }
}

TEST(MathLayout, ColourChannelsByIndex) {
    // The index follows the declaration order r, g, b, a, so alpha is index 3. Writing through the
    // index must change the named member, not a copy.
    vxColor4D c(1, 2, 3, 4);
    vxColor3D rgb(5, 6, 7);
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(c[i], float(i + 1)) << "channel " << i;
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(rgb[i], float(i + 5)) << "channel " << i;
    c[3] = 0.5f;
    rgb[2] = 0.25f;
    EXPECT_EQ(c.a, 0.5f);
    EXPECT_EQ(rgb.b, 0.25f);
}

TEST(MathConversion, FloatAndDoubleMatricesConvertElementByElement) {
    // 0.1f has no exact binary value, but each float fits exactly into a double, so widening and
    // narrowing again returns the same bits and == is the right check.
    const vxMatrix4x4 f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0.1f);
    const vxMatrix4x4d d = static_cast<vxMatrix4x4d>(f);
    for (unsigned int i = 0; i < 16; ++i) EXPECT_EQ(d[i / 4][i % 4], double(f[i / 4][i % 4])) << i;
    EXPECT_EQ(static_cast<vxMatrix4x4>(d), f);

    // Double to float rounds each element.
    const vxMatrix4x4d precise(0.1, 1.0 / 3, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const vxMatrix4x4 rounded = static_cast<vxMatrix4x4>(precise);
    EXPECT_EQ(rounded.a1, 0.1f);
    EXPECT_EQ(rounded.a2, 1.0f / 3);
    EXPECT_EQ(rounded.d4, 1.f);
}

} // namespace
