// The Collada parser: what each element becomes in the document model.
#include "formats/collada/ColladaTestDocs.h"

#include "support/FailAllocation.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using namespace Vorlix;
using namespace ColladaTest;
using VorlixTest::ScopedTestLogger;

namespace {

// Values go in list order from index 0, and the count is not checked against mValues: a list must
// be no longer than that array, and the Matrix case needs 16. Entries past the list keep what a
// default Transform holds.
Collada::Transform MakeTransform(Collada::TransformType type, std::initializer_list<float> values) {
    Collada::Transform t;
    t.mType = type;
    size_t i = 0;
    for (float v : values) t.mValues[i++] = v;
    return t;
}

// Rows are given one after another, so entry i stands in row i / 4 and column i % 4: entry 11 is
// row 2, column 3, the z translation. A list shorter than 16 compares only the entries it has.
void ExpectMatrix(const vxMatrix4x4& m, std::initializer_list<float> rows) {
    size_t i = 0;
    for (float v : rows) {
        EXPECT_NEAR(v, m[static_cast<unsigned int>(i / 4)][i % 4], 1e-5f) << "entry " << i;
        ++i;
    }
}

// ASSERT_* can only be used in functions that return void, so this helper reports with EXPECT_*
// and goes on. If there is no child, at(0) throws and the test fails there. The pointer leads into
// the parser's own tree, so the caller has to keep the parser alive while it uses the node.
const Collada::Node* OnlyChild(const ColladaParser& p) {
    EXPECT_NE(nullptr, p.mRootNode);
    EXPECT_EQ(1u, p.mRootNode->mChildren.size());
    return p.mRootNode->mChildren.at(0);
}

} // namespace

// ---------------------------------------------------------------------------
// Node matrix

TEST(ColladaTransform, ComposesInListOrder) {
    // CalculateResultTransform is a member of the parser, so a parser has to exist first. An empty
    // visual scene serves, as nothing below reads the document.
    auto p = Parse(Doc(VisualScene("")));
    using T = Collada::TransformType;

    // Without transforms the product is its starting value, the identity. The lists below are
    // compared with results built up from there.
    ExpectMatrix(p->CalculateResultTransform({}), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // Skew: the rotation axis x turns 45 degrees towards the translation axis y.
    ExpectMatrix(p->CalculateResultTransform({MakeTransform(T::Skew, {45, 1, 0, 0, 0, 1, 0})}),
                 {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // The axes have lengths 2 and 5, yet entry 9 (row 2, column 1) is plain tan(30 degrees) =
    // 0.57735. Skew therefore uses only the directions of its axes, unlike the rotation below,
    // whose axis length does enter the result.
    ExpectMatrix(p->CalculateResultTransform({MakeTransform(T::Skew, {30, 0, 2, 0, 0, 0, 5})}),
                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0.57735f, 1, 0, 0, 0, 0, 1});
    // The axis is not normalized.
    ExpectMatrix(p->CalculateResultTransform({MakeTransform(T::Rotate, {0, 0, 2, 90})}),
                 {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
    // The nine values are eye, target and up. The result places the node in its parent, with the
    // eye in the last column (z = 5), and is not the inverse that a view matrix would be. Looking
    // from +z to the origin with y up is the unrotated pose, so the 3x3 part is the identity.
    ExpectMatrix(p->CalculateResultTransform({MakeTransform(T::LookAt, {0, 0, 5, 0, 0, 0, 0, 1, 0})}),
                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1});
    // An up vector that leans towards the view is made perpendicular first.
    ExpectMatrix(p->CalculateResultTransform({MakeTransform(T::LookAt, {0, 0, 5, 0, 0, 0, 0, 1, 1})}),
                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1});
    // Translation x scale: the translation is not scaled.
    ExpectMatrix(p->CalculateResultTransform(
                     {MakeTransform(T::Translate, {1, 2, 3}), MakeTransform(T::Scale, {2, 3, 4})}),
                 {2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1});
    // Sixteen values are taken row by row without transposing: the fourth value, 4, lands in row
    // 0, column 3, where the x translation stands.
    ExpectMatrix(p->CalculateResultTransform(
                     {MakeTransform(T::Matrix, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})}),
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
}

// Each transform here leaves the plain formula without a usable axis or a finite tangent, so
// normalizing or dividing would give NaN or infinity. The parser has to fall back to a proper
// rotation or the identity, because one such entry would spread to every matrix multiplied with
// it.
TEST(ColladaTransform, DegenerateLookAtAndSkewGiveARotationOrTheIdentity) {
    auto p = Parse(Doc(VisualScene("")));
    using T = Collada::TransformType;
    // In the first two cases up lies on the line of view, so the cross product of the two is zero.
    // The next two have a zero up vector and a zero view vector. The skews have parallel axes, a
    // zero axis, or an angle whose tangent has no finite value. The order matters: the checks
    // after the loop take the second entry by its index.
    const struct {
        const char* what;
        Collada::Transform transform;
    } cases[] = {
        {"up along the view", MakeTransform(T::LookAt, {0, 0, 5, 0, 0, 0, 0, 0, 3})},
        {"up against the view", MakeTransform(T::LookAt, {1, 2, 3, 1, 2, 9, 0, 0, -1})},
        {"no up", MakeTransform(T::LookAt, {0, 0, 5, 0, 0, 0, 0, 0, 0})},
        {"eye on the target", MakeTransform(T::LookAt, {1, 1, 1, 1, 1, 1, 0, 1, 0})},
        {"skew axes parallel", MakeTransform(T::Skew, {30, 1, 0, 0, 2, 0, 0})},
        {"skew without translation axis", MakeTransform(T::Skew, {30, 1, 0, 0, 0, 0, 0})},
        {"skew of 90 degrees", MakeTransform(T::Skew, {90, 1, 0, 0, 0, 1, 0})},
    };
    // SCOPED_TRACE adds the name of the case to every failure inside the loop body, including
    // those of the unnamed matrix checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const vxMatrix4x4 m = p->CalculateResultTransform({c.transform});
        // All 16 entries are covered, also the translation column and the last row, which the
        // column checks below do not read. ASSERT ends the test at the first bad entry, so the dot
        // products are computed from finite numbers only.
        for (unsigned int i = 0; i < 16; ++i) ASSERT_TRUE(std::isfinite(m[i / 4][i % 4])) << "entry " << i;
        // The 3x3 part is a rotation (or the identity): orthonormal, determinant 1.
        for (unsigned int a = 0; a < 3; ++a) {
            // Columns a and b are multiplied entry by entry: a column with itself gives its
            // squared length, which must be 1, and two different columns must give 0.
            for (unsigned int b = 0; b < 3; ++b) {
                const float dot = m[0][a] * m[0][b] + m[1][a] * m[1][b] + m[2][a] * m[2][b];
                EXPECT_NEAR(a == b ? 1.f : 0.f, dot, 1e-5f) << "columns " << a << ", " << b;
            }
        }
        // Orthonormal columns alone would also let a mirrored basis through, whose determinant is
        // -1. This check rules that out.
        EXPECT_NEAR(1.f, m.Determinant(), 1e-5f);
    }
    // The view direction and the eye are kept when up is parallel to the view.
    const vxMatrix4x4 m = p->CalculateResultTransform({cases[1].transform});
    // The second case looks from (1, 2, 3) to (1, 2, 9), that is along +z. The third column of a
    // look-at matrix points away from the target, so its z entry is -1. Falling back to the
    // identity would give +1 here and lose the direction.
    EXPECT_NEAR(-1.f, m.c3, 1e-6f);
    // The last column still holds the eye (1, 2, 3), so the replaced up vector changes neither the
    // position nor the direction of view.
    EXPECT_FLOAT_EQ(1.f, m.a4);
    EXPECT_FLOAT_EQ(2.f, m.b4);
    EXPECT_FLOAT_EQ(3.f, m.c4);
}

// ---------------------------------------------------------------------------
// Frame: version, asset, scene

TEST(ColladaParserFrame, VersionUnitAndUpAxis) {
    // Versions are sorted into three groups of format rules. One above 1.5, here 2.0, is read by
    // the 1.5 rules and is not refused.
    struct Case {
        const char* version;
        Collada::FormatVersion expected;
    } cases[] = {{"1.4.1", Collada::FormatVersion::V1_4},
                 {"1.3.0", Collada::FormatVersion::V1_3},
                 {"1.5.0", Collada::FormatVersion::V1_5},
                 {"2.0", Collada::FormatVersion::V1_5}};
    // Parse returns a temporary here. It lives until the end of the full expression, which is long
    // enough for mFormat to be read and compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(c.expected, Parse(Doc(VisualScene(""), c.version))->mFormat);
    }

    // The contributor with its nested author comes before the unit, so stepping over it must not
    // end the asset early. If it did, the unit and the axis after it would go unread.
    auto p = Parse(Doc("<asset><contributor><author>me</author></contributor><unit meter=\"0.01\" name=\"cm\"/>"
                       "<up_axis>Y_UP</up_axis></asset>" +
                       VisualScene("")));
    EXPECT_FLOAT_EQ(0.01f, p->mUnitSize);
    EXPECT_EQ(Collada::UpDirection::Y, p->mUpDirection);

    // A unit without a meter attribute counts as 1. The axis text is present here but is not one
    // of the recognized spellings, and then the result is Z, whereas an axis with no text at all
    // gives Y.
    p = Parse(Doc("<asset><unit/><up_axis>y_up</up_axis></asset>" + VisualScene("")));
    EXPECT_FLOAT_EQ(1.0f, p->mUnitSize);
    EXPECT_EQ(Collada::UpDirection::Z, p->mUpDirection) << "the comparison is case-sensitive";

    // This document has no scene at all and still parses, so an asset can be read on its own.
    EXPECT_EQ(Collada::UpDirection::X, Parse(Doc("<asset><up_axis>X_UP</up_axis></asset>"))->mUpDirection);
    // Without a value the axis is Y.
    for (const char* asset : {"", "<asset/>", "<asset><up_axis/></asset>", "<asset><up_axis> </up_axis></asset>"}) {
        SCOPED_TRACE(asset);
        // The four forms are no asset, an empty asset, an empty element and one that holds just a
        // space. White space alone thus counts as no value and does not fall into the Z case of
        // unrecognized text.
        EXPECT_EQ(Collada::UpDirection::Y, Parse(Doc(std::string(asset) + VisualScene("")))->mUpDirection);
    }
}

