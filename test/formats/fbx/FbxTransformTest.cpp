// Where models land: the transformation chain, rotation orders, inherited
// scale and geometric transformations, in both encodings.
#include "FbxTestImport.h"

#include "formats/fbx/FBXConverter.h"

#include "support/SceneBuilders.h"

#include <vorlix/config.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace FbxTest;
using VorlixTest::ExpectVec;

namespace {

// Degrees to radians, pi / 180.
constexpr float kDeg = 0.017453292f;

// Vectors are columns here, so in a product of these matrices the rightmost one acts first: Rz *
// Ry * Rx turns about x, then y, then z.
vxMatrix4x4 Rx(float degrees) {
    vxMatrix4x4 m;
    return vxMatrix4x4::RotationX(degrees * kDeg, m);
}
vxMatrix4x4 Ry(float degrees) {
    vxMatrix4x4 m;
    return vxMatrix4x4::RotationY(degrees * kDeg, m);
}
vxMatrix4x4 Rz(float degrees) {
    vxMatrix4x4 m;
    return vxMatrix4x4::RotationZ(degrees * kDeg, m);
}

// The tolerance is absolute, which suits the small rotations and offsets of these tests. Failures
// are not fatal, so one run shows each differing element with its row and column.
void ExpectMatrix(const vxMatrix4x4& got, const vxMatrix4x4& expected) {
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) EXPECT_NEAR(got[r][c], expected[r][c], 1e-5f) << r << "," << c;
}

// The vector is treated as a point, so applying a matrix to the origin gives its translation.
vxVector3D Apply(const vxMatrix4x4& m, const vxVector3D& v) {
    return m * v;
}

// The parameter selects the encoding: true writes the scene as binary, false as text.
class FbxTransform : public ::testing::TestWithParam<bool> {
protected:
    std::string File(const SceneSpec& spec) const { return SceneFile(spec, GetParam()); }

    // Model "M" lands at `expected`, with the pivots kept and merged.
    void ExpectPlacedAt(const SceneSpec& spec, const vxMatrix4x4& expected) const {
        // Kept pivots spread the chain over extra nodes above or below the model's own, merged
        // ones fold it into a single matrix. Comparing the global matrix lets one expectation
        // serve both.
        for (int pivots : {1, 0}) {
            const Import imp(File(spec), {{VX_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, pivots}});
            // A fatal assertion leaves only this helper, so the caller goes on with its next case.
            ASSERT_NE(imp.scene, nullptr) << imp.error;
            const vxNode* m = imp.scene->mRootNode->FindNode("M");
            ASSERT_NE(m, nullptr);
            ExpectMatrix(Global(m), expected);
        }
    }
};

// 3ds Max writes a moved pivot as a geometric transformation: it moves the
// model's own geometry, not its children.
TEST_P(FbxTransform, GeometricTransformationMovesOnlyTheGeometry) {
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "Box", "Mesh",
                        {Props({Vec("Lcl Translation", "Lcl Translation", 1, 0, 0),
                                Vec("GeometricTranslation", "Vector3D", 0, 0, 5),
                                Vec("GeometricScaling", "Vector3D", 2, 2, 2)})}),
                    Obj("Model", 2, "Lid", "Null", {Props({Vec("Lcl Translation", "Lcl Translation", 0, 1, 0)})}),
                    QuadMesh(5)};
    // Link names the child first and its parent second; 0 is the scene root. The quad hangs on Box
    // next to Lid.
    spec.connections = {Link(1, 0), Link(2, 1), Link(5, 1)};
    for (int pivots : {1, 0}) {
        SCOPED_TRACE(pivots ? "pivots kept" : "pivots merged");
        const Import imp(File(spec), {{VX_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, pivots}});
        ASSERT_NE(imp.scene, nullptr) << imp.error;
        const vxNode* box = imp.scene->mRootNode->FindNode("Box");
        const vxNode* lid = imp.scene->mRootNode->FindNode("Lid");
        ASSERT_NE(box, nullptr);
        ASSERT_NE(lid, nullptr);
        EXPECT_EQ(lid->mParent, box);
        // Lid adds only the two local translations, (1, 0, 0) + (0, 1, 0). Had the geometric part
        // leaked into it, the scale would double its y and the offset would show as z = 5.
        ExpectVec(Apply(Global(lid), vxVector3D()), 1, 1, 0);
        // The mesh has moved to the innermost geometric node, with either pivot setting.
        EXPECT_EQ(box->mNumMeshes, 0u);

        const vxNode* carrier = imp.scene->mRootNode->FindNode("Box_$VorlixFbx$_GeometricScaling");
        ASSERT_NE(carrier, nullptr);
        ASSERT_EQ(carrier->mNumMeshes, 1u);
        // The order of the nodes is the order of the product: scaling sits below translation and
        // acts first, so the offset of 5 is not doubled.
        EXPECT_EQ(carrier->mParent->mName.C_Str(), std::string("Box_$VorlixFbx$_GeometricTranslation"));
        EXPECT_EQ(carrier->mParent->mParent, box);
        // Mesh corner (1, 0, 0) lands at (1, 0, 0) + (0, 0, 5) + 2 x (1, 0, 0).
        const vxMesh* mesh = imp.scene->mMeshes[carrier->mMeshes[0]];
        ExpectVec(Apply(Global(carrier), mesh->mVertices[1]), 3, 0, 5);
    }
}

