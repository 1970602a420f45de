// Importing PLY files: the scene built from ASCII and binary files, and what
// happens to broken ones.
#include "formats/ply/PLYImporter.h"
#include "formats/ply/PlyTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>

#include "core/MemoryIOSystem.h"
#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/Robustness.h"
#include "support/SceneObjectBytes.h"
#include "support/TestFiles.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace PlyTest;
using VorlixTest::ScopedTestLogger;

namespace {

// One import through a fresh importer that knows the PLY reader.
struct Import : VorlixTest::MemoryImport<PLYImporter> {
    // Hands the file text to the shared in-memory import under the name "ply", so each object is
    // one complete import. The tests then read `scene`, which is null when the import failed, and
    // `error`, which then holds the message.
    explicit Import(const std::string& data) : MemoryImport(data, "ply", 0) {}
};

// Checks what every scene of the reader must satisfy: indices within their
// meshes, materials present, a root node that holds every mesh.
void ExpectWellFormed(const vxScene* scene) {
    // A failed ASSERT leaves only this helper, and the calling test runs on. A test that
    // dereferences the scene afterwards therefore needs its own null check.
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->mRootNode, nullptr);
    // The two counts must agree before the loop, because it indexes the root's mesh list with the
    // scene's mesh numbers.
    ASSERT_EQ(scene->mRootNode->mNumMeshes, scene->mNumMeshes);
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        // The root refers to the meshes in scene order, so slot i holds mesh number i and no mesh
        // is listed twice or left out.
        EXPECT_EQ(scene->mRootNode->mMeshes[i], i);
        const vxMesh* mesh = scene->mMeshes[i];
        EXPECT_LT(mesh->mMaterialIndex, scene->mNumMaterials);
        ASSERT_GT(mesh->mNumFaces, 0u);
        // Counts corners across all faces of one mesh. With a triangle followed by a quad the
        // indices have to be 0 1 2 and then 3 4 5 6, so no two faces share a vertex.
        unsigned int next = 0;
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            const vxFace& face = mesh->mFaces[f];
            ASSERT_GT(face.mNumIndices, 0u);
            for (unsigned int k = 0; k < face.mNumIndices; ++k) {
                EXPECT_EQ(face.mIndices[k], next++) << "verbose vertices in face order";
            }
        }
        // After the last face the counter has to equal the vertex count. For the triangle and quad
        // that is 7; a larger vertex count would mean vertices that no face uses.
        EXPECT_EQ(next, mesh->mNumVertices);
    }
}

// The vertex rows of a mesh's faces, as indices into `positions`.
std::vector<std::vector<unsigned int>> FacesAsSourceIndices(const vxMesh* mesh,
                                                           const std::vector<vxVector3D>& positions) {
    // The reader gives every face corner its own vertex, so the indices of the file are gone from
    // the scene. They are recovered by looking up each corner's position in the list the file was
    // written from. This needs distinct positions: with duplicates the first match wins, and a
    // correct import could look wrong.
    std::vector<std::vector<unsigned int>> out;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        std::vector<unsigned int> face;
        for (unsigned int k = 0; k < mesh->mFaces[f].mNumIndices; ++k) {
            const vxVector3D& p = mesh->mVertices[mesh->mFaces[f].mIndices[k]];
            // Stays at the largest unsigned value if no source position equals the corner. No
            // expected face holds that index, so the comparison in the test fails and shows which
            // corner was off.
            unsigned int found = ~0u;
            for (unsigned int i = 0; i < positions.size(); ++i) {
                if (positions[i] == p) {
                    found = i;
                    break;
                }
            }
            face.push_back(found);
        }
        out.push_back(face);
    }
    return out;
}

// Preset to -1 so that a missing key yields a colour no test expects. The EXPECT records the
// missing key by name but lets the test go on with that value.
vxColor4D MaterialColor(const vxMaterial* m, const char* key) {
    vxColor4D c(-1, -1, -1, -1);
    EXPECT_EQ(vxGetMaterialColor(m, key, 0, 0, &c), vxReturn_SUCCESS) << key;
    return c;
}

// Asks for the raw property, whatever its type, and records no failure when it is absent. That
// makes it the helper for checking that the reader left a property out, which the typed getters
// below can't do.
bool HasProperty(const vxMaterial* m, const char* key) {
    const vxMaterialProperty* p = nullptr;
    return vxGetMaterialProperty(m, key, 0, 0, &p) == vxReturn_SUCCESS;
}

// Like the colour getter, returns -1 and records a failure when the key is missing.
int MaterialInt(const vxMaterial* m, const char* key) {
    int v = -1;
    EXPECT_EQ(vxGetMaterialInteger(m, key, 0, 0, &v), vxReturn_SUCCESS) << key;
    return v;
}

float MaterialFloat(const vxMaterial* m, const char* key) {
    float v = -1;
    EXPECT_EQ(vxGetMaterialFloat(m, key, 0, 0, &v), vxReturn_SUCCESS) << key;
    return v;
}

// Recognises the material the reader supplies when a file has none by its 0.6 grey diffuse colour
// and Gouraud shading. Both values come through the getters above, so a material without a diffuse
// colour also records a failure instead of only returning false.
bool IsDefaultMaterial(const vxMaterial* m) {
    const vxColor4D d = MaterialColor(m, "$clr.diffuse");
    return d.r == 0.6f && d.g == 0.6f && d.b == 0.6f && MaterialInt(m, "$mat.shadingm") == vxShadingMode_Gouraud;
}

// Builds a vertex element holding positions only. Each property value in a row is itself a list,
// so a scalar is written as a list of one number: the point (1, 2, 3) becomes the row {{1}, {2},
// {3}}. The type applies to all three coordinates.
Elem Vertices(const std::vector<vxVector3D>& positions, const std::string& type = "float") {
    Elem e{"vertex", {{type, "x"}, {type, "y"}, {type, "z"}}, {}};
    for (const vxVector3D& p : positions) e.rows.push_back({{p.x}, {p.y}, {p.z}});
    return e;
}