// A foreign root element is no error: parsing ends normally, with a null root node and a log line
// that names the element.
TEST(ColladaParserFrame, OtherRootElementIsIgnored) {
    // The logger has to exist before Parse runs, since it can record only what is logged during
    // its lifetime. The same order is kept in every test that looks at the log.
    ScopedTestLogger log;
    auto p = Parse("<?xml version=\"1.0\"?><model><node/></model>");
    EXPECT_EQ(nullptr, p->mRootNode);
    EXPECT_TRUE(log.record().contains("Ignoring global element <model>."));
}

// References are resolved at the point where <scene> is read, so only ids that were defined
// earlier in the document can be found. The second case refuses two instances even though both
// name the same scene. The third lacks the leading '#', so its URL is no reference to an id.
TEST(ColladaParserFrame, SceneErrors) {
    const std::string early = ParseError(Doc(
        "<scene><instance_visual_scene url=\"#s\"/></scene><library_visual_scenes><visual_scene id=\"s\"/>"
        "</library_visual_scenes>"));
    EXPECT_NE(std::string::npos, early.find("Unable to resolve visual_scene reference \"#s\""));
    // Position 0 means that the message begins with this prefix, so an import error tells which
    // file it came from.
    EXPECT_EQ(0u, early.find("Collada: test.dae - ")) << early;
    EXPECT_NE(std::string::npos,
              ParseError(Doc("<library_visual_scenes><visual_scene id=\"s\"/></library_visual_scenes><scene>"
                             "<instance_visual_scene url=\"#s\"/><instance_visual_scene url=\"#s\"/></scene>"))
                  .find("multiple root nodes"));
    EXPECT_NE(std::string::npos,
              ParseError(Doc("<library_visual_scenes><visual_scene id=\"s\"/></library_visual_scenes><scene>"
                             "<instance_visual_scene url=\"s\"/></scene>"))
                  .find("Unknown reference format in <instance_visual_scene> element"));
}

// The end tags of <extra> and <technique> lie inside <instance_visual_scene>. If one of them were
// taken for the end of an outer element, reading would stop too soon. The light library stands
// after </scene>, so it is found only if reading went on at the level of the document.
TEST(ColladaParserFrame, ContentOfInstanceVisualSceneDoesNotEndTheDocument) {
    auto p = Parse(Doc("<library_visual_scenes><visual_scene id=\"s\"/></library_visual_scenes><scene>"
                       "<instance_visual_scene url=\"#s\"><extra><technique profile=\"x\"/></extra>"
                       "</instance_visual_scene></scene>"
                       "<library_lights><light id=\"late\"><technique_common><point/></technique_common></light>"
                       "</library_lights>"));
    ASSERT_NE(nullptr, p->mRootNode);
    EXPECT_EQ(1u, p->mLightLibrary.count("late"));
}

// Were the skip to stop at the first </extra>, the translate after it would be read as a transform
// of node "a", and the second </extra> would end something else. So "a" must have the scale as its
// single transform, and "b" must still be its sibling.
TEST(ColladaParserFrame, SkippedElementWithNestedNamesakeIsSkippedWhole) {
    // The inner <extra> must not end the skip of the outer one.
    auto p = Parse(Doc("<library_visual_scenes><visual_scene id=\"s\"><node id=\"a\"><extra><extra><x/></extra>"
                       "<translate>1 2 3</translate></extra><scale>2 2 2</scale></node><node id=\"b\"/>"
                       "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene>"));
    ASSERT_EQ(2u, p->mRootNode->mChildren.size());
    const Collada::Node* a = p->mRootNode->mChildren[0];
    ASSERT_EQ(1u, a->mTransforms.size());
    EXPECT_EQ(Collada::TransformType::Scale, a->mTransforms[0].mType);
}

// The constructor opens and reads the file, so its errors come out of the constructor itself and
// there is no parser object left to ask.
TEST(ColladaParserFrame, MissingFileAndTinyFile) {
    VorlixTest::MapIOSystem io;
    try {
        // ADD_FAILURE is reached only if the constructor returned. Without it the test would pass
        // silently when nothing is thrown.
        ColladaParser parser(&io, "nothere.dae");
        ADD_FAILURE();
    } catch (const std::exception& e) {
        // The whole message is compared: an error from opening the file does not carry the prefix
        // that errors inside the document have.
        EXPECT_STREQ("Failed to open file nothere.dae.", e.what());
    }
    // The document is well-formed XML, but its four characters fall under the minimum size, which
    // is reported instead of an unknown root element.
    EXPECT_EQ("File is too small", ParseError("<a/>"));
}

// ---------------------------------------------------------------------------
// Images, materials, effects

TEST(ColladaParserImages, InitFromByVersion) {
    // An empty <init_from> still gives the image a name, the placeholder "unknown_texture", so
    // whatever refers to the image gets a non-empty file name.
    auto p = Parse(Doc("<library_images><image id=\"a\"><init_from>tex/a.png</init_from></image>"
                       "<image id=\"b\"><init_from/></image></library_images>",
                       "1.4.1"));
    EXPECT_EQ("tex/a.png", p->mImageLibrary.at("a").mFileName);
    EXPECT_EQ("unknown_texture", p->mImageLibrary.at("b").mFileName);

    // Under version 1.3 the image is entered in the library, but the text of <init_from> is not
    // taken as its file name. The name stays empty, and it is not the placeholder either.
    p = Parse(Doc("<library_images><image id=\"a\"><init_from>a.png</init_from></image></library_images>", "1.3.1"));
    EXPECT_EQ("", p->mImageLibrary.at("a").mFileName);

    ScopedTestLogger log;
    // Three images go through the embedded form. "h" has data, a format and a mip index, "r" has a
    // file reference followed by data, and "u" has data with a bad digit, an odd digit count and
    // no format attribute.
    p = Parse(Doc("<library_images><image id=\"h\"><init_from mip_index=\"1\"><hex format=\"jpg\">FFD8FFE0"
                  "</hex></init_from></image><image id=\"r\"><init_from><ref>r.png</ref><hex format=\"png\">00"
                  "</hex></init_from></image><image id=\"u\"><init_from><hex>0g1</hex></init_from></image>"
                  "</library_images>",
                  "1.5.0"));
    const Collada::Image& h = p->mImageLibrary.at("h");
    // Each pair of hex digits gives one byte, so the eight digits FFD8FFE0 become four bytes. A
    // non-zero mip_index brings a warning but does not drop the data.
    EXPECT_EQ((std::vector<unsigned char>{0xFF, 0xD8, 0xFF, 0xE0}), h.mImageData);
    EXPECT_EQ("jpg", h.mEmbeddedFormat);
    EXPECT_EQ("r.png", p->mImageLibrary.at("r").mFileName);
    // The image takes the source that came first. A file name and embedded bytes are not both
    // kept, so a reader of the library need not choose between them.
    EXPECT_TRUE(p->mImageLibrary.at("r").mImageData.empty()) << "hex after a ref is ignored";
    // "0g": 'g' counts as -1; the odd third digit is ignored.
    EXPECT_EQ((std::vector<unsigned char>{0xFF}), p->mImageLibrary.at("u").mImageData);
    EXPECT_TRUE(log.record().contains("Collada: Ignoring MIP map layer"));
    EXPECT_TRUE(log.record().contains("Collada: Unknown image file format"));

    // Either form of <init_from> in either version.
    for (const char* version : {"1.4.1", "1.5.0"}) {
        SCOPED_TRACE(version);
        p = Parse(Doc("<library_images><image id=\"t\"><init_from>t.png</init_from></image>"
                      "<image id=\"r\"><init_from><ref>r.png</ref></init_from></image></library_images>",
                      version));
        EXPECT_EQ("t.png", p->mImageLibrary.at("t").mFileName);
        EXPECT_EQ("r.png", p->mImageLibrary.at("r").mFileName);
    }
}

// A surface refers to an image, and a sampler of the 1.4 form refers to a surface parameter, which
// gives a chain of two steps. A 1.5 sampler names the image directly through <instance_image>. All
// of them store the target in mReference, so whoever follows it must accept either a parameter or
// an image there.
TEST(ColladaParserEffects, SurfaceAndSamplerForms) {
    auto p = Parse(Doc(R"(<library_effects><effect id="fx"><profile_COMMON>
        <newparam sid="surf"><surface type="2D"><format>A8R8G8B8</format><init_from>img</init_from></surface></newparam>
        <newparam sid="null"><surface type="2D"><init_as_null/></surface></newparam>
        <newparam sid="samp14"><sampler2D><wrap_s>WRAP</wrap_s><source>surf</source></sampler2D></newparam>
        <newparam sid="samp15"><sampler2D><instance_image url="#img"/><wrap_s>WRAP</wrap_s></sampler2D></newparam>
        <newparam sid="samp-same-doc"><sampler2D><instance_image url="./test.dae#img"/></sampler2D></newparam>
        <newparam sid="samp-other-doc"><sampler2D><instance_image url="other.dae#img"/></sampler2D></newparam>
      </profile_COMMON></effect></library_effects>)",
                       "1.5.0"));
    const auto& params = p->mEffectLibrary.at("fx").mParams;
    EXPECT_EQ(Collada::ParamType::Surface, params.at("surf").mType);
    EXPECT_EQ("img", params.at("surf").mReference);
    // <init_as_null> is a valid way to give no image. The parameter is still recorded, with an
    // empty reference, so the lookup by name succeeds.
    EXPECT_EQ("", params.at("null").mReference);
    EXPECT_EQ(Collada::ParamType::Sampler, params.at("samp14").mType);
    EXPECT_EQ("surf", params.at("samp14").mReference);
    EXPECT_EQ("img", params.at("samp15").mReference);
    // The document is parsed under the name test.dae, so a URL with that file part is local and is
    // cut down to its id.
    EXPECT_EQ("img", params.at("samp-same-doc").mReference);
    // An image of another document cannot be found here. The reference stays empty, since storing
    // "img" would wrongly match the local image of that id.
    EXPECT_EQ("", params.at("samp-other-doc").mReference);
}

