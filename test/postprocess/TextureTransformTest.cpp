// Baking texture-coordinate transforms into the meshes.
#include "postprocess/TextureTransformProcess.h"

#include "core/ValidateDataStructure.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::SceneWithRoot;
using VorlixTest::ScopedTestLogger;

// One full turn in radians. The whole-turn case subtracts it once: 7 - 6.2831855 leaves 0.716815.
const float kTwoPi = 6.2831855f;

// One triangle with 2D sets holding the given u values (v = 0.25).
vxMesh* MakeMesh(unsigned int numSets, unsigned int material = 0) {
    vxMesh* mesh = VorlixTest::TriangleMesh();
    mesh->mMaterialIndex = material;
    for (unsigned int s = 0; s < numSets; ++s) {
        // Every set gets the same three u values, placed evenly around the middle 0.5. Scaling by
        // 2 about the middle therefore gives (0 - 0.5) * 2 + 0.5 = -0.5, then 0.5 and 1.5, which
        // is the triple most scaling tests expect.
        mesh->mTextureCoords[s] = new vxVector3D[3]{{0.f, 0.25f, 0.f}, {0.5f, 0.25f, 0.f}, {1.f, 0.25f, 0.f}};
        mesh->mNumUVComponents[s] = 2;
    }
    return mesh;
}

// Type and index together identify a texture within the material. SetTransform and SetSource must
// be given the same pair, or their properties belong to another texture.
void AddTexture(vxMaterial* mat, vxTextureType type, unsigned int index = 0) {
    const vxString file("t" + std::to_string(type) + "_" + std::to_string(index) + ".png");
    mat->AddProperty(&file, _VX_MATKEY_TEXTURE_BASE, type, index);
}

// The defaults leave scaling at 1 and rotation at 0, so a call with only tx and ty describes a
// pure shift.
void SetTransform(vxMaterial* mat, vxTextureType type, unsigned int index, float tx, float ty, float sx = 1.f,
                  float sy = 1.f, float rotation = 0.f) {
    vxUVTransform t;
    t.mTranslation = vxVector2D(tx, ty);
    t.mScaling = vxVector2D(sx, sy);
    t.mRotation = rotation;
    mat->AddProperty(&t, 1, _VX_MATKEY_UVTRANSFORM_BASE, type, index);
}

// The set number is stored unchecked, which lets tests write values such as 12 or -1 that name no
// set of the mesh.
void SetSource(vxMaterial* mat, vxTextureType type, unsigned int index, int set) {
    mat->AddProperty(&set, 1, _VX_MATKEY_UVWSRC_BASE, type, index);
}

int Source(const vxMaterial* mat, vxTextureType type, unsigned int index = 0) {
    // If the lookup fails, -1 is returned, which matches no set. EXPECT is used because a gtest
    // ASSERT can only return from a void function.
    int value = -1;
    EXPECT_EQ(mat->Get<int>(_VX_MATKEY_UVWSRC_BASE, type, index, value), vxReturn_SUCCESS);
    return value;
}

// Walks the raw property list instead of looking up one type and index, so a transform left behind
// on any texture of the material is found.
bool HasTransform(const vxMaterial* mat) {
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        if (std::string(mat->mProperties[i]->mKey.data) == _VX_MATKEY_UVTRANSFORM_BASE) return true;
    }
    return false;
}

// Compares u only; tests that care about v or the third component read the array themselves. The
// vector u must hold three values. A null set ends this helper, not the test that called it.
void ExpectU(const vxMesh* mesh, unsigned int set, std::vector<float> u, const std::string& what) {
    ASSERT_NE(mesh->mTextureCoords[set], nullptr) << what;
    for (unsigned int i = 0; i < 3; ++i) EXPECT_NEAR(mesh->mTextureCoords[set][i].x, u[i], 1e-5f) << what << " vertex " << i;
}

TEST(TextureTransformTest, FlagAndConfiguration) {
    TextureTransformProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_TextureTransform));
    EXPECT_FALSE(step.IsActive(vxProcess_ComputeUVMapping));
    // All three parts are evaluated by default: 1 (scaling), 2 (rotation) and 4 (translation) add
    // up to 7.
    EXPECT_EQ(step.configFlags, 7u);

    Importer importer;
    // This importer has no value set for the property yet, so reading the setup must leave the
    // default mask as it was.
    step.SetupProperties(&importer);
    EXPECT_EQ(step.configFlags, 7u);
    importer.SetPropertyInteger(VX_CONFIG_PP_TUV_EVALUATE, 4);
    step.SetupProperties(&importer);
    EXPECT_EQ(step.configFlags, 4u);
}

