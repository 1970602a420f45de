// XGL and ZGL reader: the object tree, transforms, shared meshes, meshes
// split by material and layout, materials, the light and malformed input.
#include "formats/xgl/XGLImporter.h"

#include "support/FailAllocation.h"
#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/Robustness.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::ExpectVector;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialFloat;

VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

// A corner with a position and, optionally, a normal and a texture coordinate.
std::string Corner(const char* element, int p, int n = -1, int tc = -1) {
    std::string s = std::string("<") + element + "><pref>" + std::to_string(p) + "</pref>";
    if (n >= 0) s += "<nref>" + std::to_string(n) + "</nref>";
    if (tc >= 0) s += "<tcref>" + std::to_string(tc) + "</tcref>";
    return s + "</" + element + ">";
}

std::string Triangle(const std::string& material, int a, int b, int c, int n = -1, int tc = -1) {
    return "<F>" + material + Corner("FV1", a, n, tc) + Corner("FV2", b, n, tc) + Corner("FV3", c, n, tc) + "</F>";
}

// The points, normal and texture coordinate of the test meshes.
const char kPoints[] = "<P ID=\"0\">0,0,0</P><P ID=\"1\">1, 0, 0</P><P ID=\"2\">1,1,0</P><P ID=\"3\">0,1,0</P>"
                       "<N ID=\"0\">0,0,1</N><TC ID=\"0\">0.5,0.25</TC>";

// A world with a light, two materials, a shared mesh (id 7, split in two by
// material), an object that holds a mesh without id and a nested object.
std::string Scene() {
    return "<WORLD>\n"
           "<BACKGROUND><BACKCOLOR>0.1,0.1,0.1</BACKCOLOR></BACKGROUND>\n"
           "<LIGHTING><AMBIENT>0.2,0.2,0.2</AMBIENT>"
           "<DIRECTIONALLIGHT><DIRECTION>0,0,-1</DIRECTION><DIFFUSE>1,0.5,0</DIFFUSE>"
           "<SPECULAR>0.25,0.25,0.25</SPECULAR></DIRECTIONALLIGHT></LIGHTING>\n"
           "<MAT ID=\"1\"><AMB>0.1,0.1,0.1</AMB><DIFF>0.8,0.2,0.2</DIFF><SPEC>1,1,1</SPEC>"
           "<EMISS>0,0,0</EMISS><ALPHA>0.5</ALPHA><SHINE>32</SHINE></MAT>\n"
           "<MAT ID=\"2\"><DIFF>0.2,0.8,0.2</DIFF></MAT>\n"
           "<MESH ID=\"7\">" + std::string(kPoints) +
           Triangle("<MATREF>2</MATREF>", 0, 1, 2) + Triangle("<MATREF>1</MATREF>", 0, 2, 3) +
           Triangle("<MATREF>2</MATREF>", 2, 3, 0) + "</MESH>\n"
           "<OBJECT><TRANSFORM><FORWARD>0,0,1</FORWARD><UP>0,1,0</UP><POSITION>1,2,3</POSITION>"
           "<SCALE>2</SCALE></TRANSFORM><MESHREF>7</MESHREF>\n"
           "  <OBJECT><MESHREF>7</MESHREF><MESH>" + std::string(kPoints) +
           Triangle("<MATREF>1</MATREF>", 0, 1, 2, 0, 0) +
           "<L><MATREF>1</MATREF>" + Corner("LV1", 0, 0, 0) + Corner("LV2", 3, 0, 0) + "</L>" +
           Triangle("<MATREF>1</MATREF>", 1, 2, 3) + "</MESH></OBJECT>\n"
           "</OBJECT>\n"
           "</WORLD>\n";
}

// The document as a .zgl file: two header bytes, then raw deflate data.
std::string Compress(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                              reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9));
    out.resize(size);
    return out;
}

