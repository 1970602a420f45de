// Round trips: scenes read from OBJ, PLY and STL files (text and binary)
// written here are exported in every format and read back; what the format
// holds must come back as the same floats.
#include "ExportTestUtil.h"
#include "support/BinaryWriter.h"
#include "support/TestFiles.h"

#include <vorlix/Exporter.h>
#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using namespace Vorlix;
using VorlixTest::PutF32;
using VorlixTest::PutU32;

namespace {

// ---------------------------------------------------------------------------
// Source files

const char* const kObjSource =
    "# two groups with their own materials\n"
    "mtllib source.mtl\n"
    "v 0.123456789 -1.5 2.25\n"
    "v 1.0e-3 3.14159265 -0.000012345\n"
    "v 12345.678 0.5 -7.75\n"
    "v -0.25 0.125 1000.5\n"
    "vt 0.1 0.2\n"
    "vt 0.3 0.4\n"
    "vt 0.55555555 0.66666666\n"
    "vt 0.9 0.1\n"
    "vn 0 0 1\n"
    "vn 0.267261 0.534522 0.801784\n"
    "vn -1 0 0\n"
    "g first\n"
    "usemtl red\n"
    "f 1/1/1 2/2/2 3/3/3\n"
    "f 1/1/1 3/3/3 4/4/3\n"
    "g second\n"
    "usemtl blue\n"
    "f 2/2/2 4/4/1 3/3/2\n";

// The OBJ source names its library source.mtl and picks red and blue by name, so this text has to
// be written beside it under that file name, with these two names kept.
const char* const kMtlSource =
    "newmtl red\n"
    "Kd 1 0 0\n"
    "newmtl blue\n"
    "Kd 0 0 1\n";

// Some numbers have more digits than a float can keep, such as 0.987654321. That does no harm,
// since the test compares with the first import and not with this text. Vertices 1 to 3 are shared
// between faces.
const char* const kPlySource =
    "ply\n"
    "format ascii 1.0\n"
    "comment colours as bytes, two texture coordinates per vertex\n"
    "element vertex 5\n"
    "property float x\n"
    "property float y\n"
    "property float z\n"
    "property float nx\n"
    "property float ny\n"
    "property float nz\n"
    "property float s\n"
    "property float t\n"
    "property uchar red\n"
    "property uchar green\n"
    "property uchar blue\n"
    "element face 3\n"
    "property list uchar int vertex_indices\n"
    "end_header\n"
    "0.987654321 0 -3.5 0 0 1 0.25 0.75 255 0 0\n"
    "2.5 1.0e-5 -3.5 0 1 0 0.123456789 0.5 0 255 0\n"
    "-1234.5678 2 0.0625 1 0 0 1 0 0 0 255\n"
    "0.333333333 0.666666666 7 0.6 0.8 0 0.5 0.5 17 34 51\n"
    "9 -9 99999.99 0 0 -1 0 1 200 100 50\n"
    "3 0 1 2\n"
    "3 2 1 3\n"
    "3 4 3 1\n";

struct StlFacet {
    float normal[3];
    float v[3][3];
};

// The second normal is not the geometric one: the first edge of its triangle, (0, 1.9999, 1.25),
// has a dot product of about 1.6 with (0.6, 0.8, 0). The normals are thus data of their own, which
// the corners alone could not give back.
const StlFacet kStlFacets[] = {
    {{0, 0, 1}, {{0.1f, 0.2f, 0.3f}, {1.23456789f, 0.2f, 0.3f}, {0.1f, 9.87654321f, 0.3f}}},
    {{0.6f, 0.8f, 0}, {{-5.5f, 1e-4f, 42}, {-5.5f, 2, 43.25f}, {-3.3333333f, 0, 44}}},
    {{0, -1, 0}, {{100000.5f, 0, 0}, {0, 0, 0.0009765625f}, {-0.5f, 0, 1}}},
};

std::string StlText() {
    std::string s = "solid handmade\n";
    // Nine significant digits are enough to identify a float. One number takes at most 15
    // characters with %.9g, so the longest text formatted here has 73 characters and fits the
    // buffer.
    char line[160];
    for (const StlFacet& f : kStlFacets) {
        std::snprintf(line, sizeof line, "facet normal %.9g %.9g %.9g\n outer loop\n", f.normal[0], f.normal[1],
                      f.normal[2]);
        s += line;
        for (const auto& v : f.v) {
            std::snprintf(line, sizeof line, "  vertex %.9g %.9g %.9g\n", v[0], v[1], v[2]);
            s += line;
        }
        s += " endloop\nendfacet\n";
    }
    return s + "endsolid handmade\n";
}

std::string StlBinary() {
    // The text form begins with the word solid, so a binary header has to begin with something
    // else to be told apart by readers that look at the first word.
    std::string out = "binary file made by the round-trip test";
    out.resize(80, '\0');
    // Binary layout: 80 bytes of header, the facet count, then 50 bytes per facet, made up of
    // twelve floats and two attribute bytes. Three facets give 84 + 150 = 234 bytes.
    PutU32(out, sizeof kStlFacets / sizeof kStlFacets[0]);
    for (const StlFacet& f : kStlFacets) {
        for (float c : f.normal) PutF32(out, c);
        for (const auto& v : f.v)
            for (float c : v) PutF32(out, c);
        out.append(2, '\0');
    }
    return out;
}

// ---------------------------------------------------------------------------
// Scenes as lists of faces

struct Corner {
    vxVector3D position, normal, uv;
    vxColor4D color;
};

// A face holds copies of its corners and no vertex indices, so two scenes can be compared even if
// a writer or reader splits, merges or reorders the vertices.
struct Face {
    std::vector<Corner> corners;
    std::string material;
    unsigned int materialIndex = 0;
    bool hasDiffuse = false;
    vxColor4D diffuse;
};

struct Flat {
    std::vector<Face> faces;
    // These start as true and each visited mesh can turn them to false, so one mesh without
    // normals clears normals for the whole scene. With no mesh at all they stay true.
    bool normals = true, uvs = true, colors = true;  // whether every mesh has them
};

std::string MaterialName(const vxScene* scene, unsigned int index) {
    vxString name;
    if (index >= scene->mNumMaterials ||
        vxGetMaterialString(scene->mMaterials[index], VX_MATKEY_NAME, &name) != vxReturn_SUCCESS) {
        return "<none>";
    }
    return std::string(name.data, name.length);
}

// Walks a node's own meshes first and then its children. The tests pair faces by position in the
// list, so this order has to match between the original and the file read back. A mesh used by two
// nodes is listed twice.
void FlattenNode(const vxScene* scene, const vxNode* node, const vxMatrix4x4& parent, Flat& out) {
    const vxMatrix4x4 world = parent * node->mTransformation;
    for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
        const vxMesh* m = scene->mMeshes[node->mMeshes[i]];
        out.normals = out.normals && m->HasNormals();
        out.uvs = out.uvs && m->HasTextureCoords(0);
        out.colors = out.colors && m->HasVertexColors(0);
        for (unsigned int f = 0; f < m->mNumFaces; ++f) {
            Face face;
            face.material = MaterialName(scene, m->mMaterialIndex);
            face.materialIndex = m->mMaterialIndex;
            face.hasDiffuse = m->mMaterialIndex < scene->mNumMaterials &&
                              vxGetMaterialColor(scene->mMaterials[m->mMaterialIndex], VX_MATKEY_COLOR_DIFFUSE,
                                                 &face.diffuse) == vxReturn_SUCCESS;
            for (unsigned int k = 0; k < m->mFaces[f].mNumIndices; ++k) {
                const unsigned int v = m->mFaces[f].mIndices[k];
                Corner c;
                // Positions are put into world space, while normals are copied as stored, so
                // normals are comparable just where the nodes do not rotate or scale.
                c.position = world * m->mVertices[v];
                if (m->mNormals) c.normal = m->mNormals[v];
                if (m->mTextureCoords[0]) c.uv = m->mTextureCoords[0][v];
                if (m->mColors[0]) c.color = m->mColors[0][v];
                face.corners.push_back(c);
            }
            out.faces.push_back(face);
        }
    }
    for (unsigned int i = 0; i < node->mNumChildren; ++i) FlattenNode(scene, node->mChildren[i], world, out);
}

