// LightWave object reader: recognition, one model in its three flavours, layers
// with pivots and parents, layer selection, and files that must be refused.
#include "LWOTestHelpers.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>

#include "formats/lwo/LWOImporter.h"
#include "support/ImportHelpers.h"
#include "support/LWOWriter.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace VorlixTest::Iff;
using LwoTest::ImportLWO;
using LwoTest::MeshOfMaterial;
using LwoTest::NameOf;
using VorlixTest::BrokenFile;
using VorlixTest::ExpectVector;
using VorlixTest::MapIOSystem;
using VorlixTest::MaterialName;
using VorlixTest::ScopedTestLogger;

namespace {

// CanRead's last argument says whether the caller wants the file's bytes looked at. A known
// extension is enough without any file, a name without an extension is judged by its bytes either
// way, and an unknown extension is judged by its bytes when that argument is true.
TEST(LWOImporter, Recognition) {
    LWOImporter reader;
    EXPECT_TRUE(reader.CanRead("a.lwo", nullptr, false));
    EXPECT_TRUE(reader.CanRead("A.LWO", nullptr, false));
    EXPECT_TRUE(reader.CanRead("a.lxo", nullptr, false));
    EXPECT_FALSE(reader.CanRead("a.lws", nullptr, false));

    MapIOSystem io;
    // Form with an empty body gives a bare 12-byte IFF header: FORM, a four-byte size and the
    // type. Recognition needs nothing more.
    io.files["modo"] = Form("LXOB", "");
    io.files["old"] = Form("LWOB", "");
    io.files["new.bin"] = Form("LWO2", "");
    io.files["three"] = Form("LWO3", "");
    EXPECT_TRUE(reader.CanRead("modo", &io, false));
    EXPECT_TRUE(reader.CanRead("old", &io, false));
    // The bytes are a good LWO2 header, but with the last argument false the unknown extension
    // decides.
    EXPECT_FALSE(reader.CanRead("new.bin", &io, false));
    EXPECT_TRUE(reader.CanRead("new.bin", &io, true));
    // LWO3 is turned down even when its bytes are read; MalformedFilesAreRefused expects the same
    // from the import itself.
    EXPECT_FALSE(reader.CanRead("three", &io, true));

    const vxImporterDesc* info = reader.GetInfo();
    EXPECT_STREQ("LightWave/Modo Object Importer", info->mName);
    EXPECT_EQ(unsigned(vxImporterFlags_SupportTextFlavour), info->mFlags);
    EXPECT_STREQ("lwo lxo", info->mFileExtensions);
    EXPECT_EQ("Failed to open LWO file none.lwo.", VorlixTest::MissingFileError<LWOImporter>("none.lwo"));
}

// The cube in each flavour gives the same meshes, mirrored along z with reversed faces.
TEST(LWOImporter, OneModelInEveryFlavour) {
    // One Model is written in three ways, so a difference between the results comes from reading
    // the flavour and not from the geometry.
    const Model cube = Cube();
    const struct {
        const char* flavour;
        std::string data;
        // LWOB has no layer chunk, so its one layer gets the reader's default name, while the
        // other two flavours carry the name from the file.
        const char* root;
        const char* layer;
    } cases[] = {
        {"LWO2", cube.Write2("LWO2"), "Pivot-Box", "Box"},
        {"LXOB", cube.Write2("LXOB"), "Pivot-Box", "Box"},
        {"LWOB", cube.WriteB(), "Pivot-<LWODefault>", "<LWODefault>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flavour);
        ImportLWO imp(c.data);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxScene* s = imp.scene;
        EXPECT_EQ(c.root, NameOf(s->mRootNode));
        // With one layer at the top, its pivot node is the root itself. The next test shows the
        // <LWORoot> node that several top layers share.
        ASSERT_EQ(1u, s->mRootNode->mNumChildren);
        const vxNode* layer = s->mRootNode->mChildren[0];
        EXPECT_EQ(c.layer, NameOf(layer));
        EXPECT_EQ(2u, layer->mNumMeshes);
        ASSERT_EQ(2u, s->mNumMeshes);
        ASSERT_EQ(2u, s->mNumMaterials);

        // The meshes are looked up by material name, so the checks below do not depend on the
        // order in which the reader creates them.
        const vxMesh* cap = MeshOfMaterial(s, "Cap");
        const vxMesh* side = MeshOfMaterial(s, "Side");
        ASSERT_NE(nullptr, cap);
        ASSERT_NE(nullptr, side);
        EXPECT_EQ(2u, cap->mNumFaces);
        // Faces do not share vertices: two caps of four corners give 8, and four sides give 16,
        // although the cube has only 8 points.
        EXPECT_EQ(8u, cap->mNumVertices);
        EXPECT_EQ(4u, side->mNumFaces);
        EXPECT_EQ(16u, side->mNumVertices);

        // Corners in file order, z negated; the face lists them backwards.
        ExpectVector(cap->mVertices[1], 0, 1, -0.f);
        // The first cap takes vertices 0 to 3, so vertex 4 is the first corner of the second cap.
        // Its z of 1 in the file has become -1.
        ExpectVector(cap->mVertices[4], 0, 0, -1);
        const vxFace& f = cap->mFaces[0];
        ASSERT_EQ(4u, f.mNumIndices);
        // Negating z turns the winding of a face around. Listing the corners as 3, 2, 1, 0 turns
        // it back, so the front still looks outward.
        EXPECT_EQ(3u, f.mIndices[0]);
        EXPECT_EQ(0u, f.mIndices[3]);
        // Flat shading: each corner has its face's normal, outward after the mirroring.
        ASSERT_NE(nullptr, cap->mNormals);
        // The mirrored cube reaches from z 0 down to -1, so the cap at 0 looks towards +z and the
        // cap at -1 towards -z.
        ExpectVector(cap->mNormals[0], 0, 0, 1);
        ExpectVector(cap->mNormals[4], 0, 0, -1);
        ExpectVector(side->mNormals[0], 0, -1, 0);

        const vxColor4D diffuse =
            VorlixTest::MaterialColor(s->mMaterials[cap->mMaterialIndex], VX_MATKEY_COLOR_DIFFUSE);
        // The colours are compared within a range because the same numbers serve LWOB, whose COLR
        // holds one byte for each channel: one step there is 1/255, about 0.004.
        EXPECT_NEAR(0.8f, diffuse.r, 1e-3f);
        EXPECT_NEAR(0.4f, diffuse.g, 2e-3f);
    }
}

// Layers 0 and 2 at the root (2 first), layer 1 below layer 0; pivots as translations.
TEST(LWOImporter, LayersHangBelowTheirParentsThroughPivotNodes) {
    const std::vector<vxVector3D> tri = {vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 0, 0)};
    // Layer takes the number, name, pivot and parent number. Points and polygons belong to the
    // layer chunk before them, so the order of these pieces decides which layer gets the geometry.
    std::string c = Layer(0, "Base", vxVector3D(1, 2, 3)) + Points(tri) + Polygons({{0, 1, 2}});
    c += Layer(1, "Arm", vxVector3D(0, 1, 0), 0) + Points(tri) + Polygons({{0, 1, 2}});
    // No layer has the number 7. A parent that does not exist puts the layer at the root instead
    // of losing it.
    c += Layer(2, "Loose", vxVector3D(), 7) + Points(tri) + Polygons({{0, 1, 2}});
    // A layer without geometry still gets its nodes, but it adds no mesh to the count checked
    // below.
    c += Layer(3, "Empty");
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_EQ("<LWORoot>", NameOf(root));
    // The top layers come out in reverse file order: Empty, Loose, Base. Arm is missing here
    // because it hangs below Base.
    ASSERT_EQ(3u, root->mNumChildren);
    EXPECT_EQ("Pivot-Empty", NameOf(root->mChildren[0]));
    EXPECT_EQ("Pivot-Loose", NameOf(root->mChildren[1]));
    const vxNode* basePivot = root->mChildren[2];
    EXPECT_EQ("Pivot-Base", NameOf(basePivot));
    // a4, b4 and c4 hold the translation. The pivot (1, 2, 3) of the file becomes (1, 2, -3),
    // since z is mirrored for pivots just as for points.
    EXPECT_FLOAT_EQ(1.f, basePivot->mTransformation.a4);
    EXPECT_FLOAT_EQ(2.f, basePivot->mTransformation.b4);
    EXPECT_FLOAT_EQ(-3.f, basePivot->mTransformation.c4);
    ASSERT_EQ(1u, basePivot->mNumChildren);
    const vxNode* base = basePivot->mChildren[0];
    EXPECT_EQ("Base", NameOf(base));
    // The layer node takes its pivot's translation back: 1 - 1 = 0 along x and -3 + 3 = 0 along z.
    // Its points therefore stay where the file put them, while the pivot node keeps the centre of
    // rotation.
    EXPECT_FLOAT_EQ(-1.f, base->mTransformation.a4);
    EXPECT_FLOAT_EQ(3.f, base->mTransformation.c4);
    ASSERT_EQ(1u, base->mNumChildren);
    // A child layer's pivot hangs below the parent's layer node and not below its pivot node. The
    // two translations have cancelled there, so Base's pivot does not shift Arm.
    EXPECT_EQ("Pivot-Arm", NameOf(base->mChildren[0]));
    EXPECT_EQ("Arm", NameOf(base->mChildren[0]->mChildren[0]));
    EXPECT_EQ(3u, imp.scene->mNumMeshes);
    // The faces have no tag list: all go to the default surface, the last material.
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    EXPECT_EQ("LWODefaultSurface", MaterialName(imp.scene->mMaterials[0]));
}

// Parent links that form cycles, and two layers of one number, still give one tree with every layer.
TEST(LWOImporter, ParentCyclesAndDuplicateLayerNumbersKeepEveryLayerInOneTree) {
    const std::vector<vxVector3D> tri = {vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 0, 0)};
    // Each layer gets the same single triangle, so the number of meshes equals the number of
    // layers that survived.
    const std::string geometry = Points(tri) + Polygons({{0, 1, 2}});
    const struct {
        const char* what;
        std::string chunks;
        unsigned int layers;
    } cases[] = {
        {"self", Layer(0, "A", vxVector3D(), 0) + geometry, 1},
        {"pair", Layer(0, "A", vxVector3D(), 1) + geometry + Layer(1, "B", vxVector3D(), 0) + geometry, 2},
        {"three", Layer(0, "A", vxVector3D(), 2) + geometry + Layer(1, "B", vxVector3D(), 0) + geometry +
                      Layer(2, "C", vxVector3D(), 1) + geometry,
         3},
        {"same number", Layer(4, "A") + geometry + Layer(4, "B") + geometry, 2},
    };
    // The rows cover a layer that is its own parent, rings of two and three layers in which no
    // member is a natural root, and two layers that both claim number 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImportLWO imp(Form("LWO2", c.chunks));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(c.layers, imp.scene->mNumMeshes);
        // Every mesh is referenced by exactly one node.
        std::vector<int> seen(imp.scene->mNumMeshes, 0);
        // The tree is walked with an explicit list of nodes still to visit. Were a ring of nodes
        // left in the result, this walk would not end.
        std::vector<const vxNode*> todo{imp.scene->mRootNode};
        while (!todo.empty()) {
            const vxNode* n = todo.back();
            todo.pop_back();
            for (unsigned int i = 0; i < n->mNumMeshes; ++i) ++seen[n->mMeshes[i]];
            for (unsigned int i = 0; i < n->mNumChildren; ++i) todo.push_back(n->mChildren[i]);
        }
        // A count of 0 means that a layer was lost from the tree, and 2 that it was hung in two
        // places.
        for (int count : seen) EXPECT_EQ(1, count);
    }
}