struct XglImport : VorlixTest::MemoryImport<XGLImporter> {
    explicit XglImport(const std::string& data) : MemoryImport(data, "xgl") {}
};
struct ZglImport : VorlixTest::MemoryImport<XGLImporter> {
    explicit ZglImport(const std::string& data) : MemoryImport(data, "zgl") {}
};

std::string InWorld(const std::string& body) {
    return "<world>" + body + "</world>";
}

// One triangle on a material, wrapped in a world, with extra content first.
std::string MinimalWith(const std::string& before, const std::string& mesh = "") {
    return InWorld(before + "<mat/><mesh>" + kPoints + (mesh.empty() ? Triangle("<matref>4294967295</matref>", 0, 1, 2) : mesh) +
                   "</mesh>");
}

void ExpectSameScene(const vxScene* a, const vxScene* b) {
    ASSERT_EQ(a->mNumMeshes, b->mNumMeshes);
    ASSERT_EQ(a->mNumMaterials, b->mNumMaterials);
    for (unsigned int i = 0; i < a->mNumMeshes; ++i) {
        ASSERT_EQ(a->mMeshes[i]->mNumVertices, b->mMeshes[i]->mNumVertices);
        EXPECT_EQ(a->mMeshes[i]->mMaterialIndex, b->mMeshes[i]->mMaterialIndex);
        for (unsigned int v = 0; v < a->mMeshes[i]->mNumVertices; ++v) {
            EXPECT_EQ(a->mMeshes[i]->mVertices[v], b->mMeshes[i]->mVertices[v]);
        }
    }
    EXPECT_EQ(a->mRootNode->mNumChildren, b->mRootNode->mNumChildren);
}

TEST(XGLImporter, Recognition) {
    XGLImporter reader;
    EXPECT_STREQ("XGL Importer", reader.GetInfo()->mName);
    EXPECT_STREQ("xgl zgl", reader.GetInfo()->mFileExtensions);
    VorlixTest::MapIOSystem io;
    io.files["a.xml"] = "<?xml version=\"1.0\"?>\n<WORLD>\n";
    io.files["b.xml"] = "<?xml version=\"1.0\"?>\n<mesh>";
    io.files["c.bin"] = "<World><object/>";
    EXPECT_TRUE(reader.CanRead("x.XGL", nullptr, false));
    EXPECT_TRUE(reader.CanRead("x.Zgl", nullptr, false));
    EXPECT_TRUE(reader.CanRead("a.xml", &io, false));
    EXPECT_FALSE(reader.CanRead("b.xml", &io, false));
    EXPECT_FALSE(reader.CanRead("c.bin", &io, false));
    EXPECT_TRUE(reader.CanRead("c.bin", &io, true));
}