TEST(TextureTransformTest, TranslationIsBakedInPlace) {
    vxMesh* mesh = MakeMesh(1);
    // Remembered before the step runs, so that the test can tell an array edited in place from a
    // newly allocated one.
    const vxVector3D* set0 = mesh->mTextureCoords[0];
    vxMaterial* mat = new vxMaterial();
    AddTexture(mat, vxTextureType_Diffuse);
    SetTransform(mat, vxTextureType_Diffuse, 0, 0.25f, 0.f);
    auto scene = SceneWithRoot({mesh}, {mat});

    ScopedTestLogger log;
    TextureTransformProcess().Execute(scene.get());

    EXPECT_EQ(mesh->mTextureCoords[0], set0);
    EXPECT_EQ(mesh->mTextureCoords[1], nullptr);
    // The shift adds 0.25 to each u: 0, 0.5 and 1 become 0.25, 0.75 and 1.25. Nothing is wrapped
    // back into the range 0 to 1.
    ExpectU(mesh, 0, {0.25f, 0.75f, 1.25f}, "shifted");
    EXPECT_NEAR(mesh->mTextureCoords[0][0].y, 0.25f, 1e-6f);
    EXPECT_FALSE(HasTransform(mat));
    const vxMaterialProperty* prop = nullptr;
    // The material had no source property before. The step has to add one as a 4-byte integer,
    // naming the set that now holds the baked coordinates.
    ASSERT_EQ(vxGetMaterialProperty(mat, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse, 0, &prop), vxReturn_SUCCESS);
    EXPECT_EQ(prop->mType, vxPropertyTypeInfo_Integer);
    EXPECT_EQ(prop->mDataLength, 4u);
    EXPECT_EQ(Source(mat, vxTextureType_Diffuse), 0);
    EXPECT_TRUE(log.record().contains("TransformUVCoordsProcess begin"));
    EXPECT_TRUE(log.record().contains("TransformUVCoordsProcess end: 1 output channels (in: 1, modified: 1)"));
    EXPECT_NO_THROW(ValidateDSProcess().Execute(scene.get()));
}

// Counter-clockwise about (0.5, 0.5), after the translation.
TEST(TextureTransformTest, RotationTurnsAboutTheMiddle) {
    vxMesh* mesh = MakeMesh(1);
    // Relative to the middle this vertex lies at (0.5, 0), so a quarter turn moves it straight up.
    // The third component is set to 0.7 to see what becomes of it in a 2D set.
    mesh->mTextureCoords[0][1] = vxVector3D(1.f, 0.5f, 0.7f);
    vxMaterial* mat = new vxMaterial();
    AddTexture(mat, vxTextureType_Diffuse);
    // Scaling only v makes the order visible. Rotating first gives (0.5, 1) and then v = 1.5;
    // scaling first would leave v at 0.5, and the turn would end at v = 1.
    SetTransform(mat, vxTextureType_Diffuse, 0, 0.f, 0.f, 1.f, 2.f, 1.5707964f);
    auto scene = SceneWithRoot({mesh}, {mat});
    TextureTransformProcess().Execute(scene.get());

    const vxVector3D& p = mesh->mTextureCoords[0][1];
    EXPECT_NEAR(p.x, 0.5f, 1e-5f);
    EXPECT_NEAR(p.y, 1.5f, 1e-5f);  // rotated to v = 1, then scaled by 2 about the middle
    // Baking a 2D set writes 0 to the third component, whatever it held before.
    EXPECT_EQ(p.z, 0.f);
}

TEST(TextureTransformTest, UntransformedAndScaledTexturesOnOneSet) {
    // Either order: the untransformed texture keeps set 0.
    for (bool scaledFirst : {false, true}) {
        vxMesh* mesh = MakeMesh(1);
        vxMaterial* mat = new vxMaterial();
        // Diffuse is added first in both rounds; only the texture that carries the scaling
        // changes. This puts the scaled texture once before and once after the plain one in the
        // property list.
        const vxTextureType plain = scaledFirst ? vxTextureType_Specular : vxTextureType_Diffuse;
        const vxTextureType scaled = scaledFirst ? vxTextureType_Diffuse : vxTextureType_Specular;
        AddTexture(mat, vxTextureType_Diffuse);
        AddTexture(mat, vxTextureType_Specular);
        SetTransform(mat, scaled, 0, 0.f, 0.f, 2.f, 2.f);
        auto scene = SceneWithRoot({mesh}, {mat});
        TextureTransformProcess().Execute(scene.get());

        const std::string what = scaledFirst ? "scaled first" : "plain first";
        EXPECT_EQ(mesh->GetNumUVChannels(), 2u) << what;
        ExpectU(mesh, 0, {0.f, 0.5f, 1.f}, what + " set 0");
        // The scaled texture gets a set of its own, because changing set 0 in place would also
        // move the coordinates the plain texture reads.
        ExpectU(mesh, 1, {-0.5f, 0.5f, 1.5f}, what + " set 1");
        EXPECT_EQ(mesh->mNumUVComponents[1], 2u) << what;
        EXPECT_EQ(Source(mat, plain), 0) << what;
        EXPECT_EQ(Source(mat, scaled), 1) << what;
    }
}