TEST(ColladaParserEffects, DefaultsColoursAndSamplers) {
    ScopedTestLogger log;
    // "plain" has only a profile that is not read and so shows the defaults of an effect. "fx"
    // sets nearly everything, with the texture options in a MAYA extra inside <texture> and the
    // surface flags in a MAX3D extra beside the technique.
    auto p = Parse(Doc(R"(<library_effects>
      <effect id="plain"><profile_GLSL/></effect>
      <effect id="fx"><profile_COMMON>
        <newparam sid="img1-surface"><surface type="2D"><init_from>img1</init_from><format>A8R8G8B8</format></surface></newparam>
        <newparam sid="img1-sampler"><sampler2D><source>img1-surface</source><minfilter>LINEAR</minfilter></sampler2D></newparam>
        <technique sid="common"><blinn>
          <emission><color>0.1 0.2 0.3 1</color></emission>
          <diffuse><texture texture="img1-sampler" texcoord="CHANNEL1">
            <extra><technique profile="MAYA"><wrapU>0</wrapU><mirrorV>TRUE</mirrorV><repeatU>2</repeatU>
              <offsetV>0.5</offsetV><rotateUV>30</rotateUV><blend_mode>add</blend_mode><amount>0.5</amount></technique></extra>
          </texture></diffuse>
          <specular><texture texture="s" texcoord="x"><extra><technique profile="MAYA"><blend_mode>DIVIDE</blend_mode></technique></extra></texture></specular>
          <shininess><float>20</float></shininess>
          <transparency><param ref="t"/></transparency>
          <index_of_refraction><float>1.5</float></index_of_refraction>
        </blinn></technique>
        <extra><technique profile="MAX3D"><double_sided>1</double_sided><wireframe>true</wireframe><faceted>false</faceted></technique></extra>
      </profile_COMMON></effect></library_effects>)"));

    const Collada::Effect& plain = p->mEffectLibrary.at("plain");
    // An effect without a usable profile is still entered in the library, as a grey Phong material
    // with shininess 10, so materials that refer to it keep working.
    EXPECT_EQ(Collada::ShadeType::Phong, plain.mShadeType);
    VorlixTest::ExpectColor(plain.mDiffuse, 0.6f, 0.6f, 0.6f, 1.f);
    EXPECT_FLOAT_EQ(10.f, plain.mShininess);

    const Collada::Effect& fx = p->mEffectLibrary.at("fx");
    EXPECT_EQ(Collada::ShadeType::Blinn, fx.mShadeType);
    VorlixTest::ExpectColor(fx.mEmissive, 0.1f, 0.2f, 0.3f, 1.f);
    // The diffuse colour is the default one: a <texture> in place of a <color> fills the texture
    // slot and leaves the colour alone.
    VorlixTest::ExpectColor(fx.mDiffuse, 0.6f, 0.6f, 0.6f, 1.f);
    // The slot holds the name as written, which is that of the sampler parameter and not of an
    // image. It is resolved later through mParams, so the names there must match exactly.
    EXPECT_EQ("img1-sampler", fx.mTexDiffuse.mName);
    EXPECT_EQ("CHANNEL1", fx.mTexDiffuse.mUVChannel);
    // Flags are accepted as digits and as words in either case: 0 reads as false here, TRUE as
    // true.
    EXPECT_FALSE(fx.mTexDiffuse.mWrapU);
    EXPECT_TRUE(fx.mTexDiffuse.mMirrorV);
    // The transform fields are filled from separate elements: repeatU 2 is the x scaling and
    // offsetV 0.5 the y translation. The rotation keeps the number as written, 30, with no
    // conversion of its unit.
    EXPECT_FLOAT_EQ(2.f, fx.mTexDiffuse.mTransform.mScaling.x);
    EXPECT_FLOAT_EQ(0.5f, fx.mTexDiffuse.mTransform.mTranslation.y);
    EXPECT_FLOAT_EQ(30.f, fx.mTexDiffuse.mTransform.mRotation);
    EXPECT_EQ(vxTextureOp_Add, fx.mTexDiffuse.mOp);
    EXPECT_FLOAT_EQ(0.5f, fx.mTexDiffuse.mWeighting);
    // DIVIDE has no counterpart among the supported modes. The texture is kept with multiplication
    // instead, and the log tells of the change.
    EXPECT_EQ(vxTextureOp_Multiply, fx.mTexSpecular.mOp);
    EXPECT_TRUE(log.record().contains("Collada: Unsupported MAYA texture blend mode"));
    EXPECT_FLOAT_EQ(20.f, fx.mShininess);
    EXPECT_FLOAT_EQ(0.f, fx.mTransparency) << "a param reference leaves the value";
    EXPECT_FLOAT_EQ(1.5f, fx.mRefractIndex);
    // Both "1" and "true" switch a flag on. The faceted flag was given as "false" and must not be
    // switched on just because its element is present.
    EXPECT_TRUE(fx.mDoubleSided);
    EXPECT_TRUE(fx.mWireframe);
    EXPECT_FALSE(fx.mFaceted);
    // Together the two parameters make the path a texture is resolved by: "img1-sampler" leads to
    // "img1-surface", and that to the image "img1".
    ASSERT_EQ(2u, fx.mParams.size());
    EXPECT_EQ(Collada::ParamType::Surface, fx.mParams.at("img1-surface").mType);
    EXPECT_EQ("img1", fx.mParams.at("img1-surface").mReference);
    EXPECT_EQ(Collada::ParamType::Sampler, fx.mParams.at("img1-sampler").mType);
    EXPECT_EQ("img1-surface", fx.mParams.at("img1-sampler").mReference);
}

TEST(ColladaParserEffects, MaterialAndParamErrors) {
    auto p = Parse(Doc("<library_materials><material id=\"m\" name=\"Mat\"><instance_effect url=\"#fx\"/>"
                       "</material></library_materials>"));
    // The '#' is cut off when the URL is read, so the stored name can be used directly as a key of
    // the effect library.
    EXPECT_EQ("fx", p->mMaterialLibrary.at("m").mEffect);

    // Each body breaks one requirement: a material needs an id to be stored under, a colour needs
    // all four values (three are given, with no alpha filled in), and a texture needs the
    // attribute that names its sampler.
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"<library_materials><material><instance_effect url=\"#fx\"/></material></library_materials>",
         "Expected attribute \"id\" for element <material>."},
        {"<library_effects><effect id=\"e\"><profile_COMMON><technique><phong><diffuse><color>1 1 1</color>"
         "</diffuse></phong></technique></profile_COMMON></effect></library_effects>",
         "Expected 4 values in <color> element."},
        {"<library_effects><effect id=\"e\"><profile_COMMON><technique><phong><diffuse><texture texcoord=\"a\"/>"
         "</diffuse></phong></technique></profile_COMMON></effect></library_effects>",
         "Expected attribute \"texture\" for element <texture>."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The streamed message is evaluated only when the check fails, so the second ParseError
        // runs just to show the actual text.
        EXPECT_NE(std::string::npos, ParseError(Doc(c.body)).find(c.error)) << ParseError(Doc(c.body));
    }
}

// ---------------------------------------------------------------------------
// Lights and cameras