TEST(XGLImporter, SceneOfObjectsMeshesAndMaterials) {
    XglImport imp(Scene());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxScene* s = imp.scene;

    // Mesh 7 splits by material, in ascending material index: id 1 (index 0) first.
    ASSERT_EQ(4u, s->mNumMeshes);
    ASSERT_EQ(2u, s->mNumMaterials);
    EXPECT_EQ(0u, s->mMeshes[0]->mMaterialIndex);
    EXPECT_EQ(3u, s->mMeshes[0]->mNumVertices);
    EXPECT_EQ(1u, s->mMeshes[1]->mMaterialIndex);
    EXPECT_EQ(6u, s->mMeshes[1]->mNumVertices);
    for (unsigned int f = 0; f < 2; ++f) {
        for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(f * 3 + k, s->mMeshes[1]->mFaces[f].mIndices[k]);
    }
    ExpectVector(s->mMeshes[1]->mVertices[3], 1, 1, 0);
    EXPECT_EQ(nullptr, s->mMeshes[1]->mNormals);

    // The inner mesh: the plain triangle first, then the triangle and line with normals and UVs.
    const vxMesh* plain = s->mMeshes[2];
    EXPECT_EQ(3u, plain->mNumVertices);
    EXPECT_EQ(nullptr, plain->mNormals);
    const vxMesh* full = s->mMeshes[3];
    EXPECT_EQ(5u, full->mNumVertices);
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE | vxPrimitiveType_LINE), full->mPrimitiveTypes);
    ASSERT_EQ(2u, full->mNumFaces);
    EXPECT_EQ(2u, full->mFaces[1].mNumIndices);
    ASSERT_NE(nullptr, full->mNormals);
    ASSERT_NE(nullptr, full->mTextureCoords[0]);
    EXPECT_EQ(2u, full->mNumUVComponents[0]);
    ExpectVector(full->mTextureCoords[0][4], 0.5f, 0.25f, 0);
    ExpectVector(full->mVertices[4], 0, 1, 0);

    // Nodes: the root "WORLD" holds nothing, the object holds mesh 7, the inner one mesh 7 and its own.
    const vxNode* root = s->mRootNode;
    EXPECT_STREQ("WORLD", root->mName.data);
    EXPECT_EQ(0u, root->mNumMeshes);
    ASSERT_EQ(1u, root->mNumChildren);
    const vxNode* object = root->mChildren[0];
    EXPECT_EQ(0u, object->mName.length);
    ASSERT_EQ(2u, object->mNumMeshes);
    EXPECT_EQ(0u, object->mMeshes[0]);
    EXPECT_EQ(1u, object->mMeshes[1]);
    EXPECT_FLOAT_EQ(-2.f, object->mTransformation.a1);
    EXPECT_FLOAT_EQ(2.f, object->mTransformation.b2);
    EXPECT_FLOAT_EQ(2.f, object->mTransformation.c3);
    EXPECT_FLOAT_EQ(1.f, object->mTransformation.a4);
    EXPECT_FLOAT_EQ(2.f, object->mTransformation.b4);
    EXPECT_FLOAT_EQ(3.f, object->mTransformation.c4);
    EXPECT_FLOAT_EQ(0.f, object->mTransformation.a3);
    ASSERT_EQ(1u, object->mNumChildren);
    const vxNode* inner = object->mChildren[0];
    EXPECT_EQ(object, inner->mParent);
    ASSERT_EQ(4u, inner->mNumMeshes);
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(i, inner->mMeshes[i]);
    EXPECT_TRUE(inner->mTransformation.IsIdentity());

    const vxMaterial* m0 = s->mMaterials[0];
    const vxColor4D diffuse = MaterialColor(m0, VX_MATKEY_COLOR_DIFFUSE);
    EXPECT_FLOAT_EQ(0.8f, diffuse.r);
    EXPECT_FLOAT_EQ(0.2f, diffuse.g);
    EXPECT_FLOAT_EQ(0.5f, MaterialFloat(m0, VX_MATKEY_OPACITY));
    EXPECT_FLOAT_EQ(32.f, MaterialFloat(m0, VX_MATKEY_SHININESS));
    EXPECT_FLOAT_EQ(0.8f, MaterialColor(s->mMaterials[1], VX_MATKEY_COLOR_DIFFUSE).g);

    ASSERT_EQ(1u, s->mNumLights);
    const vxLight* light = s->mLights[0];
    EXPECT_STREQ("WORLD", light->mName.data);
    EXPECT_EQ(vxLightSource_DIRECTIONAL, light->mType);
    ExpectVector(light->mDirection, 0, 0, -1);
    EXPECT_FLOAT_EQ(0.5f, light->mColorDiffuse.g);
    EXPECT_FLOAT_EQ(0.25f, light->mColorSpecular.b);
}

TEST(XGLImporter, CompressedDocumentImportsTheSame) {
    XglImport text(Scene());
    ZglImport packed(Compress(Scene()));
    ASSERT_NE(nullptr, text.scene) << text.error;
    ASSERT_NE(nullptr, packed.scene) << packed.error;
    ExpectSameScene(text.scene, packed.scene);
    EXPECT_EQ(text.scene->mNumLights, packed.scene->mNumLights);
}