// Maya cameras and lights carry a post-rotation, which the chain undoes.
TEST_P(FbxTransform, PostRotationIsUndone) {
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "Cam", "Camera",
                        {Props({P("RotationActive", "bool", {Value::I(1)}), Vec("PostRotation", "Vector3D", 0, -90, 0)})})};
    spec.connections = {Link(1, 0)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    const vxNode* cam = imp.scene->mRootNode->FindNode("Cam");
    ASSERT_NE(cam, nullptr);
    // The chain holds the inverse of the post-rotation, and the inverse of -90 degrees about y is
    // +90.
    ExpectMatrix(Global(cam), Ry(90));
}

// One model "M" with these properties, and the global matrix it must get in both encodings and
// with both pivot settings.
struct RotationCase {
    const char* what;
    std::vector<Node> props;
    vxMatrix4x4 expected;
};

// Only "Lcl Rotation" follows the rotation order; pre-, post- and geometric
// rotations are XYZ. Without "RotationActive" the node rotates in XYZ and
// without pre- and post-rotation; "RotationSpaceForLimitOnly" drops the pre-rotation.
TEST_P(FbxTransform, RotationOrderAndActiveRotation) {
    // Order 5 turns about z first, then y, then x, the reverse of the default XYZ. The two
    // products below use the same three angles and differ only in this, so a mixed-up order cannot
    // pass.
    const Node zyx = P("RotationOrder", "enum", {Value::I(5)});
    const Node active = P("RotationActive", "bool", {Value::I(1)});
    const Node inactive = P("RotationActive", "bool", {Value::I(0)});
    const Node local = Vec("Lcl Rotation", "Lcl Rotation", 30, 45, 60);
    const vxMatrix4x4 xyz = Rz(60) * Ry(45) * Rx(30);
    const vxMatrix4x4 inZyx = Rx(30) * Ry(45) * Rz(60);
    // The pre-rotation stands left of the local rotation, so it acts on the already rotated model.
    // In the inactive case both extra rotations are given and must vanish, along with the
    // requested order.
    const std::vector<RotationCase> cases = {
        {"local rotation in the model's order", {zyx, active, local}, inZyx},
        {"pre-rotation in XYZ", {zyx, active, Vec("PreRotation", "Vector3D", 30, 45, 60)}, xyz},
        {"pre-rotation before the local one",
         {zyx, active, Vec("PreRotation", "Vector3D", 90, 0, 0), local},
         Rx(90) * inZyx},
        {"post-rotation in XYZ, undone",
         {zyx, active, Vec("PostRotation", "Vector3D", 30, 45, 60)},
         [&] {
             // The inverse of a pure rotation is its transpose. It is taken on a copy because xyz
             // is const and needed by the other cases.
             vxMatrix4x4 m = xyz;
             return m.Transpose();
         }()},
        {"rotation not active",
         {zyx, inactive, local, Vec("PreRotation", "Vector3D", 90, 0, 0), Vec("PostRotation", "Vector3D", 0, 90, 0)},
         xyz},
        {"pre-rotation for limits only",
         {zyx, active, P("RotationSpaceForLimitOnly", "bool", {Value::I(1)}), Vec("PreRotation", "Vector3D", 90, 0, 0),
          local},
         inZyx},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.what);
        SceneSpec spec;
        spec.objects = {Obj("Model", 1, "M", "Null", {Props(c.props)})};
        spec.connections = {Link(1, 0)};
        ExpectPlacedAt(spec, c.expected);
    }

    // A geometric rotation is XYZ as well, and reaches only the geometry.
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "M", "Mesh", {Props({zyx, active, Vec("GeometricRotation", "Vector3D", 30, 45, 60)})}),
                    QuadMesh(5)};
    spec.connections = {Link(1, 0), Link(5, 1)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    // The model itself stays at the identity although its order is ZYX; the rotation shows only on
    // the geometric node below it.
    ExpectMatrix(Global(imp.scene->mRootNode->FindNode("M")), vxMatrix4x4());
    ExpectMatrix(Global(imp.scene->mRootNode->FindNode("M_$VorlixFbx$_GeometricRotation")), xyz);
}

