// Collada writer: material ids, effects with colours, factors and textures,
// image paths, and embedded textures written beside the document.
#include "formats/collada/ColladaExporter.h"

#include "ColladaExportTestUtil.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>
#include <vorlix/texture.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ColladaExportTest;

namespace {

// A scene whose one triangle uses material 0 of the given list.
std::unique_ptr<vxScene> SceneWithMaterials(const std::vector<vxMaterial*>& materials) {
    // The scene owns nothing the caller keeps using: the tests pass freshly made materials and
    // read results only from the export.
    SceneBuilder b;
    // List position becomes the material index, which the writer puts into each id: the second
    // entry gets an id that starts with "m1".
    for (vxMaterial* m : materials) b.AddMaterial(m);
    const unsigned int mesh = b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    b.AddNode("child", vxMatrix4x4(), {mesh});
    return b.Build(false);
}

// The names of the children of an element, in order.
std::vector<std::string> ChildElements(const pugi::xml_node& n) {
    std::vector<std::string> out;
    // A null node has no children, so an element that an XPath did not find gives an empty list
    // and a failed comparison, not a crash.
    for (const pugi::xml_node& c : n.children()) out.push_back(c.name());
    return out;
}

// A material "all" with every colour and factor the writer reads.
vxMaterial* EveryColourAndFactor() {
    // No shading model is set here, so the writer falls back to phong. A test that wants another
    // model adds "$mat.shadingm" itself.
    vxMaterial* m = NamedMaterial("all");
    AddColor(m, "$clr.ambient", 0.1f, 0.2f, 0.3f, 1);
    AddColor(m, "$clr.diffuse", 0.5f, 0.5f, 0.5f, 0.5f);
    AddColor(m, "$clr.specular", 1, 1, 1, 1);
    AddColor(m, "$clr.emissive", 0, 0, 0.25f, 1);
    AddColor(m, "$clr.reflective", 0.75f, 0, 0, 1);
    AddColor(m, "$clr.transparent", 0, 1, 0, 1);
    AddFloat(m, "$mat.shininess", 32);
    // The writer turns opacity into transparency as 1 - opacity, so 0.25 must come out as 0.75. A
    // value of 0.5 could not show whether the inversion took place.
    AddFloat(m, "$mat.opacity", 0.25f);
    AddFloat(m, "$mat.refracti", 1.5f);
    return m;
}

// An uncompressed texture: a height above 0 sets it apart from CompressedTexture, which stores its
// byte count as width and 0 as height. The caller owns the result until it goes to SetTextures or
// a unique_ptr.
vxTexture* RawTexture(unsigned int width, unsigned int height) {
    vxTexture* t = new vxTexture();
    t->mWidth = width;
    t->mHeight = height;
    t->pcData = new vxTexel[width * height]();
    // The bytes count up from 1 in the order b, g, r, a, so a swapped channel shows in the output.
    // Two texels hold 1 2 3 4 and 5 6 7 8. From the 64th texel on the values wrap, as 4 * 63 + 4 =
    // 256 becomes 0.
    for (unsigned int i = 0; i < width * height; ++i) {
        t->pcData[i].b = static_cast<unsigned char>(4 * i + 1);
        t->pcData[i].g = static_cast<unsigned char>(4 * i + 2);
        t->pcData[i].r = static_cast<unsigned char>(4 * i + 3);
        t->pcData[i].a = static_cast<unsigned char>(4 * i + 4);
    }
    return t;
}

} // namespace

