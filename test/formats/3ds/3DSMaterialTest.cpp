// 3DS materials: colours, percentages, shading, texture maps and their conversion.
#include "3DSTestWriter.h"

#include <vorlix/material.h>
#include <vorlix/scene.h>

#include "common/DefaultMaterial.h"
#include "common/ObjectBudget.h"

#include "support/ImportHelpers.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::ChunkWriter;
using VorlixTest::HasProperty;
using VorlixTest::Import3DS;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialFloat;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialName;
using VorlixTest::MaterialString;
using VorlixTest::ScopedTestLogger;

namespace {

// Writes small 3DS files whose materials come from callbacks, imports them and compares the
// resulting material properties with the stored chunks. MaterialFile puts the extra editor chunks
// first, then the materials, then one object, so scene materials can be looked up in the order of
// the callbacks. The tests go from colours, percentages and shading through texture slots and
// generated names to the memory allowance for materials. Where a warning is part of the result, a
// ScopedTestLogger is set up before the import so that its record holds the messages.
const float kDeg = 0.017453292f;

/** A file with one quad and the materials the callbacks write (each inside its own 0xAFFF). */
std::string MaterialFile(const std::vector<std::function<void(ChunkWriter&)>>& materials,
                         const std::function<void(ChunkWriter&)>& editorExtra = nullptr) {
    // A material chunk is opened and closed around each callback, so a callback writes just the
    // content. The object at the end is given no material name, which is why a generated default
    // material follows the listed ones.
    ChunkWriter w;
    w.BeginEditor();
    if (editorExtra) editorExtra(w);
    for (const auto& m : materials) {
        w.Begin(0xAFFF);
        m(w);
        w.End();
    }
    w.SimpleObject("Quad",
                   {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)}, {{0, 1, 2}});
    return w.Finish();
}

// An empty string is allowed and is how the tests ask for a generated name.
void Name(ChunkWriter& w, const std::string& name) {
    w.Begin(0xA000).Str(name).End();
}

void Shading(ChunkWriter& w, int16_t type) {
    w.Begin(0xA100).I2(type).End();
}

// Copies the raw bytes of the property into a transform. The length is compared first, so that
// memcpy cannot read past the property; when it is missing or has another size, a
// default-constructed transform is returned.
vxUVTransform UVTransform(const vxMaterial* m, unsigned int type) {
    vxUVTransform t;
    const vxMaterialProperty* p = nullptr;
    if (vxGetMaterialProperty(m, VX_MATKEY_UVTRANSFORM(type, 0), &p) == vxReturn_SUCCESS &&
        p->mDataLength == sizeof t) {
        std::memcpy(&t, p->mData, sizeof t);
    }
    return t;
}