Flat Flatten(const vxScene* scene) {
    Flat out;
    FlattenNode(scene, scene->mRootNode, vxMatrix4x4(), out);
    return out;
}

// The text forms print nine significant digits, which give every float back;
// the library's number parser, which reads a number written with an
// exponent through a power of ten, may still land on the neighbouring float.
bool Near(float expected, float actual, bool exact) {
    // Equality also accepts 0 against -0. Without exact, one float step is allowed too: for 1 the
    // next float up, 1 + 2^-23, passes and 1 + 2^-22 does not. A NaN on either side fails both
    // tests.
    if (expected == actual) return true;
    return !exact && std::nextafter(expected, actual) == actual;
}

::testing::AssertionResult NearVector(const vxVector3D& e, const vxVector3D& a, bool exact, int components = 3) {
    for (int i = 0; i < components; ++i) {
        if (!Near(e[i], a[i], exact)) {
            return ::testing::AssertionFailure() << "expected (" << e.x << ", " << e.y << ", " << e.z << "), got ("
                                                 << a.x << ", " << a.y << ", " << a.z << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------

struct Source {
    const char* name;
    const char* file;  // file name in the temp folder
};

// The parameterised test addresses this table by index, and name becomes part of the test name, so
// it may hold only letters, digits and underscores.
const Source kSources[] = {
    {"obj", "source.obj"},
    {"ply", "source.ply"},
    {"stl_text", "source_text.stl"},
    {"stl_binary", "source_binary.stl"},
};

const char* const kTargets[] = {"obj", "ply", "stl", "stlb"};

void WriteSources() {
    static bool written = false;
    if (written) return;
    VorlixTest::WriteTempFile("source.obj", kObjSource);
    VorlixTest::WriteTempFile("source.mtl", kMtlSource);
    VorlixTest::WriteTempFile("source.ply", kPlySource);
    VorlixTest::WriteTempFile("source_text.stl", StlText());
    VorlixTest::WriteTempFile("source_binary.stl", StlBinary());
    written = true;
}

// An importer with the built-in readers.
struct Reader {
    const vxScene* Read(const std::string& path) {
        // Validation is the one processing step requested. Triangulating or joining vertices here
        // would change the faces before they are compared.
        const vxScene* scene = importer.ReadFile(path, vxProcess_ValidateDataStructure);
        EXPECT_NE(nullptr, scene) << path << ": " << importer.GetErrorString();
        return scene;
    }
    // The scene pointer handed out comes from this importer, so a test keeps its reader alive
    // while it uses the scene, and reads the original and the copy with separate readers.
    Importer importer;
};

// Exports the scene to TempDir()/name in the target format and reads the
// file back with reader; null when either fails.
const vxScene* ExportAndRead(const vxScene* scene, const char* target, const std::string& name, Reader& reader) {
    const std::string out = VorlixTest::TempDir() + name;
    Exporter exporter;
    if (exporter.Export(scene, target, out.c_str()) != vxReturn_SUCCESS) {
        ADD_FAILURE() << exporter.GetErrorString();
        return nullptr;
    }
    return reader.Read(out);
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RoundTrip, KeepsWhatTheFormatHolds) {
    const Source& source = kSources[std::get<0>(GetParam())];
    const std::string target = kTargets[std::get<1>(GetParam())];
    WriteSources();

    Reader first;
    const vxScene* original = first.Read(VorlixTest::TempDir() + source.file);
    ASSERT_NE(nullptr, original);
    // The first import is the reference, so the comparison shows what exporting and reading again
    // change, not how well the source was parsed.
    const Flat expected = Flatten(original);
    ASSERT_FALSE(expected.faces.empty());

    // The target is part of the name so that both STL forms get their own file: from the PLY
    // source they are from_ply.stl.stl and from_ply.stlb.stl. The final extension is stl for both,
    // as they are one format to a reader.
    const std::string out = VorlixTest::TempDir() + "from_" + source.name + "." + target +
                            (target == "stlb" ? ".stl" : "." + target.substr(0, 3));
    Exporter exporter;
    ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(original, target.c_str(), out.c_str())) << exporter.GetErrorString();

    Reader second;
    const vxScene* back = second.Read(out);
    ASSERT_NE(nullptr, back);
    const Flat actual = Flatten(back);

    // The binary form stores the bits of each position, so these must come back equal; the text
    // forms may differ by one float step.
    const bool exact = target == "stlb";
    const bool keepsNormals = expected.normals;
    const bool perCornerNormals = target == "obj" || target == "ply";
    const bool keepsUVs = expected.uvs && (target == "obj" || target == "ply");
    const bool keepsColors = expected.colors && target == "ply";
    const bool keepsMaterials = target == "obj";
    if (keepsNormals) {
        EXPECT_TRUE(actual.normals);
    }
    if (keepsUVs) {
        EXPECT_TRUE(actual.uvs);
    }
    if (keepsColors) {
        EXPECT_TRUE(actual.colors);
    }

    ASSERT_EQ(expected.faces.size(), actual.faces.size());
    for (size_t f = 0; f < expected.faces.size(); ++f) {
        SCOPED_TRACE("face " + std::to_string(f));
        const Face& e = expected.faces[f];
        const Face& a = actual.faces[f];
        ASSERT_EQ(e.corners.size(), a.corners.size());
        if (keepsMaterials) {
            // The writer names a material without a name after its index.
            EXPECT_EQ(e.material == "<none>" ? "$Material_" + std::to_string(e.materialIndex) : e.material,
                      a.material);
            if (e.hasDiffuse) {
                ASSERT_TRUE(a.hasDiffuse);
                // Alpha is left out of the comparison: the Kd line of a material library has three
                // components.
                EXPECT_TRUE(Near(e.diffuse.r, a.diffuse.r, false) && Near(e.diffuse.g, a.diffuse.g, false) &&
                            Near(e.diffuse.b, a.diffuse.b, false));
            }
        }

        // STL keeps one normal per face: the normalised sum of the corners'.
        vxVector3D facetNormal(0.f, 0.f, 0.f);
        // For the first face of the PLY source the corner normals are (0, 0, 1), (0, 1, 0) and (1,
        // 0, 0); the sum (1, 1, 1) normalises to about 0.577 in each component.
        for (const Corner& c : e.corners) facetNormal += c.normal;
        facetNormal.NormalizeSafe();

        for (size_t k = 0; k < e.corners.size(); ++k) {
            SCOPED_TRACE("corner " + std::to_string(k));
            EXPECT_TRUE(NearVector(e.corners[k].position, a.corners[k].position, exact));
            if (keepsNormals && perCornerNormals) {
                EXPECT_TRUE(NearVector(e.corners[k].normal, a.corners[k].normal, false));
            } else if (keepsNormals) {
                // The expected normal is summed and normalised here in float, and the writer's
                // rounding may differ slightly, so a small tolerance replaces the one-step rule.
                EXPECT_TRUE(a.corners[k].normal.Equal(facetNormal, 2e-6f))
                    << a.corners[k].normal.x << " " << a.corners[k].normal.y << " " << a.corners[k].normal.z;
            }
            if (keepsUVs) {
                EXPECT_TRUE(NearVector(e.corners[k].uv, a.corners[k].uv, false, 2));
            }
            if (keepsColors) {
                const vxColor4D& ec = e.corners[k].color;
                const vxColor4D& ac = a.corners[k].color;
                EXPECT_TRUE(Near(ec.r, ac.r, false) && Near(ec.g, ac.g, false) && Near(ec.b, ac.b, false))
                    << ec.r << " " << ec.g << " " << ec.b << " / " << ac.r << " " << ac.g << " " << ac.b;
            }
        }
    }
}

// Range(0, 4) stops before 4, so this makes 4 x 4 = 16 tests. Both limits have to grow along with
// kSources and kTargets.
INSTANTIATE_TEST_SUITE_P(AllFormats, RoundTrip,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kSources[std::get<0>(info.param)].name) + "_to_" +
                                    kTargets[std::get<1>(info.param)];
                         });