TEST(XGLImporter, RefusedCompressedFiles) {
    const std::string packed = Compress(Scene());
    VorlixTest::ExpectAllRefused<ZglImport>({
        {"two bytes", std::string("\x78\x9c", 2), "XGL: Failure decompressing this file using gzip"},
        {"plain text", Scene(), "XGL: Failure decompressing this file using gzip"},
        {"cut short", packed.substr(0, packed.size() / 2), "XGL: Failure decompressing this file using gzip"},
        {"one byte", "x", "End of file or read limit was reached"},
    });
}

TEST(XGLImporter, DecompressionIsBounded) {
    // 100 MB of blanks compress to about 100 kB, far past what compressed XML inflates to.
    const size_t size = size_t(100) << 20;
    std::string blanks(size, ' ');
    blanks.replace(0, 7, "<world>");
    const std::string packed = Compress(blanks);
    blanks = std::string();
    // Read without keeping the buffer as a fuzzing seed: each run of it would take a second.
    Importer importer;
    EXPECT_EQ(nullptr, importer.ReadFileFromMemory(packed.data(), packed.size(), 0, "zgl"));
    const std::string error = importer.GetErrorString();
    EXPECT_NE(std::string::npos, error.find("more than compressed XML of its size holds")) << error;
    EXPECT_EQ(std::string::npos, error.find(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB)) << error;
}

// 80 MB of empty objects compress to 80 kB: the inflated text stops at what a
// file of that size may inflate to, and what the import holds stays below it,
// while a file that inflates within the bound reads with its text held once.
TEST(XGLImporter, InflatedTextIsBoundedAndHeldOnce) {
    const size_t kMB = size_t(1) << 20;
    // 80 MB of text passes every inflate bound; 24 MB passes the general one but would parse
    // into a document of some 200 MB.
    for (const size_t textSize : {80 * kMB, 24 * kMB}) {
        SCOPED_TRACE(textSize);
        std::string objects = "<world>";
        while (objects.size() < textSize) objects += "<object/>";
        const std::string flood = Compress(objects);
        objects = std::string();
        ASSERT_LT(flood.size(), 200 * 1024u);
        VorlixTest::MemoryMeter meter;
        Importer importer;
        EXPECT_EQ(nullptr, importer.ReadFileFromMemory(flood.data(), flood.size(), 0, "zgl"));
        const std::string error = importer.GetErrorString();
        EXPECT_NE(std::string::npos, error.find("more than compressed XML of its size holds")) << error;
        EXPECT_LT(meter.Peak(), 96 * kMB);
    }

    // 12 MB of blanks before the scene's first element; under an allowance the caller lowers
    // below them, the text is refused with the allowance's message.
    std::string text = Scene();
    text.insert(text.find("<WORLD>") + 7, std::string(12 * kMB, ' '));
    const std::string packed = Compress(text);
    {
        VorlixTest::MemoryMeter meter;
        Importer importer;
        const vxScene* scene = importer.ReadFileFromMemory(packed.data(), packed.size(), 0, "zgl");
        ASSERT_NE(nullptr, scene) << importer.GetErrorString();
        EXPECT_GT(scene->mNumMeshes, 0u);
        EXPECT_LT(meter.Peak(), 48 * kMB);
    }
    VorlixTest::MemoryMeter meter;
    {
        const VorlixTest::MemoryImport<XGLImporter> lowered(packed, "zgl", 0, VorlixTest::AllowanceKeys(8));
        EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(lowered.scene, lowered.error, "Inflated data",
                                                      VorlixTest::SetAllowance(8)));
    }
    // The allowance, the file with the reader's copy of it, and the importer.
    EXPECT_LT(meter.Peak(), 8 * kMB + 2 * packed.size() + 64 * 1024);
}