// Offsets 0.30 and 0.33 differ by 0.03, which is within the tolerance of about 0.05 for each part.
// Both textures therefore use one baked set, and it holds the values of the transform met first,
// not an average.
TEST(TextureTransformTest, NearlyEqualTransformsShareOneSet) {
    vxMesh* mesh = MakeMesh(1);
    vxMaterial* mat = new vxMaterial();
    AddTexture(mat, vxTextureType_Diffuse);
    AddTexture(mat, vxTextureType_Specular);
    SetTransform(mat, vxTextureType_Diffuse, 0, 0.30f, 0.f);
    SetTransform(mat, vxTextureType_Specular, 0, 0.33f, 0.f);
    auto scene = SceneWithRoot({mesh}, {mat});
    TextureTransformProcess().Execute(scene.get());

    EXPECT_EQ(mesh->GetNumUVChannels(), 1u);
    ExpectU(mesh, 0, {0.30f, 0.80f, 1.30f}, "first transform wins");
    EXPECT_EQ(Source(mat, vxTextureType_Diffuse), 0);
    EXPECT_EQ(Source(mat, vxTextureType_Specular), 0);
}

TEST(TextureTransformTest, PreProcessSimplifiesTurnsAndOffsets) {
    struct Case {
        const char* name;
        float tx, ty, rotation;
        vxTextureMapMode modeU, modeV;
        float wantTx, wantTy, wantRotation;
        // Null means the log isn't checked for this case. It doesn't claim that nothing is logged.
        const char* message;
    };
    // Wrapping drops the whole part and keeps the sign: 2.75 becomes 0.75 and -1.25 becomes -0.25.
    // Mirroring repeats every two units, so 3.75 becomes 1.75 while 1.5 must stay, since 0.5 would
    // show the mirrored half. A float as large as 1e20 has no fraction, which is why 0 remains.
    const Case cases[] = {
        {"wrap", 2.75f, 0.f, 0.f, vxTextureMapMode_Wrap, vxTextureMapMode_Wrap, 0.75f, 0.f, 0.f,
         "[w] UV U offset 2.750000 can be simplified to 0.750000"},
        {"negative wrap", -1.25f, 0.f, 0.f, vxTextureMapMode_Wrap, vxTextureMapMode_Wrap, -0.25f, 0.f, 0.f, nullptr},
        {"clamp", 2.75f, 0.f, 0.f, vxTextureMapMode_Clamp, vxTextureMapMode_Wrap, 1.f, 0.f, 0.f,
         "[c] UV U offset 2.750000 can be clamped to 1.0f"},
        {"decal", -3.5f, 0.f, 0.f, vxTextureMapMode_Decal, vxTextureMapMode_Wrap, 1.f, 0.f, 0.f, nullptr},
        {"mirror odd", 3.75f, 0.f, 0.f, vxTextureMapMode_Mirror, vxTextureMapMode_Wrap, 1.75f, 0.f, 0.f,
         "[m/d] UV U offset 3.750000 can be simplified to 1.750000"},
        {"mirror one", 1.5f, 0.f, 0.f, vxTextureMapMode_Mirror, vxTextureMapMode_Wrap, 1.5f, 0.f, 0.f, nullptr},
        {"mirror even", 2.5f, 0.f, 0.f, vxTextureMapMode_Mirror, vxTextureMapMode_Wrap, 0.5f, 0.f, 0.f, nullptr},
        // V is simplified by its own value and mode.
        {"V mirror", 0.f, 3.75f, 0.f, vxTextureMapMode_Wrap, vxTextureMapMode_Mirror, 0.f, 1.75f, 0.f,
         "[m/d] UV V offset 3.750000 can be simplified to 1.750000"},
        {"V clamp", 1.5f, 2.5f, 0.f, vxTextureMapMode_Mirror, vxTextureMapMode_Clamp, 1.5f, 1.f, 0.f,
         "[c] UV V offset 2.500000 canbe clamped to 1.0f"},
        {"unknown mode", 2.75f, 0.f, 0.f, _VX_ENFORCE_ENUM_SIZE_vxTextureMapMode, vxTextureMapMode_Wrap, 2.75f, 0.f,
         0.f, nullptr},
        {"whole turn", 0.f, 0.f, 7.f, vxTextureMapMode_Wrap, vxTextureMapMode_Wrap, 0.f, 0.f, 7.f - kTwoPi,
         "Texture coordinate rotation 7.000000 can be simplified to 0.716815"},
        {"negative", 0.f, 0.f, -1.f, vxTextureMapMode_Wrap, vxTextureMapMode_Wrap, 0.f, 0.f, -1.f + 12.566371f,
         nullptr},
        // With a rotation the offsets stay.
        {"rotation and offset", 2.f, 0.f, 0.5f, vxTextureMapMode_Wrap, vxTextureMapMode_Wrap, 2.f, 0.f, 0.5f,
         nullptr},
        // Far outside any int: simplified without overflow.
        {"huge offset", 1e20f, 0.f, 0.f, vxTextureMapMode_Wrap, vxTextureMapMode_Wrap, 0.f, 0.f, 0.f, nullptr},
    };
    TextureTransformProcess step;
    for (const Case& c : cases) {
        // A new logger for each case keeps a message of an earlier case from satisfying the check
        // of a later one.
        ScopedTestLogger log;
        STransformVecInfo info;
        info.mTranslation = vxVector2D(c.tx, c.ty);
        info.mRotation = c.rotation;
        info.mMapModeU = c.modeU;
        info.mMapModeV = c.modeV;
        step.PreProcessUVTransform(info);
        EXPECT_NEAR(info.mTranslation.x, c.wantTx, 1e-5f) << c.name;
        EXPECT_NEAR(info.mTranslation.y, c.wantTy, 1e-5f) << c.name;
        EXPECT_NEAR(info.mRotation, c.wantRotation, 1e-5f) << c.name;
        if (c.message) {
            EXPECT_TRUE(log.record().contains(c.message)) << c.name;
        }
    }
}