// Polygons, lines and points survive the formats that hold them.
TEST(RoundTripPolygons, ObjAndPlyKeepFacesOfAnySize) {
    const std::string obj = VorlixTest::WriteTempFile(
        "polygons.obj",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 1.5 0\nv 2 2 2\n"
        "f 1 2 3 4\n"
        "f 1 2 3 5 4\n"
        "f 3 4 5\n"
        "# padding so the file passes the reader's size check\n");
    Reader first;
    const vxScene* original = first.Read(obj);
    ASSERT_NE(nullptr, original);
    const Flat expected = Flatten(original);
    // Three faces show that the import left the polygons whole; cut into triangles, the quad, the
    // pentagon and the triangle would give 2 + 3 + 1 = 6.
    ASSERT_EQ(3u, expected.faces.size());

    for (const char* target : {"obj", "ply"}) {
        SCOPED_TRACE(target);
        Reader second;
        const vxScene* back = ExportAndRead(original, target, std::string("polygons_back.") + target, second);
        ASSERT_NE(nullptr, back);
        const Flat actual = Flatten(back);
        ASSERT_EQ(expected.faces.size(), actual.faces.size());
        for (size_t f = 0; f < expected.faces.size(); ++f) {
            ASSERT_EQ(expected.faces[f].corners.size(), actual.faces[f].corners.size());
            for (size_t k = 0; k < expected.faces[f].corners.size(); ++k) {
                EXPECT_TRUE(NearVector(expected.faces[f].corners[k].position, actual.faces[f].corners[k].position,
                                       false));
            }
        }
    }
}