TEST(LWOImporter, LayerSelectionByNumberAndByName) {
    const std::vector<vxVector3D> tri = {vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 0, 0)};
    // Three layers with different names, the last one empty, let the name of the loaded node tell
    // which layer was picked.
    std::string c = Layer(0, "Base") + Points(tri) + Polygons({{0, 1, 2}});
    c += Layer(1, "Arm") + Points(tri) + Points(tri) + Polygons({{0, 1, 2}, {3, 4, 5}});
    c += Layer(2, "") + Points(tri) + Polygons({{0, 1, 2}});
    const std::string file = Form("LWO2", c);
    // Numbers select from 1 upwards: 2 picks Arm, whose layer number is 1, and 0 is refused. With
    // -1 no number is asked for. If both number and name are given, both must fit the same layer,
    // so 2 with Arm loads and 1 with Arm does not. The unnamed layer answers to Layer_0 although
    // its number in the file is 2.
    const struct {
        int number;
        const char* name;
        const char* node;  // the node of the one loaded layer, or null when refused
        const char* error;
    } cases[] = {
        {2, "", "Arm", ""},
        {1, "", "Base", ""},
        {-1, "Arm", "Arm", ""},
        {-1, "Layer_0", "Layer_0", ""},
        {2, "Arm", "Arm", ""},
        {9, "", nullptr, "LWO2: The requested layer was not found"},
        {0, "", nullptr, "LWO2: The requested layer was not found"},
        {1, "Arm", nullptr, "LWO2: The requested layer was not found"},
        {-1, "Nope", nullptr, "LWO2: Unable to find the requested layer: Nope"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.number) + " " + k.name);
        ImportLWO imp(file, k.number, k.name);
        // A selection that finds nothing fails the whole import; the reader does not fall back to
        // loading every layer.
        if (!k.node) {
            EXPECT_EQ(nullptr, imp.scene);
            EXPECT_NE(std::string::npos, imp.error.find(k.error)) << imp.error;
            continue;
        }
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // With one layer loaded the root is its pivot node, so the single child is the layer
        // itself.
        ASSERT_EQ(1u, imp.scene->mRootNode->mNumChildren);
        EXPECT_EQ(k.node, NameOf(imp.scene->mRootNode->mChildren[0]));
        EXPECT_EQ(1u, imp.scene->mNumMeshes);
    }
    // LWOB files have one layer and ignore the selection.
    ImportLWO old(Cube().WriteB(), 5, "Nope");
    ASSERT_NE(nullptr, old.scene) << old.error;
    EXPECT_EQ(2u, old.scene->mNumMeshes);
}