// Each row has a single property, the index list, whose length is stored as a uchar; a face can
// therefore have at most 255 indices. An empty argument gives an element that is declared with
// zero instances, which the point cloud test relies on.
Elem Faces(const std::vector<std::vector<double>>& faces) {
    Elem e{"face", {{"int", "vertex_indices", "uchar"}}, {}};
    for (const auto& f : faces) e.rows.push_back({f});
    return e;
}

// The values the PlyModel suite is instantiated with, so each of its tests runs once per entry.
const Encoding kEncodings[] = {Encoding::Ascii, Encoding::BinaryLittle, Encoding::BinaryBig};

// ---------------------------------------------------------------------------
// One model, three encodings

struct ModelVertex {
    // Colours are kept in the 0 to 255 scale of the uchar properties they are written to, and the
    // test divides by 255 to get the expected value. Normals and texture coordinates are expected
    // back unchanged.
    vxVector3D position, normal;
    double rgba[4];
    double uv[2];
};

// All six positions differ, which the lookup in FacesAsSourceIndices depends on. The other
// attributes differ between vertices as well, so a corner that picks up the data of a neighbouring
// vertex is noticed.
const ModelVertex kModelVertices[] = {
    {{0, 0, 0}, {0, 0, 1}, {255, 0, 0, 255}, {0, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 255, 0, 128}, {1, 0}},
    {{1, 1, 0}, {1, 0, 0}, {0, 0, 255, 0}, {1, 1}},
    {{0, 1, 0.5f}, {0, 0, -1}, {51, 102, 153, 204}, {0, 1}},
    {{-2.5f, 3.25f, 1e-3f}, {0.6f, 0.8f, 0}, {1, 2, 3, 4}, {0.25, 0.75}},
    {{100, -100, 7}, {-0.6f, 0, 0.8f}, {10, 20, 30, 40}, {-1, 2}},
};

// faces: (indices, material)
const std::vector<std::pair<std::vector<double>, int>> kModelFaces = {
    {{0, 1, 2}, 0}, {{2, 3, 4, 5}, 1}, {{0, 2, 4}, 0}, {{5}, 1}, {{1, 3}, 0},
};

// Builds the elements in the order vertex, face, material. Faces thus refer to materials that come
// later in the file, and the last bytes of the file belong to the second material, which
// TruncatedBodyFails counts on.
std::vector<Elem> Model() {
    Elem vertex{"vertex",
                {{"float", "x"},
                 {"float", "y"},
                 {"float", "z"},
                 {"float", "nx"},
                 {"float", "ny"},
                 {"float", "nz"},
                 {"uchar", "red"},
                 {"uchar", "green"},
                 {"uchar", "blue"},
                 {"uchar", "alpha"},
                 {"float", "u"},
                 {"float", "v"}},
                {}};
    for (const ModelVertex& v : kModelVertices) {
        // The values must follow the order of the property list above, since a row carries no
        // names.
        vertex.rows.push_back({{v.position.x}, {v.position.y}, {v.position.z}, {v.normal.x}, {v.normal.y},
                               {v.normal.z}, {v.rgba[0]}, {v.rgba[1]}, {v.rgba[2]}, {v.rgba[3]}, {v.uv[0]},
                               {v.uv[1]}});
    }
    Elem face{"face", {{"int", "vertex_indices", "uchar"}, {"int", "material_index"}}, {}};
    // A row has two values here: the index list and then the material number as a list of one.
    for (const auto& f : kModelFaces) face.rows.push_back({f.first, {static_cast<double>(f.second)}});
    // Mixes types on purpose of scale: integer channels are expected as a fraction of their type's
    // maximum, so uchar 51 gives 0.2 and ushort 65535 gives 1, while float channels are taken as
    // they are. The first row has a specular power of 2 and the second a power of 0, which leads
    // to different shading modes.
    Elem material{"material",
                  {{"uchar", "diffuse_red"},
                   {"uchar", "diffuse_green"},
                   {"uchar", "diffuse_blue"},
                   {"float", "ambient_red"},
                   {"float", "ambient_green"},
                   {"float", "ambient_blue"},
                   {"float", "ambient_alpha"},
                   {"ushort", "specular_red"},
                   {"ushort", "specular_green"},
                   {"ushort", "specular_blue"},
                   {"float", "specular_power"},
                   {"float", "opacity"}},
                  {{{255}, {0}, {51}, {0.25}, {0.5}, {0.75}, {0.5}, {65535}, {0}, {0}, {2}, {0.5}},
                   {{0}, {255}, {0}, {0}, {0}, {0}, {1}, {0}, {65535}, {0}, {0}, {1}}}};
    return {vertex, face, material};
}

// The parameter is the encoding the test writer uses. The expected scene is the same for all of
// them; only error positions and the outcome of some shortened files depend on it.
class PlyModel : public ::testing::TestWithParam<Encoding> {};