// The angle 0.005 is about 0.29 degrees, below the half degree at which a rotation starts to
// count. The coordinates stay, yet the transform must still be removed from the material.
TEST(TextureTransformTest, RotationBelowHalfADegreeIsNotApplied) {
    vxMesh* mesh = MakeMesh(1);
    vxMaterial* mat = new vxMaterial();
    AddTexture(mat, vxTextureType_Diffuse);
    SetTransform(mat, vxTextureType_Diffuse, 0, 0.f, 0.f, 1.f, 1.f, 0.005f);
    auto scene = SceneWithRoot({mesh}, {mat});

    ScopedTestLogger log;
    TextureTransformProcess().Execute(scene.get());
    ExpectU(mesh, 0, {0.f, 0.5f, 1.f}, "unchanged");
    EXPECT_FALSE(HasTransform(mat));
    // Nothing had to be baked here, so the log has this message in place of the one with channel
    // counts.
    EXPECT_TRUE(log.record().contains("TransformUVCoordsProcess finished"));
}

TEST(TextureTransformTest, EvaluationMaskKeepsOnlyTheChosenParts) {
    struct Case {
        unsigned int mask;
        std::vector<float> u;
    };
    // translation 0.25, scaling 2 (rotation pi: u' = 1 - u about the middle)
    const Case cases[] = {
        {0x4, {0.25f, 0.75f, 1.25f}},
        {0x1, {-0.5f, 0.5f, 1.5f}},
        {0x2, {1.f, 0.5f, 0.f}},
        {0x0, {0.f, 0.5f, 1.f}},
    };
    for (const Case& c : cases) {
        // The step changes mesh and material in place, so each mask needs a new pair; otherwise
        // the results of one round would feed the next.
        vxMesh* mesh = MakeMesh(1);
        vxMaterial* mat = new vxMaterial();
        AddTexture(mat, vxTextureType_Diffuse);
        // The material carries all three parts in every round, and only the mask decides which
        // take effect. The rotation by pi also turns v, but v isn't compared here.
        SetTransform(mat, vxTextureType_Diffuse, 0, 0.25f, 0.f, 2.f, 1.f, 3.1415927f);
        auto scene = SceneWithRoot({mesh}, {mat});
        Importer importer;
        importer.SetPropertyInteger(VX_CONFIG_PP_TUV_EVALUATE, static_cast<int>(c.mask));
        TextureTransformProcess step;
        step.SetupProperties(&importer);
        step.Execute(scene.get());
        ExpectU(mesh, 0, c.u, "mask " + std::to_string(c.mask));
        // This holds for mask 0 too: parts left out by the mask are dropped for good, not kept in
        // the material for later.
        EXPECT_FALSE(HasTransform(mat));
    }
}