// The second PNTS of a layer extends it; the second POLS counts its indices from there.
TEST(LWOImporter, LaterPointAndPolygonChunksCountFromTheirOwnStart) {
    const std::vector<vxVector3D> tri = {vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 0, 0)};
    std::vector<vxVector3D> far = tri;
    // Moving the second set by 10 along x makes it visible in the result which points a polygon
    // has picked.
    for (auto& p : far) p.x += 10.f;
    std::string c = Layer(0, "L") + Points(tri) + Polygons({{0, 1, 2}}) + Points(far) + Polygons({{0, 1, 2}});
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.scene->mMeshes[0];
    // Both polygons have the same surface, so they end up in one mesh.
    ASSERT_EQ(2u, m->mNumFaces);
    // Vertex 3 is the first corner of the second triangle. Its index 0 must mean the first point
    // of the second PNTS, at x 10; counted from the start of the layer it would give x 0.
    EXPECT_FLOAT_EQ(10.f, m->mVertices[3].x);
}

// Four-byte indices, polygons of other kinds, and the face types that make no mesh.
TEST(LWOImporter, PolygonRecordsAndTypes) {
    ScopedTestLogger log;
    const std::vector<vxVector3D> quad = {vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 1, 0),
                                          vxVector3D(1, 0, 0)};
    std::string pols;
    Id(pols, "FACE");
    U2(pols, 3);
    // The true flag asks for the four-byte form although the index would fit into two bytes. The
    // reader has to take the width from the record itself, or all values behind it would be read
    // from the wrong place.
    VX(pols, 0, true);
    VX(pols, 1);
    VX(pols, 2, true);
    // the upper six bits of the count are flags
    U2(pols, 0xFC00 | 3);
    // The count word is 0xFC03. Without its upper six bits it is 3, so exactly three corners
    // follow.
    VX(pols, 0);
    VX(pols, 2);
    VX(pols, 3);
    // Each POLS chunk has one polygon type for all its records, so every further type needs a
    // chunk of its own.
    std::string c = Layer(0, "L") + Points(quad) + Chunk("POLS", pols) + Polygons({{0, 1, 2, 3}}, "CURV") +
                    Polygons({{0, 1}}, "MBAL") + Polygons({{0, 1, 2}}, "SUBD") + Polygons({{1, 2, 3}}, "XXXX");
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.scene->mMeshes[0];
    // Two triangles come from FACE and one from SUBD. CURV, MBAL and the unknown type add none.
    EXPECT_EQ(3u, m->mNumFaces);
    ExpectVector(m->mVertices[2], 1, 1, 0);
    // Vertices 3 to 5 are the second triangle with points 0, 2 and 3, so vertex 5 is point 3. This
    // would fail if the four-byte indices or the flag bits had shifted the reading.
    ExpectVector(m->mVertices[5], 1, 0, 0);
    EXPECT_TRUE(log.record().contains("LWO2: Encountered unsupported primitive chunk (SPLINE)"));
    EXPECT_TRUE(log.record().contains("LWO2: Encountered unsupported primitive chunk (METABALL)"));
    EXPECT_TRUE(log.record().contains("LWO2: Ignoring unknown polygon type."));
}