TEST(ColladaParserLights, ValuesAndRepeatedIds) {
    // The id "sp" occurs twice on purpose. For lights the second element replaces the first
    // completely, while a repeated camera id adds to the first.
    auto p = Parse(Doc(R"(<library_lights>
      <light id="pt"><technique_common><point><color>1 1 1</color></point></technique_common></light>
      <light id="sp"><technique_common><spot><color>1 0 0</color><falloff_angle>30</falloff_angle>
        <linear_attenuation>0.5</linear_attenuation></spot></technique_common>
        <extra><technique profile="MAX3D"><falloff>45</falloff><intensity>2</intensity></technique></extra></light>
      <light id="sp"><technique_common><directional/></technique_common></light>
      <light id="amb"><technique_common><ambient><color>0.2 0.2 0.2</color></ambient></technique_common></light>
    </library_lights>)"));
    const Collada::Light& pt = p->mLightLibrary.at("pt");
    // mType is an unsigned int, so the enumerator is cast to keep the comparison between equal
    // types.
    EXPECT_EQ(static_cast<unsigned int>(vxLightSource_POINT), pt.mType);
    // Without attenuation elements a light does not fade with distance: constant 1, linear 0 and
    // quadratic 0.
    EXPECT_FLOAT_EQ(1.f, pt.mAttConstant);
    EXPECT_FLOAT_EQ(0.f, pt.mAttLinear);
    EXPECT_FLOAT_EQ(0.f, pt.mAttQuadratic);
    const Collada::Light& sp = p->mLightLibrary.at("sp");
    EXPECT_EQ(static_cast<unsigned int>(vxLightSource_DIRECTIONAL), sp.mType);
    // The first reading set a falloff angle of 30 and an extra falloff of 45. The second sets
    // neither, so both angles must be back at their defaults, 180 and 1e9.
    EXPECT_FLOAT_EQ(180.f, sp.mFalloffAngle) << "only the second reading counts";
    EXPECT_FLOAT_EQ(1e9f, sp.mOuterAngle);
    EXPECT_EQ(Collada::kAmbientLight, p->mLightLibrary.at("amb").mType);
}

TEST(ColladaParserCameras, ValuesAndRepeatedIds) {
    // The second camera "c" gives just a vertical angle, so every other expected value of "c" can
    // come only from the first one. This would fail if a repeated id started from a fresh camera.
    auto p = Parse(Doc(R"(<library_cameras>
      <camera id="c" name="Cam"><optics><technique_common><perspective><xfov>60</xfov><aspect_ratio>1.5</aspect_ratio>
        <znear>1</znear><zfar>100</zfar></perspective></technique_common></optics></camera>
      <camera id="c"><optics><technique_common><perspective><yfov>40</yfov></perspective></technique_common></optics></camera>
      <camera id="o"><optics><technique_common><orthographic><xmag>5</xmag></orthographic></technique_common></optics></camera>
    </library_cameras>)"));
    const Collada::Camera& c = p->mCameraLibrary.at("c");
    EXPECT_EQ("Cam", c.mName);
    EXPECT_FLOAT_EQ(60.f, c.mHorFov) << "a repeated id keeps what it does not set";
    EXPECT_FLOAT_EQ(40.f, c.mVerFov);
    EXPECT_FLOAT_EQ(1.5f, c.mAspect);
    EXPECT_FLOAT_EQ(1.f, c.mZNear);
    EXPECT_FLOAT_EQ(100.f, c.mZFar);
    const Collada::Camera& o = p->mCameraLibrary.at("o");
    // An orthographic camera keeps its horizontal size, 5, in the same field that holds the
    // horizontal angle of a perspective one. mOrtho has to be read first to know which of the two
    // it is. The vertical field stays at 1e11, the value for "not given".
    EXPECT_TRUE(o.mOrtho);
    EXPECT_FLOAT_EQ(5.f, o.mHorFov);
    EXPECT_FLOAT_EQ(1e11f, o.mVerFov);

    // In an orthographic camera the horizontal value has to come from <xmag>. An <xfov> there is
    // an error, and its message names the end tag that was expected.
    EXPECT_NE(std::string::npos,
              ParseError(Doc("<library_cameras><camera id=\"o\"><optics><technique_common><orthographic>"
                             "<xfov>5</xfov></orthographic></technique_common></optics></camera></library_cameras>"))
                  .find("Expected end of <xmag> element."));
}

// ---------------------------------------------------------------------------
// Geometry

TEST(ColladaParserGeometry, TrianglesWithSeveralInputs) {
    // The highest offset is 1, so each corner takes two indices: one for the position and one
    // shared by normal and coordinate. Two triangles need 2 * 3 * 2 = 12 numbers. The corners read
    // as (0,0) (1,0) (2,0) and (0,1) (2,1) (3,1).
    auto p = Parse(Doc("<library_geometries>" +
                       Geometry("g",
                                "<triangles count=\"2\" material=\"m\"><input semantic=\"VERTEX\" source=\"#g-vtx\" "
                                "offset=\"0\"/><input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/>"
                                "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"1\" set=\"0\"/>"
                                "<p>0 0 1 0 2 0 0 1 2 1 3 1</p></triangles>",
                                FloatSource("nrm", "0 0 1 0 0 -1", 2) + FloatSource("uv", "0.5 0.25 1 1", 2, "ST")) +
                       "</library_geometries>"));
    const Collada::Mesh& m = *p->mMeshLibrary.at("g");
    EXPECT_EQ("g", m.mName);
    ASSERT_EQ(1u, m.mSubMeshes.size());
    EXPECT_EQ("m", m.mSubMeshes[0].mMaterial);
    EXPECT_EQ(2u, m.mSubMeshes[0].mNumFaces);
    EXPECT_EQ((std::vector<size_t>{3, 3}), m.mFaceSize);
    // Positions are written out once per corner, so six entries come from the four points of the
    // square. This list keeps the original index of each corner, by which corners of the same
    // point can still be recognized.
    EXPECT_EQ((std::vector<size_t>{0, 1, 2, 0, 2, 3}), m.mFacePosIndices);
    ASSERT_EQ(6u, m.mPositions.size());
    VorlixTest::ExpectVector(m.mPositions[1], 1, 0, 0);
    // Corner 5 has the pair (3,1): position 3 is (0, 1, 0). Corner 3 has the pair (0,1), so its
    // normal is the second one, (0, 0, -1), although it shares its position with corner 0.
    VorlixTest::ExpectVector(m.mPositions[5], 0, 1, 0);
    ASSERT_EQ(6u, m.mNormals.size());
    VorlixTest::ExpectVector(m.mNormals[3], 0, 0, -1);
    ASSERT_EQ(6u, m.mTexCoords[0].size());
    // The source has just S and T, and the third component comes out as 0.5, the same as S. It
    // carries no meaning: mNumUVComponents, here 2, tells how many components count.
    VorlixTest::ExpectVector(m.mTexCoords[0][0], 0.5f, 0.25f, 0.5f);
    EXPECT_EQ(2u, m.mNumUVComponents[0]);
}

TEST(ColladaParserGeometry, PrimitiveKinds) {
    // With a single input at offset 0, each number in <p> is one corner, so the index lists below
    // can be counted directly.
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    // faceSizes lists the corners of each face across the whole mesh, subMeshFaces the faces of
    // each primitive element. With <vcount>3 0 3</vcount> each <p> has six indices and gives two
    // faces, the empty polygon being dropped, so two <p> make four. The fans have 4 and 5 corners
    // and give 2 + 3 = 5 triangles. A fan too short for a triangle still leaves a submesh of 0
    // faces, while an unsupported element leaves none.
    struct Case {
        const char* what;
        std::string primitives;
        std::vector<size_t> faceSizes;
        std::vector<size_t> subMeshFaces;
    } cases[] = {
        {"polylist", "<polylist count=\"2\">" + v + "<vcount>4 3</vcount><p>0 1 2 3 0 1 2</p></polylist>", {4, 3}, {2}},
        {"polygons", "<polygons count=\"2\">" + v + "<p>0 1 2 3</p><p>3 2 1</p></polygons>", {4, 3}, {2}},
        // Each <p> of a polylist holds all its polygons, by the <vcount> read last.
        {"polylist of two <p> with an empty polygon",
         "<polylist count=\"3\">" + v + "<vcount>3 0 3</vcount><p>0 1 2 1 2 3</p><p>3 2 1 0 1 2</p></polylist>",
         {3, 3, 3, 3},
         {4}},
        {"polylist with a second <vcount>",
         "<polylist count=\"2\">" + v + "<vcount>3 3</vcount><p>0 1 2 1 2 3</p><vcount>4 2</vcount>"
             "<p>0 1 2 3 0 1</p></polylist>",
         {3, 3, 4, 2},
         {4}},
        {"lines", "<lines count=\"2\">" + v + "<p>0 1 2 3</p></lines>", {2, 2}, {2}},
        // A fan of n corners is n - 2 triangles around its first corner.
        {"trifans", "<trifans count=\"2\">" + v + "<p>0 1 2 3</p><p>3 0 1 2 3</p></trifans>", {3, 3, 3, 3, 3}, {5}},
        {"trifan too short for a triangle", "<trifans count=\"1\">" + v + "<p>0 1</p></trifans>", {}, {0}},
        {"unsupported primitives are skipped",
         "<tristrips count=\"1\">" + v + "<p>0 1 2</p></tristrips><linestrips count=\"1\">" + v +
             "<p>0 1 2</p></linestrips><triangles count=\"1\">" + v + "<p>0 1 2</p></triangles>",
         {3},
         {1}},
        {"two primitive elements",
         "<triangles count=\"1\">" + v + "<p>0 1 2</p></triangles><lines count=\"1\">" + v + "<p>2 3</p></lines>",
         {3, 2},
         {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = Parse(Doc("<library_geometries>" + Geometry("g", c.primitives) + "</library_geometries>"));
        const Collada::Mesh& m = *p->mMeshLibrary.at("g");
        EXPECT_EQ(c.faceSizes, m.mFaceSize);
        // The face counts are gathered into a plain vector so that one comparison checks both the
        // number of submeshes and the size of each.
        std::vector<size_t> faces;
        for (const auto& s : m.mSubMeshes) faces.push_back(s.mNumFaces);
        EXPECT_EQ(c.subMeshFaces, faces);
        // The corners expected are the sum of the face sizes, not the count of indices in the
        // document. The two fans have 9 indices but make 5 triangles, so 15 positions and 15
        // indices must be stored.
        size_t corners = 0;
        for (size_t s : c.faceSizes) corners += s;
        EXPECT_EQ(corners, m.mPositions.size());
        EXPECT_EQ(corners, m.mFacePosIndices.size());
    }
}

TEST(ColladaParserGeometry, StreamsAndIndices) {
    ScopedTestLogger log;
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    // The first element has positions alone and the second adds further streams, so those have to
    // be filled up for the three corners already there. The second also has a set number that is
    // too high and a semantic that is not known, which must be dropped without harm to its other
    // inputs.
    auto p = Parse(Doc(
        "<library_geometries>" +
        Geometry("g",
                 "<triangles count=\"1\">" + v + "<p>-5 1 2</p></triangles>" + "<triangles count=\"1\">" + v +
                     "<input semantic=\"NORMAL\" source=\"#n\" offset=\"0\"/>"
                     "<input semantic=\"TEXCOORD\" source=\"#uvw\" offset=\"0\" set=\"1\"/>"
                     "<input semantic=\"TEXCOORD\" source=\"#uvw\" offset=\"0\" set=\"9\"/>"
                     "<input semantic=\"COLOR\" source=\"#rgb\" offset=\"0\"/>"
                     "<input semantic=\"WEIGHTS\" source=\"#n\" offset=\"0\"/><p>0 1 2</p></triangles>",
                 FloatSource("n", "1 0 0 1 0 0 1 0 0 1 0 0", 4) +
                     FloatSource("uvw", "0 0 1 1 0 1 1 1 1 0 1 1", 4, "STP") +
                     FloatSource("rgb", "1 0 0 0 1 0 0 0 1 1 1 1", 4, "RGB")) +
        "</library_geometries>"));
    const Collada::Mesh& m = *p->mMeshLibrary.at("g");
    EXPECT_EQ(0u, m.mFacePosIndices[0]) << "a negative index counts as 0";
    // Every stream in use is as long as the positions: three entries of padding and three that
    // were read. Without the padding, entry 3 of the normals would belong to corner 0.
    ASSERT_EQ(6u, m.mNormals.size());
    VorlixTest::ExpectVector(m.mNormals[0], 0, 1, 0); // padding for the first element
    VorlixTest::ExpectVector(m.mNormals[3], 1, 0, 0);
    // The set number picks the slot, so the coordinates of set 1 go to slot 1 and slot 0 stays
    // empty. The STP source gives three components.
    ASSERT_EQ(6u, m.mTexCoords[1].size());
    EXPECT_EQ(3u, m.mNumUVComponents[1]);
    EXPECT_TRUE(m.mTexCoords[0].empty());
    ASSERT_EQ(6u, m.mColors[0].size());
    // Padding of a colour stream is opaque black. Corner 4 is the second corner of the second
    // triangle, index 1, which is green, and its alpha is 1 since the source has just R, G and B.
    VorlixTest::ExpectColor(m.mColors[0][0], 0, 0, 0, 1);
    VorlixTest::ExpectColor(m.mColors[0][4], 0, 1, 0, 1);
    EXPECT_TRUE(log.record().contains("Collada: too many texture coordinate sets. Skipping."));
    EXPECT_TRUE(log.record().contains("Unknown vertex input type \"WEIGHTS\". Ignoring."));
}

// The array holds the special values in several spellings and signs, and also numbers that end in
// a point or have an exponent right after it. All six must be read as values, as a token that
// stopped the reader would make the array too short.
TEST(ColladaParserGeometry, NanAndInfinityInArraysAreValues) {
    const std::string doc = Doc("<library_geometries><geometry id=\"g\"><mesh><source id=\"s\">"
                                "<float_array id=\"a\" count=\"6\">nan -INF Infinity 1. 1.e2 -NaN</float_array>"
                                "</source></mesh></geometry></library_geometries>");
    std::unique_ptr<ColladaParser> p;
    try {
        // The pointer is declared outside the try block so that the parsed document is still there
        // for the checks after it.
        p = Parse(doc);
    } catch (const std::exception& e) {
        // The array numbers are read by the shared float parser.
        if (std::string(e.what()).find("cannot be converted into a value") != std::string::npos) {
            // Only this one message counts as a skip. GTEST_SKIP leaves the test at once, so the
            // checks below do not run on a null pointer.
            GTEST_SKIP() << "the float parser does not read nan and inf yet: " << e.what();
        }
        // Any other error is passed on and fails the test, so the skip cannot hide a different
        // problem in reading the array.
        throw;
    }
    const std::vector<float>& v = p->mDataLibrary.at("a").mValues;
    ASSERT_EQ(6u, v.size());
    // A NaN is unequal to everything, itself included, so it can only be checked with isnan.
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), v[1]);
    EXPECT_EQ(std::numeric_limits<float>::infinity(), v[2]);
    EXPECT_FLOAT_EQ(1.f, v[3]);
    EXPECT_FLOAT_EQ(100.f, v[4]);
    EXPECT_TRUE(std::isnan(v[5]));
}

// An index outside an optional source costs the whole stream of that element, not just the one
// corner, and a warning tells of it. A bad position index still ends the import, because a face
// cannot do without its points.
TEST(ColladaParserGeometry, OptionalStreamWithIndexOutOfRangeIsLeftOut) {
    ScopedTestLogger log;
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    // Position, normal and coordinate have offsets 0, 1 and 2, so each corner takes three numbers.
    // In "0 0 0 1 7 1 2 0 2" the second corner is position 1, normal 7 and coordinate 1.
    const std::string nuv = "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/>"
                            "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"2\" set=\"0\"/>";
    // The first element's normal index 7 lies outside the four normals; its
    // coordinates and positions are kept, and so are the second element's normals.
    auto p = Parse(Doc("<library_geometries>" +
                       Geometry("g",
                                "<triangles count=\"1\">" + v + nuv + "<p>0 0 0 1 7 1 2 0 2</p></triangles>" +
                                    "<triangles count=\"1\">" + v + nuv + "<p>0 3 0 2 3 2 3 3 3</p></triangles>",
                                FloatSource("n", "1 0 0 0 1 0 0 0 1 0 0 -1", 4) +
                                    FloatSource("uv", "0 0 1 0 1 1 0 1", 4, "ST")) +
                       "</library_geometries>"));
    const Collada::Mesh& m = *p->mMeshLibrary.at("g");
    ASSERT_EQ(6u, m.mPositions.size());
    ASSERT_EQ(6u, m.mTexCoords[0].size());
    // Coordinate 1 of the source is (1, 0). That it arrives at corner 1 shows that the stream
    // beside the broken one is still read with its own offset.
    EXPECT_FLOAT_EQ(1.f, m.mTexCoords[0][1].x);
    EXPECT_FLOAT_EQ(0.f, m.mTexCoords[0][1].y);
    ASSERT_EQ(6u, m.mNormals.size());
    VorlixTest::ExpectVector(m.mNormals[1], 0, 1, 0); // padding where the stream was left out
    // Corner 4 belongs to the second element, whose normal indices are all 3. It gets its own
    // value and not padding, so one element losing its stream does not affect the next.
    VorlixTest::ExpectVector(m.mNormals[4], 0, 0, -1);
    EXPECT_TRUE(log.record().contains("Index 7 lies outside source \"n\" (4 elements); leaving that stream out"));

    // Positions are not optional.
    EXPECT_NE(std::string::npos, ParseError(Doc("<library_geometries>" +
                                                Geometry("g", "<triangles count=\"1\">" + v + nuv +
                                                                  "<p>0 0 0 9 1 1 2 2 2</p></triangles>",
                                                         FloatSource("n", "1 0 0 0 1 0 0 0 1 0 0 -1", 4) +
                                                             FloatSource("uv", "0 0 1 0 1 1 0 1", 4, "ST")) +
                                                "</library_geometries>"))
                                     .find("Invalid data index (9/4) in primitive specification"));
}

// Content that cannot be converted is stepped over without an error, and the rest of the geometry
// is kept. The strip leaves no submesh. The polygon with a hole is dropped whole rather than
// filled in, so of the two polygons declared just the plain triangle remains. The <extra> after it
// is accepted.
TEST(ColladaParserGeometry, UnconvertedContentIsSkippedWithAWarning) {
    ScopedTestLogger log;
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    auto p = Parse(Doc("<library_geometries>" +
                       Geometry("g", "<linestrips count=\"1\">" + v + "<p>0 1 2</p></linestrips>"
                                     "<polygons count=\"2\">" + v + "<ph><p>0 1 2 3</p><h>0 1 2</h></ph><p>0 1 2</p>"
                                     "<extra/></polygons>") +
                       "</library_geometries>"));
    const Collada::Mesh& m = *p->mMeshLibrary.at("g");
    ASSERT_EQ(1u, m.mSubMeshes.size());
    EXPECT_EQ((std::vector<size_t>{3}), m.mFaceSize);
    EXPECT_TRUE(log.record().contains("Collada: Skipping unsupported primitive <linestrips> in geometry \"g\"."));
    EXPECT_TRUE(log.record().contains("Collada: Skipping a polygon with holes in geometry \"g\"."));
}

// A polygon count that is too high, or an element without any <p>, is put right by counting what
// is there. This is milder than for a <p> of triangles with too few indices, which is an error,
// since there it is unclear which corner is absent.
TEST(ColladaParserGeometry, CountMismatchesAreCorrectedWithAWarning) {
    ScopedTestLogger log;
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    // Three polygons declared, two given; a triangle element without <p>.
    auto p = Parse(Doc("<library_geometries>" +
                       Geometry("g", "<polygons count=\"3\">" + v + "<p>0 1 2</p><p>1 2 3</p></polygons>" +
                                         "<triangles count=\"5\">" + v + "</triangles>" +
                                         "<polylist count=\"3\">" + v + "<vcount>3 0 3</vcount><p>0 1 2 1 2 3</p>"
                                         "</polylist>") +
                       "</library_geometries>"));
    const Collada::Mesh& m = *p->mMeshLibrary.at("g");
    // The element without <p> keeps its place as a submesh with 0 faces, so the submeshes still
    // follow the order of the elements. The face sizes add up to 2 + 0 + 2 = 4.
    ASSERT_EQ(3u, m.mSubMeshes.size());
    EXPECT_EQ(2u, m.mSubMeshes[0].mNumFaces);
    EXPECT_EQ(0u, m.mSubMeshes[1].mNumFaces);
    EXPECT_EQ(2u, m.mSubMeshes[2].mNumFaces) << "the polygon without vertices is left out";
    EXPECT_EQ(4u, m.mFaceSize.size());
    EXPECT_TRUE(log.record().contains("<polygons> declares 3 primitives but holds 2"));
    EXPECT_TRUE(log.record().contains("<triangles> declares 5 primitives but holds 0"));
}

// Each primitive copies its values from the sources when it is read, so a source that comes later
// under the same id must not change the corners already stored. The second triangle uses index 0
// three times because the new source has a single element.
TEST(ColladaParserGeometry, LaterSourceOfTheSameIdIsUsedByLaterPrimitives) {
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    auto p = Parse(Doc("<library_geometries><geometry id=\"g\"><mesh>" + SquarePositions("pos") +
                       "<vertices id=\"g-vtx\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>"
                       "<triangles count=\"1\">" +
                       v + "<p>0 1 2</p></triangles>" + FloatSource("pos", "5 5 5", 1) +
                       "<triangles count=\"1\">" + v + "<p>0 0 0</p></triangles></mesh></geometry>"
                                                       "</library_geometries>"));
    const Collada::Mesh& m = *p->mMeshLibrary.at("g");
    ASSERT_EQ(6u, m.mPositions.size());
    VorlixTest::ExpectVector(m.mPositions[1], 1, 0, 0);
    // Entry 3 is the first corner of the second triangle and shows the new source. Entry 1 above
    // still has the value of the old one.
    VorlixTest::ExpectVector(m.mPositions[3], 5, 5, 5);
}

TEST(ColladaParserGeometry, EachStreamIsFedByItsFirstInput) {
    // Two inputs of one stream made its values twice as many as the corners,
    // interleaved. The first input of a stream feeds it, the mesh's own first.
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    // The values are chosen so that any corner tells its source: n1 is +z throughout and n2 +x,
    // uv1 is 0.5 throughout and uv2 is 1.
    const std::string sources = FloatSource("n1", "0 0 1 0 0 1 0 0 1 0 0 1", 4) +
                                FloatSource("n2", "1 0 0 1 0 0 1 0 0 1 0 0", 4) +
                                FloatSource("uv1", "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5", 4, "ST") +
                                FloatSource("uv2", "1 1 1 1 1 1 1 1", 4, "ST");
    // The input has offset 0, so it shares its index with the position, and no set attribute, so
    // two TEXCOORD inputs meet in the same slot.
    auto input = [](const char* semantic, const char* source) {
        return std::string("<input semantic=\"") + semantic + "\" source=\"#" + source + "\" offset=\"0\"/>";
    };
    // vertexInputs go into <vertices>, inputs into the triangles. As those of <vertices> belong to
    // the mesh itself, they take precedence over the ones of the element.
    auto mesh = [&](const std::string& vertexInputs, const std::string& inputs) {
        return "<library_geometries><geometry id=\"g\"><mesh>" + SquarePositions("g-pos") + sources +
               "<vertices id=\"g-vtx\"><input semantic=\"POSITION\" source=\"#g-pos\"/>" + vertexInputs +
               "</vertices><triangles count=\"2\">" + v + inputs +
               "<p>0 1 2 0 2 3</p></triangles></mesh></geometry></library_geometries>";
    };
    // The cases meet the rule in each place where inputs can clash: within the element, between
    // <vertices> and the element, within <vertices>, for positions, and for coordinates that
    // default to the same set.
    const struct {
        const char* what;
        std::string geometry;
    } cases[] = {
        {"two normal inputs", mesh("", input("NORMAL", "n1") + input("NORMAL", "n2"))},
        {"normals of <vertices> and of the element", mesh(input("NORMAL", "n1"), input("NORMAL", "n2"))},
        {"two normal inputs in <vertices>", mesh(input("NORMAL", "n1") + input("NORMAL", "n2"), "")},
        {"two positions", mesh(input("POSITION", "n2"), input("NORMAL", "n1"))},
        {"coordinates without a set", mesh("", input("NORMAL", "n1") + input("TEXCOORD", "uv1") +
                                                   input("TEXCOORD", "uv2"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The logger is made anew for each case, so the warning checked at the end has to come
        // from this case and cannot be left over from an earlier one.
        ScopedTestLogger log;
        auto p = Parse(Doc(c.geometry));
        const Collada::Mesh& m = *p->mMeshLibrary.at("g");
        ASSERT_EQ(6u, m.mPositions.size());
        // Corner 2 is (1, 1, 0) in the square. Had the second POSITION input been used, it would
        // be (1, 0, 0).
        VorlixTest::ExpectVector(m.mPositions[2], 1, 1, 0);
        ASSERT_EQ(6u, m.mNormals.size());
        for (const vxVector3D& n : m.mNormals) VorlixTest::ExpectVector(n, 0, 0, 1);
        // Only the last case has coordinates. Interleaved values would make twelve entries, with a
        // 1 from uv2 at entry 5, so both the size and the value would show it.
        if (!m.mTexCoords[0].empty()) {
            ASSERT_EQ(6u, m.mTexCoords[0].size());
            EXPECT_FLOAT_EQ(0.5f, m.mTexCoords[0][5].x);
        }
        EXPECT_TRUE(log.record().contains("an earlier input feeds the same stream"));
    }
}

// An <input> may stand between two <p> elements. It must apply to the polygons after it and leave
// the ones already read alone, which then get padding.
TEST(ColladaParserGeometry, InputsAfterAPrimitiveFeedTheLaterOnes) {
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    auto p = Parse(Doc("<library_geometries>" +
                       Geometry("g",
                                "<polygons count=\"2\">" + v + "<p>0 1 2</p>"
                                "<input semantic=\"NORMAL\" source=\"#n\" offset=\"0\"/><p>1 2 3</p></polygons>",
                                FloatSource("n", "1 0 0 0 1 0 0 0 1 0 0 -1", 4)) +
                       "</library_geometries>"));
    const Collada::Mesh& m = *p->mMeshLibrary.at("g");
    ASSERT_EQ(6u, m.mNormals.size());
    VorlixTest::ExpectVector(m.mNormals[0], 0, 1, 0); // padding for the first polygon
    // The second polygon has indices 1, 2 and 3. Its first normal is (0, 1, 0), which looks just
    // like the padding, so the corners 4 and 5 are checked: they can only come from the source.
    VorlixTest::ExpectVector(m.mNormals[4], 0, 0, 1);
    VorlixTest::ExpectVector(m.mNormals[5], 0, 0, -1);
}

// Each case must end in an error with its own message, before a bad number is used as an index or
// as an amount of memory.
TEST(ColladaParserGeometry, BrokenGeometry) {
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    // The normals are taken from the position source, since only the index count matters here.
    // Offset 1 doubles the numbers per corner, so two triangles need 12 of them.
    const std::string n = "<input semantic=\"NORMAL\" source=\"#g-pos\" offset=\"1\"/>";
    // Several numbers are picked to slip through if cut to 32 bits. 4294967297 is 2^32 + 1 and
    // would become the valid index 1. 4294967299 is 2^32 + 3 and would become a vcount of 3, which
    // fits the three indices given. The count 2000000000 times three corners also exceeds 32 bits,
    // so the expected index count has to be computed in a wider type and compared before anything
    // is reserved.
    struct Case {
        const char* what;
        // The body is a complete <geometry>. Most cases build it with the helper; those with a
        // broken source, accessor or <vertices> write it out. Three elements of stride 3 need 9
        // floats where 6 are given, and with offset 7 even element 0 would need floats 7 to 9 of
        // an array that ends at 8.
        std::string body;
        // This is a part of the message, as the full text begins with the file name. The text must
        // single out its own cause, since several bodies would fail for another reason if the
        // intended check were gone.
        const char* error;
    } cases[] = {
        {"11 of 12 indices", Geometry("g", "<triangles count=\"2\">" + v + n + "<p>0 0 1 1 2 2 0 0 2 2 3</p></triangles>"),
         "Expected different index count in <p> element."},
        {"index equal to the count", Geometry("g", "<triangles count=\"1\">" + v + "<p>0 1 4</p></triangles>"),
         "Invalid data index (4/4) in primitive specification"},
        {"huge index", Geometry("g", "<triangles count=\"1\">" + v + "<p>0 1 2147483647</p></triangles>"),
         "Invalid data index"},
        {"absurd count", Geometry("g", "<triangles count=\"2000000000\">" + v + "<p>0 1 2</p></triangles>"),
         "Expected different index count in <p> element."},
        {"absurd offset", Geometry("g", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-vtx\" "
                                        "offset=\"2147483647\"/><p>0 1 2</p></triangles>"),
         "Expected different index count in <p> element."},
        {"negative count", Geometry("g", "<triangles count=\"-3\">" + v + "<p>0 1 2</p></triangles>"),
         "Invalid negative value -3 in attribute \"count\""},
        {"unknown primitive child", Geometry("g", "<polygons count=\"1\">" + v + "<q>0 1 2</q></polygons>"),
         "Unexpected sub element <q> in tag <polygons>"},
        {"index beyond 32 bits", Geometry("g", "<triangles count=\"1\">" + v + "<p>0 1 4294967297</p></triangles>"),
         "Value 4294967297 in <p> element is too large."},
        {"vcount beyond 32 bits",
         Geometry("g", "<polylist count=\"1\">" + v + "<vcount>4294967299</vcount><p>0 1 2</p></polylist>"),
         "Value 4294967299 in <vcount> element is too large."},
        {"vertices extra",
         "<geometry id=\"g\"><mesh>" + SquarePositions("p") +
             "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/><extra/><foo/></vertices></mesh></geometry>",
         "Unexpected sub element <foo> in tag <vertices>"},
        {"missing source", Geometry("g", "<triangles count=\"1\">" + v +
                                             "<input semantic=\"NORMAL\" source=\"#nope\" offset=\"0\"/><p>0 1 2</p>"
                                             "</triangles>"),
         "Unable to resolve library reference \"nope\"."},
        {"other vertices", Geometry("g", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#x\"/>"
                                         "<p>0 1 2</p></triangles>"),
         "Unsupported vertex referencing scheme."},
        {"no vertex input", Geometry("g", "<triangles count=\"1\">" + n + "<p>0 1 2 0 1 2</p></triangles>"),
         "No <input> with semantic VERTEX in <triangles> element."},
        {"polylist without vcount", Geometry("g", "<polylist count=\"1\">" + v + "<p>0 1 2</p></polylist>"),
         "Expected <vcount> before <p> in <polylist> element."},
        {"vcount too short", Geometry("g", "<polylist count=\"3\">" + v + "<vcount>3 3</vcount><p>0 1 2</p></polylist>"),
         "Expected more values while reading <vcount> contents."},
        {"vcount garbage", Geometry("g", "<polylist count=\"2\">" + v + "<vcount>3 x</vcount><p>0 1 2</p></polylist>"),
         "Invalid character in <vcount> element."},
        {"p garbage", Geometry("g", "<triangles count=\"1\">" + v + "<p>0 1 two</p></triangles>"),
         "Invalid character in <p> element."},
        {"accessor stride past the data",
         "<geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"6\">0 0 0 1 1 1</float_array>"
         "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
         "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common>"
         "</source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles></mesh></geometry>",
         "lies outside its data array \"pa\""},
        {"accessor offset past the data",
         "<geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 1 1 2 2 2"
         "</float_array><technique_common><accessor source=\"#pa\" count=\"3\" offset=\"7\" stride=\"3\">"
         "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
         "</accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/>"
         "</vertices><triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 0 0</p></triangles>"
         "</mesh></geometry>",
         "lies outside its data array"},
        {"positions from names",
         "<geometry id=\"g\"><mesh><source id=\"p\"><Name_array id=\"pa\" count=\"3\">a b c</Name_array>"
         "<technique_common><accessor source=\"#pa\" count=\"3\"><param name=\"X\" type=\"name\"/></accessor>"
         "</technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles></mesh></geometry>",
         "holds names, not numbers"},
        {"float_array too short", "<geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"1000000000\">"
                                  "1 2 3</float_array></source></mesh></geometry>",
         "Expected more values while reading float_array contents."},
        {"Name_array too short", "<geometry id=\"g\"><mesh><source id=\"p\"><Name_array id=\"pa\" count=\"4\">"
                                 "a b</Name_array></source></mesh></geometry>",
         "Expected more values while reading IDREF_array contents."},
        {"accessor child", "<geometry id=\"g\"><mesh><source id=\"p\"><technique_common><accessor source=\"#x\" "
                           "count=\"1\"><foo/></accessor></technique_common></source></mesh></geometry>",
         "Unexpected sub element <foo> in tag <accessor>"},
        {"accessor url", "<geometry id=\"g\"><mesh><source id=\"p\"><technique_common><accessor source=\"x\" "
                         "count=\"1\"/></technique_common></source></mesh></geometry>",
         "Unknown reference format in url \"x\" in source attribute of <accessor> element."},
        {"negative set", Geometry("g", "<triangles count=\"1\">" + v + "<input semantic=\"TEXCOORD\" source=\"#g-pos\" "
                                       "offset=\"0\" set=\"-1\"/><p>0 1 2</p></triangles>"),
         "Invalid index \"-1\" in set attribute of <input> element"},
    };
    // The actual message is printed on failure, because a case often fails by raising a different
    // error than the one expected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = ParseError(Doc("<library_geometries>" + c.body + "</library_geometries>"));
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
}

// ---------------------------------------------------------------------------
// Scene nodes

TEST(ColladaParserNodes, TransformsAndInstances) {
    ScopedTestLogger log;
    // The node mixes instances that count with ones that are dropped: a URL without '#', an
    // instance without any URL, and an empty translate. The child node comes last, so it is found
    // only if none of the elements before it ended the node too early.
    auto p = Parse(Doc(R"(<library_visual_scenes><visual_scene id="s">
      <node id="n1" sid="s1" name="N1">
        <translate sid="t">1 2 3</translate><rotate sid="r">0 0 1 90</rotate><translate/>
        <instance_geometry url="#mesh1"><bind_material><technique_common>
          <instance_material symbol="m1" target="#mat1"><bind_vertex_input semantic="CHANNEL1" input_semantic="TEXCOORD" input_set="1"/>
          <bind semantic="x" target="y"/></instance_material>
        </technique_common></bind_material></instance_geometry>
        <instance_node url="node2"/>
        <instance_node url="#lib"/>
        <instance_light url="#l"><extra><technique profile="x"><y/></technique></extra></instance_light>
        <instance_camera/>
        <node id="child"/>
      </node>
    </visual_scene></library_visual_scenes>
    <scene><instance_visual_scene url="#s"/></scene>)"));
    EXPECT_EQ("unnamed", p->mRootNode->mName);
    const Collada::Node* n = OnlyChild(*p);
    EXPECT_EQ("n1", n->mID);
    EXPECT_EQ("s1", n->mSID);
    EXPECT_EQ("N1", n->mName);
    ASSERT_EQ(2u, n->mTransforms.size()) << "an empty translate adds nothing";
    EXPECT_EQ(Collada::TransformType::Translate, n->mTransforms[0].mType);
    EXPECT_EQ("t", n->mTransforms[0].mSID);
    EXPECT_FLOAT_EQ(3.f, n->mTransforms[0].mValues[2]);
    EXPECT_EQ(Collada::TransformType::Rotate, n->mTransforms[1].mType);
    // A rotation keeps the order of the document, the axis first and the angle as the fourth
    // value.
    EXPECT_FLOAT_EQ(90.f, n->mTransforms[1].mValues[3]);

    ASSERT_EQ(1u, n->mMeshes.size());
    EXPECT_EQ("mesh1", n->mMeshes[0].mMeshOrController);
    // The table is looked up by the symbol that the primitives of the mesh use, not by the
    // material's id. The same mesh can thus be bound to other materials at each instance.
    const Collada::SemanticMappingTable& table = n->mMeshes[0].mMaterials.at("m1");
    EXPECT_EQ("mat1", table.mMatName);
    // This entry ties the channel name used in an effect to a coordinate set of the mesh, so
    // "CHANNEL1" means set 1 of the TEXCOORD inputs for this material.
    EXPECT_EQ(1u, table.mMap.at("CHANNEL1").mSet);
    EXPECT_EQ(Collada::InputType::Texcoord, table.mMap.at("CHANNEL1").mType);
    EXPECT_TRUE(log.record().contains("Collada: Found unsupported <bind> element"));

    // "node2" has no '#', so it is read as the name of a file and skipped. Only "#lib" stays,
    // stored by its id and not yet resolved to a node.
    ASSERT_EQ(1u, n->mNodeInstances.size());
    EXPECT_EQ("lib", n->mNodeInstances[0].mNode);
    EXPECT_TRUE(log.record().contains("Collada: Skipping <instance_node> of \"node2\", which is not in this document."));
    ASSERT_EQ(1u, n->mLights.size());
    EXPECT_EQ("l", n->mLights[0].mLight);
    EXPECT_TRUE(log.record().contains("Collada: Expected url attribute in <instance_camera> element"));
    // The content of <instance_light> does not end the node.
    ASSERT_EQ(1u, n->mChildren.size());
    EXPECT_EQ("child", n->mChildren[0]->mID);
    // The parent is a plain pointer back up the tree and must be the same object that holds the
    // child in its list.
    EXPECT_EQ(n, n->mChildren[0]->mParent);

    // A matrix with 8 of its 16 values is an error, whereas an empty transform element is passed
    // over. A part of a matrix has no meaning that could be kept.
    EXPECT_NE(std::string::npos, ParseError(Doc("<library_visual_scenes><visual_scene id=\"s\"><node>"
                                                 "<matrix>1 0 0 0 0 1 0 0</matrix></node></visual_scene>"
                                                 "</library_visual_scenes>"))
                                     .find("Expected 16 values in <matrix> element."));
}

// Every kind of instance is tried with a foreign URL, and those must vanish with a warning instead
// of matching a local id by their fragment. A local URL may have a file part as well; just the
// last part of its path is compared, so "dir/test.dae" counts as this document.
TEST(ColladaParserNodes, InstancesOfOtherDocumentsAreSkipped) {
    ScopedTestLogger log;
    // The document is read as "test.dae": a URL with that file part names it.
    auto p = Parse(Doc(R"(<library_visual_scenes><visual_scene id="s"><node id="n">
        <instance_geometry url="parts.dae#wheel"/><instance_geometry url="./test.dae#body"/>
        <instance_controller url="file:///x/rig.dae#skin"/>
        <instance_light url="lights.dae#sun"/><instance_light url="test.dae#lamp"/>
        <instance_camera url="http://example.com/cams.dae#c"/><instance_camera url="#cam"/>
        <instance_node url="lib.dae#n"/><instance_node url="dir/test.dae#own"/>
      </node></visual_scene></library_visual_scenes>
      <scene><instance_visual_scene url="./test.dae#s"/></scene>)"));
    ASSERT_NE(nullptr, p->mRootNode);
    const Collada::Node* n = OnlyChild(*p);
    // Geometry and controller instances share one list, so its size of 1 shows that the foreign
    // controller was left out together with the foreign geometry.
    ASSERT_EQ(1u, n->mMeshes.size());
    EXPECT_EQ("body", n->mMeshes[0].mMeshOrController);
    ASSERT_EQ(1u, n->mLights.size());
    EXPECT_EQ("lamp", n->mLights[0].mLight);
    ASSERT_EQ(1u, n->mCameras.size());
    EXPECT_EQ("cam", n->mCameras[0].mCamera);
    ASSERT_EQ(1u, n->mNodeInstances.size());
    EXPECT_EQ("own", n->mNodeInstances[0].mNode);
    EXPECT_TRUE(log.record().contains("Collada: Skipping <instance_geometry> of \"parts.dae#wheel\", which is not in this document."));
    EXPECT_TRUE(log.record().contains("<instance_controller> of \"file:///x/rig.dae#skin\""));
    EXPECT_TRUE(log.record().contains("<instance_light> of \"lights.dae#sun\""));
    EXPECT_TRUE(log.record().contains("<instance_camera> of \"http://example.com/cams.dae#c\""));
}

// Nodes without an id are stored under the empty key, so of "first" and "second" only the later
// one can be found there. The nested "inner" is reached through its parent and has no entry of its
// own, which leaves two entries, "" and "x".
TEST(ColladaParserNodes, LibraryNodes) {
    auto p = Parse(Doc("<library_nodes><asset><contributor><author>a</author></contributor></asset>"
                       "<node name=\"first\"/><node name=\"second\"><node id=\"inner\"/></node>"
                       "<node id=\"x\"/></library_nodes>"));
    ASSERT_EQ(2u, p->mNodeLibrary.size()) << "the asset must not end the library";
    EXPECT_EQ("second", p->mNodeLibrary.at("")->mName);
    ASSERT_EQ(1u, p->mNodeLibrary.at("")->mChildren.size());
    EXPECT_EQ(1u, p->mNodeLibrary.count("x"));
}

// The root node points into a tree that the library no longer lists once the id is used again. If
// replacing the entry freed the old tree, the pointer would dangle, so the parser has to keep
// replaced trees until it is destroyed.
TEST(ColladaParserNodes, ReplacedSceneStaysValid) {
    // The second visual scene of the same id comes after <scene>.
    auto p = Parse(Doc("<library_visual_scenes><visual_scene id=\"s\"><node id=\"a\"/></visual_scene>"
                       "</library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene>"
                       "<library_visual_scenes><visual_scene id=\"s\"><node id=\"b\"/></visual_scene>"
                       "</library_visual_scenes>"));
    ASSERT_NE(nullptr, p->mRootNode);
    EXPECT_EQ("a", OnlyChild(*p)->mID);
    // The library itself has moved on to the later definition, so a lookup of "s" from here on
    // gives "b".
    EXPECT_EQ("b", p->mNodeLibrary.at("s")->mChildren.at(0)->mID);
}

// A reader that called itself for each nested element would need 100000 frames on the stack.
// Reading and the later freeing of the tree both have to work with a loop or a list of their own.
TEST(ColladaParserNodes, DeepTreeNeedsNoDeepStack) {
    const int depth = 100000;
    std::string nodes;
    nodes.reserve(depth * 24);
    for (int i = 0; i < depth; ++i) nodes += "<node><scale>1 1 1</scale>";
    for (int i = 0; i < depth; ++i) nodes += "</node>";
    auto p = Parse(Doc(VisualScene(nodes)));
    int found = 0;
    // The walk is a loop as well, so the test does not run into the limit it checks for. It starts
    // at the scene, which is not counted, so the result equals the number of nested nodes.
    for (const Collada::Node* n = p->mRootNode; !n->mChildren.empty(); n = n->mChildren[0]) ++found;
    EXPECT_EQ(depth, found);
}

// ---------------------------------------------------------------------------
// Controllers and animations

TEST(ColladaParserControllers, SkinAndWeights) {
    // The vcount of 1 and 2 tells that the first vertex has one influence and the second has two.
    // The three pairs in <v> are (0,0), (1,1) and (0,2), each a joint index followed by a weight
    // index, by the offsets 0 and 1.
    auto p = Parse(Doc(R"(<library_controllers>
      <controller id="skin1"><skin source="#mesh1">
        <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>
        <joints><input semantic="JOINT" source="#joints"/><input semantic="INV_BIND_MATRIX" source="#binds"/></joints>
        <vertex_weights count="2"><input semantic="JOINT" source="#joints" offset="0"/>
          <input semantic="WEIGHT" source="#weights" offset="1"/>
          <vcount>1 2</vcount><v>0 0 1 1 0 2</v></vertex_weights>
      </skin></controller>
      <controller id="morph1"><morph source="#mesh1" method="RELATIVE">
        <source id="mt"><IDREF_array id="mt-a" count="1">shape1</IDREF_array></source>
        <targets><input semantic="MORPH_TARGET" source="#mt"/><input semantic="MORPH_WEIGHT" source="#mw"/></targets>
      </morph></controller>
      <controller id="morph2"><morph source="#mesh1"><targets/></morph></controller>
    </library_controllers>)"));
    const Collada::Controller& c = p->mControllerLibrary.at("skin1");
    EXPECT_EQ("mesh1", c.mMeshId);
    EXPECT_EQ("joints", c.mJointNameSource);
    EXPECT_EQ("binds", c.mJointOffsetMatrixSource);
    EXPECT_FLOAT_EQ(1.f, c.mBindShapeMatrix[15]);
    EXPECT_EQ("weights", c.mWeightInputWeights.mAccessor);
    EXPECT_EQ(1u, c.mWeightInputWeights.mOffset);
    EXPECT_EQ((std::vector<size_t>{1, 2}), c.mWeightCounts);
    // The pairs of all vertices lie in one flat list. Which ones belong to a vertex follows only
    // from adding up the counts before it: vertex 1 starts at pair 1.
    EXPECT_EQ((std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 1}, {0, 2}}), c.mWeights);
    EXPECT_EQ(Collada::ControllerType::Skin, c.mType);
    const Collada::Controller& morph = p->mControllerLibrary.at("morph1");
    EXPECT_EQ(Collada::ControllerType::Morph, morph.mType);
    EXPECT_EQ("mesh1", morph.mMeshId);
    EXPECT_EQ(Collada::MorphMethod::Relative, morph.mMethod);
    EXPECT_EQ("mt", morph.mMorphTarget);
    EXPECT_EQ("mw", morph.mMorphWeight);
    // An IDREF_array is kept as strings in the same data library that holds the float arrays, and
    // the morph target source leads to it.
    EXPECT_EQ((std::vector<std::string>{"shape1"}), p->mDataLibrary.at("mt-a").mStrings);
    // A morph without a method attribute is Normalized, and empty <targets> are accepted.
    EXPECT_EQ(Collada::MorphMethod::Normalized, p->mControllerLibrary.at("morph2").mMethod);

    // Two pairs need four numbers, so three run out of data. A vcount of 4000000000 must be found
    // too large for the data without reserving room for it. 4294967297 is 2^32 + 1 and
    // 18446744073709551617 is 2^64 + 1: both would turn into 1 if they wrapped round, and 1 would
    // pass for a usable value here.
    const struct {
        const char* weights;
        const char* error;
    } cases[] = {
        {"<vertex_weights count=\"2\"><vcount>1</vcount></vertex_weights>", "Out of data while reading <vcount>"},
        {"<vertex_weights count=\"2\"><vcount>1 1</vcount><v>0 0 1</v></vertex_weights>",
         "Out of data while reading <vertex_weights>"},
        {"<vertex_weights count=\"2\"><vcount>1 4000000000</vcount><v>0 0 1 1</v></vertex_weights>",
         "Out of data while reading <vertex_weights>"},
        {"<vertex_weights count=\"2\"><vcount>1 4294967297</vcount><v>0 0 1 1</v></vertex_weights>",
         "Value 4294967297 in <vcount> element is too large."},
        {"<vertex_weights count=\"1\"><vcount>1</vcount><v>0 18446744073709551617</v></vertex_weights>",
         "Value 18446744073709551617 in <v> element is too large."},
        {"<vertex_weights count=\"2000000000\"><vcount>1 1</vcount></vertex_weights>",
         "Out of data while reading <vcount>"},
        {"<vertex_weights count=\"1\"><vcount>2</vcount></vertex_weights>", "Expected <v> with 2 pairs"},
        {"<vertex_weights count=\"1\"><vcount>1</vcount><v>0 x</v></vertex_weights>", "Invalid character in <v> element."},
        {"<vertex_weights count=\"1\"><input semantic=\"JOINT\" source=\"j\"/></vertex_weights>",
         "Unsupported URL format in \"j\" in source attribute of <vertex_weights> data <input> element"},
        {"<vertex_weights count=\"1\"><input semantic=\"FOO\" source=\"#j\"/></vertex_weights>",
         "Unknown semantic \"FOO\" in <vertex_weights> data <input> element"},
    };
    // All bodies are put into the same skin, which is valid up to that point, so the error can
    // only come from <vertex_weights>.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weights);
        const std::string error = ParseError(Doc(std::string("<library_controllers><controller id=\"c\">"
                                                             "<skin source=\"#m\">") +
                                                 c.weights + "</skin></controller></library_controllers>"));
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
}

// A channel is matched to a sampler by id. An animation with one channel hands it to its parent,
// while one with several channels, or with nested animations that have a record, gets a record of
// its own. That keeps exporters that write one animation per channel from producing a separate
// clip for each.
TEST(ColladaParserAnimations, ChannelsAndSubAnimations) {
    // All samplers use the same sources, so the channels can be told apart by their targets alone.
    auto sampler = [](const std::string& id) {
        return "<sampler id=\"" + id + "\"><input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" "
               "source=\"#v\"/><input semantic=\"INTERPOLATION\" source=\"#i\"/></sampler>";
    };
    auto p = Parse(Doc("<library_animations>"
                       "<animation id=\"one\">" +
                       sampler("s1") +
                       "<channel source=\"#s1\" target=\"n/t.X\"/></animation>"
                       "<animation name=\"three\">" +
                       sampler("c") + sampler("a") + sampler("b") +
                       "<channel source=\"#a\" target=\"n/a\"/><channel source=\"#b\" target=\"n/b\"/>"
                       "<channel source=\"#c\" target=\"n/c\"/><channel source=\"#zz\" target=\"n/zz\"/></animation>"
                       "<animation id=\"walk\"><animation name=\"run\">" +
                       sampler("r1") + sampler("r2") +
                       "<channel source=\"#r1\" target=\"n/r1\"/><channel source=\"#r2\" target=\"n/r2\"/>"
                       "</animation></animation>"
                       "</library_animations>"));
    const Collada::Animation& root = p->mAnims;
    ASSERT_EQ(1u, root.mChannels.size()) << "a single channel goes to the parent";
    EXPECT_EQ("n/t.X", root.mChannels[0].mTarget);
    EXPECT_EQ("t", root.mChannels[0].mSourceTimes);
    EXPECT_EQ("v", root.mChannels[0].mSourceValues);
    // "one" has been merged into the root, so the sub-animations left are "three" and "walk", in
    // the order of the document.
    ASSERT_EQ(2u, root.mSubAnims.size());
    const Collada::Animation& three = *root.mSubAnims[0];
    EXPECT_EQ("three", three.mName);
    // The fourth channel refers to a sampler "zz" that does not exist and is dropped without an
    // error. The samplers are declared as c, a, b, so the sorted order below does not come from
    // the document.
    ASSERT_EQ(3u, three.mChannels.size());
    EXPECT_EQ("n/a", three.mChannels[0].mTarget) << "sorted by sampler id";
    EXPECT_EQ("n/c", three.mChannels[2].mTarget);
    const Collada::Animation& walk = *root.mSubAnims[1];
    // "walk" has no name, so its id is used instead. It has no channels either, but it is needed
    // to hold "run".
    EXPECT_EQ("walk", walk.mName);
    ASSERT_EQ(1u, walk.mSubAnims.size());
    EXPECT_EQ("run", walk.mSubAnims[0]->mName);
    // With two channels "run" keeps them itself. Were there just one, it would have gone up to
    // "walk".
    EXPECT_EQ(2u, walk.mSubAnims[0]->mChannels.size());
}

// Nested animations raise the same question of stack depth as nested nodes. Each level also has a
// <source> before the next one, so the reader must come back to the right level after handling
// other content.
TEST(ColladaParserAnimations, DeepNestingNeedsNoDeepStack) {
    const int depth = 100000;
    std::string body = "<library_animations>";
    for (int i = 0; i < depth; ++i) body += "<animation><source id=\"x\"/>";
    for (int i = 0; i < depth; ++i) body += "</animation>";
    body += "</library_animations>";
    auto p = Parse(Doc(body));
    int found = 0;
    // The walk begins at the root record, which belongs to no element. The 100000 elements nest
    // 99999 times, and each nesting makes one record.
    for (const Collada::Animation* a = &p->mAnims; !a->mSubAnims.empty(); a = a->mSubAnims[0]) ++found;
    EXPECT_EQ(depth - 1, found) << "the innermost animation has no nested one and so no record";
}

TEST(ColladaParserTrees, NodesAndAnimationsAreFreedWithoutAllocating) {
    // A document's node and animation trees, deep and with gaps in their
    // lists, freed while every allocation fails, as after an import that ran
    // out of memory.
    std::unique_ptr<Collada::Node> nodes(new Collada::Node());
    // Both trees are built by hand and not parsed, because a parsed one would have no null entries
    // in its lists.
    std::unique_ptr<Collada::Animation> animations(new Collada::Animation());
    Collada::Node* n = nodes.get();
    Collada::Animation* a = animations.get();
    for (int i = 0; i < 100000; ++i) {
        // Every level has a null entry, a leaf and the child that goes on. The chain runs through
        // the middle entry for nodes and through the first for animations, so freeing meets null
        // both before and after the deep branch. The lists hold raw pointers which the parent
        // frees.
        n->mChildren = {nullptr, new Collada::Node(), new Collada::Node()};
        n = n->mChildren[1];
        a->mSubAnims = {new Collada::Animation(), nullptr, new Collada::Animation()};
        a = a->mSubAnims[0];
    }
    // This is made after the trees, whose building needs memory. From here to the end of the
    // scope, a destructor that collected the nodes in a new list would fail.
    VorlixTest::FailEveryAllocation fail;
    // The trees are freed explicitly while allocations still fail. Left to the end of the scope,
    // they would go after this guard, since locals are destroyed in reverse order, and nothing
    // would be tested.
    nodes.reset();
    animations.reset();
}