TEST(TextureTransformTest, ThreeComponentSetIsLeftAloneButLosesTheTransform) {
    vxMesh* mesh = MakeMesh(1);
    mesh->mNumUVComponents[0] = 3;
    vxMaterial* mat = new vxMaterial();
    AddTexture(mat, vxTextureType_Diffuse);
    SetTransform(mat, vxTextureType_Diffuse, 0, 0.25f, 0.f);
    // No mesh refers to this second material, as MakeMesh uses index 0. Its transform has to go
    // all the same, so the step can't clean only materials it reaches through meshes.
    vxMaterial* unused = new vxMaterial();
    AddTexture(unused, vxTextureType_Diffuse);
    SetTransform(unused, vxTextureType_Diffuse, 0, 0.25f, 0.f);
    auto scene = SceneWithRoot({mesh}, {mat, unused});

    ScopedTestLogger log;
    TextureTransformProcess().Execute(scene.get());
    EXPECT_TRUE(log.record().contains("UV transformations on 3D mapping channels are not supported"));
    ExpectU(mesh, 0, {0.f, 0.5f, 1.f}, "unchanged");
    EXPECT_FALSE(HasTransform(mat));
    EXPECT_FALSE(HasTransform(unused));
}

// A texture on a 3D set keeps reading its data when the 2D sets before it
// are rearranged.
TEST(TextureTransformTest, ThreeComponentSetMovedWithItsTexture) {
    vxMesh* mesh = MakeMesh(2);
    mesh->mNumUVComponents[1] = 3;
    // These values occur in no other set, so the 3D data can be recognized wherever it ends up.
    for (unsigned int i = 0; i < 3; ++i) mesh->mTextureCoords[1][i] = vxVector3D(7.f, 8.f, 9.f + i);
    vxMaterial* mat = new vxMaterial();
    AddTexture(mat, vxTextureType_Diffuse);
    AddTexture(mat, vxTextureType_Specular);
    AddTexture(mat, vxTextureType_Ambient);
    SetTransform(mat, vxTextureType_Specular, 0, 0.f, 0.f, 2.f, 2.f);
    // Ambient reads the 3D set 1, the very slot the scaled copy for specular will take. The 3D
    // data has to move, and the ambient source has to follow it.
    SetSource(mat, vxTextureType_Ambient, 0, 1);
    // This offset can't be applied to a 3D set, so x must remain 7 and not become 7.5.
    SetTransform(mat, vxTextureType_Ambient, 0, 0.5f, 0.f);
    auto scene = SceneWithRoot({mesh}, {mat});

    TextureTransformProcess().Execute(scene.get());

    EXPECT_EQ(Source(mat, vxTextureType_Diffuse), 0);
    EXPECT_EQ(Source(mat, vxTextureType_Specular), 1);
    const int ambient = Source(mat, vxTextureType_Ambient);
    // The test leaves open which set the data moves to, so the number is checked before it serves
    // as an index.
    ASSERT_TRUE(ambient >= 0 && ambient < 8);
    const vxVector3D* set = mesh->mTextureCoords[ambient];
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(mesh->mNumUVComponents[ambient], 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(set[i].x, 7.f);
        EXPECT_EQ(set[i].z, 9.f + i);
    }
    EXPECT_EQ(mesh->mNumUVComponents[1], 2u);
    EXPECT_NO_THROW(ValidateDSProcess().Execute(scene.get()));
}

TEST(TextureTransformTest, NineTransformsOverflowIntoSetZero) {
    vxMesh* mesh = MakeMesh(1);
    vxMaterial* mat = new vxMaterial();
    for (unsigned int k = 0; k < 9; ++k) {
        AddTexture(mat, vxTextureType_Diffuse, k);
        // The offsets run from 0 to 0.8 in steps of 0.1, wider than the tolerance, so no two
        // textures can share a set. The nine entries exceed the limit of 8 by one.
        SetTransform(mat, vxTextureType_Diffuse, k, 0.1f * k, 0.f);
    }
    auto scene = SceneWithRoot({mesh}, {mat});

    ScopedTestLogger log;
    TextureTransformProcess().Execute(scene.get());

    EXPECT_TRUE(log.record().contains("9 UV channels required but just 8 available"));
    EXPECT_EQ(mesh->GetNumUVChannels(), 8u);
    for (unsigned int k = 0; k < 8; ++k) {
        EXPECT_EQ(Source(mat, vxTextureType_Diffuse, k), static_cast<int>(k));
        ExpectU(mesh, k, {0.1f * k, 0.5f + 0.1f * k, 1.f + 0.1f * k}, "set " + std::to_string(k));
    }
    // The ninth texture finds no free set and falls back to set 0, which holds the unshifted
    // coordinates of the first texture.
    EXPECT_EQ(Source(mat, vxTextureType_Diffuse, 8), 0);
}