// Polygon and tag indices past what the layer has are dropped, never clamped onto another point.
TEST(LWOImporter, IndicesOutOfRangeAreDroppedWithAWarning) {
    ScopedTestLogger log;
    std::string c = Tags({"S"}) + Layer(0, "L");
    c += Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 0, 0)});
    // With three points, 0 to 2 are the valid indices. The first polygon loses its 9 and keeps
    // three corners, the second loses all of them, and the third keeps two. The index 0x10203 does
    // not fit into two bytes, so the wide form is covered too.
    c += Polygons({{0, 1, 2, 9}, {7, 8, 9}, {0, 1, 0x10203}});
    // The pairs are polygon and tag. There is no polygon 5, so the second pair is passed over with
    // a warning while the first still counts.
    c += PolygonTags("SURF", {{0, 0}, {5, 0}});
    c += Surface("S", "");
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.scene->mMeshes[0];
    // The polygon without any corner left makes no face, so faces 0 and 1 are the first and third
    // polygon of the file.
    ASSERT_EQ(2u, m->mNumFaces);
    EXPECT_EQ(3u, m->mFaces[0].mNumIndices);
    EXPECT_EQ(2u, m->mFaces[1].mNumIndices);
    EXPECT_TRUE(log.record().contains("LWO2: Failure evaluating face record, index is out of range"));
    EXPECT_TRUE(log.record().contains("LWO2: face index in PTAG is out of range"));

    // A layer without points: every index is dropped and no mesh remains.
    ImportLWO none(Form("LWO2", Layer(0, "L") + Polygons({{0, 1, 2}})));
    EXPECT_EQ(nullptr, none.scene);
    EXPECT_NE(std::string::npos, none.error.find("LWO: No meshes loaded")) << none.error;
}