TEST_P(PlyModel, SceneHoldsEveryAttributeOfTheFile) {
    // The extra comment and obj_info lines go in with the model and must leave no trace in the
    // scene.
    Import in(Write(Model(), GetParam(), "comment written by the test\nobj_info test model\n"));
    ASSERT_NE(in.scene, nullptr) << in.error;
    ExpectWellFormed(in.scene);

    ASSERT_EQ(in.scene->mNumMaterials, 2u) << "every face names a file material: no default";
    // Faces are grouped by material: faces 0, 2 and 4 name material 0, faces 1 and 3 name material
    // 1, so there is one mesh for each.
    ASSERT_EQ(in.scene->mNumMeshes, 2u);
    EXPECT_EQ(in.scene->mFlags, 0u);
    EXPECT_EQ(std::string(in.scene->mRootNode->mName.data), "");

    std::vector<vxVector3D> positions;
    for (const ModelVertex& v : kModelVertices) positions.push_back(v.position);

    for (unsigned int m = 0; m < 2; ++m) {
        const vxMesh* mesh = in.scene->mMeshes[m];
        EXPECT_EQ(mesh->mMaterialIndex, m);
        std::vector<std::vector<unsigned int>> expected;
        for (const auto& f : kModelFaces) {
            // Keeps the faces of this material in file order. Mesh 0 should hold {0,1,2}, {0,2,4}
            // and {1,3}; mesh 1 should hold {2,3,4,5} and {5}. Triangles, polygons, lines and
            // points may therefore share a mesh.
            if (f.second != static_cast<int>(m)) continue;
            expected.emplace_back(f.first.begin(), f.first.end());
        }
        EXPECT_EQ(FacesAsSourceIndices(mesh, positions), expected) << "mesh " << m;

        // These are fatal because the corner loop below reads the three arrays directly.
        ASSERT_TRUE(mesh->HasNormals());
        ASSERT_TRUE(mesh->HasVertexColors(0));
        ASSERT_TRUE(mesh->HasTextureCoords(0));
        EXPECT_EQ(mesh->mNumUVComponents[0], 2u);
        EXPECT_EQ(mesh->GetNumColorChannels(), 1u);
        EXPECT_EQ(mesh->GetNumUVChannels(), 1u);

        // Every corner carries the attributes of its file vertex.
        unsigned int corner = 0;
        // The corner number runs on across faces, matching the vertex order that ExpectWellFormed
        // has checked. In mesh 0, source vertex 0 is met at corner 0 and again at corner 3, and
        // both must carry its full set of attributes.
        for (const auto& f : expected) {
            for (unsigned int src : f) {
                const ModelVertex& v = kModelVertices[src];
                EXPECT_EQ(mesh->mNormals[corner], v.normal);
                const vxColor4D& c = mesh->mColors[0][corner];
                // Compared exactly, so the reader has to arrive at the same float as a single
                // division by 255; 51 for example gives 51 / 255 = 0.2.
                EXPECT_EQ(c.r, static_cast<float>(v.rgba[0]) / 255.0f);
                EXPECT_EQ(c.g, static_cast<float>(v.rgba[1]) / 255.0f);
                EXPECT_EQ(c.b, static_cast<float>(v.rgba[2]) / 255.0f);
                EXPECT_EQ(c.a, static_cast<float>(v.rgba[3]) / 255.0f);
                const vxVector3D& uv = mesh->mTextureCoords[0][corner];
                // The file has two texture components, and the third one of the stored vector must
                // be 0.
                EXPECT_EQ(uv, vxVector3D(static_cast<float>(v.uv[0]), static_cast<float>(v.uv[1]), 0.0f));
                ++corner;
            }
        }
    }

    const vxMaterial* first = in.scene->mMaterials[0];
    const vxColor4D diffuse = MaterialColor(first, "$clr.diffuse");
    EXPECT_EQ(diffuse.r, 1.0f);
    EXPECT_EQ(diffuse.g, 0.0f);
    EXPECT_EQ(diffuse.b, 0.2f);
    // The file gives no diffuse alpha, and the missing channel counts as opaque. The ambient alpha
    // checked below is present in the file and must keep its 0.5.
    EXPECT_EQ(diffuse.a, 1.0f);
    const vxColor4D ambient = MaterialColor(first, "$clr.ambient");
    EXPECT_EQ(ambient.r, 0.25f);
    EXPECT_EQ(ambient.a, 0.5f);
    EXPECT_EQ(MaterialColor(first, "$clr.specular").r, 1.0f);
    // The file's specular power of 2 is expected as a shininess of 30, a factor of 15.
    EXPECT_EQ(MaterialFloat(first, "$mat.shininess"), 30.0f);
    EXPECT_EQ(MaterialInt(first, "$mat.shadingm"), vxShadingMode_Phong);
    EXPECT_EQ(MaterialFloat(first, "$mat.opacity"), 0.5f);
    EXPECT_EQ(MaterialInt(first, "$mat.twosided"), 1);

    const vxMaterial* second = in.scene->mMaterials[1];
    // A specular power of 0 means no highlight: the shininess property is left out altogether and
    // the shading mode drops from Phong to Gouraud, although the specular colour itself is kept.
    EXPECT_FALSE(HasProperty(second, "$mat.shininess"));
    EXPECT_EQ(MaterialInt(second, "$mat.shadingm"), vxShadingMode_Gouraud);
    EXPECT_EQ(MaterialColor(second, "$clr.specular").g, 1.0f);
}