// With a shared material the order of the textures stays, so every mesh
// numbers the sets alike.
TEST(TextureTransformTest, SharedMaterialKeepsTheTextureOrder) {
    vxMesh* a = MakeMesh(1);
    vxMesh* b = MakeMesh(1);
    vxMaterial* mat = new vxMaterial();
    AddTexture(mat, vxTextureType_Diffuse);
    AddTexture(mat, vxTextureType_Specular);
    // In the single-mesh test the plain texture would take set 0. Here the scaled one comes first
    // and keeps it, because the material stores one source number that has to be right for both
    // meshes.
    SetTransform(mat, vxTextureType_Diffuse, 0, 0.f, 0.f, 2.f, 2.f);
    auto scene = SceneWithRoot({a, b}, {mat});

    ScopedTestLogger log;
    TextureTransformProcess().Execute(scene.get());

    for (const vxMesh* mesh : {a, b}) {
        ExpectU(mesh, 0, {-0.5f, 0.5f, 1.5f}, "scaled");
        ExpectU(mesh, 1, {0.f, 0.5f, 1.f}, "plain copy");
    }
    EXPECT_EQ(Source(mat, vxTextureType_Diffuse), 0);
    EXPECT_EQ(Source(mat, vxTextureType_Specular), 1);
    // Each mesh goes from one set to two, which makes 4 out of 2. One set per mesh is transformed,
    // which makes 2 modified.
    EXPECT_TRUE(log.record().contains("TransformUVCoordsProcess end: 4 output channels (in: 2, modified: 2)"));
}

TEST(TextureTransformTest, UnusableSourcesAndTransformsAreCaught) {
    struct Case {
        const char* name;
        int source;
        float tx, sx;
        std::vector<float> u;
    };
    const float nan = std::nanf("");
    // A source that names no set of the mesh counts as set 0. A part that isn't finite is ignored
    // on its own: with NaN scaling the shift by 0.25 still applies, and with an infinite
    // translation the scaling by 2 does.
    const Case cases[] = {
        {"source past the sets", 12, 0.25f, 1.f, {0.25f, 0.75f, 1.25f}},
        {"negative source", -1, 0.25f, 1.f, {0.25f, 0.75f, 1.25f}},
        {"nan scaling", 0, 0.25f, nan, {0.25f, 0.75f, 1.25f}},
        {"infinite translation", 0, INFINITY, 2.f, {-0.5f, 0.5f, 1.5f}},
    };
    for (const Case& c : cases) {
        vxMesh* mesh = MakeMesh(1);
        vxMaterial* mat = new vxMaterial();
        AddTexture(mat, vxTextureType_Diffuse);
        SetSource(mat, vxTextureType_Diffuse, 0, c.source);
        // The scaling value goes to both axes, so a NaN could also reach v. The loop below checks
        // v for that reason, since ExpectU looks at u only.
        SetTransform(mat, vxTextureType_Diffuse, 0, c.tx, 0.f, c.sx, c.sx);
        auto scene = SceneWithRoot({mesh}, {mat});
        TextureTransformProcess().Execute(scene.get());
        ExpectU(mesh, 0, c.u, c.name);
        for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(mesh->mTextureCoords[0][i].y)) << c.name;
        EXPECT_EQ(Source(mat, vxTextureType_Diffuse), 0) << c.name;
    }
}

// A source stored in another form than a 4-byte integer is replaced by one.
TEST(TextureTransformTest, NonIntegerSourceIsRewrittenAsInteger) {
    vxMesh* mesh = MakeMesh(2);
    vxMaterial* mat = new vxMaterial();
    AddTexture(mat, vxTextureType_Diffuse);
    const unsigned int one = 1;
    // The bytes hold the number 1, but the type says buffer. The step has to read it as set 1 and
    // store the new source under the integer type.
    mat->AddBinaryProperty(&one, 4, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse, 0, vxPropertyTypeInfo_Buffer);
    SetTransform(mat, vxTextureType_Diffuse, 0, 0.25f, 0.f);
    auto scene = SceneWithRoot({mesh}, {mat});
    TextureTransformProcess().Execute(scene.get());

    const vxMaterialProperty* prop = nullptr;
    ASSERT_EQ(vxGetMaterialProperty(mat, _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse, 0, &prop), vxReturn_SUCCESS);
    EXPECT_EQ(prop->mType, vxPropertyTypeInfo_Integer);
    const int source = Source(mat, vxTextureType_Diffuse);
    // Either number is accepted, since the step may bake in place or into the free set. What
    // counts is that the set named by the source holds the shifted values.
    ASSERT_TRUE(source == 0 || source == 1);
    ExpectU(mesh, static_cast<unsigned int>(source), {0.25f, 0.75f, 1.25f}, "shifted set 1");
    EXPECT_NO_THROW(ValidateDSProcess().Execute(scene.get()));
}