TEST(Discreet3DSMaterial, ColoursPercentagesAndShading) {
    const std::string data = MaterialFile(
        {[](ChunkWriter& w) {
             Name(w, "Wood");
             // The diffuse colour is stored as bytes, so the expected values are 200 / 255, 100 /
             // 255 and 0, while the other colours of this material are floats.
             w.Begin(0xA020).Begin(0x0011).U1(200).U1(100).U1(0).End().End();
             w.ColorF(0xA010, 0.1f, 0.1f, 0.1f);
             w.ColorF(0xA030, 0.2f, 0.3f, 0.4f);
             w.ColorF(0xA080, 0.5f, 0.f, 0.f);
             w.PercentW(0xA040, 50);
             w.PercentW(0xA041, 50);
             w.PercentW(0xA050, 25);
             // This chunk has no content: being there is what makes the material two-sided.
             w.Leaf(0xA081);
             Shading(w, 3);
         },
         [](ChunkWriter& w) {
             Name(w, "Wire");
             Shading(w, 0);
             // Self-illumination as an amount: 10 percent.
             w.PercentW(0xA084, 10);
         },
         [](ChunkWriter& w) {
             Name(w, "Dull");
             Shading(w, 3); // Phong without shininess: Gouraud
         },
         [](ChunkWriter& w) {
             Name(w, "Metal");
             Shading(w, 4);
             w.PercentW(0xA040, 50);
             w.PercentW(0xA041, 50);
         },
         [](ChunkWriter& w) {
             Name(w, "Odd");
             // A number outside the known shading types must not fail the import; the model
             // becomes NoShading.
             Shading(w, 77);
             // A float percentage is taken as stored.
             w.Begin(0xA050).Begin(0x0031).F4(0.25f).End().End();
         },
         [](ChunkWriter& w) {
             Name(w, "Flat");
             Shading(w, 1);
         }},
        [](ChunkWriter& w) { w.Begin(0x2100).Begin(0x0013).Floats({0.2f, 0.2f, 0.2f}).End().End(); });
    Import3DS imp(data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Six materials are written. The seventh is made for the object, whose face names none, and
    // comes last.
    ASSERT_EQ(7u, imp.scene->mNumMaterials); // and the generated default
    vxMaterial* const* m = imp.scene->mMaterials;

    EXPECT_EQ("Wood", MaterialName(m[0]));
    vxColor4D c = MaterialColor(m[0], VX_MATKEY_COLOR_DIFFUSE);
    EXPECT_FLOAT_EQ(200.f / 255, c.r);
    EXPECT_FLOAT_EQ(100.f / 255, c.g);
    EXPECT_FLOAT_EQ(0.f, c.b);
    c = MaterialColor(m[0], VX_MATKEY_COLOR_AMBIENT);
    // The material stores 0.1 and the editor's ambient light is 0.2, so 0.3 is expected.
    EXPECT_NEAR(0.3f, c.r, 1e-6f); // plus the ambient base colour
    EXPECT_FLOAT_EQ(0.3f, MaterialColor(m[0], VX_MATKEY_COLOR_SPECULAR).g);
    EXPECT_FLOAT_EQ(0.5f, MaterialColor(m[0], VX_MATKEY_COLOR_EMISSIVE).r);
    // The same stored 50 is expected as 50 for the shininess, but as the fraction 0.5 for its
    // strength.
    EXPECT_NEAR(50.f, MaterialFloat(m[0], VX_MATKEY_SHININESS), 1e-3f);
    EXPECT_NEAR(0.5f, MaterialFloat(m[0], VX_MATKEY_SHININESS_STRENGTH), 1e-5f);
    // The file stores transparency, so 25 percent becomes an opacity of 1 - 0.25 = 0.75.
    EXPECT_NEAR(0.75f, MaterialFloat(m[0], VX_MATKEY_OPACITY), 1e-5f);
    EXPECT_FLOAT_EQ(1.f, MaterialFloat(m[0], VX_MATKEY_BUMPSCALING));
    EXPECT_EQ(1, MaterialInt(m[0], VX_MATKEY_TWOSIDED));
    EXPECT_EQ(vxShadingMode_Phong, MaterialInt(m[0], VX_MATKEY_SHADING_MODEL));
    EXPECT_FALSE(HasProperty(m[0], VX_MATKEY_ENABLE_WIREFRAME));

    // Type 0 sets the wireframe flag and still needs a shading model, for which Gouraud is used.
    EXPECT_EQ(vxShadingMode_Gouraud, MaterialInt(m[1], VX_MATKEY_SHADING_MODEL));
    EXPECT_EQ(1, MaterialInt(m[1], VX_MATKEY_ENABLE_WIREFRAME));
    EXPECT_FALSE(HasProperty(m[1], VX_MATKEY_TWOSIDED));
    // The amount of 10 percent becomes a grey emissive colour, so checking one component, 0.1, is
    // enough to see it.
    EXPECT_NEAR(0.1f, MaterialColor(m[1], VX_MATKEY_COLOR_EMISSIVE).b, 1e-6f);

    // Phong needs a shininess. Without one the model falls back to Gouraud, and neither shininess
    // property is written.
    EXPECT_EQ(vxShadingMode_Gouraud, MaterialInt(m[2], VX_MATKEY_SHADING_MODEL));
    EXPECT_FALSE(HasProperty(m[2], VX_MATKEY_SHININESS));
    EXPECT_FALSE(HasProperty(m[2], VX_MATKEY_SHININESS_STRENGTH));

    EXPECT_EQ(vxShadingMode_Metal, MaterialInt(m[3], VX_MATKEY_SHADING_MODEL));
    EXPECT_TRUE(HasProperty(m[3], VX_MATKEY_SHININESS));

    EXPECT_EQ(vxShadingMode_NoShading, MaterialInt(m[4], VX_MATKEY_SHADING_MODEL));
    EXPECT_NEAR(1.f - 0.25f * 655.35f, MaterialFloat(m[4], VX_MATKEY_OPACITY), 1e-3f);

    EXPECT_EQ(vxShadingMode_Flat, MaterialInt(m[5], VX_MATKEY_SHADING_MODEL));
    EXPECT_EQ("%%%DEFAULT", MaterialName(m[6]));
}

TEST(Discreet3DSMaterial, ColourSubChunkForms) {
    // One way of storing a colour inside the diffuse chunk. The error flag says whether a warning
    // is expected; in those cases the colour is the fallback white.
    struct Case {
        const char* what;
        std::function<void(ChunkWriter&)> body; // the content of the diffuse chunk
        float r, g, b;
        bool error;
    };
    const Case cases[] = {
        {"floats", [](ChunkWriter& w) { w.Begin(0x0010).Floats({0.1f, 0.2f, 0.3f}).End(); }, 0.1f, 0.2f, 0.3f,
         false},
        {"linear bytes", [](ChunkWriter& w) { w.Begin(0x0012).U1(255).U1(0).U1(51).End(); }, 1.f, 0.f, 0.2f,
         false},
        {"integer percentage as grey", [](ChunkWriter& w) { w.Begin(0x0030).U2(255).End(); }, 1.f, 1.f, 1.f,
         false},
        {"float percentage as grey", [](ChunkWriter& w) { w.Begin(0x0031).F4(0.4f).End(); }, 0.4f, 0.4f, 0.4f,
         false},
        {"unknown sub-chunk first",
         [](ChunkWriter& w) {
             // The unknown sub-chunk must be stepped over by its size, so that the colour after it
             // is still found.
             w.Leaf(0x0999, "abc");
             w.Begin(0x0013).Floats({0.7f, 0.8f, 0.9f}).End();
         },
         0.7f, 0.8f, 0.9f, false},
        {"float colour too short", [](ChunkWriter& w) { w.Begin(0x0010).Floats({0.1f, 0.2f}).End(); }, 1.f, 1.f,
         1.f, true},
        {"byte colour too short", [](ChunkWriter& w) { w.Begin(0x0011).U1(1).U1(2).End(); }, 1.f, 1.f, 1.f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger log;
        Import3DS imp(MaterialFile({[&c](ChunkWriter& w) {
            w.Begin(0xA020);
            c.body(w);
            w.End();
        }}));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxColor4D color = MaterialColor(imp.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE);
        EXPECT_FLOAT_EQ(c.r, color.r);
        EXPECT_FLOAT_EQ(c.g, color.g);
        EXPECT_FLOAT_EQ(c.b, color.b);
        // Comparing with the flag checks both directions: damaged colours must be reported, and
        // readable ones must not be.
        EXPECT_EQ(c.error, log.record().contains("3DS: Unable to read DIFFUSE chunk"));
    }

    // Only unknown sub-chunks: the colour reader runs into the chunk's end.
    Import3DS imp(MaterialFile({[](ChunkWriter& w) { w.Begin(0xA020).Leaf(0x0999, "abc").End(); }}));
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_EQ("End of file or stream limit was reached at offset 33: 2 bytes asked, 0 left", imp.error);

    // The ambient light of the editor, unreadable.
    ScopedTestLogger log;
    // One float is there where three are needed. The import goes on with black as the ambient
    // light, and the material looked at is the generated default, since the list is empty.
    Import3DS amb(MaterialFile({}, [](ChunkWriter& w) { w.Begin(0x2100).Begin(0x0010).F4(1).End().End(); }));
    ASSERT_NE(nullptr, amb.scene) << amb.error;
    EXPECT_TRUE(log.record().contains("3DS: Failed to read ambient base color"));
    EXPECT_FLOAT_EQ(0.f, MaterialColor(amb.scene->mMaterials[0], VX_MATKEY_COLOR_AMBIENT).r);
}

TEST(Discreet3DSMaterial, TextureSlots) {
    ScopedTestLogger log;
    const std::string data = MaterialFile(
        {[](ChunkWriter& w) {
             Name(w, "Tex");
             w.Begin(0xA200);
             w.Begin(0xA300).Str("wood.png").End();
             w.Begin(0x0030).U2(50).End();
             // The flags 0x12 ask for mirroring, which also changes how the scale and offset below
             // are expected.
             w.Begin(0xA351).U2(0x12).End();
             w.Begin(0xA354).F4(2).End();
             w.Begin(0xA356).F4(3).End();
             w.Begin(0xA358).F4(-0.5f).End();
             w.Begin(0xA35A).F4(0.25f).End();
             w.Begin(0xA35C).F4(90).End();
             w.End();
             w.Begin(0xA230).Begin(0xA300).Str("bump.png").End().Begin(0xA351).U2(0x10).End().End();
             // This slot gives its strength as a float, which is taken as it is; the diffuse slot
             // stores the integer 50 for 0.5.
             w.Begin(0xA204).Begin(0xA300).Str("spec.png").End().Begin(0x0031).F4(0.75f).End().End();
             w.Begin(0xA210).Begin(0xA300).Str("opac.png").End().Begin(0xA351).U2(0x01).End().End();
             // A scale of 0 would collapse the texture coordinates, so 1 has to take its place,
             // with a warning.
             w.Begin(0xA33D).Begin(0xA300).Str("glow.png").End().Begin(0xA354).F4(0).End().End();
             w.Begin(0xA33C).Begin(0xA300).Str("shin.png").End().End();
             w.Begin(0xA220).Begin(0xA300).Str("refl.png").End().End();
         },
         [](ChunkWriter& w) {
             // A slot without a file name is not written.
             Name(w, "Second");
             w.Begin(0xA200).Begin(0x0030).U2(10).End().End();
         }},
        [](ChunkWriter& w) {
            w.Begin(0x1100).Str("sky.png").End();
            // The empty chunk turns the background image on; the next test leaves it out and
            // expects no image.
            w.Leaf(0x1101);
        });
    Import3DS imp(data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMaterial* m = imp.scene->mMaterials[0];

    EXPECT_EQ("sky.png", MaterialString(m, VX_MATKEY_GLOBAL_BACKGROUND_IMAGE));
    // The background belongs to the scene, but it is stored as a property of the first material
    // and not repeated on the second.
    EXPECT_FALSE(HasProperty(imp.scene->mMaterials[1], VX_MATKEY_GLOBAL_BACKGROUND_IMAGE));
    EXPECT_EQ(0u, vxGetMaterialTextureCount(imp.scene->mMaterials[1], vxTextureType_Diffuse));
    // The strength of 10 percent is dropped together with the slot, because there is no file name
    // to attach it to.
    EXPECT_FALSE(HasProperty(imp.scene->mMaterials[1], VX_MATKEY_TEXBLEND(vxTextureType_Diffuse, 0)));

    EXPECT_EQ("wood.png", MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_FLOAT_EQ(0.5f, MaterialFloat(m, VX_MATKEY_TEXBLEND(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(vxTextureMapMode_Mirror, MaterialInt(m, VX_MATKEY_MAPPINGMODE_U(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(vxTextureMapMode_Mirror, MaterialInt(m, VX_MATKEY_MAPPINGMODE_V(vxTextureType_Diffuse, 0)));
    const vxUVTransform t = UVTransform(m, vxTextureType_Diffuse);
    // Mirroring halves the offsets and doubles the scales. The u offset also changes sign: -0.5
    // gives 0.25, while the v offset 0.25 gives 0.125. The scales 2 and 3 become 4 and 6.
    EXPECT_FLOAT_EQ(0.25f, t.mTranslation.x);
    EXPECT_FLOAT_EQ(0.125f, t.mTranslation.y);
    EXPECT_FLOAT_EQ(4.f, t.mScaling.x);
    EXPECT_FLOAT_EQ(6.f, t.mScaling.y);
    // The angle is stored in degrees and expected in radians, turning the other way.
    EXPECT_FLOAT_EQ(-90 * kDeg, t.mRotation);

    EXPECT_EQ("bump.png", MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Height, 0)));
    // The bump slot has no percentage chunk, so no blend property may be made up for it.
    EXPECT_FALSE(HasProperty(m, VX_MATKEY_TEXBLEND(vxTextureType_Height, 0)));
    EXPECT_EQ(vxTextureMapMode_Decal, MaterialInt(m, VX_MATKEY_MAPPINGMODE_U(vxTextureType_Height, 0)));
    EXPECT_FLOAT_EQ(0.75f, MaterialFloat(m, VX_MATKEY_TEXBLEND(vxTextureType_Specular, 0)));
    EXPECT_EQ(vxTextureMapMode_Wrap, MaterialInt(m, VX_MATKEY_MAPPINGMODE_U(vxTextureType_Opacity, 0)));
    EXPECT_EQ("glow.png", MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Emissive, 0)));
    EXPECT_FLOAT_EQ(1.f, UVTransform(m, vxTextureType_Emissive).mScaling.x);
    EXPECT_TRUE(log.record().contains("Texture coordinate scaling in the x direction is zero. Assuming 1."));
    EXPECT_EQ("shin.png", MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Shininess, 0)));
    EXPECT_EQ("refl.png", MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Reflection, 0)));
    // None of the seven slots above maps to the ambient type, and the diffuse texture must not be
    // copied there.
    EXPECT_EQ(0u, vxGetMaterialTextureCount(m, vxTextureType_Ambient));
}

TEST(Discreet3DSMaterial, BackgroundNeedsItsFlagAndNamesMayBeEmpty) {
    ScopedTestLogger log;
    Import3DS imp(MaterialFile({[](ChunkWriter& w) { Name(w, ""); }},
                               [](ChunkWriter& w) { w.Begin(0x1100).Str("sky.png").End(); }));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMaterial* m = imp.scene->mMaterials[0];
    EXPECT_FALSE(HasProperty(m, VX_MATKEY_GLOBAL_BACKGROUND_IMAGE));
    EXPECT_TRUE(log.record().contains("3DS: Empty material name"));
    // rfind with position 0 looks at the start alone, so this is a prefix test. The number after
    // the prefix is left to the tests below.
    EXPECT_EQ(0u, MaterialName(m).rfind("UNNAMED_", 0)) << MaterialName(m);
}

// Default names are numbered per import: the same file gives the same names
// however many files were read before it, on whichever thread.
TEST(Discreet3DSMaterial, DefaultNamesRestartWithEveryImport) {
    const std::string data = MaterialFile({[](ChunkWriter& w) { Name(w, ""); }, [](ChunkWriter& w) { Name(w, ""); }});
    std::vector<std::string> names[2];
    // The second round reads the same data in the same process, so a counter that lived on between
    // imports would give other names.
    for (std::vector<std::string>& list : names) {
        Import3DS imp(data);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        for (unsigned int i = 0; i < imp.scene->mNumMaterials; ++i) list.push_back(MaterialName(imp.scene->mMaterials[i]));
    }
    EXPECT_EQ(names[0], names[1]);
    ASSERT_GE(names[0].size(), 2u);
    // Equal lists would also result from one fixed name, so the two unnamed materials of a file
    // must differ as well.
    EXPECT_NE(names[0][0], names[0][1]);
}

TEST(Discreet3DSMaterial, DefaultNamesCountPerImport) {
    const std::string file = MaterialFile({[](ChunkWriter& w) { Name(w, ""); }, [](ChunkWriter& w) { Name(w, ""); }});
    for (int run = 0; run < 2; ++run) {
        Import3DS imp(file);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_GE(imp.scene->mNumMaterials, 2u);
        // Pins the exact numbers. With a counter shared between imports the second run would start
        // at UNNAMED_2; the run number in the message tells the two cases apart.
        EXPECT_EQ("UNNAMED_0", MaterialName(imp.scene->mMaterials[0])) << run;
        EXPECT_EQ("UNNAMED_1", MaterialName(imp.scene->mMaterials[1])) << run;
    }
}

// Each one-letter texture slot (14 bytes) becomes five material properties of a kilobyte. The
// materials past the memory allowance give way to one default material, with one warning, and
// the scene is marked incomplete; faces on the materials before keep theirs.
TEST(Discreet3DSMaterial, MaterialsPastTheObjectBudgetShareADefaultOne) {
    // Seven slots with five properties of about a kilobyte make some 35 KB per material, so 300
    // materials need over 10 MB and cannot fit into 8.
    const int count = 300;
    const int allowanceMB = 8;
    ChunkWriter w;
    w.BeginEditor();
    for (int i = 0; i < count; ++i) {
        w.Begin(0xAFFF);
        Name(w, "m" + std::to_string(i));
        // The 14 bytes are two chunk headers of 6 and the name with its closing zero. The names
        // are kept short so that a small file leads to a large scene.
        for (uint16_t slot : {0xA200, 0xA204, 0xA210, 0xA220, 0xA230, 0xA33C, 0xA33D}) {
            w.Begin(slot).Begin(0xA300).Str("a").End().End();
        }
        w.End();
    }
    const std::string last = "m" + std::to_string(count - 1);
    // One object uses the first material, which is sure to be kept, and one uses the last, which
    // must fall past the cut.
    for (const std::string& material : {std::string("m0"), last}) {
        w.Begin(0x4000).Str("on " + material).Begin(0x4100);
        w.Vertices({vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)});
        w.BeginFaces({{0, 1, 2}}).FaceMaterial(material, {0}).End();
        w.End().End();
    }
    const std::string file = w.Finish();

    // Within the default allowance every material is kept.
    const Import3DS whole(file);
    ASSERT_NE(nullptr, whole.scene) << whole.error;
    EXPECT_EQ(static_cast<unsigned int>(count), whole.scene->mNumMaterials);
    EXPECT_EQ(0u, whole.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    ScopedTestLogger log;
    Import3DS imp(file, vxProcess_ValidateDataStructure, VorlixTest::AllowanceKeys(allowanceMB));
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(), "on are replaced by a default one",
                                                 VorlixTest::SetAllowance(allowanceMB)));

    const vxScene& scene = *imp.scene;
    // The exact place of the cut depends on object sizes, so there are just bounds: well over a
    // few materials kept, but fewer than were written.
    ASSERT_GT(scene.mNumMaterials, 20u);
    ASSERT_LT(scene.mNumMaterials, static_cast<unsigned int>(count));
    uint64_t bytes = 0;
    // The last material is the default that stands in for the rest, so it is left out of the sum.
    // Writing i + 1 on the left avoids the wrap that subtracting 1 from an unsigned 0 would cause.
    for (unsigned int i = 0; i + 1 < scene.mNumMaterials; ++i) bytes += ObjectBudget::BytesOf(*scene.mMaterials[i]);
    EXPECT_LE(bytes, allowanceMB * VorlixTest::kAllowanceMB);
    EXPECT_EQ(kDefaultMaterialName, MaterialName(scene.mMaterials[scene.mNumMaterials - 1]));

    ASSERT_EQ(2u, scene.mNumMeshes);
    std::vector<std::string> used;
    for (unsigned int i = 0; i < 2; ++i) used.push_back(MaterialName(scene.mMaterials[scene.mMeshes[i]->mMaterialIndex]));
    // Sorting makes the check independent of the order of the meshes. The expected list has the
    // default name first, so that name has to sort before m0.
    std::sort(used.begin(), used.end());
    EXPECT_EQ((std::vector<std::string>{kDefaultMaterialName, "m0"}), used);
}

} // namespace