TEST_P(PlyModel, TriangleStrips) {
    // The first strip has a -1 inside it, which ends one strip and starts another within the same
    // list. The second row is a strip of its own with vertices already used before.
    Elem strips{"tristrips", {{"int", "vertex_indices", "int"}}, {{{0, 1, 2, 3, -1, 4, 5, 6}}, {{0, 1, 2}}}};
    const std::vector<vxVector3D> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                               {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    Import in(Write({Vertices(positions, "double"), strips}, GetParam()));
    ASSERT_NE(in.scene, nullptr) << in.error;
    ExpectWellFormed(in.scene);
    ASSERT_EQ(in.scene->mNumMeshes, 1u);
    // Every second triangle of a strip is turned so that all face the same way. 0 1 2 3 gives
    // {1,0,2} and {1,2,3}. The alternation starts afresh after the -1, giving {5,4,6}, and again
    // for the second row, giving {1,0,2}.
    EXPECT_EQ(FacesAsSourceIndices(in.scene->mMeshes[0], positions),
              (std::vector<std::vector<unsigned int>>{{1, 0, 2}, {1, 2, 3}, {5, 4, 6}, {1, 0, 2}}));
    ASSERT_EQ(in.scene->mNumMaterials, 1u);
    EXPECT_TRUE(IsDefaultMaterial(in.scene->mMaterials[0]));
    EXPECT_FALSE(in.scene->mMeshes[0]->HasNormals());
    EXPECT_FALSE(in.scene->mMeshes[0]->HasVertexColors(0));
    EXPECT_FALSE(in.scene->mMeshes[0]->HasTextureCoords(0));
}

TEST_P(PlyModel, PointCloudBecomesOnePointPerVertex) {
    std::vector<vxVector3D> positions;
    for (int i = 0; i < 7; ++i) positions.emplace_back(static_cast<float>(i), 0.5f * i, -1.0f * i);
    // Runs from several vertices down to a single one, the smallest cloud that is not an empty
    // file.
    for (size_t count : {size_t(7), size_t(2), size_t(1)}) {
        const std::vector<vxVector3D> cloud(positions.begin(), positions.begin() + count);
        // A file without a face element and one that declares zero faces must give the same
        // result.
        for (bool emptyFaceElement : {false, true}) {
            SCOPED_TRACE(testing::Message() << count << " vertices, face element " << emptyFaceElement);
            std::vector<Elem> model = {Vertices(cloud)};
            if (emptyFaceElement) model.push_back(Faces({}));
            Import in(Write(model, GetParam()));
            ASSERT_NE(in.scene, nullptr) << in.error;
            ExpectWellFormed(in.scene);
            ASSERT_EQ(in.scene->mNumMeshes, 1u);
            const vxMesh* mesh = in.scene->mMeshes[0];
            // The mesh may contain points only, so the flags are compared as a whole instead of
            // testing one bit.
            EXPECT_EQ(unsigned(vxPrimitiveType_POINT), mesh->mPrimitiveTypes);
            std::vector<std::vector<unsigned int>> points;
            for (unsigned int i = 0; i < count; ++i) points.push_back({i});
            EXPECT_EQ(FacesAsSourceIndices(mesh, cloud), points);
            ASSERT_EQ(in.scene->mNumMaterials, 1u);
            EXPECT_TRUE(IsDefaultMaterial(in.scene->mMaterials[0]));
        }
    }
}

// Every type name, in every encoding, for positions; signed types with a negative value.
TEST_P(PlyModel, EveryTypeName) {
    const char* names[] = {"char",  "int8",   "uchar", "uint8",   "short",   "int16",    "ushort",  "uint16", "int",
                           "int32", "uint",   "uint32", "float",  "float32", "double",   "double64", "float64"};
    for (const char* name : names) {
        // Reduces an alias to its base name, so that the sign and fraction checks need only the
        // base names.
        const std::string base = BaseType(name);
        const bool isSigned = base == "char" || base == "short" || base == "int" || base == "float" || base == "double";
        // The numbers are small enough for a char. Signed types get -4 to catch a reader that
        // drops the sign, and floating types get 9.5 to catch one that goes through an integer.
        // Unsigned and integer types get 4 and 9 in those places.
        const std::vector<vxVector3D> positions = {
            {1, 2, 3}, {isSigned ? -4.0f : 4.0f, 5, 6}, {7, 8, base == "float" || base == "double" ? 9.5f : 9.0f}};
        Import in(Write({Vertices(positions, name)}, GetParam()));
        ASSERT_NE(in.scene, nullptr) << name << ": " << in.error;
        ASSERT_EQ(in.scene->mNumMeshes, 1u);
        const vxMesh* mesh = in.scene->mMeshes[0];
        ASSERT_EQ(mesh->mNumVertices, 3u);
        // Positions are taken at face value: unlike colours, integer coordinates are not divided
        // by the maximum of their type.
        for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(mesh->mVertices[i], positions[i]) << name;
    }
}

TEST_P(PlyModel, TextureCoordinateAndColourNames) {
    const std::pair<const char*, const char*> uvNames[] = {{"u", "v"}, {"s", "t"}, {"tx", "ty"}};
    for (const auto& n : uvNames) {
        // There are no faces, so this is a point cloud; its attributes have to survive that path
        // too.
        Elem vertex{"vertex", {{"float", "x"}, {"float", "y"}, {"float", "z"}, {"float", n.first}, {"float", n.second}},
                    {{{0}, {0}, {0}, {0.25}, {0.5}}, {{1}, {0}, {0}, {1}, {0}}, {{0}, {1}, {0}, {0}, {1}}}};
        Import in(Write({vertex}, GetParam()));
        ASSERT_NE(in.scene, nullptr) << in.error;
        ASSERT_TRUE(in.scene->mMeshes[0]->HasTextureCoords(0)) << n.first;
        EXPECT_EQ(in.scene->mMeshes[0]->mTextureCoords[0][0], vxVector3D(0.25f, 0.5f, 0.0f)) << n.first;
    }

    // Each channel has another type and is scaled by its own: ushort 65535 / 65535 = 1, float 0.25
    // stays, uchar 255 / 255 = 1. One divisor for the whole colour would get at least one of them
    // wrong.
    Elem vertex{"vertex",
                {{"float", "x"}, {"float", "y"}, {"float", "z"}, {"ushort", "r"}, {"float", "g"}, {"uchar", "b"}},
                {{{0}, {0}, {0}, {65535}, {0.25}, {255}}, {{1}, {0}, {0}, {0}, {1}, {0}}, {{0}, {1}, {0}, {0}, {0}, {0}}}};
    Import in(Write({vertex}, GetParam()));
    ASSERT_NE(in.scene, nullptr) << in.error;
    ASSERT_TRUE(in.scene->mMeshes[0]->HasVertexColors(0));
    const vxColor4D c = in.scene->mMeshes[0]->mColors[0][0];
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.25f);
    EXPECT_EQ(c.b, 1.0f);
    EXPECT_EQ(c.a, 1.0f) << "missing alpha";
}

TEST_P(PlyModel, MaterialIndicesAreClampedAndUnusedMaterialsStay) {
    const std::vector<vxVector3D> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    // The two opacities, 0.25 and 0.75, tell the materials apart in the checks below.
    Elem material{"material", {{"float", "diffuse_red"}, {"float", "opacity"}}, {{{0.5}, {0.25}}, {{1}, {0.75}}}};
    Elem face{"face", {{"int", "vertex_indices", "uchar"}, {"uchar", "material_index"}}, {}};

    // 0 and 7 with two materials: the second face takes the last material.
    face.rows = {{{0, 1, 2}, {0}}, {{1, 2, 3}, {7}}};
    {
        Import in(Write({Vertices(positions), face, material}, GetParam()));
        ASSERT_NE(in.scene, nullptr) << in.error;
        ExpectWellFormed(in.scene);
        ASSERT_EQ(in.scene->mNumMaterials, 2u);
        ASSERT_EQ(in.scene->mNumMeshes, 2u);
        EXPECT_EQ(in.scene->mMeshes[1]->mMaterialIndex, 1u);
        EXPECT_EQ(MaterialFloat(in.scene->mMaterials[1], "$mat.opacity"), 0.75f);
        // Neither material declares a specular power, and the reader must not make up a shininess
        // for it.
        EXPECT_FALSE(HasProperty(in.scene->mMaterials[1], "$mat.shininess"));
    }

    // Only the second material used: one mesh, both materials in the scene.
    face.rows = {{{0, 1, 2}, {1}}};
    {
        Import in(Write({Vertices(positions), face, material}, GetParam()));
        ASSERT_NE(in.scene, nullptr) << in.error;
        ASSERT_EQ(in.scene->mNumMeshes, 1u);
        // The mesh keeps the number the material has in the file. Materials are not renumbered
        // when an earlier one is unused.
        EXPECT_EQ(in.scene->mMeshes[0]->mMaterialIndex, 1u);
        EXPECT_EQ(in.scene->mNumMaterials, 2u);
    }

    // Material indices but no material element: the default material.
    face.rows = {{{0, 1, 2}, {3}}, {{1, 2, 3}, {0}}};
    {
        Import in(Write({Vertices(positions), face}, GetParam()));
        ASSERT_NE(in.scene, nullptr) << in.error;
        ExpectWellFormed(in.scene);
        ASSERT_EQ(in.scene->mNumMaterials, 1u);
        EXPECT_TRUE(IsDefaultMaterial(in.scene->mMaterials[0]));
    }
}

