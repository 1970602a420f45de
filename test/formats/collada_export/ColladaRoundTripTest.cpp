// Collada writer and reader together: what a written document gives back.
#include "formats/collada/ColladaExporter.h"
#include "formats/collada/ColladaImporter.h"
#include "formats/obj/ObjFileImporter.h"

#include "ColladaExportTestUtil.h"
#include "support/ImportHelpers.h"

#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ColladaExportTest;

namespace {

// Searches depth first and tests a node before its children, so with repeated names the first in
// tree order wins. The comparisons below therefore need scenes with unique node names. Gives null
// when nothing matches, and the start node must not be null.
const vxNode* FindNode(const vxNode* node, const std::string& name) {
    if (name == node->mName.C_Str()) return node;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) {
        if (const vxNode* found = FindNode(node->mChildren[i], name)) return found;
    }
    return nullptr;
}

// Runs through the elements row by row, so in a failure message element 7 is row 1, column 3, the
// Y translation. Non-fatal checks let one run show all deviating elements.
void ExpectMatrixNear(const vxMatrix4x4& want, const vxMatrix4x4& got) {
    for (unsigned int i = 0; i < 16; ++i) EXPECT_NEAR(want[i / 4][i % 4], got[i / 4][i % 4], 1e-5f) << "element " << i;
}

// With components set to 2 the z value is ignored, since a two-component texcoord set is written
// without it.
void ExpectNear(const vxVector3D& want, const vxVector3D& got, unsigned int components = 3) {
    EXPECT_NEAR(want.x, got.x, 1e-5f);
    EXPECT_NEAR(want.y, got.y, 1e-5f);
    if (components > 2) {
        EXPECT_NEAR(want.z, got.z, 1e-5f);
    }
}

// The read mesh has one vertex per face corner; each corner must carry the
// data of the written mesh's vertex at that corner.
void ExpectSameCorners(const vxMesh& written, const vxMesh& read) {
    // Faces are compared by position in the list, so the reader must return them in the order
    // written. A fatal failure here leaves this function only, and the caller goes on.
    ASSERT_EQ(written.mNumFaces, read.mNumFaces);
    unsigned int corner = 0;
    for (unsigned int f = 0; f < written.mNumFaces; ++f) {
        const vxFace& wf = written.mFaces[f];
        const vxFace& rf = read.mFaces[f];
        ASSERT_EQ(wf.mNumIndices, rf.mNumIndices);
        for (unsigned int k = 0; k < wf.mNumIndices; ++k, ++corner) {
            // The two meshes number their vertices differently: a quad split into two triangles
            // has 4 vertices when written but 6 when read. Each side therefore looks up its data
            // through its own index.
            const unsigned int w = wf.mIndices[k], r = rf.mIndices[k];
            ASSERT_LT(r, read.mNumVertices);
            ExpectNear(written.mVertices[w], read.mVertices[r]);
            // Checks for presence in both directions, so a stream that was invented fails like one
            // that was lost. It also makes the access after it valid for both meshes.
            ASSERT_EQ(written.mNormals != nullptr, read.mNormals != nullptr);
            if (written.mNormals) ExpectNear(written.mNormals[w], read.mNormals[r]);
            for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) {
                ASSERT_EQ(written.mTextureCoords[s] != nullptr, read.mTextureCoords[s] != nullptr) << "set " << s;
                if (!written.mTextureCoords[s]) continue;
                // Mirrors the writer: a set has three components only if the count says 3, and
                // anything else is written as two.
                const unsigned int n = written.mNumUVComponents[s] == 3 ? 3 : 2;
                EXPECT_EQ(n, read.mNumUVComponents[s]) << "set " << s;
                ExpectNear(written.mTextureCoords[s][w], read.mTextureCoords[s][r], n);
            }
            for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) {
                ASSERT_EQ(written.mColors[s] != nullptr, read.mColors[s] != nullptr) << "colour set " << s;
                if (!written.mColors[s]) continue;
                const vxColor4D& wc = written.mColors[s][w];
                const vxColor4D& rc = read.mColors[s][r];
                EXPECT_NEAR(wc.r, rc.r, 1e-5f);
                EXPECT_NEAR(wc.g, rc.g, 1e-5f);
                EXPECT_NEAR(wc.b, rc.b, 1e-5f);
                EXPECT_FLOAT_EQ(1.f, rc.a);  // alpha is not written
            }
        }
    }
}