TEST(TextureTransformTest, EachMeshIsVisitedOnceForEachTextureOfItsMaterial) {
    // A material per mesh with one moved texture: every mesh has its set
    // moved without the step walking the other meshes for it.
    const unsigned int count = 300;
    std::vector<vxMesh*> meshes;
    std::vector<vxMaterial*> materials;
    for (unsigned int i = 0; i < count; ++i) {
        // Mesh i uses material i, so no two meshes share a material.
        meshes.push_back(MakeMesh(1, i));
        materials.push_back(new vxMaterial());
        AddTexture(materials.back(), vxTextureType_Diffuse);
        SetTransform(materials.back(), vxTextureType_Diffuse, 0, 0.25f, 0.f);
    }
    auto scene = SceneWithRoot(meshes, materials);
    TextureTransformProcess step;
    step.Execute(scene.get());

    // One visit per mesh gives 300. Walking all meshes for each material would give 300 * 300 =
    // 90000, so the count shows the cost without timing anything.
    EXPECT_EQ(step.GetNumMeshVisits(), size_t(count));
    for (unsigned int i = 0; i < count; ++i) {
        ExpectU(meshes[i], 0, {0.25f, 0.75f, 1.25f}, "mesh " + std::to_string(i));
        EXPECT_FALSE(HasTransform(materials[i]));
    }
}

TEST(TextureTransformTest, ALongListJoinsTheFirstEqualEntry) {
    // Twenty distinct transforms, then forty more each just within or just
    // past the tolerance of one of them in every part: each joins the first
    // entry it equals, as a search entry by entry finds it.
    std::mt19937 random(7);
    // The range keeps the simplification out of the way: translations stay below 1 in size, and
    // rotations lie between 0.6 and 2.4, positive and below a full turn. Even the later change of
    // 0.051 doesn't leave these bounds.
    std::uniform_real_distribution<float> spread(-0.9f, 0.9f);
    std::vector<STransformVecInfo> wanted;
    for (unsigned int k = 0; k < 20; ++k) {
        STransformVecInfo t;
        t.mTranslation = vxVector2D(spread(random), spread(random));
        t.mScaling = vxVector2D(1.5f + spread(random), 1.5f + spread(random));
        t.mRotation = 1.5f + spread(random);
        wanted.push_back(t);
    }
    for (unsigned int k = 0; k < 40; ++k) {
        // Picks entries 0 to 7 and 10 to 17 in alternating groups of eight. For k = 9 the index is
        // 1 + 1 * 10 = 11; for k = 17 it is 1 + 0 * 10 = 1.
        STransformVecInfo t = wanted[k % 8 + (k / 8) % 2 * 10];
        // Every third copy is moved past the tolerance of 0.05 and the others stay just inside it,
        // so both outcomes occur close to the limit.
        const float off = k % 3 == 2 ? 0.051f : 0.049f;
        float* parts[5] = {&t.mTranslation.x, &t.mTranslation.y, &t.mScaling.x, &t.mScaling.y, &t.mRotation};
        // All five parts move by the same amount, each with a random sign, so a lookup that
        // considers only some parts or one direction would give different results.
        for (float* part : parts) *part += random() % 2 ? off : -off;
        wanted.push_back(t);
    }

    vxMesh* mesh = MakeMesh(1);
    vxMaterial* mat = new vxMaterial();
    std::vector<STransformVecInfo> expected;
    std::vector<int> expectedSource;
    TextureTransformProcess reference;
    for (unsigned int k = 0; k < wanted.size(); ++k) {
        const STransformVecInfo& t = wanted[k];
        AddTexture(mat, vxTextureType_Diffuse, k);
        SetTransform(mat, vxTextureType_Diffuse, k, t.mTranslation.x, t.mTranslation.y, t.mScaling.x, t.mScaling.y,
                     t.mRotation);
        // PreProcessUVTransform changes its argument, so it works on a copy. The expected list
        // then compares transforms in the same simplified form the step uses.
        STransformVecInfo read = t;
        reference.PreProcessUVTransform(read);
        // Equality within a tolerance isn't transitive: a transform may equal two entries that
        // differ from each other. The search therefore has to run from the front and stop at the
        // first match.
        size_t at = 0;
        while (at < expected.size() && expected[at] != read) ++at;
        if (at == expected.size()) expected.push_back(read);
        // Entries from the ninth on have no set of their own, and their textures read set 0.
        expectedSource.push_back(at < 8 ? int(at) : 0);
    }
    // These two limits guard the test data: the list must be long, and at least one of the 60
    // transforms must have joined an earlier entry.
    ASSERT_GT(expected.size(), 30u);
    ASSERT_LT(expected.size(), wanted.size());
    auto scene = SceneWithRoot({mesh}, {mat});
    ScopedTestLogger log;
    TextureTransformProcess().Execute(scene.get());

    EXPECT_TRUE(log.record().contains(std::to_string(expected.size()) + " UV channels required but just 8 available"));
    for (unsigned int k = 0; k < wanted.size(); ++k) {
        EXPECT_EQ(Source(mat, vxTextureType_Diffuse, k), expectedSource[k]) << "texture " << k;
    }
}