TEST_P(PlyModel, FacesWithBadIndicesAreLeftOut) {
    const std::vector<vxVector3D> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    {
        // Has to exist before the import, because it collects what is logged while it is alive.
        ScopedTestLogger log;
        // Of the five faces, {0,1,3} goes beyond the three vertices, {} is empty and {2,1,0,-5}
        // has a negative index. Each of these is dropped whole, not trimmed to its good indices,
        // so only the first and the last face remain and the warning counts 3 of 5.
        Import in(Write({Vertices(positions), Faces({{0, 1, 2}, {0, 1, 3}, {}, {2, 1, 0, -5}, {2, 1, 0}})}, GetParam()));
        ASSERT_NE(in.scene, nullptr) << in.error;
        ExpectWellFormed(in.scene);
        EXPECT_EQ(FacesAsSourceIndices(in.scene->mMeshes[0], positions),
                  (std::vector<std::vector<unsigned int>>{{0, 1, 2}, {2, 1, 0}}));
        EXPECT_TRUE(log.record().contains("3 of 5 faces have no vertex indices or indices beyond the 3 vertices"));
    }
    {
        // 0 1 2 gives the triangle {1,0,2}. The next one would need vertex 9, which doesn't exist,
        // and is left out. After the -1, the run 0 -3 1 contributes nothing. One bad index thus
        // costs its own triangles, not the whole strip.
        Elem strips{"tristrips", {{"int", "vertex_indices", "int"}}, {{{0, 1, 2, 9, -1, 0, -3, 1}}}};
        Import in(Write({Vertices(positions), strips}, GetParam()));
        ASSERT_NE(in.scene, nullptr) << in.error;
        EXPECT_EQ(FacesAsSourceIndices(in.scene->mMeshes[0], positions),
                  (std::vector<std::vector<unsigned int>>{{1, 0, 2}}));
    }
    {
        // If faces are declared but none of them is usable, the import fails. It must not fall
        // back to a point cloud as it does for a file with no faces.
        Import in(Write({Vertices(positions), Faces({{0, 1, 3}, {4, 4, 4}})}, GetParam()));
        EXPECT_EQ(in.scene, nullptr);
        EXPECT_EQ(in.error, "Invalid .ply file: Unable to extract mesh data ");
    }
}

TEST_P(PlyModel, TruncatedBodyFails) {
    const std::string full = Write(Model(), GetParam());
    const std::string header = Header(Model(), GetParam());
    ScopedTestLogger log;
    // The cut lands in the second material, the last instance of the last element. In binary a
    // material takes 3 uchar, 6 float and 3 ushort, that is 3 + 24 + 6 = 33 bytes, so the reported
    // offset is the uncut size minus 33. In ASCII the last line has lost its line end, hence the
    // number of line ends plus one.
    const std::string cut = full.substr(0, full.size() - (GetParam() == Encoding::Ascii ? 6 : 3));
    Import in(cut);
    EXPECT_EQ(in.scene, nullptr);
    // ASCII: the last line; binary: the start of the second material (3 uchar, 7 float, 3 ushort).
    const std::string where = GetParam() == Encoding::Ascii
                                  ? " in line " + std::to_string(std::count(cut.begin(), cut.end(), '\n') + 1)
                                  : " at byte " + std::to_string(full.size() - 33);
    // Instances are numbered from 0, so "instance 1 of 2" is the second material. The position in
    // the message is where that instance starts, not where the data ran out.
    EXPECT_EQ(in.error, std::string(GetParam() == Encoding::Ascii ? "Invalid .ply file: Unable to build DOM (#1)"
                                                                    : "Invalid .ply file: Unable to build DOM (#2)") +
                              ": the body ends inside instance 1 of 2 of element 'material'" + where);
    EXPECT_TRUE(log.record().contains("element 'material'"));
}

// Every prefix of a binary file fails cleanly; no prefix and no corrupted byte crashes.
TEST_P(PlyModel, EveryPrefixAndEveryCorruptedByteEndsCleanly) {
    const std::string full = Write(Model(), GetParam());
    // Both calls describe the same model without extra header lines, so the header's length is the
    // offset of the body in the full text.
    const size_t bodyStart = Header(Model(), GetParam()).size();
    const bool binary = GetParam() != Encoding::Ascii;
    VorlixTest::ExpectCorruptionsEndCleanly(
        full, VorlixTest::Corruptions::Binary(), VorlixTest::ReadAs<Import>,
        [&](const Import& in, const VorlixTest::Corruption& c) {
            // A shortened binary body always lacks bytes of some instance and has to be refused. A
            // shortened ASCII body can still be readable, for example when only the final line end
            // or a digit of the last number is gone, so for ASCII only cuts inside the header must
            // fail.
            if (c.kind == VorlixTest::Corruption::Prefix && (binary || c.at < bodyStart)) {
                EXPECT_EQ(in.scene, nullptr);
            }
            // A changed byte may still give a valid file. Importing and failing are both fine
            // then, but a scene that is returned has to hold together.
            if (in.scene) ExpectWellFormed(in.scene);
        });
}