// Node by node (by name): transformation and, for each mesh reference, the
// same corners and a material of the written one's colours.
void ExpectSameTree(const vxScene& written, const vxNode* w, const vxScene& read) {
    // Traces add up during the recursion, so a failure deep in the tree shows the path of node
    // names leading to it.
    SCOPED_TRACE(w->mName.C_Str());
    // Looked up by name from the top, because the read tree may have further nodes above the
    // written root.
    const vxNode* r = FindNode(read.mRootNode, w->mName.C_Str());
    ASSERT_NE(nullptr, r);
    ExpectMatrixNear(w->mTransformation, r->mTransformation);
    ASSERT_EQ(w->mNumChildren, r->mNumChildren);
    ASSERT_EQ(w->mNumMeshes, r->mNumMeshes);
    for (unsigned int i = 0; i < w->mNumMeshes; ++i) {
        // The mesh numbers of the two scenes need not agree, so meshes are paired by their place
        // in the node's reference list. A mesh used by two nodes is compared once for each.
        const vxMesh& wm = *written.mMeshes[w->mMeshes[i]];
        const vxMesh& rm = *read.mMeshes[r->mMeshes[i]];
        ExpectSameCorners(wm, rm);
        const vxMaterial* wmat = written.mMaterials[wm.mMaterialIndex];
        const vxMaterial* rmat = read.mMaterials[rm.mMaterialIndex];
        // A slot holds a colour or a texture: colours of textured slots are
        // not written, nor specular colours of a material without highlights.
        int shading = vxShadingMode_Phong;
        // The result is not checked: without a shading model in the material, the Phong set above
        // remains.
        vxGetMaterialIntegerArray(wmat, VX_MATKEY_SHADING_MODEL, &shading, nullptr);
        const bool highlights = shading != vxShadingMode_Gouraud && shading != vxShadingMode_NoShading;
        const struct {
            const char* key;
            vxTextureType kind;
        } slots[] = {{"$clr.diffuse", vxTextureType_Diffuse},
                     {"$clr.specular", vxTextureType_Specular},
                     {"$clr.ambient", vxTextureType_Ambient},
                     {"$clr.emissive", vxTextureType_Emissive}};
        for (const auto& slot : slots) {
            const char* key = slot.key;
            vxColor4D wc, rc;
            // These conditions are asked of the written material. They leave out what the writer
            // does not put out, so that a missing colour is an error only where one was written.
            if (vxGetMaterialTextureCount(wmat, slot.kind)) continue;
            if (!highlights && slot.kind == vxTextureType_Specular) continue;
            if (vxGetMaterialColor(wmat, key, 0, 0, &wc) != vxReturn_SUCCESS) continue;
            ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialColor(rmat, key, 0, 0, &rc)) << key;
            EXPECT_NEAR(wc.r, rc.r, 1e-5f) << key;
            EXPECT_NEAR(wc.g, rc.g, 1e-5f) << key;
            EXPECT_NEAR(wc.b, rc.b, 1e-5f) << key;
            // Material colours keep their alpha, unlike vertex colours, for which the reader
            // returns 1.
            EXPECT_NEAR(wc.a, rc.a, 1e-5f) << key;
        }
    }
    for (unsigned int i = 0; i < w->mNumChildren; ++i) {
        // The lookup by name alone would accept children in another order, so the order is checked
        // here.
        EXPECT_EQ(r->mChildren[i]->mName.C_Str(), std::string(w->mChildren[i]->mName.C_Str()));
        ExpectSameTree(written, w->mChildren[i], read);
    }
}

// Writes the scene, reads the document back (validated).
struct RoundTrip {
    // The checks are non-fatal because the fatal ones contain a return, which a constructor does
    // not allow. A failed import therefore still gives an object, and callers must test
    // read->scene before using it.
    explicit RoundTrip(const vxScene* scene) : written(ExportDae(scene)) {
        EXPECT_TRUE(written->ok) << written->error;
        read.reset(new VorlixTest::MemoryImport<Vorlix::ColladaImporter>(written->text, "dae"));
        EXPECT_NE(nullptr, read->scene) << read->error;
    }
    // Declared before read, so it is filled first. The constructor's body then passes its text to
    // the reader.
    std::unique_ptr<DaeExport> written;
    std::unique_ptr<VorlixTest::MemoryImport<Vorlix::ColladaImporter>> read;
};

} // namespace