TEST(XGLImporter, Transforms) {
    const struct {
        const char* what;
        const char* body;
        float a1, b2, c3, a4;
        const char* log;
    } cases[] = {
        {"scaled forward and up", "<forward>0,0,5</forward><up>0,3,0</up>", -1, 1, 1, 0, nullptr},
        {"position only", "<position>4,5,6</position>", 1, 1, 1, 0,
         "XGL: A direction vector in <transform> is zero, ignoring trafo"},
        {"skewing", "<forward>1,0,0</forward><up>1,1,0</up><position>4,5,6</position>", 1, 1, 1, 0,
         "XGL: <forward> and <up> vectors in <transform> are skewing, ignoring trafo"},
        {"negative scale", "<forward>0,0,1</forward><up>0,1,0</up><scale>-1</scale><position>4,0,0</position>", 1,
         -1, -1, 4, "XGL: found negative scaling in <transform>, ignoring"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger log;
        XglImport imp(MinimalWith(std::string("<object><transform>") + c.body + "</transform></object>"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mRootNode->mNumChildren);
        const vxMatrix4x4& m = imp.scene->mRootNode->mChildren[0]->mTransformation;
        EXPECT_FLOAT_EQ(c.a1, m.a1);
        EXPECT_FLOAT_EQ(c.b2, m.b2);
        EXPECT_FLOAT_EQ(c.c3, m.c3);
        EXPECT_FLOAT_EQ(c.a4, m.a4);
        if (c.log) {
            EXPECT_TRUE(log.record().contains(c.log));
        }
    }
}

TEST(XGLImporter, TextValues) {
    const struct {
        const char* what;
        const char* diff;
        float r, g, b;
        const char* log;
    } cases[] = {
        {"blanks only", "1 2 3", 1, 0, 0, "XGL: expected comma, failed to parse vec3"},
        {"leading blanks and line ends", "\n\t 0.5 ,\n 0.25, 1", 0.5f, 0.25f, 1, nullptr},
        {"missing component", "0.5, 0.25", 0.5f, 0.25f, 0, "XGL: expected comma, failed to parse vec3"},
        {"nothing after a comma", "0.5, 0.25,", 0.5f, 0.25f, 0, "XGL: unexpected EOL, failed to parse vec3"},
        {"out of range", "1.2, 0, -1", 1.2f, 0, -1, "XGL: color values out of range, ignoring"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger log;
        XglImport imp(InWorld(std::string("<mat><diff>") + c.diff + "</diff></mat><mesh>" + kPoints +
                              Triangle("<matref>4294967295</matref>", 0, 1, 2) + "</mesh>"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxColor4D color = MaterialColor(imp.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE);
        EXPECT_FLOAT_EQ(c.r, color.r);
        EXPECT_FLOAT_EQ(c.g, color.g);
        EXPECT_FLOAT_EQ(c.b, color.b);
        if (c.log) {
            EXPECT_TRUE(log.record().contains(c.log));
        }
    }
    {
        // Index text: digits after blanks count, a sign does not.
        XglImport imp(InWorld(std::string("<mat id=\"42\"/><mesh>") + kPoints +
                              Triangle("<matref>  42abc</matref>", 0, 1, 2) + "</mesh>"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        VorlixTest::ScopedTestLogger log;
        XglImport negative(InWorld(std::string("<mat/><mesh>") + kPoints +
                                   Triangle("<matref>-1</matref>", 0, 1, 2) + "</mesh>"));
        EXPECT_TRUE(log.record().contains("XGL: failed to read index"));
        // The failed index is "no id": the last material defined without an id.
        EXPECT_NE(nullptr, negative.scene) << negative.error;
    }
}

TEST(XGLImporter, ElementsAndOrder) {
    {
        // An unknown element around an object does not hide it.
        XglImport imp(MinimalWith("<group><object><meshref>9</meshref></object></group>"));
        EXPECT_EQ(nullptr, imp.scene);
        EXPECT_NE(std::string::npos, imp.error.find("XGL: <meshref> index out of range")) << imp.error;
    }
    {
        XglImport imp(InWorld("<object></object><lighting><directionallight/></lighting><mat/><mesh>" +
                              std::string(kPoints) + Triangle("<mat/>", 0, 1, 2) + "</mesh>"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(0u, imp.scene->mNumLights);
        EXPECT_EQ(2u, imp.scene->mNumMaterials) << "the face's own material is a scene material";
        EXPECT_EQ(1u, imp.scene->mMeshes[0]->mMaterialIndex);
        EXPECT_EQ(1u, imp.scene->mRootNode->mNumChildren);
        EXPECT_EQ(1u, imp.scene->mRootNode->mNumMeshes);
    }
    {
        // Two lights: the last one counts. Two materials with one id: matref takes the later.
        XglImport imp(InWorld("<lighting><directionallight><direction>1,0,0</direction></directionallight>"
                              "<directionallight><direction>0,1,0</direction></directionallight></lighting>"
                              "<mat id=\"5\"><alpha>0.1</alpha></mat><mat id=\"5\"><alpha>0.9</alpha></mat><mesh>" +
                              std::string(kPoints) + Triangle("<matref>5</matref>", 0, 1, 2) + "</mesh>"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumLights);
        ExpectVector(imp.scene->mLights[0]->mDirection, 0, 1, 0);
        EXPECT_EQ(2u, imp.scene->mNumMaterials);
        EXPECT_EQ(1u, imp.scene->mMeshes[0]->mMaterialIndex);
    }
    {
        // Two mesh elements under one id: a meshref takes the meshes of both, in the order made.
        const std::string mesh = std::string("<mesh id=\"3\">") + kPoints + Triangle("<mat/>", 0, 1, 2) + "</mesh>";
        XglImport imp(InWorld(mesh + mesh + "<object><meshref>3</meshref></object>"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(0u, imp.scene->mRootNode->mNumMeshes);
        const vxNode* object = imp.scene->mRootNode->mChildren[0];
        ASSERT_EQ(2u, object->mNumMeshes);
        EXPECT_EQ(0u, object->mMeshes[0]);
        EXPECT_EQ(1u, object->mMeshes[1]);
        EXPECT_EQ(1u, imp.scene->mMeshes[1]->mMaterialIndex);
    }
    {
        // A mesh referred to twice by one object is listed once, also when nothing validates the scene.
        const std::string mesh = std::string("<mesh id=\"3\">") + kPoints + Triangle("<mat/>", 0, 1, 2) + "</mesh>";
        VorlixTest::MemoryImport<XGLImporter> imp(
            InWorld(mesh + "<object><meshref>3</meshref><meshref>3</meshref></object>"), "xgl", 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNode* object = imp.scene->mRootNode->mChildren[0];
        ASSERT_EQ(1u, object->mNumMeshes);
        EXPECT_EQ(0u, object->mMeshes[0]);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    }
    {
        // Only the first corner has a normal: the face has normals, the others get zero ones.
        XglImport imp(MinimalWith("", "<f><mat/>" + Corner("fv1", 0, 0) + Corner("fv2", 1) + Corner("fv3", 2) +
                                          "</f>" + Triangle("<matref>4294967295</matref>", 0, 1, 2)));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(2u, imp.scene->mNumMeshes);
        EXPECT_EQ(nullptr, imp.scene->mMeshes[0]->mNormals);
        ASSERT_NE(nullptr, imp.scene->mMeshes[1]->mNormals);
        ExpectVector(imp.scene->mMeshes[1]->mNormals[0], 0, 0, 1);
        ExpectVector(imp.scene->mMeshes[1]->mNormals[1], 0, 0, 0);
    }
    {
        // Values given in place inside a corner count as given.
        XglImport imp(InWorld("<mat/><mesh><f><matref>4294967295</matref><fv1><p>1,2,3</p><n>0,1,0</n></fv1>"
                              "<fv2><p>0,0,0</p></fv2><fv3><p>1,0,0</p><tc>1,1</tc></fv3></f></mesh>"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ExpectVector(imp.scene->mMeshes[0]->mVertices[0], 1, 2, 3);
        ASSERT_NE(nullptr, imp.scene->mMeshes[0]->mNormals);
        ASSERT_NE(nullptr, imp.scene->mMeshes[0]->mTextureCoords[0]);
    }
}

TEST(XGLImporter, RefusedDocuments) {
    const std::string mat = "<matref>4294967295</matref>";
    VorlixTest::ExpectAllRefused<XglImport>({
        {"no world", "<object><mat/><mesh>" + std::string(kPoints) + Triangle(mat, 0, 1, 2) + "</mesh></object>",
         "XGL: failed to extract data from XGL file, no meshes loaded"},
        {"no face", InWorld("<mat/><mesh></mesh>"), "no meshes loaded"},
        {"pref to nothing", MinimalWith("", Triangle(mat, 0, 1, 9)), "XGL: point index out of range"},
        {"nref to nothing", MinimalWith("", Triangle(mat, 0, 1, 2, 5)), "XGL: normal index out of range"},
        {"tcref to nothing", MinimalWith("", Triangle(mat, 0, 1, 2, 0, 5)), "XGL: uv index out of range"},
        {"lower-case id", InWorld("<mat/><mesh><p id=\"0\">0,0,0</p>" + Triangle(mat, 0, 0, 0) + "</mesh>"),
         "XGL: point index out of range"},
        {"no material", MinimalWith("", Triangle("", 0, 1, 2)), "XGL: missing material index"},
        {"a missing corner", MinimalWith("", "<f>" + mat + Corner("fv1", 0) + Corner("fv3", 1) + "</f>"),
         "XGL: missing face vertex data"},
        {"a corner without point", MinimalWith("", "<f>" + mat + "<fv1><nref>0</nref></fv1></f>"),
         "XGL: missing <pref> in <fvN> element"},
        {"matref to nothing", MinimalWith("", Triangle("<matref>3</matref>", 0, 1, 2)),
         "XGL: <matref> index out of range"},
        {"element for text", MinimalWith("<mat><diff><x/></diff></mat>"),
         "XGL: expected text contents but found another element (or element end)"},
        {"not a number", MinimalWith("<mat><alpha>half</alpha></mat>"),
         "XGL: <alpha>: The string \"half\" cannot be converted"},
        {"a vector component that is no number", MinimalWith("<mat><diff>1, x, 1</diff></mat>"),
         "XGL: <diff>: The string \"x, 1\" cannot be converted"},
        {"an id that is no number", MinimalWith("<mat Id=\"one\"/>"),
         "XGL: <mat> attribute \"Id\": The string \"one\" cannot be converted"},
        {"a point id that is no number", InWorld("<mat/><mesh><p ID=\"#\">0,0,0</p></mesh>"),
         "XGL: <p> attribute \"ID\": The string \"#\" cannot be converted"},
        {"not XML", "<world><mat></world>", "mismatch"},
    });
    EXPECT_EQ("Failed to open XGL/ZGL file none.xgl", VorlixTest::MissingFileError<XGLImporter>("none.xgl"));
}

TEST(XGLImporter, DeepNestingIsRefused) {
    std::string doc = "<world><mat/><mesh>" + std::string(kPoints) + Triangle("<matref>4294967295</matref>", 0, 1, 2) +
                      "</mesh>";
    for (int i = 0; i < 2000; ++i) doc += "<object>";
    for (int i = 0; i < 2000; ++i) doc += "</object>";
    XglImport imp(doc + "</world>");
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("XGL: objects nested deeper than 1024")) << imp.error;
}

// Every empty <object/> (9 bytes; compressed, a few bits) becomes a scene node of more than a
// kilobyte. Under the default allowance the 60000 of them fit; past an allowance the caller
// lowers, the objects past it are left out, with one warning naming it and their content
// skipped, the scene is marked incomplete, and the nodes kept take nearly all of it.
TEST(XGLImporter, EmptyObjectsPastTheObjectBudgetAreLeftOut) {
    std::string objects;
    for (int i = 0; i < 40000; ++i) objects += i % 2 ? "<object/>" : "<object><object/></object>";
    const std::string doc = "<world><mat/><mesh>" + std::string(kPoints) +
                            Triangle("<matref>4294967295</matref>", 0, 1, 2) + "</mesh>" + objects + "<mat/></world>";
    const std::string stored[] = {doc, Compress(doc)};
    for (const std::string& file : stored) {
        SCOPED_TRACE(file.size());
        const char* hint = file == doc ? "xgl" : "zgl";
        const VorlixTest::MemoryImport<XGLImporter> whole(file, hint);
        ASSERT_NE(nullptr, whole.scene) << whole.error;
        EXPECT_EQ(60001u, VorlixTest::CountNodes(whole.scene->mRootNode));

        const int mb = 16;
        VorlixTest::ScopedTestLogger log;
        const VorlixTest::MemoryImport<XGLImporter> imp(file, hint, vxProcess_ValidateDataStructure,
                                                        VorlixTest::AllowanceKeys(mb));
        ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                     "the objects past it are left out", VorlixTest::SetAllowance(mb)));
        EXPECT_EQ(2u, imp.scene->mNumMaterials); // what follows the objects is read

        const uint64_t limit = mb * VorlixTest::kAllowanceMB;
        const uint64_t node = ObjectBudget::kRecordFactor * ObjectBudget::BytesOf(ObjectBudget::Node);
        // The rest of the allowance holds at most the inflated text and the mesh's objects.
        const uint64_t objectNodes = VorlixTest::CountNodes(imp.scene->mRootNode) - 1;
        EXPECT_LE(objectNodes * node, limit);
        EXPECT_GT(objectNodes * node, limit - 8 * node - doc.size());
    }
}

// A mesh of many parts shared by reference from many objects multiplies its indices: 2000
// objects referring to 250 mesh elements under one id list half a million. Each reference is booked
// before it is taken: under the default allowance they are all kept, under a lowered one the
// import is refused with its message and stays within it.
TEST(XGLImporter, ReferencesToASplitMeshAreBookedBeforeTheyAreTaken) {
    const std::string mesh = std::string("<mesh id=\"3\">") + kPoints + Triangle("<mat/>", 0, 1, 2) + "</mesh>";
    std::string doc;
    for (int i = 0; i < 250; ++i) doc += mesh;
    for (int i = 0; i < 2000; ++i) doc += "<object><meshref>3</meshref></object>";
    doc = InWorld(doc);
    {
        const VorlixTest::MemoryImport<XGLImporter> whole(doc, "xgl", 0);
        ASSERT_NE(nullptr, whole.scene) << whole.error;
        ASSERT_EQ(2000u, whole.scene->mRootNode->mNumChildren);
        EXPECT_EQ(250u, whole.scene->mRootNode->mChildren[1999]->mNumMeshes);
    }
    const int mb = 8;
    VorlixTest::MemoryMeter meter;
    {
        const VorlixTest::MemoryImport<XGLImporter> lowered(doc, "xgl", 0, VorlixTest::AllowanceKeys(mb));
        EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(lowered.scene, lowered.error, "Mesh references",
                                                      VorlixTest::SetAllowance(mb)));
    }
    // The allowance, the file with the reader's copy of it, and the importer.
    EXPECT_LT(meter.Peak(), mb * VorlixTest::kAllowanceMB + 2 * doc.size() + 64 * 1024);
}

TEST(XGLImporter, EveryPrefixAndFlippedByteEndCleanly) {
    const std::string file = Scene();
    VorlixTest::ExpectCorruptionsEndCleanly<XglImport>(file, VorlixTest::Corruptions::Text().Prefixes(3).Bytes(5));
    VorlixTest::ExpectCorruptionsEndCleanly<ZglImport>(Compress(file), VorlixTest::Corruptions::Text());
}

} // namespace