// The OBJ writer bakes node transformations into the positions it writes.
TEST(RoundTripTransforms, ObjBakesNodeTransformations) {
    ExportTest::SceneBuilder b;
    const unsigned int mesh = b.AddMesh(ExportTest::Triangle(vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)));
    b.AddNode("moved", ExportTest::Translation(0.5f, -2.f, 1e-3f), {mesh});
    std::unique_ptr<vxScene> scene = b.Build(false);
    // Flatten applies the node's translation, so corner (1, 0, 0) is expected at (1.5, -2, 0.001).
    // Had the writer ignored the node, the file would give back (1, 0, 0).
    const Flat expected = Flatten(scene.get());

    Reader reader;
    const vxScene* back = ExportAndRead(scene.get(), "obj", "moved.obj", reader);
    ASSERT_NE(nullptr, back);
    const Flat actual = Flatten(back);
    ASSERT_EQ(1u, actual.faces.size());
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(NearVector(expected.faces[0].corners[k].position, actual.faces[0].corners[k].position, false));
    }
}

// Georeferenced coordinates: large values a few centimetres apart keep every
// digit of their float, so distinct positions stay distinct.
TEST(RoundTripPrecision, GeoreferencedPositionsComeBackExactly) {
    ExportTest::MeshData d;
    for (unsigned int i = 0; i < 12; ++i) {
        // At this size neighbouring x values are 0.03125 apart, so each step moves x by one float:
        // 512345.65625, 512345.6875 and so on. Six significant digits would turn all twelve into
        // 512346. For y the spacing is 0.5, so y takes just two values, and x and z keep the
        // positions distinct.
        const float step = 0.03125f * float(i);
        d.positions.emplace_back(512345.67f + step, 5412345.5f - step, 123.456f + step);
    }
    for (unsigned int i = 0; i < 12; i += 3) d.faces.push_back({i, i + 1, i + 2});
    ExportTest::SceneBuilder b;
    b.AddMesh(d);
    std::unique_ptr<vxScene> scene = b.Build();

    for (const char* target : {"obj", "ply", "stl"}) {
        SCOPED_TRACE(target);
        Reader reader;
        const vxScene* back = ExportAndRead(scene.get(), target, std::string("georeferenced.") + target, reader);
        ASSERT_NE(nullptr, back);
        const Flat actual = Flatten(back);
        ASSERT_EQ(4u, actual.faces.size());
        for (size_t f = 0; f < 4; ++f) {
            for (size_t k = 0; k < 3; ++k) {
                const vxVector3D& want = d.positions[3 * f + k];
                // Printed with nine digits these values need no exponent, so no neighbouring float
                // is accepted here.
                EXPECT_TRUE(NearVector(want, actual.faces[f].corners[k].position, true)) << "corner " << 3 * f + k;
            }
        }
    }
}