// ExpectAllRefused builds its importer type from the file data of each case. This type offers such
// a constructor and leaves the selection arguments of ImportLWO at their defaults.
struct ImportAsLWO : ImportLWO {
    explicit ImportAsLWO(const std::string& data) : ImportLWO(data) {}
};

TEST(LWOImporter, MalformedFilesAreRefused) {
    // These chunks import without error on their own, as RepeatedImportsSeeOnlyTheirOwnFile
    // checks, so a refusal below comes from the chunk added behind them.
    const std::string square = LwoTest::SquareChunks();
    const std::string pnts = Points({vxVector3D(0, 0, 0)});
    std::string badChunk = Chunk("PNTS", std::string(12, '\0'));
    // A chunk starts with a four-byte id and a four-byte big-endian length, so byte 7 is the
    // lowest byte of the length. It claims 40 bytes where 12 follow.
    badChunk[7] = 40;  // length beyond the file
    std::string zeroFace = Layer(0, "L") + pnts;
    {
        std::string d;
        Id(d, "FACE");
        // A polygon record with a corner count of 0. In LWO2 it fails the import, whereas the LWOB
        // reader warns and goes on, as BrokenPolygonRecordsEndTheList shows.
        U2(d, 0);
        zeroFace += Chunk("POLS", d);
    }
    // Each row gives a label, the file and a piece of the expected message. Several bodies are a
    // little shorter than the fixed part of their chunk: LAYR needs 16 bytes for number, flags and
    // pivot, and gets 15.
    const std::vector<BrokenFile> cases = {
        {"11 bytes", Form("LWO2", "").substr(0, 11), "LWO: The file is too small to contain the IFF header"},
        {"no FORM", "FROM" + Form("LWO2", square).substr(4), "The file is not an IFF file: FORM chunk is missing"},
        {"LWO3", Form("LWO3", square), "Unknown LWO sub format: LWO3"},
        {"header only", Form("LWO2", ""), "LWO: No meshes loaded"},
        {"chunk past the end", Form("LWO2", square + badChunk), "LWO2: Chunk length points behind the file"},
        {"LWOB chunk past the end", Form("LWOB", badChunk), "LWOB: Invalid chunk length"},
        {"short LAYR", Form("LWO2", Chunk("LAYR", std::string(15, '\0'))), "LWO: LAYR chunk is too small"},
        {"zero corners", Form("LWO2", zeroFace), "LWO2: Encountered invalid face record with zero indices"},
        {"short PTAG", Form("LWO2", square + Chunk("PTAG", "SUR")), "LWO: PTAG chunk is too small"},
        {"short VMAP", Form("LWO2", square + Chunk("VMAP", "TXUV")), "LWO: VMAP chunk is too small"},
        {"short CLIP", Form("LWO2", square + Chunk("CLIP", std::string(9, '\0'))), "LWO: CLIP chunk is too small"},
        {"short ENVL", Form("LWO2", square + Chunk("ENVL", "ab")), "LWO: ENVL chunk is too small"},
        {"nothing but curves", Form("LWO2", Layer(0, "") + pnts + Polygons({{0, 0}}, "CURV")),
         "LWO: No meshes loaded"},
    };
    VorlixTest::ExpectAllRefused<ImportAsLWO>(cases);
}