// The generator supplies the last part of each test name. GoogleTest accepts only letters, digits
// and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Encodings, PlyModel, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& info) {
                             return std::string(FormatName(info.param));
                         });

// ---------------------------------------------------------------------------
// The opening lines

const char kAsciiTriangle[] =
    "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

TEST(PlyOpening, MagicAndFormatLine) {
    struct Case {
        std::string data;
        const char* error; // null: imports
    } cases[] = {
        {std::string("PLY\r\nformat ascii 1.0\n") + kAsciiTriangle, nullptr},
        {std::string("pLy\n\n  format ascii 1.0\n") + kAsciiTriangle, nullptr},
        {std::string("plx\nformat ascii 1.0\n") + kAsciiTriangle, "Invalid .ply file: Magic number 'ply' is no there"},
        {std::string("ply\nformats ascii 1.0\n") + kAsciiTriangle, "Invalid .ply file: Missing format specification"},
        {std::string("ply\nformat  ascii 1.0\n") + kAsciiTriangle, "Invalid .ply file: Unknown file format"},
        {std::string("ply\nformat text 1.0\n") + kAsciiTriangle, "Invalid .ply file: Unknown file format"},
        // No version after the keyword: the next line is still read.
        {std::string("ply\nformat ascii\n") + kAsciiTriangle, nullptr},
        {std::string("ply\nformat ascii\r\n") + kAsciiTriangle, nullptr},
        {std::string("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"),
         "Invalid .ply file: Unable to build DOM (#1): the header ends without \"end_header\" in line 5"},
        {std::string("ply\nformat binary_little_endian 1.0\nelement vertex 3\n"),
         "Invalid .ply file: Unable to build DOM (#2): the header ends without \"end_header\" at byte 53"},
        {std::string("ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n3 0 1 2\n"),
         "Invalid .ply file: No vertices found. Unable to parse the data format of the PLY file."},
        {std::string("ply\nformat ascii 1.0\nelement vertex -3\nproperty float x\nend_header\n1 2 3\n"),
         "Invalid .ply file: No vertices found. Unable to parse the data format of the PLY file."},
        {"ply", "File is too small"},
        {"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nend_header\n1\n2\nx\n",
         "The string \"x\n\" cannot be converted into a value."},
    };
    for (const Case& c : cases) {
        Import in(c.data);
        if (!c.error) {
            ASSERT_NE(in.scene, nullptr) << c.data << in.error;
            EXPECT_EQ(in.scene->mMeshes[0]->mNumFaces, 1u);
        } else {
            // The whole message is compared, not just a part of it, so a change of wording in the
            // reader shows up here.
            EXPECT_EQ(in.scene, nullptr) << c.data;
            EXPECT_EQ(in.error, c.error) << c.data;
        }
    }
}

TEST(PlyOpening, ByteOrderNames) {
    // 1.0f stored big-endian; read little-endian it is a tiny number.
    const std::string body = std::string("\x3F\x80\x00\x00", 4) + std::string(32, '\0');
    const std::string elements = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    // The bytes 3F 80 00 00 are 1.0 in big-endian order. Reversed they are 0x0000803F, or 32831
    // steps of the smallest float, about 4.6006e-41. The names "binary_Big" and "binary_what" show
    // how loosely the rest of the word is read: an unknown ending is taken as little-endian.
    const std::pair<const char*, float> cases[] = {
        {"binary_big_endian", 1.0f}, {"binary_Big", 1.0f}, {"binary_little_endian", 4.6006e-41f}, {"binary_what", 4.6006e-41f}};
    for (const auto& c : cases) {
        Import in(std::string("ply\nformat ") + c.first + " 1.0\n" + elements + body);
        ASSERT_NE(in.scene, nullptr) << c.first << in.error;
        EXPECT_FLOAT_EQ(in.scene->mMeshes[0]->mVertices[0].x, c.second) << c.first;
    }
}

// Found by fuzzing: a binary point cloud of one property (its values read in
// place from the file) walked as if it had decoded values.
TEST(PlyOpening, BinaryPointCloudOfOneProperty) {
    // Three floats take 12 of the 15 bytes, and the remaining three must not disturb the import.
    // The explicit length keeps the zero byte in the string.
    const std::string body("\x01\x00\x7f\xfd\x45\x51\xb7\xb3\x31\x24\x0a\x32\x0ax\n", 15);
    Import in("ply\nformat binary_.0\nelement vertex 3\nproperty float x\nend_header\n" + body);
    ExpectWellFormed(in.scene);
    const vxMesh& mesh = *in.scene->mMeshes[0];
    ASSERT_EQ(mesh.mNumVertices, 3u);
    EXPECT_EQ(mesh.mNumFaces, 3u);
    for (unsigned int v = 0; v < 3; ++v) {
        // The expected value is copied out of the body with memcpy, because the characters can't
        // be read through a float pointer. The file has no y or z property, so those coordinates
        // must be 0.
        float x;
        std::memcpy(&x, body.data() + 4 * v, 4);
        EXPECT_EQ(mesh.mVertices[v], vxVector3D(x, 0.f, 0.f)) << v;
    }
}