// Materials of one name, or with a '#' or a blank in it, stay apart in the
// material library with their colours and textures.
TEST(RoundTripMaterials, ObjKeepsMaterialsOfOneNameApart) {
    ExportTest::SceneBuilder b;
    const char* const textures[] = {"wood.png", "stone.png", "moss.png"};
    const char* const names[] = {"Material #2", "Material #2", "Material"};
    for (unsigned int i = 0; i < 3; ++i) {
        vxMaterial* m = ExportTest::NamedMaterial(names[i]);
        // Multiples of 0.25 are exact in float and short in text, so the red value can be compared
        // for equality later and tells the three materials apart.
        const vxColor4D diffuse(0.25f * float(i + 1), 0.5f, 0.125f, 1.f);
        m->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
        const vxString path{std::string(textures[i])};
        m->AddProperty(&path, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        b.AddMaterial(m);
        ExportTest::MeshData d = ExportTest::Triangle(vxVector3D(float(i), 0, 0), vxVector3D(float(i) + 1, 0, 0),
                                                      vxVector3D(float(i), 1, 0));
        d.material = i;
        b.AddMesh(d);
    }
    std::unique_ptr<vxScene> scene = b.Build();

    Reader reader;
    const vxScene* back = ExportAndRead(scene.get(), "obj", "materials.obj", reader);
    ASSERT_NE(nullptr, back);
    const Flat actual = Flatten(back);
    ASSERT_EQ(3u, actual.faces.size());
    // A blank and a '#' each become an underscore, so Material #2 turns into Material__2. The
    // second material of that name gets _2 added to stay unique, and Material is already usable as
    // it is.
    const char* const written[] = {"Material__2", "Material__2_2", "Material"};
    for (unsigned int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Face& face = actual.faces[i];
        EXPECT_EQ(written[i], face.material);
        // FlattenNode sets hasDiffuse just when materialIndex lies inside the material array, so
        // this ASSERT also guards the lookup in mMaterials below.
        ASSERT_TRUE(face.hasDiffuse);
        EXPECT_EQ(0.25f * float(i + 1), face.diffuse.r);
        vxString path;
        ASSERT_EQ(vxReturn_SUCCESS,
                  vxGetMaterialString(back->mMaterials[face.materialIndex], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0), &path));
        EXPECT_STREQ(textures[i], path.C_Str());
    }
}

} // namespace