// Layouts that writers produce: sub-chunks and chunks the reader passes over, geometry
// before any layer, a FORM size that is wrong and a pad byte at the end.
TEST(LWOImporter, FilesLaidOutAsWritersWriteThem) {
    const Model cube = Cube();
    std::string tmap = SubChunk("CNTR", std::string(14, '\0')) + SubChunk("SIZE", std::string(14, '\0')) +
                       SubChunk("ROTA", std::string(14, '\0'));
    std::string block = ImageBlock("\x80", "COLR", 1, "UVMap");
    // substr(6) takes off the BLOK header, a four-byte id and a two-byte length. More sub-chunks
    // can then be added to the body, and SubChunk below writes a new header with the right length.
    std::string blockBody = block.substr(6) + SubChunk("TMAP", tmap) + SubChunk("AAST", std::string(6, '\0')) +
                            SubChunk("PIXB", std::string(2, '\0'));
    // The list mixes sub-chunks the reader uses, such as COLR, DIFF and SMAN, with others it has
    // to step over by their length, such as the 40 filler bytes of NODS. The SMAN angle is in
    // radians, about 89.5 degrees.
    std::string surface = ColorSub(0.8f, 0.8f, 0.8f) + FloatSub("DIFF", {1.f}) + FloatSub("LUMI", {0.f}) +
                          FloatSub("SPEC", {0.f}) + FloatSub("REFL", {0.f}) + FloatSub("TRNL", {0.f}) +
                          FloatSub("GLOS", {0.4f}) + FloatSub("SHRP", {0.f}) + FloatSub("BUMP", {1.f}) +
                          SubChunk("SIDE", std::string("\0\1", 2)) + FloatSub("SMAN", {1.56207f}) +
                          SubChunk("RFOP", std::string(2, '\0')) + SubChunk("NODS", std::string(40, 'n')) +
                          SubChunk("BLOK", blockBody);
    std::vector<std::pair<uint32_t, std::vector<float>>> uvs;
    // One UV pair for each of the cube's eight points, for example (0.3, 0.7) for point 3.
    for (uint32_t i = 0; i < 8; ++i) uvs.push_back({i, {i * 0.1f, 1.f - i * 0.1f}});
    std::vector<std::pair<uint32_t, uint16_t>> tags, parts;
    // Each of the six faces gets two tags: number 0 as its surface and number 1 as its part. Only
    // the SURF tags may decide the material.
    for (uint32_t i = 0; i < 6; ++i) {
        tags.emplace_back(i, uint16_t(0));
        parts.emplace_back(i, uint16_t(1));
    }
    const std::string geometry = Points(cube.points) + Chunk("BBOX", std::string(24, '\0')) +
                                 VertexMap("TXUV", 2, "UVMap", uvs) + Polygons(cube.faces) +
                                 PolygonTags("SURF", tags) + PolygonTags("PART", parts);
    std::string lightwave = Tags({"Default", "Part"}) + Layer(0, "") + geometry + StillClip(1, "Images/a.png") +
                            Surface("Default", surface);
    // Without a LAYR chunk the geometry goes to a default layer, which the table below expects by
    // its name.
    std::string noLayer = Tags({"Default"}) + geometry + Surface("Default", surface);
    std::string padded = Form("LWO2", Tags({"Default"}) + geometry + Surface("Default", ""));
    // Byte 7 is the lowest byte of the FORM size. The reader must go by the length of the data,
    // since a size of 3 would end the file before its first chunk.
    padded[7] = 3;  // a wrong FORM size
    // One byte behind the last chunk is too short for a chunk header and must not be taken for
    // one.
    padded += '\0';
    const struct {
        const char* what;
        std::string data;
        const char* layer;
    } cases[] = {
        {"LightWave layout", Form("LWO2", lightwave), "Layer_0"},
        {"no layer chunk", Form("LWO2", noLayer), "<LWODefault>"},
        {"wrong FORM size, pad byte", padded, "<LWODefault>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImportLWO imp(c.data);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        EXPECT_EQ(6u, imp.scene->mMeshes[0]->mNumFaces);
        // Six faces of four corners, each with vertices of its own, give 24.
        EXPECT_EQ(24u, imp.scene->mMeshes[0]->mNumVertices);
        EXPECT_EQ(c.layer, NameOf(imp.scene->mRootNode->mChildren[0]));
        // The padded file's surface has no texture blocks, so a UV map must reach the mesh even
        // when no texture asks for it.
        EXPECT_NE(nullptr, imp.scene->mMeshes[0]->mTextureCoords[0]);
    }
}

// Reading the same file twice with one reader gives the same scene.
TEST(LWOImporter, RepeatedImportsSeeOnlyTheirOwnFile) {
    Importer importer;
    const std::string a = Cube().Write2();
    // The second file differs from the first: the cube has two meshes and two materials, the
    // square has one of each.
    const std::string b = Form("LWO2", LwoTest::SquareChunks());
    ASSERT_NE(nullptr, VorlixTest::ReadFromMemory(importer, a, vxProcess_ValidateDataStructure, "lwo"));
    const vxScene* s = VorlixTest::ReadFromMemory(importer, b, vxProcess_ValidateDataStructure, "lwo");
    ASSERT_NE(nullptr, s) << importer.GetErrorString();
    // Layers or surfaces kept from the cube would raise these counts above 1.
    EXPECT_EQ(1u, s->mNumMeshes);
    EXPECT_EQ(1u, s->mNumMaterials);
}

} // namespace