TEST(PlyOpening, BinaryBodyAfterCrLfHeader) {
    std::string data = Write({Vertices({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), Faces({{0, 1, 2}})}, Encoding::BinaryLittle);
    std::string crlf;
    // "end_header" and its line feed are 11 characters, so this is the first byte of the body.
    const size_t bodyStart = data.find("end_header\n") + 11;
    for (size_t i = 0; i < bodyStart; ++i) {
        // Only line ends in the header get a carriage return. The body is appended untouched
        // below, since a byte with the value 10 is data there and an inserted character would
        // shift everything after it.
        if (data[i] == '\n') crlf += '\r';
        crlf += data[i];
    }
    crlf += data.substr(bodyStart);
    Import in(crlf);
    ASSERT_NE(in.scene, nullptr) << in.error;
    // The body starts right after the line feed. A reader that is off by one byte because of the
    // carriage return would get all floats wrong, the first as well as the last.
    EXPECT_EQ(in.scene->mMeshes[0]->mVertices[0], vxVector3D(1, 2, 3));
    EXPECT_EQ(in.scene->mMeshes[0]->mVertices[2], vxVector3D(7, 8, 9));
}

// ---------------------------------------------------------------------------
// Broken files

TEST(PlyBroken, EndInAClearErrorOrAWarning) {
    // Header pieces for three float vertices, which take 36 bytes in a binary body, and for one
    // face. Some cases keep only the first 15 characters of the face piece, the line "element face
    // 1", and add a list property of other types.
    const std::string v3 = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
    const std::string f1 = "element face 1\nproperty list uchar int vertex_indices\n";
    // Offsets in the expected messages point at the list's count. With 32-bit counts the text up
    // to end_header is 167 bytes and the vertices take 36, which gives byte 203. The stored count
    // FD FF FF FF, -3 as a signed number, is reported unsigned as 4294967293.
    struct Case {
        const char* what;
        std::string data;
        const char* error;   // expected error text; null: imports with `warning`
        // Checked for failing cases as well as for those that import. An empty text is found in
        // any log, so such a case only asks that the import succeeds.
        const char* warning; // a log line that must appear
    } cases[] = {
        {"vertex count beyond ASCII data", "ply\nformat ascii 1.0\nelement vertex 50\nproperty float x\nend_header\n1 2 3\n",
         "Invalid .ply file: Unable to build DOM (#1): element 'vertex' declares 50 instances, more than the 6 bytes of the body can hold", "declares 50"},
        {"vertex count beyond binary data",
         "ply\nformat binary_little_endian 1.0\nelement vertex 50\nproperty float x\nend_header\n" + std::string(12, 'a'),
         "Invalid .ply file: Unable to build DOM (#2): element 'vertex' declares 50 instances, more than the 12 bytes of the body can hold", "declares 50"},
        {"absurd vertex count", "ply\nformat binary_big_endian 1.0\nelement vertex 4294967295\nproperty float x\nend_header\n" +
                                    std::string(40, '\0'),
         "Invalid .ply file: Unable to build DOM (#2): element 'vertex' declares 4294967295 instances, more than the 40 bytes of the body can hold", "declares 4294967295"},
        {"count beyond 32 bits saturates", "ply\nformat ascii 1.0\n" + std::string("element vertex 99999999999999999999\nproperty float x\nend_header\n1\n"),
         "Invalid .ply file: Unable to build DOM (#1): element 'vertex' declares 4294967295 instances, more than the 2 bytes of the body can hold", "declares"},
        {"absurd binary list count",
         "ply\nformat binary_little_endian 1.0\n" + v3 + f1.substr(0, 15) + "property list int int vertex_indices\nend_header\n" +
             std::string(36, '\0') + std::string("\xFF\xFF\xFF\x7F", 4) + std::string(12, '\0'),
         "Invalid .ply file: Unable to build DOM (#2): a list of 2147483647 items in instance 0 of element 'face' runs past the end of the file at byte 203", "runs past the end"},
        {"negative binary list count",
         "ply\nformat binary_little_endian 1.0\n" + v3 + f1.substr(0, 15) + "property list int int vertex_indices\nend_header\n" +
             std::string(36, '\0') + std::string("\xFD\xFF\xFF\xFF", 4) + std::string(12, '\0'),
         "Invalid .ply file: Unable to build DOM (#2): a list of 4294967293 items in instance 0 of element 'face' runs past the end of the file at byte 203", "runs past the end"},
        {"binary data cut inside the faces",
         "ply\nformat binary_little_endian 1.0\n" + v3 + f1 + "end_header\n" + std::string(36, '\0') + "\x03\x00\x00\x00\x00",
         "Invalid .ply file: Unable to build DOM (#2): a list of 3 items in instance 0 of element 'face' runs past the end of the file at byte 205", "runs past the end"},
        {"no end_header", "ply\nformat binary_little_endian 1.0\n" + v3 + std::string(64, '\x01'),
         "Invalid .ply file: Unable to build DOM (#2): the header ends without \"end_header\" at byte 168", "without \"end_header\""},
        {"garbage body", "ply\nformat ascii 1.0\nelement vertex 3\nproperty uchar x\nproperty uchar y\nend_header\n$$$$$$$$$$\n",
         "Invalid .ply file: Unable to build DOM (#1): unreadable text in instance 0 of element 'vertex' in line 7", "unreadable text"},
        {"ASCII index beyond the vertices", "ply\nformat ascii 1.0\n" + v3 + f1 + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
         "Invalid .ply file: Unable to extract mesh data ", "faces have no vertex indices or indices beyond"},
        {"ASCII list count beyond its line", "ply\nformat ascii 1.0\n" + v3 + f1 + "end_header\n0 0 0\n1 0 0\n0 1 0\n200 0 1 2\n",
         nullptr, "Unable to parse property instance. Skipping this element instance"},
        {"texture coordinates of a vertex element of another size",
         "ply\nformat ascii 1.0\n" + v3 + "element vertex 1\nproperty float u\nproperty float v\nend_header\n0 0 0\n1 0 0\n0 1 0\n0.5 0.5\n",
         nullptr, "texture coordinates come from a vertex element of another size"},
        {"elements without properties and with absurd counts",
         "ply\nformat binary_little_endian 1.0\nelement material 4294967295\n" + v3 +
             "element face 4294967295\nelement nothing 4294967295\nend_header\n" + std::string(36, '\0'),
         nullptr, ""},
        {"binary body of random bytes with a big declared face count",
         "ply\nformat binary_little_endian 1.0\n" + v3 + "element face 100\nproperty list uint uint vertex_indices\nend_header\n" +
             std::string(36, '\0') + std::string(400, '\x77'),
         "Invalid .ply file: Unable to build DOM (#2): a list of 2004318071 items in instance 0 of element 'face' runs past the end of the file at byte 207", "runs past the end"},
    };
    for (const Case& c : cases) {
        // A new log for each case, so a message from an earlier one can't satisfy the check.
        ScopedTestLogger log;
        Import in(c.data);
        if (c.error) {
            EXPECT_EQ(in.scene, nullptr) << c.what;
            EXPECT_EQ(in.error, c.error) << c.what;
        } else {
            ASSERT_NE(in.scene, nullptr) << c.what << ": " << in.error;
            ExpectWellFormed(in.scene);
        }
        EXPECT_TRUE(log.record().contains(c.warning)) << c.what;
    }

    // Materials of some kilobytes from a byte each take more than the memory allowance of the
    // file: refused with its message, while fewer of them import.
    const auto materials = [&](int count) {
        // The body is 36 zero bytes for the three vertices plus a single zero byte for each
        // material. The declared count therefore fits the file, and the check that compares counts
        // with the size of the body doesn't catch it.
        return "ply\nformat binary_little_endian 1.0\n" + v3 + "element material " + std::to_string(count) +
               "\nproperty uchar diffuse_red\nend_header\n" + std::string(36 + count, '\0');
    };
    // Kept in a variable because the allowance checked below is worked out from the size of this
    // very file.
    const std::string many = materials(40000);
    Import refused(many);
    EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(refused.scene, refused.error, VorlixTest::kSceneObjects,
                                                  VorlixTest::DefaultAllowance(many.size())));
    Import fewer(materials(2000));
    ASSERT_NE(fewer.scene, nullptr) << fewer.error;
    // At least the 2000 materials of the file; the check leaves room for one that the reader adds.
    EXPECT_GE(fewer.scene->mNumMaterials, 2000u);
}