// An id is "m", the material's index and its name, with each byte other than a letter, digit or
// underscore replaced by '_'. The index keeps the two "Steel" apart, and a material without a name
// is called "mat".
TEST(ColladaMaterials, IdsAreIndexedNamesOfLettersDigitsAndUnderscores) {
    // The temporary scene lives until the end of this full expression, so it outlasts the export.
    // The returned DaeExport holds its own text and parsed document and needs no scene afterwards.
    auto e = ExportDae(SceneWithMaterials({NamedMaterial("Red Paint.001"), NamedMaterial("Steel"), NamedMaterial("Steel"),
                                           new vxMaterial(), NamedMaterial("\xc3\xa9t\xc3\xa9<&>")})
                           .get());
    ASSERT_TRUE(e->ok) << e->error;
    // Replacement goes byte by byte: each "\xc3\xa9" is two bytes and gives two underscores. The
    // last name is thus two underscores, "t", then five more, two for the letter and three for
    // "<&>".
    const std::vector<std::string> ids = {"m0Red_Paint_001", "m1Steel", "m2Steel", "m3mat", "m4__t_____"};
    EXPECT_EQ(ids, Attributes(*e, "//library_materials/material", "id"));
    EXPECT_EQ(ids, Attributes(*e, "//library_materials/material", "name"));
    EXPECT_EQ(ids, Attributes(*e, "//library_effects/effect", "name"));
    EXPECT_EQ((std::vector<std::string>{"#m0Red_Paint_001-fx", "#m1Steel-fx", "#m2Steel-fx", "#m3mat-fx", "#m4__t_____-fx"}),
              Attributes(*e, "//library_materials/material/instance_effect", "url"));
    // The only mesh uses material 0, so the first instance_material must point at the first id.
    EXPECT_EQ("#m0Red_Paint_001", std::string(e->Select("//instance_material").attribute("target").value()));
    // Without textures the whole library element is left out, because a library with no entry
    // would break the schema rules that ExportDae checks.
    EXPECT_EQ(0u, e->SelectAll("//library_images").size());
}

// The index has no separator after it, so a name that starts with a digit can run into it. The
// writer has to compare finished ids, not just rely on the index.
TEST(ColladaMaterials, IdsThatMeetAreNumbered) {
    // "m" 1 "2x" and "m" 12 "x" give the same text.
    std::vector<vxMaterial*> materials;
    // Thirteen materials are the fewest that reach index 12. The "a" entries between only fill the
    // list and get distinct ids such as "m0a" and "m2a".
    for (int i = 0; i < 13; ++i) materials.push_back(NamedMaterial(i == 1 ? "2x" : i == 12 ? "x" : "a"));
    auto e = ExportDae(SceneWithMaterials(materials).get());
    ASSERT_TRUE(e->ok) << e->error;
    const std::vector<std::string> ids = Attributes(*e, "//library_materials/material", "id");
    ASSERT_EQ(13u, ids.size());
    // The first material to claim the text keeps it unchanged; the later one gets "_2".
    EXPECT_EQ("m12x", ids[1]);
    EXPECT_EQ("m12x_2", ids[12]);
    // The effect id is built from the id after numbering. Built from the raw text, it would give
    // "m12x-fx" twice.
    EXPECT_EQ("m12x_2-fx", Attributes(*e, "//library_effects/effect", "id")[12]);
}

// Compares the exact text, so indentation, the three spaces between numbers and the order of the
// two libraries are all fixed here. A factor or colour the material lacks must not appear with a
// default value.
TEST(ColladaMaterials, ColourOnlyMaterialWritesOnlyItsColour) {
    vxMaterial* m = NamedMaterial("red");
    AddColor(m, "$clr.diffuse", 1, 0, 0, 1);
    auto e = ExportDae(SceneWithMaterials({m}).get());
    ASSERT_TRUE(e->ok) << e->error;
    EXPECT_NE(std::string::npos, e->text.find("\n  <library_effects>\n"
                                              "    <effect id=\"m0red-fx\" name=\"m0red\">\n"
                                              "      <profile_COMMON>\n"
                                              "        <technique sid=\"standard\">\n"
                                              "          <phong>\n"
                                              "            <diffuse>\n"
                                              "              <color sid=\"diffuse\">1   0   0   1</color>\n"
                                              "            </diffuse>\n"
                                              "          </phong>\n"
                                              "        </technique>\n"
                                              "      </profile_COMMON>\n"
                                              "    </effect>\n"
                                              "  </library_effects>\n"
                                              "  <library_materials>\n"
                                              "    <material id=\"m0red\" name=\"m0red\">\n"
                                              "      <instance_effect url=\"#m0red-fx\"/>\n"
                                              "    </material>\n"
                                              "  </library_materials>\n"))
        << e->text;
}

