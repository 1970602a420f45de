// Irrlicht property elements, material blocks and the .irrmesh reader.
#include "formats/irr/IRRMeshImporter.h"
#include "formats/irr/IrrTestFiles.h"

#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace IrrTest;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialFloat;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialString;

namespace {

// The property readers on one element given as text.
class PropertyProbe : public IrrlichtBase {
public:
    // Copies the text into the reader and makes the first read(), so the probe already stands on
    // the outermost element when a test calls a property reader. A test whose target lies deeper
    // has to call reader->read() itself to get there.
    explicit PropertyProbe(const std::string& element) {
        reader.reset(new XmlReader(std::vector<char>(element.begin(), element.end())));
        reader->read();
    }
    using IrrlichtBase::ParseMaterial;
    using IrrlichtBase::reader;
    using IrrlichtBase::ReadBoolProperty;
    using IrrlichtBase::ReadFloatProperty;
    using IrrlichtBase::ReadHexProperty;
    using IrrlichtBase::ReadIntProperty;
    using IrrlichtBase::ReadStringProperty;
    using IrrlichtBase::ReadVectorProperty;
};

// Fixes the extension so that a test can build an import from the file text alone.
// ExpectAllRefused and ExpectCorruptionsEndCleanly take this type as their template argument for
// the same reason.
struct Import : VorlixTest::MemoryImport<IRRMeshImporter> {
    explicit Import(const std::string& data) : MemoryImport(data, "irrmesh") {}
};

// A one-buffer file with the given material properties and vertex lines.
std::string OneBuffer(const std::string& material, const std::string& vertices = QuadVertices(),
                      const std::string& indices = Indices("6", "0 1 2 0 2 3")) {
    // By default the index list draws the quad as two triangles, 0 1 2 and 0 2 3, so tests pass
    // only the part they vary. An empty material string still gives the buffer a material element.
    return MeshFile(Buffer(Material(material), vertices, indices));
}

TEST(IrrlichtProperties, ValuesOfEachType) {
    {
        // A character that is no hex digit ends the number, so "g0" gives 0. Nine digits keep the
        // low 32 bits: 123456789 loses its leading 1 and becomes 0x23456789.
        const struct {
            const char* value;
            uint32_t expected;
        } hexes[] = {{"ff0000ff", 0xff0000ffu}, {"80ffffff", 0x80ffffffu}, {"g0", 0}, {"123456789", 0x23456789u}};
        for (const auto& c : hexes) {
            PropertyProbe probe(std::string("<color name=\"Diffuse\" value=\"") + c.value + "\"/>");
            // The value starts at 7 so that the 0 expected for "g0" must have been written by the
            // reader and not left over.
            IrrlichtBase::HexProperty p{"", 7};
            probe.ReadHexProperty(p);
            EXPECT_EQ("Diffuse", p.name);
            EXPECT_EQ(c.expected, p.value) << c.value;
        }
        // The bytes run alpha, red, green, blue from the top: ff 00 00 ff is opaque blue. Each is
        // divided by 255, so an alpha of 80 is 128/255.
        ExpectColor(IrrlichtBase::ColorFromARGB(0xff0000ffu), 0, 0, 1, 1);
        EXPECT_FLOAT_EQ(128.f / 255.f, IrrlichtBase::ColorFromARGB(0x80ffffffu).a);
    }
    {
        // Integers are read as far as the digits go: "-12abc" stops at the letter and gives -12,
        // and "abc" gives 0 without an error. The start value of 99 shows that this 0 was stored.
        const struct {
            const char* value;
            int expected;
        } ints[] = {{"-12abc", -12}, {"+7", 7}, {"abc", 0}};
        for (const auto& c : ints) {
            // NAME and Value are spelled this way on purpose: attribute names match whatever their
            // case.
            PropertyProbe probe(std::string("<int NAME=\"n\" Value=\"") + c.value + "\"/>");
            IrrlichtBase::IntProperty p{"", 99};
            probe.ReadIntProperty(p);
            EXPECT_EQ("n", p.name);
            EXPECT_EQ(c.expected, p.value) << c.value;
        }
    }
    {
        // The word true counts in either case, while "1" reads as false. Each field starts at the
        // opposite of the expected result, so a reader that left it alone would fail here.
        PropertyProbe yes("<bool name=\"b\" value=\"TRUE\"/>"), one("<bool name=\"b\" value=\"1\"/>");
        IrrlichtBase::BoolProperty a{"", false}, b{"", true};
        yes.ReadBoolProperty(a);
        one.ReadBoolProperty(b);
        EXPECT_TRUE(a.value);
        EXPECT_FALSE(b.value);
    }
    {
        // A missing attribute leaves the field alone; a repeated one: the later wins.
        PropertyProbe probe("<float value=\"1,5\" other=\"x\" value=\"2.5\"/>");
        // The element has no name attribute, so "keep" has to survive the read. Of the two values
        // the second, 2.5, ends up in the field.
        IrrlichtBase::FloatProperty p{"keep", 0.f};
        probe.ReadFloatProperty(p);
        EXPECT_EQ("keep", p.name);
        EXPECT_FLOAT_EQ(2.5f, p.value);
    }
    {
        PropertyProbe probe("<float name=\"f\" value=\"abc\"/>");
        IrrlichtBase::FloatProperty p{"", 0.f};
        // A float without a number throws, unlike an integer, which falls back to 0.
        EXPECT_ANY_THROW(probe.ReadFloatProperty(p));
    }
}

TEST(IrrlichtProperties, VectorsNeedCommas) {
    // A comma followed directly by a digit is a decimal mark, so "1,5, 2, 3" starts with 1.5; a
    // comma followed by a blank or a minus separates components. Blanks before a comma are
    // accepted and text after the third number is ignored. "1 2 3" lacks both commas, which is
    // logged, yet its three numbers are still read.
    const struct {
        const char* text;
        float x, y, z;
        size_t commaErrors;
    } cases[] = {
        {"1.5, 2, 3", 1.5f, 2, 3, 0},
        {"1 2 3", 1, 2, 3, 2},
        {"1,5, 2, 3", 1.5f, 2, 3, 0},
        {"\t-1 ,\t-2,-3 trailing", -1, -2, -3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VorlixTest::ScopedTestLogger log;
        PropertyProbe probe(std::string("<vector3d name=\"Position\" value=\"") + c.text + "\"/>");
        IrrlichtBase::VectorProperty p;
        probe.ReadVectorProperty(p);
        ExpectVector(p.value, c.x, c.y, c.z);
        // The logger writes a repeated line once.
        EXPECT_EQ(c.commaErrors > 0, log.record().contains("IRR(MESH): Expected comma in vector definition"));
    }
}

TEST(IrrlichtProperties, MappingModes) {
    // The comparison minds case, unlike that of attribute names: the upper-case mirror name is not
    // recognised and ends up as Clamp.
    EXPECT_EQ(vxTextureMapMode_Wrap, IrrlichtBase::ConvertMappingMode("texture_clamp_repeat"));
    EXPECT_EQ(vxTextureMapMode_Mirror, IrrlichtBase::ConvertMappingMode("texture_clamp_mirror"));
    EXPECT_EQ(vxTextureMapMode_Clamp, IrrlichtBase::ConvertMappingMode("TEXTURE_CLAMP_MIRROR"));
    EXPECT_EQ(vxTextureMapMode_Clamp, IrrlichtBase::ConvertMappingMode("texture_clamp_clamp"));
}

TEST(IrrlichtMaterial, ColoursSwitchesAndShininess) {
    // Runs one material through the parser with a value of each kind. The unknown element holds a
    // property of its own and <after/> follows the material, so the test also shows that parsing
    // passes over the first and stops before the second.
    PropertyProbe probe("<material>" + Prop("color", "Diffuse", "ff0000ff") + Prop("color", "Ambient", "80ffffff") +
                        Prop("color", "Specular", "g0") + Prop("color", "Emissive", "ffffffff") +
                        Prop("float", "Shininess", "20") + Prop("bool", "Wireframe", "true") +
                        Prop("bool", "GouraudShading", "false") + Prop("bool", "BackfaceCulling", "false") +
                        "<unknown><int name=\"x\" value=\"1\"/></unknown></material><after/>");
    // Starts at a value no material here produces, so the 0 below proves that ParseMaterial resets
    // the flags even when the material names no type.
    unsigned int flags = 77;
    // The caller owns the material that ParseMaterial returns, hence the unique_ptr here and in
    // the tests below.
    std::unique_ptr<vxMaterial> mat(probe.ParseMaterial(flags));
    EXPECT_EQ(0u, flags);
    ExpectColor(MaterialColor(mat.get(), VX_MATKEY_COLOR_DIFFUSE), 0, 0, 1, 1);
    ExpectColor(MaterialColor(mat.get(), VX_MATKEY_COLOR_AMBIENT), 1, 1, 1, 128.f / 255.f);
    // The malformed "g0" reads as 0, which clears alpha as well as the colour channels.
    ExpectColor(MaterialColor(mat.get(), VX_MATKEY_COLOR_SPECULAR), 0, 0, 0, 0);
    // An Emissive colour in the file sets no property on the material, even when it is white.
    EXPECT_FALSE(VorlixTest::HasProperty(mat.get(), VX_MATKEY_COLOR_EMISSIVE));
    EXPECT_FLOAT_EQ(20.f, MaterialFloat(mat.get(), VX_MATKEY_SHININESS));
    EXPECT_EQ(1, MaterialInt(mat.get(), VX_MATKEY_ENABLE_WIREFRAME));
    // Two switches work by being off: GouraudShading false selects the no-shading model, and
    // BackfaceCulling false sets the two-sided property to 1.
    EXPECT_EQ(vxShadingMode_NoShading, MaterialInt(mat.get(), VX_MATKEY_SHADING_MODEL));
    EXPECT_EQ(1, MaterialInt(mat.get(), VX_MATKEY_TWOSIDED));
    // The reader stands on the end of the material.
    EXPECT_EQ(EXN_ELEMENT_END, probe.reader->getNodeType());
    // Callers rely on this position: their next read() moves on to whatever follows the material.
    // Had the end of the unknown element been taken for the material's own, the name would differ.
    EXPECT_STREQ("material", probe.reader->getNodeName());
}

// The Type decides where the second texture goes: to the light map slot, to the normals slot, to a
// second diffuse layer, or nowhere. Light map types also set a blend factor and operation, for
// example 4 with Multiply for lightmap_m4 and 1 with Add for lightmap_add.
TEST(IrrlichtMaterial, TypesTexturesAndLightmapBlending) {
    const unsigned int kNone = 0;
    const struct {
        const char* what;
        std::string properties;
        unsigned int flags;
        unsigned int secondType, secondIndex; // where Texture2 lands; kNone when dropped
        float blend;                          // -12345 when no light map blending
        int op;
    } cases[] = {
        {"lightmap_m4", Prop("enum", "Type", "lightmap_m4"), 0x10000A, vxTextureType_Lightmap, 0, 4.f,
         vxTextureOp_Multiply},
        {"lightmap_add", Prop("enum", "Type", "lightmap_add"), 0x100082, vxTextureType_Lightmap, 0, 1.f,
         vxTextureOp_Add},
        {"lightmap_light_m2", Prop("enum", "Type", "lightmap_light_m2"), 0x100022, vxTextureType_Lightmap, 0, 2.f,
         vxTextureOp_Multiply},
        {"lightmap_light_m4", Prop("enum", "Type", "lightmap_light_m4"), 0x100042, vxTextureType_Lightmap, 0, 4.f,
         vxTextureOp_Multiply},
        {"normalmap_trans_add", Prop("enum", "Type", "normalmap_trans_add"), 0x100102, vxTextureType_Lightmap, 0,
         1.f, vxTextureOp_Multiply},
        {"parallaxmap_solid", Prop("enum", "Type", "parallaxmap_solid"), 0x100100, vxTextureType_Normals, 0,
         -12345.f, -12345},
        {"solid_2layer", Prop("enum", "Type", "solid_2layer"), 0x110000, vxTextureType_Diffuse, 1, -12345.f,
         -12345},
        {"solid", Prop("enum", "Type", "solid"), 0, kNone, 0, -12345.f, -12345},
        {"unknown type", Prop("enum", "Type", "glowing"), 0, kNone, 0, -12345.f, -12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger log;
        // Type stands ahead of the textures because the parser places Texture2 by the flags it has
        // gathered so far; the next test but one covers the other order.
        PropertyProbe probe("<material>" + c.properties + Prop("texture", "Texture1", "a.png") +
                            Prop("texture", "Texture2", "b.png") + Prop("texture", "Texture3", "c.png") +
                            Prop("enum", "TextureWrap1", "texture_clamp_mirror") +
                            Prop("enum", "TextureWrap2", "texture_clamp_repeat") + "</material>");
        unsigned int flags = 0;
        std::unique_ptr<vxMaterial> mat(probe.ParseMaterial(flags));
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ("a.png", MaterialString(mat.get(), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        // One TextureWrap property sets both the U and the V mode of its layer.
        EXPECT_EQ(vxTextureMapMode_Mirror, MaterialInt(mat.get(), VX_MATKEY_MAPPINGMODE_U(vxTextureType_Diffuse, 0)));
        EXPECT_EQ(vxTextureMapMode_Mirror, MaterialInt(mat.get(), VX_MATKEY_MAPPINGMODE_V(vxTextureType_Diffuse, 0)));
        // TextureWrap2 has to follow Texture2 to the slot it was given. With lightmap_m4, b.png is
        // light map 0 and c.png becomes diffuse 1; with solid_2layer, b.png takes diffuse 1 and
        // c.png moves on to diffuse 2.
        if (c.secondType != kNone) {
            EXPECT_EQ("b.png", MaterialString(mat.get(), VX_MATKEY_TEXTURE(c.secondType, c.secondIndex)));
            EXPECT_EQ(vxTextureMapMode_Wrap,
                      MaterialInt(mat.get(), VX_MATKEY_MAPPINGMODE_U(c.secondType, c.secondIndex)));
            // The third layer follows the extra diffuse layers.
            const unsigned int third = c.secondType == vxTextureType_Diffuse ? 2 : 1;
            EXPECT_EQ("c.png", MaterialString(mat.get(), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, third)));
        } else {
            EXPECT_TRUE(log.record().contains("IRRmat: Skipping second texture"));
            // With the layer count left at 1, the third texture is ignored as well.
            EXPECT_EQ("<none>", MaterialString(mat.get(), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 1)));
        }
        // Checked for every case, dropped textures included: -12345 is what the lookup gives for a
        // property that is not set, so types without a light map must leave both blend properties
        // out.
        EXPECT_FLOAT_EQ(c.blend, MaterialFloat(mat.get(), VX_MATKEY_TEXBLEND(vxTextureType_Lightmap, 0)));
        EXPECT_EQ(c.op, MaterialInt(mat.get(), VX_MATKEY_TEXOP(vxTextureType_Lightmap, 0)));
    }
    {
        // An unknown type is no failure: it is logged by name and, as the table above shows,
        // leaves the flags at 0.
        VorlixTest::ScopedTestLogger log;
        PropertyProbe probe("<material>" + Prop("enum", "Type", "glowing") + "</material>");
        unsigned int flags = 0;
        std::unique_ptr<vxMaterial> mat(probe.ParseMaterial(flags));
        EXPECT_TRUE(log.record().contains("IRRMat: Unrecognized material type: glowing"));
    }
}

TEST(IrrlichtMaterial, TypeAfterTheSecondTextureReplacesTheFlags) {
    // Texture2 is placed while the type is still lightmap, and the later solid_2layer does not
    // move it, so b.png stays a light map. The block is called attributes here, which the parser
    // accepts as well as material.
    PropertyProbe probe("<attributes>" + Prop("enum", "Type", "lightmap") + Prop("texture", "Texture1", "a.png") +
                        Prop("texture", "Texture2", "b.png") + Prop("enum", "Type", "solid_2layer") +
                        Prop("string", "Texture3", "ignored, not a texture element") + "</attributes>");
    unsigned int flags = 0;
    std::unique_ptr<vxMaterial> mat(probe.ParseMaterial(flags));
    // The second Type overwrites the flags instead of adding to them; otherwise the light map bits
    // would still be set.
    EXPECT_EQ(static_cast<unsigned int>(IrrMatFlag_Solid2Layer), flags);
    EXPECT_EQ("b.png", MaterialString(mat.get(), VX_MATKEY_TEXTURE(vxTextureType_Lightmap, 0)));
    // Texture3 was given as a string element, so it makes no diffuse layer even though its name
    // fits.
    EXPECT_EQ("<none>", MaterialString(mat.get(), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 1)));
}

TEST(IrrlichtMaterial, EndOfDocumentAndEmptyElement) {
    {
        VorlixTest::ScopedTestLogger log;
        PropertyProbe probe("<r><material>" + Prop("color", "Diffuse", "ffffffff") + "<x>t</x></material></r>");
        // The constructor stopped on <r>, so one more read is needed before parsing.
        probe.reader->read(); // onto <material>
        unsigned int flags = 0;
        std::unique_ptr<vxMaterial> mat(probe.ParseMaterial(flags));
        ExpectColor(MaterialColor(mat.get(), VX_MATKEY_COLOR_DIFFUSE), 1, 1, 1, 1);
        // The end of the nested <x> and its text must not upset the search for </material>, so the
        // warning about an incomplete material stays away.
        EXPECT_FALSE(log.record().contains("Material is not complete"));
    }
    {
        // No end tag: the reader runs out of nodes.
        VorlixTest::ScopedTestLogger log;
        // Parsing starts behind the end of the attributes, so no closing tag is left to find. The
        // parser then has to notice the end of the document, log it and return instead of reading
        // on for ever.
        PropertyProbe probe("<r><attributes>" + Prop("color", "Diffuse", "ffffffff") + "</attributes></r>");
        probe.reader->read();
        probe.reader->read(); // onto the colour element, the end of attributes follows
        probe.reader->read();
        probe.reader->read(); // onto </r>
        unsigned int flags = 0;
        std::unique_ptr<vxMaterial> mat(probe.ParseMaterial(flags));
        EXPECT_TRUE(log.record().contains("IRRMESH: Unexpected end of file. Material is not complete"));
    }
    {
        // An empty material element ends where it starts.
        PropertyProbe probe("<r><material/>" + Prop("color", "Diffuse", "ffffffff") + "</r>");
        probe.reader->read();
        unsigned int flags = 0;
        std::unique_ptr<vxMaterial> mat(probe.ParseMaterial(flags));
        // The colour after the empty element belongs to the parent. Reading on in search of an end
        // tag would swallow it and move the reader off the material.
        EXPECT_EQ(0u, mat->mNumProperties);
        EXPECT_STREQ("material", probe.reader->getNodeName());
    }
}

TEST(IRRMeshImporter, Recognition) {
    IRRMeshImporter reader;
    EXPECT_STREQ("Irrlicht Mesh Reader", reader.GetInfo()->mName);
    EXPECT_STREQ("xml irrmesh", reader.GetInfo()->mFileExtensions);
    VorlixTest::MapIOSystem io;
    io.files["a.xml"] = "<?xml version=\"1.0\"?>\n<mesh xmlns=\"http://irrlicht.sourceforge.net/IRRMESH_09_2007\">";
    io.files["b.xml"] = "<?xml version=\"1.0\"?>\n<COLLADA>";
    io.files["c.dat"] = "<mesh xmlns=\"IRRMESH\">";
    // The extension matches in any case and settles the matter without opening a file.
    EXPECT_TRUE(reader.CanRead("x.IrrMesh", nullptr, false));
    // For .xml the extension is not enough: with an IO system the content is searched, which tells
    // this mesh from the COLLADA file. Without one, .xml alone is accepted.
    EXPECT_TRUE(reader.CanRead("a.xml", &io, false));
    EXPECT_FALSE(reader.CanRead("b.xml", &io, false));
    EXPECT_TRUE(reader.CanRead("b.xml", nullptr, false));
    // An unfamiliar extension is refused unless the last argument asks for a look at the content.
    // The last name has no extension and no entry in the map, and is refused too.
    EXPECT_FALSE(reader.CanRead("c.dat", &io, false));
    EXPECT_TRUE(reader.CanRead("c.dat", &io, true));
    EXPECT_FALSE(reader.CanRead("noext", &io, false));
}

TEST(IRRMeshImporter, TwoBuffers) {
    Import imp(TwoBufferMesh());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    // Each buffer becomes one mesh with its own material, in file order, and all of them hang on
    // the root node without child nodes.
    EXPECT_STREQ("<IRRMesh>", imp.scene->mRootNode->mName.data);
    ASSERT_EQ(2u, imp.scene->mRootNode->mNumMeshes);
    EXPECT_EQ(0u, imp.scene->mRootNode->mMeshes[0]);
    EXPECT_EQ(1u, imp.scene->mRootNode->mMeshes[1]);
    EXPECT_EQ(0u, imp.scene->mRootNode->mNumChildren);
    for (unsigned int m = 0; m < 2; ++m) {
        const vxMesh* mesh = imp.mesh(m);
        EXPECT_EQ(m, mesh->mMaterialIndex);
        EXPECT_EQ(6u, mesh->mNumVertices);
        ASSERT_EQ(2u, mesh->mNumFaces);
        for (unsigned int f = 0; f < 2; ++f) {
            ASSERT_EQ(3u, mesh->mFaces[f].mNumIndices);
            // Vertices are not shared between faces: each index of the file gets a vertex of its
            // own, so the indices simply count up. Face 1 holds 3, 4 and 5, and two triangles make
            // 6 vertices.
            for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(f * 3 + k, mesh->mFaces[f].mIndices[k]);
        }
        EXPECT_EQ(nullptr, mesh->mColors[0]) << "all vertex colours are equal";
        ASSERT_NE(nullptr, mesh->mNormals);
        ASSERT_NE(nullptr, mesh->mTextureCoords[0]);
        EXPECT_EQ(nullptr, mesh->mTextureCoords[1]);
        EXPECT_EQ(nullptr, mesh->mTangents);
    }
    // Corners are copies of the indexed vertices; v is flipped.
    const vxMesh* first = imp.mesh(0);
    ExpectVector(first->mVertices[0], 0, 0, 0);
    ExpectVector(first->mVertices[2], 1, 1, 0);
    ExpectVector(first->mVertices[5], 0, 1, 0);
    ExpectVector(first->mNormals[4], 0, 0, 1);
    ExpectVector(first->mTextureCoords[0][0], 0.25f, 0.25f, 0);
    const vxMesh* second = imp.mesh(1);
    ExpectVector(second->mVertices[0], 1, 1, 0);
    ExpectVector(second->mVertices[5], 0, 0, 0);

    ExpectColor(MaterialColor(imp.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE), 128.f / 255, 128.f / 255,
                128.f / 255, 1);
    EXPECT_EQ("wall.png", MaterialString(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    ExpectColor(MaterialColor(imp.scene->mMaterials[1], VX_MATKEY_COLOR_DIFFUSE), 1, 0, 0, 1);
    EXPECT_FLOAT_EQ(12.5f, MaterialFloat(imp.scene->mMaterials[1], VX_MATKEY_SHININESS));
}

TEST(IRRMeshImporter, TangentAndSecondUVLayouts) {
    {
        // After position, normal, colour and UV, each line carries a tangent and a bitangent. One
        // line is one vertex, so the words at the end of the second line are passed over and not
        // read as the next vertex.
        const std::string vertices = "<vertices type=\"Tangents\" vertexCount=\"3\">"
                                     "0 0 0 0 0 1 ff000000 0 0 1 2 3 4 5 6\n"
                                     "1 0 0 0 0 1 ff000000 1 0 1 2 3 4 5 6 extra fields\n"
                                     "0 1 0 0 0 1 ff000000 0 1 1 2 3 4 5 6</vertices>";
        Import imp(OneBuffer(Prop("color", "Diffuse", "ffffffff"), vertices, Indices("3", "0 1 2")));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_NE(nullptr, imp.mesh()->mTangents);
        ASSERT_NE(nullptr, imp.mesh()->mBitangents);
        // The second field goes to z and the third, negated, to y: 1 2 3 becomes (1, -3, 2), and 4
        // 5 6 becomes (4, -6, 5).
        ExpectVector(imp.mesh()->mTangents[1], 1, -3, 2);
        ExpectVector(imp.mesh()->mBitangents[1], 4, -6, 5);
    }
    {
        // A light-mapped material reads its light map from the second UV set.
        const std::string vertices = "<vertices type=\"2tcoords\" vertexCount=\"3\">"
                                     "0 0 0 0 0 1 ff000000 0 0 0.5 0.25\n"
                                     "1 0 0 0 0 1 ff000000 1 0 0.5 0.25\n"
                                     "0 1 0 0 0 1 ff000000 0 1 0.5 0.25\n</vertices>";
        Import imp(OneBuffer(Prop("enum", "Type", "lightmap") + Prop("texture", "Texture1", "d.png") +
                                 Prop("texture", "Texture2", "l.png"),
                             vertices, Indices("3", "2 1 0")));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_NE(nullptr, imp.mesh()->mTextureCoords[1]);
        // The first corner is file vertex 2, as the indices run backwards. Its second UV 0.5 0.25
        // becomes (0.5, 0.75) since v turns into 1 - v, and its first UV 0 1 becomes (0, 0).
        ExpectVector(imp.mesh()->mTextureCoords[1][0], 0.5f, 0.75f, 0);
        ExpectVector(imp.mesh()->mTextureCoords[0][0], 0, 0, 0);
        EXPECT_EQ(1, MaterialInt(imp.scene->mMaterials[0], VX_MATKEY_UVWSRC(vxTextureType_Lightmap, 0)));
    }
}

TEST(IRRMeshImporter, VertexAlphaBecomesOpacity) {
    const std::string alpha = Prop("enum", "Type", "trans_vertex_alpha");
    {
        // With one colour on every vertex the colour array is dropped, so the shared alpha of
        // 128/255 has to move to the material's opacity or it would be lost.
        Import imp(OneBuffer(alpha, QuadVertices("80ffffff", "80ffffff")));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(nullptr, imp.mesh()->mColors[0]);
        EXPECT_FLOAT_EQ(128.f / 255.f, MaterialFloat(imp.scene->mMaterials[0], VX_MATKEY_OPACITY));
    }
    {
        // Once colours differed, every later buffer of the file keeps its colours.
        Import imp(MeshFile(Buffer(Material(alpha), QuadVertices("80ffffff", "ff000000"), Indices("3", "0 1 2")) +
                            Buffer(Material(alpha), QuadVertices(), Indices("3", "0 1 2"))));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_NE(nullptr, imp.mesh(0)->mColors[0]);
        ExpectColor(imp.mesh(0)->mColors[0][0], 1, 1, 1, 128.f / 255.f);
        ExpectColor(imp.mesh(0)->mColors[0][1], 0, 0, 0, 1);
        // Here the alpha stays in the vertex colours, so no opacity is set that would apply it a
        // second time.
        EXPECT_FALSE(VorlixTest::HasProperty(imp.scene->mMaterials[0], VX_MATKEY_OPACITY));
        EXPECT_NE(nullptr, imp.mesh(1)->mColors[0]);
    }
}

TEST(IRRMeshImporter, IndexListFaults) {
    {
        VorlixTest::ScopedTestLogger log;
        // Vertex slots follow the count of 7, faces are 7 / 3 = 2. The seventh index is dropped as
        // one too many, so slot 6 belongs to no face and stays at zero instead of taking vertex 1,
        // which lies at (1, 0, 0).
        Import imp(OneBuffer("", QuadVertices(), Indices("7", "0 1 2 0 2 3 1")));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("IRRMESH: Number if indices isn't divisible by 3"));
        EXPECT_TRUE(log.record().contains("IRRMESH: Too many indices"));
        EXPECT_EQ(7u, imp.mesh()->mNumVertices);
        EXPECT_EQ(2u, imp.mesh()->mNumFaces);
        ExpectVector(imp.mesh()->mVertices[6], 0, 0, 0);
    }
    {
        VorlixTest::ScopedTestLogger log;
        // An index past the four vertices is logged and its corner ends up at the origin. It still
        // takes up its slot, so the index after it lands on corner 2 as vertex 1.
        Import imp(OneBuffer("", QuadVertices(), Indices("3", "2 99 1")));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("IRRMESH: Index out of range"));
        ExpectVector(imp.mesh()->mVertices[1], 0, 0, 0);
        ExpectVector(imp.mesh()->mVertices[2], 1, 0, 0);
    }
    {
        // Faces no index reached are dropped; a face begun keeps valid slots.
        VorlixTest::ScopedTestLogger log;
        // Nine indices are announced and four given: face 0 is complete, face 1 has only its first
        // corner and face 2 has none. That leaves two faces, and face 1 must still point at slots
        // 3, 4 and 5.
        Import imp(OneBuffer("", QuadVertices(), Indices("9", "0 1 2 3")));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("IRRMESH: Not enough indices"));
        ASSERT_EQ(2u, imp.mesh()->mNumFaces);
        for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(3 + k, imp.mesh()->mFaces[1].mIndices[k]);
    }
    {
        VorlixTest::ScopedTestLogger log;
        Import imp(OneBuffer("", QuadVertices(), Indices("6", "0 1 2 x 2 3")));
        EXPECT_TRUE(log.record().contains("IRRMESH: Unexpected character in the index list"));
    }
    {
        // An index list without text reaches no face: the buffer is skipped.
        VorlixTest::ScopedTestLogger log;
        // Goes past Import to give 0 as the last argument, and runs the validation itself at the
        // end. The second buffer is sound and must become mesh 0, so the skipped one leaves no gap
        // in the mesh list.
        VorlixTest::MemoryImport<IRRMeshImporter> imp(
            MeshFile(Buffer(Material(""), QuadVertices(), Indices("6", "")) +
                     Buffer(Material(""), QuadVertices(), Indices("3", "0 1 2"))),
            "irrmesh", 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("IRRMESH: Not enough indices"));
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        EXPECT_EQ(1u, imp.mesh()->mNumFaces);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    }
}

TEST(IRRMeshImporter, BuffersThatContributeNothing) {
    VorlixTest::ScopedTestLogger log;
    const std::string empty = Buffer(Material(""), "<vertices type=\"standard\" vertexCount=\"0\"></vertices>",
                                     Indices("0", ""));
    const std::string quad = Buffer(Material(""), QuadVertices(), Indices("3", "0 1 2"));
    const std::string badLayout = Buffer(Material(""),
                                         "<vertices type=\"quad\" vertexCount=\"1\">0 0 0 0 0 1 ff000000 0 0</vertices>",
                                         Indices("3", "0 0 0"));
    // The usable buffer stands between the two that fail, which shows that a skipped buffer
    // neither stops the import nor spoils its neighbours.
    Import imp(MeshFile(empty + quad + badLayout));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_TRUE(log.record().contains("IRRMESH: Found mesh with zero vertices"));
    EXPECT_TRUE(log.record().contains("IRRMESH: Found mesh with zero indices"));
    EXPECT_TRUE(log.record().contains("IRRMESH: Unknown vertex format"));
    EXPECT_TRUE(log.record().contains("IRRMESH: A buffer must contain a mesh and a material"));
}

TEST(IRRMeshImporter, WithoutBufferElementsAndWithTwoMaterials) {
    VorlixTest::ScopedTestLogger log;
    // Material, vertices and indices sit directly in <mesh>, with no buffer element to mark where
    // they end; they still make one mesh. Of the two materials the later one wins, so the result
    // is blue, not green.
    const std::string doc = "<mesh>" + Material(Prop("color", "Diffuse", "ff00ff00")) +
                            Material(Prop("color", "Diffuse", "ff0000ff")) + QuadVertices() +
                            Indices("3", "0 1 2") + "</mesh>";
    Import imp(doc);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_TRUE(log.record().contains("IRRMESH: Only one material description per buffer, please"));
    ExpectColor(MaterialColor(imp.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE), 0, 0, 1, 1);
}

TEST(IRRMeshImporter, RefusedFiles) {
    VorlixTest::ExpectAllRefused<Import>({
        {"only a material", MeshFile(Buffer(Material(""), "", "")), "IRRMESH: Unable to read a mesh from this file"},
        {"indices before vertices", MeshFile(Buffer(Material(""), "", Indices("3", "0 1 2")) + QuadVertices()),
         "IRRMESH: indices must come after vertices"},
        {"a vertex field that is no number",
         OneBuffer("", "<vertices vertexCount=\"2\">0 0 0 0 0 1 ff000000 0 0\n0 0 zero</vertices>"),
         "IRRMESH: <vertices> line 2: The string \"zero\" cannot be converted"},
        {"an index count that is no number", OneBuffer("", QuadVertices(), Indices("six", "0 1 2")),
         "IRR(MESH): <indices> attribute \"indexCount\": The string \"six\" cannot be converted"},
        {"a huge index count", OneBuffer("", QuadVertices(), Indices("2000000000", "0 1 2")),
         "IRRMESH: indexCount 2000000000 is more than the file can hold"},
        {"a negative index count", OneBuffer("", QuadVertices(), Indices("-3", "0 1 2")),
         "IRRMESH: indexCount -3"},
        {"not XML", "<mesh><buffer></mesh>", "mismatch"},
    });
    EXPECT_EQ("Failed to open IRRMESH file none.irrmesh", VorlixTest::MissingFileError<IRRMeshImporter>("none.irrmesh"));
}

TEST(IRRMeshImporter, HugeVertexCountReservesLittle) {
    // The vertex count is not held against the file as the index count is: the import succeeds
    // with the three rows that are there, so the number must not decide how much is reserved.
    Import imp(OneBuffer("", "<vertices type=\"standard\" vertexCount=\"2000000000\">"
                             "0 0 0 0 0 1 ff000000 0 0\n1 0 0 0 0 1 ff000000 0 0\n0 1 0 0 0 1 ff000000 0 0\n"
                             "</vertices>",
                         Indices("3", "0 1 2")));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(3u, imp.mesh()->mNumVertices);
}

// Every buffer may claim as many indices as the whole document could hold; its arrays follow the
// indices it gives. 300 buffers each claiming half the document and giving three would
// otherwise fill several arrays of that size each.
TEST(IRRMeshImporter, EachBufferIsSizedByTheIndicesItGives) {
    // CLAIM is a placeholder, since the count to write depends on the length of the finished
    // document.
    const std::string buffer = Buffer(Material(""), QuadVertices(), Indices("CLAIM", "0 1 2"));
    std::string buffers;
    for (int i = 0; i < 300; ++i) buffers += buffer;
    std::string doc = MeshFile(buffers);
    // Takes off the 300 placeholders of 5 characters and halves the rest: a document of 301500
    // characters would give a claim of 150000. An index needs a digit and a separator, so this is
    // about the most the importer lets through.
    const std::string claim = std::to_string((doc.size() - 300 * 5) / 2);
    for (size_t at = doc.find("CLAIM"); at != std::string::npos; at = doc.find("CLAIM", at)) doc.replace(at, 5, claim);
    // Guards the premise of the test: a claim above this would be refused as more than the file
    // can hold, and the sizing of the arrays would never be reached.
    ASSERT_LE(std::stoul(claim), doc.size() / 2);

    Import imp(doc);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(300u, imp.scene->mNumMeshes);
    for (unsigned int i = 0; i < imp.scene->mNumMeshes; ++i) {
        EXPECT_EQ(3u, imp.mesh(i)->mNumVertices);
        EXPECT_EQ(1u, imp.mesh(i)->mNumFaces);
    }
}

TEST(IRRMeshImporter, EveryPrefixAndFlippedByteEndCleanly) {
    // This file has two buffers with materials, vertices and indices, so damage at different
    // places reaches each of those readers.
    const std::string file = TwoBufferMesh();
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(file, VorlixTest::Corruptions::Text().Bytes(3));
}

} // namespace