// What a model's table lacks the node template gives: the rotation order,
// pre-rotation, pivot and scale of the template place the model, and a value
// of the model's own hides the template's.
TEST_P(FbxTransform, TransformationPropertiesFromTheTemplate) {
    // Fills a local matrix and returns it by value, so the cases can write their chains as plain
    // products.
    auto translation = [](float x, float y, float z) {
        vxMatrix4x4 m;
        return vxMatrix4x4::Translation(vxVector3D(x, y, z), m);
    };
    vxMatrix4x4 doubled;
    vxMatrix4x4::Scaling(vxVector3D(2, 2, 2), doubled);
    const Node local = Vec("Lcl Rotation", "Lcl Rotation", 30, 45, 60);
    const vxMatrix4x4 inZyx = Rx(30) * Ry(45) * Rz(60);
    const vxMatrix4x4 xyz = Rz(60) * Ry(45) * Rx(30);
    // Every property here differs from its default, so a template that is ignored changes the
    // result.
    const std::vector<Node> rotating = {P("RotationActive", "bool", {Value::I(1)}), P("RotationOrder", "enum", {Value::I(5)}),
                                        Vec("PreRotation", "Vector3D", 90, 0, 0), Vec("RotationPivot", "Vector3D", 0, 1, 0)};
    struct Case {
        const char* what;
        std::vector<Node> templateProps;
        std::vector<Node> own;
        vxMatrix4x4 expected;
    };
    // A pivot p wraps the rotation as T(p) * R * T(-p), which leaves p itself in place: (0, 1, 0)
    // goes to the origin, is turned there and comes back. Switching the rotation off in the model
    // drops the pre-rotation and the order but not the pivot. In the last case the scale acts
    // before the move, so (1, 0, 0) lands at 2 + 1 = 3 on x.
    const std::vector<Case> cases = {
        {"order, pre-rotation and pivot of the template", rotating, {local},
         translation(0, 1, 0) * Rx(90) * inZyx * translation(0, -1, 0)},
        {"the model's own rotation switch", rotating, {P("RotationActive", "bool", {Value::I(0)}), local},
         translation(0, 1, 0) * xyz * translation(0, -1, 0)},
        {"scale of the template", {Vec("Lcl Scaling", "Lcl Scaling", 2, 2, 2)},
         {Vec("Lcl Translation", "Lcl Translation", 1, 0, 0)}, translation(1, 0, 0) * doubled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneSpec spec;
        // The template is declared for the object type "Model", and the model does not refer to
        // it: the type alone connects them.
        spec.definitions = {Node("ObjectType", {Value::S("Model")},
                                 {Node("Count", {Value::I(1)}),
                                  Node("PropertyTemplate", {Value::S("FbxNode")}, {Props(c.templateProps)})})};
        spec.objects = {Obj("Model", 1, "M", "Null", {Props(c.own)})};
        spec.connections = {Link(1, 0)};
        ExpectPlacedAt(spec, c.expected);
    }
}

// A parent scaled (2, 1, 1) and a child turned 90 degrees about z, moved by
// (1, 0, 0); a grandchild one up along the child's y.
TEST_P(FbxTransform, InheritTypeDecidesHowTheParentScaleReachesTheChild) {
    struct Case {
        int inherit;
        bool pivot; // a rotation pivot at (1, 1, 0) makes the child's chain complex
        // Where the child's x and y axes point, where its origin lands, and where the grandchild's
        // origin lands.
        vxVector3D x, y, at, grandchild;
    };
    // In each case the parent's scale stretches the child's offset: 1 becomes 2 on x. With the
    // pivot (1, 1, 0) the child's origin goes to (-1, -1, 0), is turned to (1, -1, 0), moves back
    // to (2, 0, 0) and with the translation to (3, 0, 0); the parent doubles that to 6. The
    // grandchild lies one child y axis further on: 2 - 2 = 0 in the first case, 6 - 1 = 5 in the
    // last.
    const std::vector<Case> cases = {
        // RSrs: the plain matrix product.
        {1, false, {0, 1, 0}, {-2, 0, 0}, {2, 0, 0}, {0, 0, 0}},
        // RrSs: the parent's scale after the child's rotation.
        {0, false, {0, 2, 0}, {-1, 0, 0}, {2, 0, 0}, {1, 0, 0}},
        // Rrs: the parent's own scale does not reach the child.
        {2, false, {0, 1, 0}, {-1, 0, 0}, {2, 0, 0}, {1, 0, 0}},
        {2, true, {0, 1, 0}, {-1, 0, 0}, {6, 0, 0}, {5, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inherit) + (c.pivot ? " with pivot" : ""));
        std::vector<Node> child = {Vec("Lcl Translation", "Lcl Translation", 1, 0, 0),
                                   Vec("Lcl Rotation", "Lcl Rotation", 0, 0, 90),
                                   P("InheritType", "enum", {Value::I(c.inherit)})};
        // Added after the common properties, so the two cases of type 2 differ in the pivot alone.
        if (c.pivot) child.push_back(Vec("RotationPivot", "Vector3D", 1, 1, 0));
        SceneSpec spec;
        spec.objects = {Obj("Model", 1, "Parent", "Null", {Props({Vec("Lcl Scaling", "Lcl Scaling", 2, 1, 1)})}),
                        Obj("Model", 2, "Child", "Null", {Props(child)}),
                        Obj("Model", 3, "Grandchild", "Null",
                            {Props({Vec("Lcl Translation", "Lcl Translation", 0, 1, 0),
                                    P("InheritType", "enum", {Value::I(1)})})})};
        spec.connections = {Link(1, 0), Link(2, 1), Link(3, 2)};
        for (int pivots : {1, 0}) {
            const Import imp(File(spec), {{VX_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, pivots}});
            ASSERT_NE(imp.scene, nullptr) << imp.error;
            const vxMatrix4x4 g = Global(imp.scene->mRootNode->FindNode("Child"));
            const vxVector3D at = Apply(g, vxVector3D());
            // Subtracting the image of the origin removes the translation and leaves the axis with
            // its length, which is where an inherited scale shows.
            ExpectVec(Apply(g, vxVector3D(1, 0, 0)) - at, c.x.x, c.x.y, c.x.z);
            ExpectVec(Apply(g, vxVector3D(0, 1, 0)) - at, c.y.x, c.y.y, c.y.z);
            ExpectVec(at, c.at.x, c.at.y, c.at.z);
            // The grandchild inherits by the plain product, so its place reveals the child's
            // complete matrix, including any scale compensation.
            const vxVector3D grandchild = Apply(Global(imp.scene->mRootNode->FindNode("Grandchild")), vxVector3D());
            ExpectVec(grandchild, c.grandchild.x, c.grandchild.y, c.grandchild.z);
        }
    }
}

// Small offsets and pivots are kept: only exact identities are left out.
TEST_P(FbxTransform, SmallOffsetsAreKept) {
    SceneSpec spec;
    // Each value is small enough for a loose comparison with the identity to swallow it, which
    // would drop the node or the offset.
    spec.objects = {Obj("Model", 1, "M", "Null",
                        {Props({Vec("ScalingOffset", "Vector3D", 0.008, 0, 0), Vec("RotationPivot", "Vector3D", 0, 0.0005, 0)})}),
                    Obj("Model", 2, "N", "Mesh", {Props({Vec("Lcl Translation", "Lcl Translation", 0.0004, 0, 0)})}),
                    QuadMesh(5)};
    spec.connections = {Link(1, 0), Link(2, 0), Link(5, 2)};
    // Without a setting the pivots are kept, so each part of the chain has its own node to look
    // for.
    const Import kept(File(spec));
    ASSERT_NE(kept.scene, nullptr) << kept.error;
    const vxNode* offset = kept.scene->mRootNode->FindNode("M_$VorlixFbx$_ScalingOffset");
    ASSERT_NE(offset, nullptr);
    // a4, b4 and c4 hold the translation along x, y and z.
    EXPECT_FLOAT_EQ(offset->mTransformation.a4, 0.008f);
    const vxNode* pivot = kept.scene->mRootNode->FindNode("M_$VorlixFbx$_RotationPivot");
    ASSERT_NE(pivot, nullptr);
    EXPECT_FLOAT_EQ(pivot->mTransformation.b4, 0.0005f);
    EXPECT_FLOAT_EQ(kept.scene->mRootNode->FindNode("N")->mTransformation.a4, 0.0004f);

    const Import merged(File(spec), {{VX_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, 0}});
    ASSERT_NE(merged.scene, nullptr) << merged.error;
    // Without a rotation the pivot and its inverse cancel, so only the scaling offset remains in
    // the merged matrix.
    EXPECT_NEAR(merged.scene->mRootNode->FindNode("M")->mTransformation.a4, 0.008f, 1e-7f);

    // Pre-transforming the vertices applies a node matrix however close to the identity.
    const Import flat(File(spec), {}, vxProcess_PreTransformVertices | vxProcess_ValidateDataStructure);
    ASSERT_NE(flat.scene, nullptr) << flat.error;
    ASSERT_EQ(flat.scene->mNumMeshes, 1u);
    // Corner 1 of the quad is (1, 0, 0), so the node's offset of 0.0004 has to show up in the
    // vertex itself.
    EXPECT_FLOAT_EQ(flat.scene->mMeshes[0]->mVertices[1].x, 1.0004f);
}

// The chains' products are the matrix operator's to the bit: signed zeros
// (as an inverse translation of 0 has them), rounding, the smallest and
// largest floats.
TEST(FbxTransformChain, ProductIsTheOperatorsToTheBit) {
    vxMatrix4x4 negativeZeros;
    vxMatrix4x4::Translation(vxVector3D(-0.0f, 2.5f, -0.0f), negativeZeros);
    // Puts a negative zero on the diagonal, where a translation has 1, so that products and sums
    // of signed zeros occur in the second row as well.
    negativeZeros.b2 = -0.0f;
    const vxMatrix4x4 rounding(0.1f, 0.2f, 0.3f, 1e-7f, 1.0f / 3, 7.0f, -0.7f, 3e5f, 0.9f, -1e-30f, 2.0f / 3, 1e-38f,
                               0.0f, -0.0f, 1e30f, 1.0f);
    vxMatrix4x4 scaling;
    vxMatrix4x4::Scaling(vxVector3D(100, 1e-3f, -1), scaling);
    // Each matrix is multiplied with every other and with itself, in both orders, since a shortcut
    // for special values may hold on one side only.
    const vxMatrix4x4 factors[] = {vxMatrix4x4(), negativeZeros, Rx(90), Ry(-15), Rz(0.001f), rounding, scaling};
    for (const vxMatrix4x4& a : factors) {
        for (const vxMatrix4x4& b : factors) {
            vxMatrix4x4 expected = a;
            expected *= b;
            vxMatrix4x4 got = a;
            // Multiplies in place like the operator, so each side starts from its own copy of a.
            Vorlix::FBX::Converter::Multiply(got, b);
            // Compares bytes because == takes 0.0f and -0.0f as equal and would miss a changed
            // sign.
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof(got)), 0);
        }
    }
}

// Runs each TEST_P of the fixture twice, with the suffix "Text" or "Binary" in its name. The plain
// TEST on the matrix product reads no file and runs once.
INSTANTIATE_TEST_SUITE_P(Encodings, FbxTransform, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });

} // namespace