// The order expected is the schema's, not the order in which EveryColourAndFactor adds its
// properties: ambient is added first but written after emission.
TEST(ColladaMaterials, WritesColoursAndFactorsInProfileOrder) {
    auto e = ExportDae(SceneWithMaterials({EveryColourAndFactor()}).get());
    ASSERT_TRUE(e->ok) << e->error;
    const pugi::xml_node phong = e->Select("//effect/profile_COMMON/technique/phong");
    EXPECT_EQ((std::vector<std::string>{"emission", "ambient", "diffuse", "specular", "shininess", "reflective",
                                        "transparent", "transparency", "index_of_refraction"}),
              ChildElements(phong));
    EXPECT_STREQ("0   0   0.25   1", phong.child("emission").child("color").text().get());
    // Floats are written with nine significant digits, enough to read back the same float. 0.1f
    // has no exact binary form and shows as 0.100000001, while 0.25 and 0.5 are exact and stay
    // short.
    EXPECT_STREQ("0.100000001   0.200000003   0.300000012   1", phong.child("ambient").child("color").text().get());
    // The alpha of the diffuse colour is written as it is; the separate opacity of 0.25 does not
    // change it.
    EXPECT_STREQ("0.5   0.5   0.5   0.5", phong.child("diffuse").child("color").text().get());
    EXPECT_STREQ("specular", phong.child("specular").child("color").attribute("sid").value());
    EXPECT_STREQ("32", phong.child("shininess").child("float").text().get());
    EXPECT_STREQ("shininess", phong.child("shininess").child("float").attribute("sid").value());
    // 1 - 0.25, from the opacity.
    EXPECT_STREQ("0.75", phong.child("transparency").child("float").text().get());
    EXPECT_STREQ("1.5", phong.child("index_of_refraction").child("float").text().get());
}