TEST(TextureTransformTest, TexturesOfOneMaterialLoseTheirTransformsOnly) {
    // Properties of many textures interleaved, one texture with two
    // transforms: every transform goes, the rest keep their order, and of
    // the two the later counts.
    vxMesh* mesh = MakeMesh(1);
    vxMaterial* mat = new vxMaterial();
    for (unsigned int k = 0; k < 30; ++k) AddTexture(mat, vxTextureType_Diffuse, k);
    for (unsigned int k = 0; k < 30; ++k) {
        // All textures share this rotation at first. The odd ones also get a source, which places
        // properties to keep between the transforms to be removed.
        SetTransform(mat, vxTextureType_Diffuse, k, 0.f, 0.f, 1.f, 1.f, 0.5f);
        if (k % 2) SetSource(mat, vxTextureType_Diffuse, k, 0);
    }
    vxUVTransform later;
    later.mTranslation = vxVector2D(0.25f, 0.f);
    // This material only serves to build one property, which is then moved over to mat.
    std::unique_ptr<vxMaterial> other(new vxMaterial());
    other->AddProperty(&later, 1, _VX_MATKEY_UVTRANSFORM_BASE, vxTextureType_Diffuse, 3);
    // A second transform of texture 3, past what adding a property allows.
    vxMaterialProperty** grown = new vxMaterialProperty*[mat->mNumProperties + 1];
    std::copy(mat->mProperties, mat->mProperties + mat->mNumProperties, grown);
    grown[mat->mNumProperties] = other->mProperties[0];
    // The property now belongs to mat. Clearing the pointer and the count keeps the other material
    // from releasing it as well when it is destroyed.
    other->mProperties[0] = nullptr;
    other->mNumProperties = 0;
    // Frees only the old array of pointers. The properties themselves live on through the copied
    // pointers in the new array.
    delete[] mat->mProperties;
    mat->mProperties = grown;
    // Raises the count first and then uses it as the capacity too, which matches the new array
    // exactly. It has to come last, as the lines above still need the old count.
    mat->mNumAllocated = ++mat->mNumProperties;

    // Recorded before the step runs: the 30 textures and 15 sources in their order, without the
    // transforms.
    std::vector<std::string> kept;
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        const vxMaterialProperty* prop = mat->mProperties[i];
        if (std::string(prop->mKey.data) == _VX_MATKEY_UVTRANSFORM_BASE) continue;
        kept.push_back(std::string(prop->mKey.data) + "/" + std::to_string(prop->mIndex));
    }
    auto scene = SceneWithRoot({mesh}, {mat});
    TextureTransformProcess().Execute(scene.get());

    EXPECT_FALSE(HasTransform(mat));
    std::vector<std::string> after;
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        const vxMaterialProperty* prop = mat->mProperties[i];
        after.push_back(std::string(prop->mKey.data) + "/" + std::to_string(prop->mIndex));
    }
    // The step may append sources for textures that had none, so only the leading part is
    // compared. If a kept property were lost and the list fell short, the comparison would still
    // fail.
    after.resize(std::min(after.size(), kept.size()));
    EXPECT_EQ(after, kept);
    // Texture 3 reads the shifted set of its later transform.
    const int set = Source(mat, vxTextureType_Diffuse, 3);
    // Source returns -1 when it finds nothing, and the cast below would turn that into a huge
    // index.
    ASSERT_GE(set, 0);
    // A pure shift proves that the later transform was used. The earlier rotation by 0.5 would
    // have put the first u at about 0.18.
    ExpectU(mesh, static_cast<unsigned int>(set), {0.25f, 0.75f, 1.25f}, "texture 3");
}

} // namespace