// Checks that the reader counts lines alike for every style of line end, and that the comment line
// between the header and the first value is skipped but still counted.
TEST(PlyBroken, ErrorNamesTheLineWhateverTheLineEnds) {
    // The unreadable instance is the second vertex, after a comment line.
    const char* lines[] = {"ply", "format ascii 1.0", "element vertex 2", "property uchar x", "end_header",
                           "comment before the body", "1", "$$", ""};
    for (const char* eol : {"\n", "\r\n", "\r", "\n\r\n"}) {
        std::string data;
        // The empty last entry adds nothing, not even a line end, so the text stops right after
        // the line end that follows "$$".
        for (const char* line : lines) data += std::string(line) + (*line ? eol : "");
        Import in(data);
        EXPECT_EQ(in.scene, nullptr);
        // The unreadable text is the eighth line. With "\n\r\n" every line end counts as two, a
        // lone line feed and then a pair, so seven of them come before it: 1 + 7 * 2 = 15.
        const char* line = std::string(eol) == "\n\r\n" ? "15" : "8";
        EXPECT_EQ(in.error, std::string("Invalid .ply file: Unable to build DOM (#1): unreadable text in "
                                          "instance 1 of element 'vertex' in line ") + line)
            << "line end " << (eol[0] == '\r' ? "CR" : "LF") << strlen(eol);
    }
}

// ---------------------------------------------------------------------------
// Reader frame

TEST(PlyReader, DescriptionAndDetection) {
    PLYImporter reader;
    const vxImporterDesc* d = reader.GetInfo();
    EXPECT_STREQ(d->mName, "Stanford Polygon Library (PLY) Importer");
    EXPECT_EQ(d->mFlags, 3u);
    // The four version limits are unsigned, so a sum of 0 stands for each of them being 0.
    EXPECT_EQ(d->mMinMajor + d->mMinMinor + d->mMaxMajor + d->mMaxMinor, 0u);
    EXPECT_STREQ(d->mFileExtensions, "ply");

    const std::string text = std::string("ply\nformat ascii 1.0\n") + kAsciiTriangle;
    MemoryIOSystem io(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const std::string memoryName = VX_MEMORYIO_MAGIC_FILENAME;
    // The extension is enough, whatever its case, so no file access is needed and the IO system
    // may be null.
    EXPECT_TRUE(reader.CanRead("model.PLY", nullptr, false));
    // With the last argument false, a foreign extension settles the matter even though the content
    // is PLY. The next line passes true for the same content, and then the content is looked at.
    EXPECT_FALSE(reader.CanRead("model.obj", &io, false));
    EXPECT_TRUE(reader.CanRead(memoryName + ".obj", &io, true));
    EXPECT_TRUE(reader.CanRead(memoryName, &io, false)) << "no extension: the content decides";
    // Neither an extension nor an IO system to read from: the reader says yes and leaves it to the
    // import to find out.
    EXPECT_TRUE(reader.CanRead("model", nullptr, false));

    const std::string other = "solid cube\nendsolid\n";
    MemoryIOSystem otherIO(reinterpret_cast<const uint8_t*>(other.data()), other.size());
    // Content that doesn't begin like a PLY file is refused even when the caller asks for the
    // content to be checked.
    EXPECT_FALSE(reader.CanRead(memoryName + ".stl", &otherIO, true));
}

TEST(PlyReader, ReadsAFileFromDisk) {
    Importer importer;
    importer.RegisterLoader(new PLYImporter());
    const vxScene* scene = importer.ReadFile(VorlixTest::DataFile("ply/cube.ply"), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ExpectWellFormed(scene);
    ASSERT_EQ(scene->mNumMeshes, 1u);
    // Six faces of four corners each make 24 vertices, not the eight corners of a cube, as each
    // face has its own.
    EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 6u);
    EXPECT_EQ(scene->mMeshes[0]->mNumVertices, 24u);
    // Compared as a whole: quads count as polygons, and no triangles, lines or points may be
    // reported.
    EXPECT_EQ(scene->mMeshes[0]->mPrimitiveTypes, static_cast<unsigned int>(vxPrimitiveType_POLYGON));
    EXPECT_TRUE(scene->mMeshes[0]->HasVertexColors(0));

    // The same file in binary, written next to the test's other files.
    const std::string binary = Write({Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Faces({{0, 1, 2}})},
                                     Encoding::BinaryBig);
    const std::string path = VorlixTest::WriteTempFile("ply-reader-binary.ply", binary);
    // The same importer is used again. The new file has one face where the cube had six, so the
    // check below can't pass on the earlier scene, and the scene is fetched anew instead of going
    // through the old pointer.
    ASSERT_NE(importer.ReadFile(path, 0), nullptr) << importer.GetErrorString();
    EXPECT_EQ(importer.GetScene()->mMeshes[0]->mNumFaces, 1u);
}

} // namespace