TEST(ColladaMaterials, ShadingModelNamesTheTechniqueElement) {
    const struct {
        // -1 leaves the property out, which tests the default. Modes 5 and 1 have no element of
        // their own here and fall back to phong as well.
        int mode;
        const char* element;
    } cases[] = {{-1, "phong"}, {3, "phong"}, {4, "blinn"}, {9, "constant"}, {2, "lambert"}, {5, "phong"}, {1, "phong"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        vxMaterial* m = NamedMaterial("s");
        if (c.mode >= 0) AddInt(m, "$mat.shadingm", c.mode);
        auto e = ExportDae(SceneWithMaterials({m}).get());
        ASSERT_TRUE(e->ok) << e->error;
        // Comparing the whole list also proves that no second model element is written beside the
        // expected one.
        EXPECT_EQ((std::vector<std::string>{c.element}), ChildElements(e->Select("//technique")));
    }
    // A float shading model is not read.
    vxMaterial* m = NamedMaterial("s");
    // 4 as an integer would select blinn, so getting phong shows that the stored type counts and
    // the float is not converted.
    AddFloat(m, "$mat.shadingm", 4.f);
    auto e = ExportDae(SceneWithMaterials({m}).get());
    EXPECT_EQ((std::vector<std::string>{"phong"}), ChildElements(e->Select("//technique")));
}

// Checks that properties a model does not allow are dropped, and that dropping a texture also
// drops the parameters it would need. Lambert loses specular and shininess; constant loses ambient
// and diffuse too.
TEST(ColladaMaterials, EachShadingModelHoldsOnlyWhatItHas) {
    // Builds a new material for each case. The specular texture takes the place of the specular
    // colour, so the element stays in the list for phong and blinn but brings a surface and a
    // sampler with it.
    const auto full = [](int mode) {
        vxMaterial* m = EveryColourAndFactor();
        AddInt(m, "$mat.shadingm", mode);
        AddTexture(m, vxTextureType_Specular, "spec.png");
        return m;
    };
    const struct {
        int mode;
        const char* element;
        std::vector<std::string> children;
        // The sids of the effect's newparam elements. The list is empty for lambert and constant,
        // since a sampler that no element uses must not be declared.
        std::vector<std::string> params;
    } cases[] = {
        {vxShadingMode_Phong,
         "phong",
         {"emission", "ambient", "diffuse", "specular", "shininess", "reflective", "transparent", "transparency",
          "index_of_refraction"},
         {"m0all-specular-surface", "m0all-specular-sampler"}},
        {vxShadingMode_Blinn,
         "blinn",
         {"emission", "ambient", "diffuse", "specular", "shininess", "reflective", "transparent", "transparency",
          "index_of_refraction"},
         {"m0all-specular-surface", "m0all-specular-sampler"}},
        {vxShadingMode_Gouraud,
         "lambert",
         {"emission", "ambient", "diffuse", "reflective", "transparent", "transparency", "index_of_refraction"},
         {}},
        {vxShadingMode_NoShading,
         "constant",
         {"emission", "reflective", "transparent", "transparency", "index_of_refraction"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        auto e = ExportDae(SceneWithMaterials({full(c.mode)}).get());
        ASSERT_TRUE(e->ok) << e->error;
        const pugi::xml_node model = e->Select("//technique").child(c.element);
        // Stops here if the model has the wrong name; otherwise the child lists would be compared
        // against a null node and give a misleading failure.
        ASSERT_TRUE(model);
        EXPECT_EQ(c.children, ChildElements(model));
        EXPECT_EQ(c.params, Attributes(*e, "//profile_COMMON/newparam", "sid"));
    }
}

// The constant model has no diffuse element, so the diffuse colour or texture is moved to emission
// when emission is missing or black. An emission that is not black wins, and the diffuse is then
// lost.
TEST(ColladaMaterials, AnUnlitSurfaceWithoutEmissionShowsItsDiffuse) {
    const struct {
        const char* what;
        std::function<void(vxMaterial*)> fill;
        // Exactly one of color and texture is set in each case; a null one is not checked.
        const char* color;
        const char* texture;
    } cases[] = {
        {"diffuse colour, no emission", [](vxMaterial* m) { AddColor(m, "$clr.diffuse", 1, 0.5f, 0, 1); },
         "1   0.5   0   1", nullptr},
        {"diffuse colour, black emission",
         [](vxMaterial* m) {
             AddColor(m, "$clr.diffuse", 1, 0.5f, 0, 1);
             AddColor(m, "$clr.emissive", 0, 0, 0, 1);
         },
         "1   0.5   0   1", nullptr},
        {"diffuse texture",
         [](vxMaterial* m) {
             // The texture moves under emission but keeps the name of its slot, so the sampler is
             // still "m0flat-diffuse-sampler". The black emission added next must not block the
             // move.
             AddTexture(m, vxTextureType_Diffuse, "wood.png");
             AddColor(m, "$clr.emissive", 0, 0, 0, 1);
         },
         nullptr, "m0flat-diffuse-sampler"},
        {"its own emission",
         [](vxMaterial* m) {
             AddColor(m, "$clr.diffuse", 1, 0.5f, 0, 1);
             AddColor(m, "$clr.emissive", 0, 0.25f, 0, 1);
         },
         "0   0.25   0   1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vxMaterial* m = NamedMaterial("flat");
        AddInt(m, "$mat.shadingm", vxShadingMode_NoShading);
        c.fill(m);
        auto e = ExportDae(SceneWithMaterials({m}).get());  // which checks that the sampler is declared
        ASSERT_TRUE(e->ok) << e->error;
        const pugi::xml_node emission = e->Select("//constant/emission");
        ASSERT_TRUE(emission);
        if (c.color) {
            EXPECT_STREQ(c.color, emission.child("color").text().get());
        }
        if (c.texture) {
            EXPECT_STREQ(c.texture, emission.child("texture").attribute("texture").value());
        }
    }
}

// Follows a texture through the document: the texture entry names a sampler, the sampler a
// surface, the surface an image, and the image holds the path. A broken link anywhere in this
// chain loses the texture.
TEST(ColladaMaterials, TexturedSlotsWriteImagesParametersAndTextureEntries) {
    vxMaterial* m = NamedMaterial("wood");
    // UV set 1 must come out as "CHANNEL1". The other two textures name no set and get "CHANNEL0".
    AddTexture(m, vxTextureType_Diffuse, "C:\\maps\\wood grain.png", 1);
    AddColor(m, "$clr.diffuse", 1, 0, 0, 1);  // a texture hides the colour
    AddTexture(m, vxTextureType_Normals, "n.png");
    AddTexture(m, vxTextureType_Emissive, "glow.png");
    AddColor(m, "$clr.specular", 1, 1, 1, 1);
    AddFloat(m, "$mat.refracti", 1.5f);
    // The second material shows that parameters belong to the effect that uses them and do not
    // leak into the next one.
    auto e = ExportDae(SceneWithMaterials({m, NamedMaterial("plain")}).get());
    ASSERT_TRUE(e->ok) << e->error;

    // Images in slot order: diffuse, emission, normal.
    EXPECT_EQ((std::vector<std::string>{"m0wood-diffuse-image", "m0wood-emission-image", "m0wood-normal-image"}),
              Attributes(*e, "//library_images/image", "id"));
    // In the first path '\' becomes '/', ':' becomes "%3a" and the space "%20".
    EXPECT_EQ((std::vector<std::string>{"C%3a/maps/wood%20grain.png", "glow.png", "n.png"}),
              Texts(*e, "//library_images/image/init_from"));

    // Parameters in profile order: emission, diffuse, normal.
    const pugi::xml_node profile = e->Select("//effect[@id='m0wood-fx']/profile_COMMON");
    // This order differs from that of the images above, so the two lists can't be produced by the
    // same walk over the slots. A surface comes before the sampler that refers to it.
    EXPECT_EQ((std::vector<std::string>{"m0wood-emission-surface", "m0wood-emission-sampler", "m0wood-diffuse-surface",
                                        "m0wood-diffuse-sampler", "m0wood-normal-surface", "m0wood-normal-sampler"}),
              Attributes(*e, "//effect[@id='m0wood-fx']/profile_COMMON/newparam", "sid"));
    EXPECT_STREQ("2D", profile.select_node("newparam[@sid='m0wood-diffuse-surface']/surface").node().attribute("type").value());
    EXPECT_STREQ("m0wood-diffuse-image",
                 profile.select_node("newparam[@sid='m0wood-diffuse-surface']/surface/init_from").node().text().get());
    EXPECT_STREQ("m0wood-diffuse-surface",
                 profile.select_node("newparam[@sid='m0wood-diffuse-sampler']/sampler2D/source").node().text().get());

    const pugi::xml_node phong = profile.child("technique").child("phong");
    EXPECT_EQ((std::vector<std::string>{"emission", "diffuse", "specular", "index_of_refraction"}),
              ChildElements(phong));
    EXPECT_STREQ("m0wood-diffuse-sampler", phong.child("diffuse").child("texture").attribute("texture").value());
    EXPECT_STREQ("CHANNEL1", phong.child("diffuse").child("texture").attribute("texcoord").value());
    EXPECT_STREQ("CHANNEL0", phong.child("emission").child("texture").attribute("texcoord").value());
    // The common profile has no bump: it follows in an extra technique.
    EXPECT_EQ((std::vector<std::string>{"phong", "extra"}), ChildElements(profile.child("technique")));
    const pugi::xml_node bump = profile.select_node("technique/extra/technique[@profile='FCOLLADA']/bump").node();
    EXPECT_STREQ("m0wood-normal-sampler", bump.child("texture").attribute("texture").value());
    EXPECT_FALSE(phong.child("diffuse").child("color"));

    // The untextured material has no parameters.
    EXPECT_EQ(0u, e->SelectAll("//effect[@id='m1plain-fx']//newparam").size());
}

// Letters, digits, '_', '.' and '/' stay, '\' becomes '/', and every other byte in these cases
// becomes '%' and two lower-case hex digits. '%' is escaped too, so that "100%" can't be read as
// the start of an escape.
TEST(ColladaMaterials, ImagePathsAreEscapedWithTwoHexDigits) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"dir/sub\\file_1.PNG", "dir/sub/file_1.PNG"},
        {"C:\\maps\\wood.png", "C%3a/maps/wood.png"},
        {"a b", "a%20b"},
        {"x-y:z", "x%2dy%3az"},
        {"100%", "100%25"},
        {"\tab", "%09ab"},
        {"\xc3\xa9", "%c3%a9"},
        {"<&>\"", "%3c%26%3e%22"},
    };
    // The leading zero matters: a tab before "ab" written as "%9ab" would read as the byte 9a
    // followed by "b". Bytes such as 0xc3 must be treated as unsigned, since as a negative char
    // they would print more than two digits.
    for (const auto& c : cases) EXPECT_EQ(c.out, Vorlix::ColladaExporter::EscapeImagePath(c.in)) << c.in;
}

// "*N" counts textures from 0 while file names count from 1, so "*1" leads to
// "model_texture_0002.bmp".
TEST(ColladaTextures, EmbeddedTexturesAreWrittenBesideTheDocument) {
    vxMaterial* m = NamedMaterial("tex");
    AddTexture(m, vxTextureType_Diffuse, "*1");
    AddTexture(m, vxTextureType_Ambient, "*0");
    std::unique_ptr<vxScene> scene = SceneWithMaterials({m});
    // The length is given because the bytes hold a zero; without it the string would end after
    // "PNG".
    SetTextures(*scene, {CompressedTexture(std::string("\x89PNG\0\x01", 6), "png"), RawTexture(2, 1)});

    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;
    // Textures are written before the document, which therefore never names a file that is still
    // to come.
    EXPECT_EQ((std::vector<std::string>{"out/model_texture_0001.png", "out/model_texture_0002.bmp", "out/model.dae"}),
              e->files->order);
    // Binary mode keeps the bytes as they are; text mode would change line ends on some platforms.
    EXPECT_EQ("wb", e->files->modes.at("out/model_texture_0001.png"));
    EXPECT_EQ("wb", e->files->modes.at("out/model_texture_0002.bmp"));
    EXPECT_EQ(std::string("\x89PNG\0\x01", 6), e->File("out/model_texture_0001.png"));

    // Raw texels as a 32-bit bitmap: 54 header bytes, then the texels.
    const std::string bmp = e->File("out/model_texture_0002.bmp");
    // 54 + 2 * 1 * 4 bytes. Rows of 32-bit texels need no padding.
    ASSERT_EQ(62u, bmp.size());
    EXPECT_EQ("BM", bmp.substr(0, 2));
    // The texels keep their b, g, r, a order. With a single row, this says nothing about the order
    // of rows.
    EXPECT_EQ(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), bmp.substr(54));

    // The images name the files without their folder, in slot order.
    EXPECT_EQ((std::vector<std::string>{"model_texture_0001.png", "model_texture_0002.bmp"}),
              Texts(*e, "//library_images/image/init_from"));
    // Ambient comes first although the material got its diffuse texture first.
    EXPECT_EQ((std::vector<std::string>{"m0tex-ambient-image", "m0tex-diffuse-image"}),
              Attributes(*e, "//library_images/image", "id"));
}

