// The Sense8 dialect: objects, vertex attributes, polygon attributes and material libraries.
#include "formats/nff/NFFTestUtil.h"

#include "support/HostileFiles.h"
#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace NFFTest;

namespace {

// Feeds short Sense8 texts, held in memory, to NFFImporter and checks the scene, the log and the
// files opened. A text runs from the word nff through optional header lines to an object name,
// optional mtable lines, a counted vertex list and a counted polygon list, so the constants here
// end in a line break and are joined in that order. The scene is asserted to be there, or expected
// to be missing, before anything else of a result is used. Tests that look for messages set up
// their logger before the import.
const char* const kCubeVertices =
    "8\n"
    "-1 -1 -1\n"
    "1 -1 -1\n"
    "1 1 -1\n"
    "-1 1 -1\n"
    "-1 -1 1\n"
    "1 -1 1\n"
    "1 1 1\n"
    "-1 1 1\n";

// Each line gives a corner count and then the vertex numbers, counted from 0. The last line, 4 0 4
// 7 3, ends on vertex 3 at (-1, 1, -1), which the Cube test expects as corner 23.
const char* const kCubeFaces =
    "6\n"
    "4 0 3 2 1\n"
    "4 4 5 6 7\n"
    "4 0 1 5 4\n"
    "4 2 3 7 6\n"
    "4 1 2 6 5\n"
    "4 0 4 7 3\n";

// An object with one triangle whose polygon line ends in `attributes`.
std::string Triangle(const std::string& vertices, const std::string& attributes, const std::string& head = "") {
    // The vertex count is fixed at 3 and the face count follows `vertices` directly, so `vertices`
    // must be three lines that each end in a line break; `head`, if given, must end in one too.
    // `attributes` takes none: with _v the polygon line reads 3 0 1 2 _v.
    return "nff\n" + head + "tri\n3\n" + vertices + "1\n3 0 1 2 " + attributes + "\n";
}

// Has no count in front, because Triangle writes the 3 itself.
const char* const kTriangleCorners = "0 0 0\n1 0 0\n0 1 0\n";
// The vertex list of a plain triangle, with its count.
const char* const kPlainVertices = "3\n0 0 0\n1 0 0\n0 1 0\n";

TEST(NFFSense8Test, Cube) {
    const ImportResult r =
        Import(std::string("nff\nversion 3.0\nviewpos 0 0 10\nviewdir 0 0 -1\ncube\n") + kCubeVertices + kCubeFaces);
    ASSERT_TRUE(r.scene) << r.error;
    const vxScene& s = *r.scene;
    ASSERT_EQ(1u, s.mNumMeshes);
    const vxMesh& m = *s.mMeshes[0];
    // Vertices are not shared between faces: six quads give 6 * 4 = 24, although the file lists
    // only 8 positions.
    EXPECT_EQ(24u, m.mNumVertices);
    ASSERT_EQ(6u, m.mNumFaces);
    EXPECT_EQ(4u, m.mFaces[5].mNumIndices);
    // Corners keep the file order.
    EXPECT_EQ(vxVector3D(-1.f, -1.f, -1.f), m.mVertices[0]);
    // The first polygon line is 4 0 3 2 1, so corner 1 is vertex 3 and corner 2 is vertex 2.
    EXPECT_EQ(vxVector3D(-1.f, 1.f, -1.f), m.mVertices[1]);
    EXPECT_EQ(vxVector3D(1.f, 1.f, -1.f), m.mVertices[2]);
    EXPECT_EQ(vxVector3D(-1.f, 1.f, -1.f), m.mVertices[23]);
    EXPECT_FALSE(m.HasNormals());
    EXPECT_FALSE(m.HasVertexColors(0));
    EXPECT_FALSE(m.HasTextureCoords(0));

    // The camera gets a node of its own ahead of the mesh node, which is named after the object
    // with the number of the mesh put behind it.
    EXPECT_EQ((std::vector<std::string>{"<NFF_Camera>", "cube0"}), ChildNames(s.mRootNode));
    EXPECT_TRUE(s.mRootNode->mChildren[1]->mTransformation.IsIdentity());
    ASSERT_EQ(1u, s.mNumCameras);
    EXPECT_EQ(vxVector3D(0.f, 0.f, 10.f), s.mCameras[0]->mPosition);
    // mLookAt holds the viewdir line as a direction. As a target point it would be position plus
    // direction, (0, 0, 9).
    EXPECT_EQ(vxVector3D(0.f, 0.f, -1.f), s.mCameras[0]->mLookAt);

    // A face surface is white.
    EXPECT_TRUE(Near(MaterialColor(s.mMaterials[0], VX_MATKEY_COLOR_DIFFUSE), vxColor4D(1.f, 1.f, 1.f, 1.f)));
}

// The three heads spoil the keyword in one way each: upper case, a blank before it, a digit
// directly after it. Each must lead to the classic reading and not to a failed import.
TEST(NFFSense8Test, KeywordOnlyInLowerCaseAtTheStart) {
    // Read as classic files, these hold one plain triangle.
    for (const char* head : {"NFF\n", " nff\n", "nff2\n"}) {
        const ImportResult r = Import(std::string(head) + "p 3\n0 0 0\n1 0 0\n0 1 0\n");
        ASSERT_TRUE(r.scene) << head << r.error;
        EXPECT_EQ(1u, r.scene->mNumMeshes);
        // The classic reading turns the corner order round, so the first corner is the last one in
        // the file. The Sense8 reading keeps the file order, so this value shows which way the
        // text was read.
        EXPECT_EQ(vxVector3D(0.f, 1.f, 0.f), r.scene->mMeshes[0]->mVertices[0]);
    }
}

TEST(NFFSense8Test, MeshesAreSharedWithinAnObjectOnly) {
    const std::string text = std::string("nff\nfirst\n") + kPlainVertices +
                             "3\n3 0 1 2\n3 0 2 1 both\n3 2 1 0\n"
                             "second\n" +
                             kPlainVertices + "1\n3 0 1 2\n";
    const ImportResult r = Import(text);
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(3u, r.scene->mNumMeshes);
    EXPECT_EQ(2u, r.scene->mMeshes[0]->mNumFaces);
    EXPECT_EQ(1u, r.scene->mMeshes[1]->mNumFaces);
    EXPECT_EQ(1u, r.scene->mMeshes[2]->mNumFaces);
    EXPECT_EQ((std::vector<std::string>{"first0", "first1", "second0"}), ChildNames(r.scene->mRootNode));
    // Only the surface with both carries the two-sided property; on the plain one it is absent,
    // not merely 0.
    EXPECT_EQ(1, MaterialInt(r.scene->mMaterials[1], VX_MATKEY_TWOSIDED));
    EXPECT_FALSE(HasProperty(r.scene->mMaterials[0], VX_MATKEY_TWOSIDED));
}

// One coloured vertex is enough to give the whole mesh a colour list, so the vertices without a
// colour need a value as well. The digits stand apart from 0x, and each pair is divided by 255: 80
// is 128 / 255.
TEST(NFFSense8Test, VertexColors) {
    ImportResult r = Import(Triangle("1 2 3 0x ff0000\n0 0 0\n0 0 1 0x 00ff80\n", ""));
    ASSERT_TRUE(r.scene) << r.error;
    const vxMesh& m = *r.scene->mMeshes[0];
    ASSERT_TRUE(m.HasVertexColors(0));
    EXPECT_TRUE(Near(m.mColors[0][0], vxColor4D(1.f, 0.f, 0.f, 1.f)));
    // A vertex without colour takes the face colour.
    EXPECT_TRUE(Near(m.mColors[0][1], vxColor4D(1.f, 1.f, 1.f, 1.f)));
    EXPECT_TRUE(Near(m.mColors[0][2], vxColor4D(0.f, 1.f, 128.f / 255.f, 1.f)));
    EXPECT_EQ(vxVector3D(1.f, 2.f, 3.f), m.mVertices[0]);

    // Without a blank after "0x" the word is skipped.
    r = Import(Triangle("1 2 3 0xff0000\n0 0 0\n0 0 1\n", ""));
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_FALSE(r.scene->mMeshes[0]->HasVertexColors(0));
}

// Three digits give one hex digit per channel, divided by 16: f is 15 / 16 = 0.9375 and 8 is 8 /
// 16 = 0.5, so the short form does not reach 1. Six digits give two per channel, in either letter
// case.
TEST(NFFSense8Test, FaceColors) {
    const struct {
        const char* attribute;
        vxColor4D color;
    } cases[] = {
        {"0x f00", vxColor4D(0.9375f, 0.f, 0.f, 1.f)},
        {"0x 0f8", vxColor4D(0.f, 0.9375f, 0.5f, 1.f)},
        {"0x ff0000", vxColor4D(1.f, 0.f, 0.f, 1.f)},
        {"0x 00FF00", vxColor4D(0.f, 1.f, 0.f, 1.f)},
    };
    for (const auto& c : cases) {
        // Vertex 1 brings its own blue, which must win over the colour on the polygon line;
        // vertices 0 and 2 take the polygon's colour.
        const ImportResult r = Import(Triangle("0 0 0\n1 0 0 0x 0000ff\n0 1 0\n", c.attribute));
        ASSERT_TRUE(r.scene) << c.attribute << r.error;
        const vxMesh& m = *r.scene->mMeshes[0];
        ASSERT_TRUE(m.HasVertexColors(0));
        EXPECT_TRUE(Near(m.mColors[0][0], c.color)) << c.attribute;
        EXPECT_TRUE(Near(m.mColors[0][1], vxColor4D(0.f, 0.f, 1.f, 1.f))) << c.attribute;
        EXPECT_TRUE(Near(m.mColors[0][2], c.color)) << c.attribute;
    }
}

// Corners 0 to 2 are stored before any colour is seen. When the second face brings one, they have
// to be filled up with white, or its three colours would land on the first face and leave a list
// of 3 for 6 corners.
TEST(NFFSense8Test, ColorsTurningOnLateKeepOneColorPerCorner) {
    // The first face has no colour; the second, in the same mesh, brings one.
    const std::string text = std::string("nff\nobj\n") + kPlainVertices + "2\n3 0 1 2\n3 2 1 0 0x f00\n";
    const VorlixTest::MemoryImport<NFFImporter> imp(text, "nff");
    const vxScene* scene = imp.scene;
    ASSERT_TRUE(scene) << imp.error;
    ASSERT_EQ(1u, scene->mNumMeshes);
    const vxMesh& m = *scene->mMeshes[0];
    ASSERT_EQ(6u, m.mNumVertices);
    ASSERT_TRUE(m.HasVertexColors(0));
    EXPECT_TRUE(Near(m.mColors[0][0], vxColor4D(1.f, 1.f, 1.f, 1.f)));
    EXPECT_TRUE(Near(m.mColors[0][2], vxColor4D(1.f, 1.f, 1.f, 1.f)));
    EXPECT_TRUE(Near(m.mColors[0][3], vxColor4D(0.9375f, 0.f, 0.f, 1.f)));
    EXPECT_TRUE(Near(m.mColors[0][5], vxColor4D(0.9375f, 0.f, 0.f, 1.f)));
}

TEST(NFFSense8Test, NormalsAndTexCoords) {
    const ImportResult r = Import(Triangle("0 0 0 norm 0 0 1 uv 0.5 0.25\n1 0 0\n0 1 0 norm 1 0 0\n", ""));
    ASSERT_TRUE(r.scene) << r.error;
    const vxMesh& m = *r.scene->mMeshes[0];
    ASSERT_TRUE(m.HasNormals());
    ASSERT_TRUE(m.HasTextureCoords(0));
    EXPECT_EQ(vxVector3D(0.f, 0.f, 1.f), m.mNormals[0]);
    // Placeholders mark the vertices without the attribute.
    EXPECT_TRUE(std::isnan(m.mNormals[1].x));
    // Only x is NaN in a placeholder; y and z are 0. The parts are tested singly because NaN is
    // unequal even to itself, so EXPECT_EQ on the whole vector could not pass.
    EXPECT_EQ(0.f, m.mNormals[1].y);
    EXPECT_EQ(0.f, m.mNormals[1].z);
    EXPECT_EQ(vxVector3D(1.f, 0.f, 0.f), m.mNormals[2]);
    EXPECT_EQ(vxVector3D(0.5f, 0.25f, 0.f), m.mTextureCoords[0][0]);
    EXPECT_TRUE(std::isnan(m.mTextureCoords[0][1].x));
    // Vertex 2 comes after the last uv in the file, so filling gaps only when the next uv arrives
    // would leave it out.
    EXPECT_TRUE(std::isnan(m.mTextureCoords[0][2].x));
}

// If the second norm were added to the list instead, it would hold (0, 0, 1), (0, 1, 0), (1, 0,
// 0), and vertex 1 would get (0, 1, 0).
TEST(NFFSense8Test, RepeatedVertexAttributeKeepsTheListsAligned) {
    // The second "norm" replaces the first; vertex 1 keeps its own normal.
    const ImportResult r = Import(Triangle("0 0 0 norm 0 0 1 norm 0 1 0\n1 0 0 norm 1 0 0\n0 1 0\n", ""));
    ASSERT_TRUE(r.scene) << r.error;
    const vxMesh& m = *r.scene->mMeshes[0];
    ASSERT_TRUE(m.HasNormals());
    EXPECT_EQ(vxVector3D(0.f, 1.f, 0.f), m.mNormals[0]);
    EXPECT_EQ(vxVector3D(1.f, 0.f, 0.f), m.mNormals[1]);
    EXPECT_TRUE(std::isnan(m.mNormals[2].x));
}

// The letter between the two underscores picks the kind of texture and the rest of the word is the
// file name: _v_stone.tga gives stone.tga without shading.
TEST(NFFSense8Test, TextureAttributes) {
    VorlixTest::ScopedTestLogger log;
    ImportResult r = Import(Triangle(kTriangleCorners, "_v_stone.tga"));
    ASSERT_TRUE(r.scene) << r.error;
    const vxMaterial* mat = r.scene->mMaterials[0];
    EXPECT_EQ(vxShadingMode_NoShading, MaterialInt(mat, VX_MATKEY_SHADING_MODEL));
    EXPECT_EQ("stone.tga", MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_FALSE(HasProperty(mat, VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));

    r = Import(Triangle(kTriangleCorners, "_v"));
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_TRUE(log.record().contains("NFF2: Expected underscore after texture attributes"));
    EXPECT_EQ("<none>", MaterialString(r.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));

    log.record().clear();
    r = Import(Triangle(kTriangleCorners, "_t_glass.png"));
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_TRUE(log.record().contains("NFF2: Unsupported texture attribute: trans"));
    // The texture is kept in spite of the message, but the shading is Gouraud, unlike with _v.
    EXPECT_EQ(vxShadingMode_Gouraud, MaterialInt(r.scene->mMaterials[0], VX_MATKEY_SHADING_MODEL));
    EXPECT_EQ("glass.png", MaterialString(r.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));

    // A lone underscore, also at the very end of a full line.
    for (const std::string& attribute : {std::string("_"), std::string(4096 - 9, ' ') + "_"}) {
        // Both rounds expect the same message, so the record of the first must be gone before the
        // second import.
        log.record().clear();
        // Triangle puts 3 0 1 2 and a blank, 8 characters, in front. With 4087 blanks and the
        // underscore the line has 8 + 4087 + 1 = 4096 characters, and nothing is left to read
        // behind the underscore.
        r = Import(Triangle(kTriangleCorners, attribute));
        ASSERT_TRUE(r.scene) << r.error;
        EXPECT_TRUE(log.record().contains("NFF2: Expected underscore after texture attributes"));
    }
}

// Some comments hold words that would count as attributes if they were read: a colour behind a
// vertex, both behind the polygon. The one behind the object name must leave nothing in the node
// name, blanks included.
TEST(NFFSense8Test, CommentsAreBlanked) {
    const ImportResult r = Import(std::string("nff // a comment\nobj // named\n3 // vertices\n") +
                                  "0 0 0\n1 0 0 // 0x ff0000\n0 1 0\n1\n3 0 1 2 // both\n");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_FALSE(r.scene->mMeshes[0]->HasVertexColors(0));
    EXPECT_FALSE(HasProperty(r.scene->mMaterials[0], VX_MATKEY_TWOSIDED));
    EXPECT_EQ(std::vector<std::string>{"obj0"}, ChildNames(r.scene->mRootNode));
}

// The line holding 0 uses up one of the two polygons announced but yields no face, so the next
// line is the second and last polygon.
TEST(NFFSense8Test, EmptyPolygonAddsNoFace) {
    const ImportResult r = Import(std::string("nff\nobj\n") + kPlainVertices + "2\n0\n3 0 1 2\n");
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(1u, r.scene->mNumMeshes);
    EXPECT_EQ(1u, r.scene->mMeshes[0]->mNumFaces);
}

TEST(NFFSense8Test, VertexIndexOverflow) {
    VorlixTest::ScopedTestLogger log;
    const ImportResult r = Import(std::string("nff\nobj\n") + kPlainVertices + "1\n3 0 7 2\n");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_TRUE(log.record().contains("NFF2: Vertex index overflow"));
    EXPECT_EQ(vxVector3D(0.f, 0.f, 0.f), r.scene->mMeshes[0]->mVertices[1]);
    // Missing indices are 0 as well.
    const ImportResult s = Import(std::string("nff\nobj\n") + kPlainVertices + "1\n4 2 1\n");
    ASSERT_TRUE(s.scene) << s.error;
    ASSERT_EQ(4u, s.scene->mMeshes[0]->mNumVertices);
    EXPECT_EQ(vxVector3D(0.f, 1.f, 0.f), s.scene->mMeshes[0]->mVertices[0]);
    EXPECT_EQ(vxVector3D(0.f, 0.f, 0.f), s.scene->mMeshes[0]->mVertices[3]);
}

TEST(NFFSense8Test, ZeroVerticesOrFaces) {
    ImportResult r = Import("nff\nobj\n0\n1\n3 0 1 2\n");
    EXPECT_FALSE(r.scene);
    EXPECT_EQ("NFF2: There are zero vertices", r.error);
    r = Import(std::string("nff\nobj\n") + kPlainVertices + "0\n");
    EXPECT_FALSE(r.scene);
    EXPECT_EQ("NFF2: There are zero faces", r.error);
}

// Several tests depend on there being exactly two entries. Entry 0 sets no ambient colour and no
// shininess, entry 1 no diffuse colour, and the shininess of 20 is how the tests on indices
// recognise entry 1.
const char* const kLibrary =
    "mat\n"
    "version 1.0\n"
    "matdef red\n"
    "diffuse 1 0 0\n"
    "specular 0.5 0.5 0.5\n"
    "matdef shiny // second\n"
    "ambient 0.1 0.2 0.3\n"
    "emission 0 0 1\n"
    "shininess 20\n"
    "opacity 0.5\n";

TEST(NFFSense8Test, MaterialLibrary) {
    const std::string text = std::string("nff\nobj\nmtable colors\n") + kPlainVertices +
                             "3\n3 0 1 2 matid 0\n3 0 1 2 matid 1\n3 0 1 2 matid 1\n";
    const ImportResult r = Import(text, {{"dir/colors.mat", kLibrary}}, "dir/model.nff");
    ASSERT_TRUE(r.scene) << r.error;
    // The library name gets the model's folder in front and .mat behind: colors named in
    // dir/model.nff becomes dir/colors.mat.
    EXPECT_EQ((std::vector<std::string>{"dir/model.nff", "dir/colors.mat"}), r.opened);
    ASSERT_EQ(2u, r.scene->mNumMeshes);
    EXPECT_EQ(2u, r.scene->mMeshes[1]->mNumFaces);

    const vxMaterial* red = r.scene->mMaterials[0];
    EXPECT_TRUE(Near(MaterialColor(red, VX_MATKEY_COLOR_DIFFUSE), vxColor4D(1.f, 0.f, 0.f, 1.f)));
    // Entry red names no ambient colour, so it takes the diffuse one.
    EXPECT_TRUE(Near(MaterialColor(red, VX_MATKEY_COLOR_AMBIENT), vxColor4D(1.f, 0.f, 0.f, 1.f)));
    EXPECT_TRUE(Near(MaterialColor(red, VX_MATKEY_COLOR_SPECULAR), vxColor4D(0.5f, 0.5f, 0.5f, 1.f)));
    // The specular colour of this entry does not change the shading; entry 1, which has a
    // shininess, comes out as Phong.
    EXPECT_EQ(vxShadingMode_Gouraud, MaterialInt(red, VX_MATKEY_SHADING_MODEL));

    const vxMaterial* shiny = r.scene->mMaterials[1];
    EXPECT_TRUE(Near(MaterialColor(shiny, VX_MATKEY_COLOR_DIFFUSE), vxColor4D(1.f, 1.f, 1.f, 1.f)));
    EXPECT_TRUE(Near(MaterialColor(shiny, VX_MATKEY_COLOR_AMBIENT), vxColor4D(0.1f, 0.2f, 0.3f, 1.f)));
    EXPECT_TRUE(Near(MaterialColor(shiny, VX_MATKEY_COLOR_EMISSIVE), vxColor4D(0.f, 0.f, 1.f, 1.f)));
    EXPECT_EQ(0.5f, MaterialFloat(shiny, VX_MATKEY_OPACITY));
    EXPECT_EQ(20.f, MaterialFloat(shiny, VX_MATKEY_SHININESS));
    EXPECT_EQ(vxShadingMode_Phong, MaterialInt(shiny, VX_MATKEY_SHADING_MODEL));
}

TEST(NFFSense8Test, LibraryPaths) {
    const std::string body = std::string(kPlainVertices) + "1\n3 0 1 2 matid 0\n";
    // A name with a folder is used as it stands; one with ".mat" gets no second one.
    ImportResult r = Import("nff\nobj\nmtable lib/colors.mat\n" + body, {{"lib/colors.mat", kLibrary}},
                            "dir/model.nff");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_EQ(2u, r.opened.size());
    // With the model's folder in front this would be dir/lib/colors.mat, and with a second ending
    // lib/colors.mat.mat; neither is among the files given.
    EXPECT_EQ("lib/colors.mat", r.opened.back());
    // Without a folder in the model path the name stays as it is.
    r = Import("nff\nobj\nmtable colors\n" + body, {{"colors.mat", kLibrary}}, "model.nff");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_EQ("colors.mat", r.opened.back());
    // A backslash folder of the model path counts first.
    r = Import("nff\nobj\nmtable colors\n" + body, {{"c:\\models\\colors.mat", kLibrary}}, "c:\\models\\model.nff");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_EQ("c:\\models\\colors.mat", r.opened.back());
}

TEST(NFFSense8Test, MaterialIndexOverflow) {
    VorlixTest::ScopedTestLogger log;
    const ImportResult r = Import(std::string("nff\nobj\nmtable colors\n") + kPlainVertices + "1\n3 0 1 2 matid 5\n",
                                  {{"colors.mat", kLibrary}});
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_TRUE(log.record().contains("NFF2: Material index overflow."));
    // The library has entries 0 and 1, so matid 5 is out of range and falls back to entry 0, red.
    EXPECT_TRUE(Near(MaterialColor(r.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE), vxColor4D(1.f, 0.f, 0.f, 1.f)));
}

// The number after matid has to be taken together with the word even though there is no table to
// index, so that reading goes on at both.
TEST(NFFSense8Test, MatidWithoutLibraryIsSkipped) {
    const ImportResult r = Import(std::string("nff\nobj\n") + kPlainVertices + "1\n3 0 1 2 matid 1 both\n");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_EQ(1, MaterialInt(r.scene->mMaterials[0], VX_MATKEY_TWOSIDED));
}

TEST(NFFSense8Test, LibrariesAppendAndAreReadOnce) {
    // Two tables of two entries each: index 3 is the second table's second entry.
    const std::string text = std::string("nff\nobj\nmtable colors\nmtable colors\n") + kPlainVertices +
                             "1\n3 0 1 2 matid 3\n"
                             "again\nmtable colors\n" +
                             kPlainVertices + "1\n3 0 1 2 matid 1\n";
    VorlixTest::ScopedTestLogger log;
    const ImportResult r = Import(text, {{"colors.mat", kLibrary}});
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_FALSE(log.record().contains("overflow"));
    // The model and the library make two files, although three mtable lines name the library.
    EXPECT_EQ(2u, r.opened.size());
    ASSERT_EQ(2u, r.scene->mNumMaterials);
    EXPECT_EQ(20.f, MaterialFloat(r.scene->mMaterials[0], VX_MATKEY_SHININESS));
    EXPECT_EQ(20.f, MaterialFloat(r.scene->mMaterials[1], VX_MATKEY_SHININESS));
}

// A table named under many spellings of its path is read once; each naming still appends it.
TEST(NFFSense8Test, ALibraryUnderManySpellingsIsReadOnce) {
    std::vector<std::string> spellings = VorlixTest::SpellingsOf("colors.mat", 30);
    spellings.insert(spellings.end(), {"colors", "./colors", "..\\dir\\colors.mat"});
    std::string text = "nff\nobj\n";
    // Each line appends two entries, so n spellings give 2n and the last index is 2n - 1, for
    // example 65 with 33 spellings.
    for (const std::string& s : spellings) text += "mtable " + s + "\n";
    // The last entry of all the tables appended.
    text += std::string(kPlainVertices) + "1\n3 0 1 2 matid " + std::to_string(2 * spellings.size() - 1) + "\n";
    VorlixTest::ScopedTestLogger log;
    auto* io = new VorlixTest::ResolvingIOSystem();
    const VorlixTest::FileSetImport imp(io, {{"dir/model.nff", text}, {"dir/colors.mat", kLibrary}}, "dir/model.nff");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Opens are counted under the resolved path, so the spellings, with or without the ending,
    // dots or backslashes, must come down to this one key.
    EXPECT_EQ(1u, io->opens["dir/colors.mat"]);
    EXPECT_FALSE(log.record().contains("overflow"));
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    EXPECT_EQ(20.f, MaterialFloat(imp.scene->mMaterials[0], VX_MATKEY_SHININESS));
}

TEST(NFFSense8Test, BrokenLibrariesAreLoggedAndSkipped) {
    const struct {
        const char* library;  // null: no such file
        const char* message;
    } cases[] = {
        {nullptr, "NFF2: Unable to open material library colors.mat."},
        {"material 1 2 3\nmatdef\n", "NFF2: Not a valid material library colors.mat."},
        {"mat\n", "NFF2: Unable to read material library colors.mat: File is too small"},
        {"mat\ndiffuse 1 0 0\nmatdef\n", "NFF2: material library: Found element diffuse 1 0 0but there is no active material"},
    };
    // The cases are a missing file, a first word that only begins with mat, a file that is too
    // short and an element ahead of the first matdef. In each of them the bare mtable line is
    // logged as well and the import still gives a scene.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        VorlixTest::ScopedTestLogger log;
        std::map<std::string, std::string> files;
        if (c.library) files["colors.mat"] = c.library;
        const ImportResult r =
            Import(std::string("nff\nobj\nmtable colors\nmtable\n") + kPlainVertices + "1\n3 0 1 2 matid 0\n", files);
        ASSERT_TRUE(r.scene) << r.error;
        EXPECT_TRUE(log.record().contains(c.message));
        EXPECT_TRUE(log.record().contains("NFF2: Found empty mtable token"));
    }
}

TEST(NFFSense8Test, LibrarySizeIsBounded) {
    std::string library = "mat\n";
    for (size_t i = 0; i < NFFImporter::kMaxLibraryEntries + 10; ++i) library += "matdef\nshininess 3\n";
    // The table is read once, capped, and counts twice in the object.
    const std::string head = "nff\nobj\nmtable big\nmtable big\n" + std::string(kPlainVertices);
    VorlixTest::ScopedTestLogger log;
    // The limit of 65536 entries, taken twice, gives 131072, so 131071 is the last valid index and
    // 131072, tried below, the first one past the end.
    ImportResult r = Import(head + "1\n3 0 1 2 matid 131071\n", {{"big.mat", library}});
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_TRUE(log.record().contains("NFF2: Material library big.mat has more than 65536 entries, ignoring the rest."));
    EXPECT_FALSE(log.record().contains("Material index overflow"));
    EXPECT_EQ(3.f, MaterialFloat(r.scene->mMaterials[0], VX_MATKEY_SHININESS));
    EXPECT_EQ(2u, r.opened.size());

    r = Import(head + "1\n3 0 1 2 matid 131072\n", {{"big.mat", library}});
    ASSERT_TRUE(r.scene) << r.error;
    // The log is shared by both imports; the check above that this message was absent ties it to
    // the second one.
    EXPECT_TRUE(log.record().contains("Material index overflow"));
}

TEST(NFFSense8Test, LongObjectNamesKeepTheirNumber) {
    const std::string name(200, 'n');
    const ImportResult r = Import("nff\n" + name + "\n" + kPlainVertices + "2\n3 0 1 2\n3 0 1 2 both\n");
    ASSERT_TRUE(r.scene) << r.error;
    const std::vector<std::string> names = ChildNames(r.scene->mRootNode);
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ(127u, names[1].size());
    // The name is cut to make room for the number: 126 letters and 1 digit are 127. Cutting after
    // the number was added would drop it and leave both nodes with the same name.
    EXPECT_EQ(std::string(126, 'n') + "1", names[1]);
}

// The cube gives one mesh and tri gives two, since its second polygon has a texture and is
// two-sided. Vertex 1 of tri has no colour and vertex 2 no uv, so lists with gaps take this path
// as well.
TEST(NFFSense8Test, PassesValidationThroughTheImporter) {
    const std::string text = std::string("nff\nviewpos 1 2 3\ncube\n") + kCubeVertices + kCubeFaces +
                             "tri\n3\n0 0 0 norm 0 0 1 uv 0 0 0x ff0000\n1 0 0 norm 0 0 1 uv 1 0\n0 1 0 norm 0 0 1\n"
                             "2\n3 0 1 2 0x 0f0\n3 2 1 0 _v_t.png both\n";
    const VorlixTest::MemoryImport<NFFImporter> imp(text, "nff");
    ASSERT_TRUE(imp.scene) << imp.error;
    EXPECT_EQ(3u, imp.scene->mNumMeshes);
}

} // namespace