TEST(ColladaRoundTrip, BuiltSceneKeepsTreeGeometryAndMaterials) {
    SceneBuilder b;
    vxMaterial* red = NamedMaterial("red paint");
    AddColor(red, "$clr.diffuse", 1, 0, 0, 1);
    AddColor(red, "$clr.specular", 0.5f, 0.5f, 0.5f, 1);
    AddFloat(red, "$mat.shininess", 16);
    AddFloat(red, "$mat.opacity", 0.25f);
    AddInt(red, "$mat.shadingm", vxShadingMode_Blinn);
    vxMaterial* wood = NamedMaterial("wood");
    // The last argument selects UV set 1. The mesh has two sets, so a writer that always took set
    // 0 would be found out.
    AddTexture(wood, vxTextureType_Diffuse, "maps/wood grain.png", 1);
    // Refers to the embedded texture 0. On export this becomes a file of its own, and the
    // reference must then name that file.
    AddTexture(wood, vxTextureType_Normals, "*0");
    AddColor(wood, "$clr.ambient", 0.1f, 0.2f, 0.3f, 1);
    b.AddMaterial(red);
    b.AddMaterial(wood);

    MeshData quad;
    quad.positions = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)};
    quad.normals = {V(0, 0, 1), V(0, 0, 1), V(0, 0, 1), V(0, 0, 1)};
    quad.faces = {{0, 1, 2}, {0, 2, 3}};
    quad.material = 0;
    MeshData detailed;
    detailed.positions = {V(0, 0, 0), V(2, 0, 0), V(2, 2, 0.5f), V(0, 2, -0.5f)};
    // The normals differ from corner to corner, so a mix-up of vertices shows. Equal normals, as
    // in the quad, would hide it.
    detailed.normals = {V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), V(0, 0, -1)};
    detailed.uvs = {{V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)},
                    {V(0.5f, 0.25f, 1), V(0.75f, 0.25f, 2), V(0.75f, 1, 3), V(0.5f, 1, 4)}};
    detailed.colors = {{vxColor4D(1, 0.5f, 0, 0.25f), vxColor4D(0, 1, 0, 1), vxColor4D(0, 0, 1, 1), vxColor4D(1, 1, 1, 1)}};
    detailed.faces = {{0, 1, 2, 3}};
    detailed.material = 1;
    const unsigned int q = b.AddMesh(quad);
    const unsigned int d = b.AddMesh(detailed);

    vxMatrix4x4 rotation;
    vxMatrix4x4::RotationZ(1.5707964f, rotation);
    vxNode* body = b.AddNode("body", Translation(1, 2, 3), {q});
    // Uses the quad a second time, below body, and lists it after the detailed mesh. This tests
    // sharing and the order of references together with a matrix that combines rotation and scale.
    b.AddNode("arm", rotation * VorlixTest::Scaling(2, 2, 2), {d, q}, body);
    b.AddNode("empty", Translation(0, -1, 0), {});
    std::unique_ptr<vxScene> scene = b.Build(false);
    scene->mMeshes[d]->mNumUVComponents[1] = 3;
    SetTextures(*scene, {CompressedTexture("PNGDATA", "png")});

    RoundTrip rt(scene.get());
    ASSERT_NE(nullptr, rt.read->scene);
    const vxScene& read = *rt.read->scene;

    EXPECT_STREQ("root", read.mRootNode->mName.C_Str());
    // The written root has an identity matrix and children, so the reader must not add a unit or
    // axis conversion to it.
    ExpectMatrixNear(vxMatrix4x4(), read.mRootNode->mTransformation);
    ExpectSameTree(*scene, scene->mRootNode, read);

    // Material ids, shading, opacity and texture references.
    const vxMesh* readQuad = read.mMeshes[FindNode(read.mRootNode, "body")->mMeshes[0]];
    // The arm lists the detailed mesh first, so index 0 is that one and not the quad.
    const vxMesh* readDetailed = read.mMeshes[FindNode(read.mRootNode, "arm")->mMeshes[0]];
    const vxMaterial* readRed = read.mMaterials[readQuad->mMaterialIndex];
    const vxMaterial* readWood = read.mMaterials[readDetailed->mMaterialIndex];
    // The material comes back under its id: m, its index and the cleaned name, so the blank in
    // "red paint" is an underscore.
    EXPECT_EQ("m0red_paint", VorlixTest::MaterialName(readRed));
    EXPECT_EQ("m1wood", VorlixTest::MaterialName(readWood));
    int shading = 0;
    EXPECT_EQ(vxReturn_SUCCESS, vxGetMaterialIntegerArray(readRed, VX_MATKEY_SHADING_MODEL, &shading, nullptr));
    EXPECT_EQ(vxShadingMode_Blinn, shading);
    float value = 0;
    EXPECT_EQ(vxReturn_SUCCESS, vxGetMaterialFloatArray(readRed, VX_MATKEY_SHININESS, &value, nullptr));
    EXPECT_FLOAT_EQ(16.f, value);
    EXPECT_EQ(vxReturn_SUCCESS, vxGetMaterialFloatArray(readRed, VX_MATKEY_OPACITY, &value, nullptr));
    EXPECT_FLOAT_EQ(0.25f, value);

    vxString path;
    // A value that no set has. It shows whether the call really filled in the set number.
    unsigned int uv = 99;
    ASSERT_EQ(vxReturn_SUCCESS,
              vxGetMaterialTexture(readWood, vxTextureType_Diffuse, 0, &path, nullptr, &uv, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("maps/wood grain.png", path.C_Str());
    EXPECT_EQ(1u, uv);
    // The reference has no folder, since the texture lies next to the document in out. The number
    // in the file name starts at 1 although the texture's index is 0.
    EXPECT_EQ("model_texture_0001.png", VorlixTest::MaterialString(readWood, _VX_MATKEY_TEXTURE_BASE, vxTextureType_Normals, 0));
    // The picture is now an external file, so the read scene has no embedded texture, and the
    // bytes are checked in the written file instead.
    EXPECT_EQ(0u, read.mNumTextures);
    EXPECT_EQ("PNGDATA", rt.written->File("out/model_texture_0001.png"));
}

TEST(ColladaRoundTrip, RootTransformTravelsAsUnitAndUpAxis) {
    const vxMatrix4x4 zUp(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    // One case for each way a root's matrix can travel: as unit alone, as unit and up axis
    // together, and as the matrix of a node below a new root.
    const vxMatrix4x4 cases[] = {VorlixTest::Scaling(0.01f, 0.01f, 0.01f), zUp * VorlixTest::Scaling(2, 2, 2),
                                 Translation(0, 0, 0.5f)};
    for (const vxMatrix4x4& root : cases) {
        std::unique_ptr<vxScene> scene = OneChildScene();
        scene->mRootNode->mTransformation = root;
        RoundTrip rt(scene.get());
        ASSERT_NE(nullptr, rt.read->scene);
        // The product of the read root and everything above the child is the written root.
        const vxNode* child = FindNode(rt.read->scene->mRootNode, "child");
        ASSERT_NE(nullptr, child);
        vxMatrix4x4 above;
        // Goes from the child's parent up to the top and multiplies each matrix from the left, so
        // the topmost ends up first. The result does not depend on whether the reader spread the
        // transformation over one node or two.
        for (const vxNode* n = child->mParent; n; n = n->mParent) above = n->mTransformation * above;
        ExpectMatrixNear(root, above);
    }
}

TEST(ColladaRoundTrip, ImportedObjSceneComesBack) {
    // The two objects use the same positions with different normals and materials. The second
    // one's last corner pairs position 5 with texcoord 3, so the index lists are not simply
    // parallel.
    const std::string obj =
        "mtllib m.mtl\n"
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
        "vn 0 0 1\nvn 1 0 0\n"
        "o first\nusemtl shiny\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
        "o second\nusemtl matte\nf 1/1/2 2/2/2 5/3/2\n";
    // The texture of shiny takes the place of its diffuse colour, which the comparison therefore
    // skips. For matte the diffuse colour is written and compared.
    const std::string mtl =
        "newmtl shiny\nKd 0.8 0.1 0.1\nKs 1 1 1\nNs 40\nillum 2\nmap_Kd tex/shiny.png\n"
        "newmtl matte\nKd 0.2 0.3 0.4\nKa 0.05 0.05 0.05\n";
    VorlixTest::ReaderResult source = VorlixTest::ReadWith<Vorlix::ObjFileImporter>(obj, {{"m.mtl", mtl}}, "model.obj");
    ASSERT_NE(nullptr, source.scene) << source.error;

    RoundTrip rt(source.scene.get());
    ASSERT_NE(nullptr, rt.read->scene);
    // The source scene has to stay alive up to here, as the comparison reads both scenes side by
    // side.
    ExpectSameTree(*source.scene, source.scene->mRootNode, *rt.read->scene);
    const vxNode* first = FindNode(rt.read->scene->mRootNode, "first");
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(1u, first->mNumMeshes);
    const vxMaterial* shiny = rt.read->scene->mMaterials[rt.read->scene->mMeshes[first->mMeshes[0]]->mMaterialIndex];
    EXPECT_EQ("tex/shiny.png", VorlixTest::MaterialString(shiny, _VX_MATKEY_TEXTURE_BASE, vxTextureType_Diffuse, 0));
}

TEST(ColladaRoundTrip, LinesStayLinesAndPositionsKeepEveryDigit) {
    // Georeferenced positions a few centimetres apart, triangles and lines.
    SceneBuilder b;
    MeshData d;
    for (unsigned int i = 0; i < 9; ++i) {
        // Near 512345 neighbouring floats are 1/32 = 0.03125 apart, so each step moves x by
        // exactly one representable value. At six digits the nine x values would all turn into
        // 512346.
        const float step = 0.03125f * float(i);
        d.positions.push_back(V(512345.67f + step, 5412345.5f - step, 123.456f + step));
    }
    // The sets are constant but differ in x, 0.25 against 0.5, so the check below notices if set 1
    // was filled from set 0.
    d.uvs = {std::vector<vxVector3D>(9, V(0.25f, 0.75f, 0)), std::vector<vxVector3D>(9, V(0.5f, 0.125f, 0))};
    // Lines and triangles alternate, and vertex 7 belongs to both kinds. The writer has to sort
    // them into separate elements without losing a face.
    d.faces = {{0, 1, 2}, {3, 4}, {5, 6, 7}, {7, 8}};
    b.AddNode("geo", vxMatrix4x4(), {b.AddMesh(d)});
    std::unique_ptr<vxScene> scene = b.Build(false);

    RoundTrip rt(scene.get());
    ASSERT_NE(nullptr, rt.read->scene);
    const vxScene& read = *rt.read->scene;
    unsigned int lines = 0, triangles = 0;
    // Goes through all meshes, as lines and triangles may arrive in different ones. That is also
    // why this test counts faces and does not compare trees.
    for (unsigned int m = 0; m < read.mNumMeshes; ++m) {
        const vxMesh& mesh = *read.mMeshes[m];
        EXPECT_TRUE(mesh.HasTextureCoords(0) && mesh.HasTextureCoords(1));
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
            const vxFace& face = mesh.mFaces[f];
            // The comparison adds 1 or 0. A face of another size would be missed by both counters,
            // and the totals of 2 would not be reached.
            lines += face.mNumIndices == 2;
            triangles += face.mNumIndices == 3;
            for (unsigned int k = 0; k < face.mNumIndices; ++k) {
                const vxVector3D& p = mesh.mVertices[face.mIndices[k]];
                bool found = false;
                // Exact equality without a tolerance: nine significant digits are enough to
                // restore a float bit for bit, so any difference means that digits were lost.
                for (const vxVector3D& w : d.positions) found = found || (w.x == p.x && w.y == p.y && w.z == p.z);
                EXPECT_TRUE(found) << p.x << " " << p.y << " " << p.z;
            }
            if (mesh.HasTextureCoords(1)) {
                EXPECT_EQ(0.5f, mesh.mTextureCoords[1][face.mIndices[0]].x);
            }
        }
    }
    EXPECT_EQ(2u, lines);
    EXPECT_EQ(2u, triangles);
}

TEST(ColladaRoundTrip, UnlitMaterialKeepsItsColourAsEmission) {
    vxMaterial* flat = NamedMaterial("flat");
    AddInt(flat, "$mat.shadingm", vxShadingMode_NoShading);
    // Given as diffuse but expected back as emissive: an unlit surface shows its colour without
    // light, and the document has no diffuse slot for it.
    AddColor(flat, "$clr.diffuse", 1, 0.5f, 0, 1);
    std::unique_ptr<vxScene> scene = OneChildScene(flat);
    RoundTrip rt(scene.get());
    ASSERT_NE(nullptr, rt.read->scene);
    const vxMaterial* read = rt.read->scene->mMaterials[rt.read->scene->mMeshes[0]->mMaterialIndex];
    int shading = 0;
    EXPECT_EQ(vxReturn_SUCCESS, vxGetMaterialIntegerArray(read, VX_MATKEY_SHADING_MODEL, &shading, nullptr));
    // The initial 0 is not enough to pass: the mode has to come back from the document, along with
    // the colour.
    EXPECT_EQ(vxShadingMode_NoShading, shading);
    vxColor4D emissive;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialColor(read, VX_MATKEY_COLOR_EMISSIVE, &emissive));
    // The components 1, 0.5 and 0 are exact in binary and short in decimal, so they can be
    // compared without a tolerance.
    EXPECT_EQ(1.f, emissive.r);
    EXPECT_EQ(0.5f, emissive.g);
    EXPECT_EQ(0.f, emissive.b);
}