// The index counts from 0 and the number from 1, padded to at least four digits: 9 gives 0010, and
// 9999 gives 10000 without being cut.
TEST(ColladaTextures, FileNamesAreNumberedFromOneAndKeepOnlySafeHints) {
    // No scene takes these textures, so the test must free them itself.
    std::unique_ptr<vxTexture> compressed(CompressedTexture("x", "jpg"));
    std::unique_ptr<vxTexture> raw(RawTexture(1, 1));
    EXPECT_EQ("m_texture_0001.jpg", Vorlix::ColladaExporter::TextureFileName("m", 0, *compressed));
    EXPECT_EQ("m_texture_0010.jpg", Vorlix::ColladaExporter::TextureFileName("m", 9, *compressed));
    EXPECT_EQ("m_texture_10000.jpg", Vorlix::ColladaExporter::TextureFileName("m", 9999, *compressed));
    EXPECT_EQ("m_texture_0001.bmp", Vorlix::ColladaExporter::TextureFileName("m", 0, *raw));

    // Four bytes include the terminating zero, so the hint has three characters, and each becomes
    // '_'. The hint thus adds no folder part to the name.
    std::memcpy(compressed->achFormatHint, "../", 4);
    EXPECT_EQ("m_texture_0001.___", Vorlix::ColladaExporter::TextureFileName("m", 0, *compressed));
    std::memcpy(compressed->achFormatHint, "a/bc", 4);  // no terminating zero
    EXPECT_EQ("m_texture_0001.a_bc", Vorlix::ColladaExporter::TextureFileName("m", 0, *compressed));
    // An empty hint leaves the dot with nothing after it. The name does not fall back to "bmp",
    // because the height of 0 still marks the texture as compressed.
    compressed->achFormatHint[0] = '\0';
    EXPECT_EQ("m_texture_0001.", Vorlix::ColladaExporter::TextureFileName("m", 0, *compressed));
}

// A reference must be '*' followed by a number below the count of textures. Both a malformed
// number and one out of range fail the export as a whole.
TEST(ColladaTextures, BadEmbeddedReferencesEndTheExport) {
    // The error text, or its end where the parser quotes part of the number.
    const struct {
        const char* path;
        const char* error;
    } cases[] = {
        {"*7", "could not find embedded texture at index 7"},
        {"*4294967296", "could not find embedded texture at index 4294967296"},
        {"*x1", "The string \"x1\" cannot be converted into a value."},
        {"*", "The string \"\" cannot be converted into a value."},
        {"*99999999999999999999999", "into a value resulted in overflow."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        vxMaterial* m = NamedMaterial("bad");
        AddTexture(m, vxTextureType_Specular, c.path);
        std::unique_ptr<vxScene> scene = SceneWithMaterials({m});
        // Two textures make 0 and 1 the only valid indices.
        SetTextures(*scene, {CompressedTexture("a", "png"), CompressedTexture("b", "png")});
        auto e = ExportDae(scene.get());
        EXPECT_FALSE(e->ok);
        const std::string want = c.error;
        // Compares only the end of the message. The size test comes first because the subtraction
        // would otherwise wrap around and compare would throw.
        EXPECT_TRUE(e->error.size() >= want.size() && e->error.compare(e->error.size() - want.size(), want.size(), want) == 0)
            << e->error;
        // The failure comes before the document is stored, but the textures already written stay
        // behind.
        EXPECT_FALSE(e->Has("out/model.dae"));
        EXPECT_TRUE(e->Has("out/model_texture_0002.png"));  // written before the materials are read
    }
}

// With blobs there is no path to take a base name from, so the files are named after "$blobfile",
// and the image path holds its '$' as "%24".
TEST(ColladaTextures, BlobExportHoldsDocumentAndTextures) {
    vxMaterial* m = NamedMaterial("tex");
    AddTexture(m, vxTextureType_Diffuse, "*0");
    std::unique_ptr<vxScene> scene = SceneWithMaterials({m});
    SetTextures(*scene, {CompressedTexture("JPEG", "jpg")});

    BlobResult r = ExportBlobs(scene.get(), "collada");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(2u, r.files.size());
    // The main document comes first and has an empty name; the texture follows.
    EXPECT_EQ("", r.files[0].first);
    EXPECT_EQ("JPEG", r.files[1].second);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(r.main().c_str()));
    EXPECT_STREQ("%24blobfile_texture_0001.jpg", doc.select_node("//image/init_from").node().text().get());
}
