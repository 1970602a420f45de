// Scenes laid out as Blender 2.4x to 2.7x save them: stale cached pointers,
// placeholders of linked library data, long names, modifier lists, spot lamps,
// cameras by their lens, and the refusal of files from 2.80 on.
#include "support/BlendSceneWriter.h"

#include "formats/blend/BlenderImporter.h"
#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::BlendSceneWriter;
using Import = VorlixTest::MemoryImport<BlenderImporter>;
using Record = BlendSceneWriter::Record;

namespace {

// Fixes the extension hint to "blend", so a test supplies only the bytes. Being constructible from
// a single string also lets it serve as the template argument of ExpectAllRefused.
struct BlendImport : Import {
    explicit BlendImport(const std::string& data) : Import(data, "blend") {}
};

// A quad on the vertices 0..3 of a mesh at 0x3000, as polygon and loops.
void AddQuadMesh(BlendSceneWriter& w, const std::string& name, const float (&v)[4][3], uint64_t mat = 0) {
    // The addresses 0x3000 to 0x3300 are fixed, so a writer can take this mesh only once, and an
    // object uses it by naming 0x3000 as its data. Callers have to keep their own blocks off that
    // range.
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id(name));
    mesh.Set<int32_t>("totvert", 4).Set<int32_t>("totloop", 4).Set<int32_t>("totpoly", 1);
    // The field is a pointer to an array of pointers: `mat` has to be the address of a
    // PointerBlock that lists the materials, not of a Material record. The default 0 leaves it
    // null.
    mesh.Ptr("*mvert", 0x3100).Ptr("*mloop", 0x3200).Ptr("*mpoly", 0x3300).Ptr("**mat", mat);
    w.Block("Mesh", 0x3000, {mesh}, "ME");
    std::vector<Record> verts, loops;
    // Loop i names vertex i, so the corners of the face come in vertex order. The mirror test
    // relies on this when it looks at the first index of a face.
    for (int i = 0; i < 4; ++i) {
        verts.push_back(w.Vert(v[i][0], v[i][1], v[i][2]));
        loops.push_back(w.Loop(i));
    }
    w.Block("MVert", 0x3100, verts);
    w.Block("MLoop", 0x3200, loops);
    // One polygon that starts at loop 0 and has 4 corners.
    w.Block("MPoly", 0x3300, {w.Poly(0, 4)});
}

// A unit square in the plane z = 1 with no coordinate at zero: mirroring along any axis visibly
// moves each vertex, and the first corner (1, 1, 1) becomes -1 on just the mirrored axes.
const float kQuad[4][3] = {{1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {1, 2, 1}};

// ---- Pointers that no block holds

// A plane as 2.63 and later save it: polygons, loops and loop UVs, no legacy
// faces (mface NULL, totface 0), yet the cached pointers of the old face
// layers keep the addresses they had in memory, and the texture polygon names
// an image that was never saved. Without `stale` those pointers are NULL.
std::string LaterPlane(bool ptr64, bool stale) {
    // Both variants hold the same blocks and differ in four pointers alone, three in the Mesh and
    // one in the MTexPoly, so any difference between the two imports comes from those pointers.
    BlendSceneWriter w(ptr64);
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    w.Block("Object", 0x2000, {w.MakeObject("OBPlane", 1, 0x3000)});
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("MEPlane"));
    mesh.Set<int32_t>("totvert", 4).Set<int32_t>("totloop", 4).Set<int32_t>("totpoly", 1);
    mesh.Ptr("*mvert", 0x3100).Ptr("*mloop", 0x3200).Ptr("*mpoly", 0x3300).Ptr("*mloopuv", 0x3400);
    mesh.Ptr("*mtpoly", 0x3500);
    // No block of this file lies anywhere near these addresses, the highest one being placed at
    // 0x3500. They also need more than 32 bits, yet the 32-bit round uses them unchanged; the
    // expected warning names fields and counts, not addresses.
    if (stale) mesh.Ptr("*mtface", 0x7f3a2c001230).Ptr("*tface", 0x7f3a2c0a8e40).Ptr("*mcol", 0x7f3a2c0b1000);
    w.Block("Mesh", 0x3000, {mesh}, "ME");
    std::vector<Record> verts, loops, uvs;
    for (int i = 0; i < 4; ++i) {
        verts.push_back(w.Vert(kQuad[i][0], kQuad[i][1], kQuad[i][2]));
        loops.push_back(w.Loop(i));
        auto uv = w.Make("MLoopUV");
        // The UVs are the x and y of the corner moved to start at 0, so corner 2 at (2, 2) gets
        // (1, 1). That is the value the test checks.
        uv.Set<float>("uv", {kQuad[i][0] - 1, kQuad[i][1] - 1});
        uvs.push_back(uv);
    }
    w.Block("MVert", 0x3100, verts);
    w.Block("MLoop", 0x3200, loops);
    w.Block("MPoly", 0x3300, {w.Poly(0, 4)});
    w.Block("MLoopUV", 0x3400, uvs);
    auto tpoly = w.Make("MTexPoly");
    if (stale) tpoly.Ptr("*tpage", 0x7f3a2d4f7000);
    w.Block("MTexPoly", 0x3500, {tpoly});
    return w.Build();
}

// A fatal assertion in here returns from this helper only and the calling test goes on, so callers
// still have to check what they dereference afterwards.
void ExpectSameMeshes(const vxScene* a, const vxScene* b) {
    ASSERT_EQ(a->mNumMeshes, b->mNumMeshes);
    for (unsigned int m = 0; m < a->mNumMeshes; ++m) {
        const vxMesh* x = a->mMeshes[m];
        const vxMesh* y = b->mMeshes[m];
        EXPECT_STREQ(x->mName.data, y->mName.data);
        // The counts are asserted before the arrays are compared, because the loops below index
        // both meshes with the bounds of the first.
        ASSERT_EQ(x->mNumVertices, y->mNumVertices);
        ASSERT_EQ(x->mNumFaces, y->mNumFaces);
        // Negation reduces each pointer to present or absent. This has to be fatal for texture
        // coordinates, since the loop reads those of `y` whenever `x` has some; colours are
        // compared for presence alone, so a plain expectation will do.
        ASSERT_EQ(!x->mTextureCoords[0], !y->mTextureCoords[0]);
        EXPECT_EQ(!x->mColors[0], !y->mColors[0]);
        for (unsigned int i = 0; i < x->mNumVertices; ++i) {
            EXPECT_EQ(x->mVertices[i], y->mVertices[i]);
            if (x->mTextureCoords[0]) {
                EXPECT_EQ(x->mTextureCoords[0][i], y->mTextureCoords[0][i]);
            }
        }
        for (unsigned int f = 0; f < x->mNumFaces; ++f) {
            ASSERT_EQ(x->mFaces[f].mNumIndices, y->mFaces[f].mNumIndices);
            for (unsigned int k = 0; k < x->mFaces[f].mNumIndices; ++k) {
                EXPECT_EQ(x->mFaces[f].mIndices[k], y->mFaces[f].mIndices[k]);
            }
        }
    }
}

TEST(BlenderSavedFiles, StaleFaceLayerPointersReadAsNullWithOneWarning) {
    for (bool ptr64 : {false, true}) {
        SCOPED_TRACE(ptr64 ? "64-bit" : "32-bit");
        VorlixTest::ScopedTestLogger log;
        BlendImport stale(LaterPlane(ptr64, true));
        ASSERT_TRUE(stale.scene) << stale.error;
        // Imported while the same log is recording: the count of one warning further down
        // therefore also shows that the null pointers of this variant are not reported.
        BlendImport clean(LaterPlane(ptr64, false));
        ASSERT_TRUE(clean.scene) << clean.error;

        // The plane as if the pointers had been NULL: the quad with its loop UVs.
        ExpectSameMeshes(stale.scene, clean.scene);
        // The comparison alone would also hold for two empty scenes, so the quad itself is checked
        // here too.
        ASSERT_EQ(stale.scene->mNumMeshes, 1u);
        ASSERT_EQ(stale.mesh()->mNumFaces, 1u);
        ASSERT_TRUE(stale.mesh()->mTextureCoords[0]);
        // Corner 2 lies at (2, 2, 1), less 1 on both axes gives the UV (1, 1); the unused third
        // component is 0.
        VorlixTest::ExpectVector(stale.mesh()->mTextureCoords[0][2], 1, 1, 0);
        EXPECT_FALSE(stale.mesh()->mColors[0]);

        EXPECT_EQ(log.record().count("pointers name no data saved in the file"), 1u);
        // The total is the sum of the counts in brackets, 1 + 1 + 1 + 1. The fields stand in byte
        // order, in which `MTexPoly` precedes `Mesh` because a capital T sorts before a small e.
        EXPECT_TRUE(log.record().contains("BLEND: 4 pointers name no data saved in the file and are read as null: "
                                          "MTexPoly.tpage (1), Mesh.mcol (1), Mesh.mtface (1), Mesh.tface (1)"));
    }
}

TEST(BlenderSavedFiles, StaleAddressInAFieldThatMustResolveDropsItsObject) {
    // The vertices are the mesh's own data, read under the fail policy: the
    // error passes to the object's reference, which drops it with a warning.
    BlendSceneWriter w;
    // The broken object comes first in the base list, so the plane can only appear if reading goes
    // on after the failure.
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}, {0x1200, 0x2100}});
    w.Block("Object", 0x2000, {w.MakeObject("OBBroken", 1, 0x3800)});
    w.Block("Object", 0x2100, {w.MakeObject("OBPlane", 1, 0x3000)});
    AddQuadMesh(w, "MEPlane", kQuad);
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("MEBroken"));
    // Three vertices are announced, but their address is in no block. In contrast to the stale
    // layers of LaterPlane, the mesh cannot be built without this array, so null is no substitute.
    mesh.Set<int32_t>("totvert", 3).Set<int32_t>("totface", 1).Ptr("*mvert", 0x7f3a2c001230);
    w.Block("Mesh", 0x3800, {mesh}, "ME");
    VorlixTest::ScopedTestLogger log;
    BlendImport imp(w.Build());
    ASSERT_TRUE(imp.scene) << imp.error;
    ASSERT_EQ(imp.scene->mRootNode->mNumChildren, 1u);
    EXPECT_STREQ(imp.scene->mRootNode->mChildren[0]->mName.data, "Plane");
    // The message names the closest block below the address. 0x3800, the broken mesh itself, is
    // the highest address this test places.
    EXPECT_TRUE(log.record().contains("Failure resolving pointer 0x7f3a2c001230, nearest file block starting at 0x3800"));
}

// ---- Placeholders of linked library data

// An empty instancing a group of a library file, an object whose mesh comes
// from there, and a floor whose material does: Blender saves each linked
// block as an ID header that names the Library record.
std::string LinkedScene() {
    // The three objects reach linked data in three different ways: through the group pointer,
    // through the object's data pointer and through an entry of a material array.
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}, {0x1200, 0x2100}, {0x1300, 0x2200}});
    // Type 0 with data address 0 is an empty, so the group pointer set next is its only reference
    // to linked data.
    auto crowd = w.MakeObject("OBCrowd", 0, 0);
    crowd.Ptr("*dup_group", 0x8000);
    w.Block("Object", 0x2000, {crowd});
    w.Block("Object", 0x2100, {w.MakeObject("OBZombie", 1, 0x8100)});
    w.Block("Object", 0x2200, {w.MakeObject("OBFloor", 1, 0x3000)});
    AddQuadMesh(w, "MEFloor", kQuad, 0x3500);
    // The array of material pointers is saved in this file and resolves normally; just its single
    // entry leads to a placeholder.
    w.PointerBlock(0x3500, {0x8200});

    // Each placeholder is written as a bare ID structure instead of a Group, Mesh or Material.
    // What it stands for shows only in the first two letters of its name.
    for (const auto& linked : std::vector<std::pair<uint64_t, std::string>>{
             {0x8000, "GRzombies"}, {0x8100, "MEzombie_body"}, {0x8200, "MAzombie_skin"}}) {
        auto id = w.Id(linked.second);
        // All three name the same Library record, which is why one warning can gather them.
        id.Ptr("*lib", 0x9000);
        w.Block("ID", linked.first, {id}, "ID");
    }
    auto lib = w.Make("Library");
    // The two paths differ on purpose: the warning is expected to quote `name`, the relative one,
    // and not `filepath`.
    lib.Nested("id", w.Id("LIzombies.blend")).Text("name", "//zombies.blend").Text("filepath", "/art/zombies.blend");
    w.Block("Library", 0x9000, {lib}, "LI");
    return w.Build();
}

TEST(BlenderSavedFiles, LinkedLibraryDataReadsAsNullNamingTheLibrary) {
    VorlixTest::ScopedTestLogger log;
    BlendImport imp(LinkedScene());
    ASSERT_TRUE(imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    ASSERT_EQ(root->mNumChildren, 3u);
    EXPECT_STREQ(root->mChildren[0]->mName.data, "Crowd");
    EXPECT_STREQ(root->mChildren[1]->mName.data, "Zombie");
    // A linked mesh read as null leaves the object in place as a node without meshes, whereas a
    // mesh that fails to read drops its object altogether.
    EXPECT_EQ(root->mChildren[1]->mNumMeshes, 0u);
    // The floor keeps its mesh; its linked material gives way to the default one.
    ASSERT_EQ(root->mChildren[2]->mNumMeshes, 1u);
    ASSERT_EQ(imp.scene->mNumMaterials, 1u);
    EXPECT_EQ(VorlixTest::MaterialName(imp.scene->mMaterials[0]), "DefaultMaterial");

    EXPECT_EQ(log.record().count("zombies.blend"), 1u);
    // The names keep their two-letter codes and stand in the order in which the objects refer to
    // them.
    EXPECT_TRUE(log.record().contains("BLEND: 3 references name data linked from the library `//zombies.blend`, which "
                                      "is not loaded; they are read as null (GRzombies, MEzombie_body, MAzombie_skin)"));
}

// ---- Names

TEST(BlenderSavedFiles, NamesAreAsLongAsTheDictionaryDeclares) {
    // 63 characters, the two-letter code and the terminating zero add up to the 66 that newer
    // files declare.
    const std::string longest(63, 'n'); // the most Blender keeps behind the code
    const struct {
        // The length the file's own dictionary declares for the name array of an ID. The reader
        // has to go by it: cut at 24, the first two long names would both become
        // `OBfemale_zombie_object.0` and could not be told apart.
        size_t idLength;
        std::vector<std::string> stored, expected;
    } cases[] = {
        // Since 2.50: 66 characters, code and terminating zero included.
        {66,
         {"OBfemale_zombie_object.001", "OBfemale_zombie_object.002", "OB" + longest},
         {"female_zombie_object.001", "female_zombie_object.002", longest}},
        // Before: 24, here one without terminating zero.
        {24, {"OBshort", "OBtwenty_two_characterss"}, {"short", "twenty_two_characterss"}},
    };
    // The second name of the short case is 22 characters plus the code, 24 in all. It fills its
    // field to the last byte, so reading has to stop at the declared length and not look for a
    // zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idLength);
        BlendSceneWriter w(true, true, c.idLength);
        std::vector<std::pair<uint64_t, uint64_t>> bases;
        for (size_t i = 0; i < c.stored.size(); ++i) {
            // Bases and objects are spaced 0x100 apart: object 2 gets base 0x1300 and address
            // 0x2200. The few names of a case keep them clear of the mesh at 0x3000, which all the
            // objects share.
            bases.push_back({0x1100 + 0x100 * i, 0x2000 + 0x100 * i});
            w.Block("Object", 0x2000 + 0x100 * i, {w.MakeObject(c.stored[i], 1, 0x3000)});
        }
        w.SceneWithBases(0x1000, bases);
        AddQuadMesh(w, "ME" + c.expected[0] + "_mesh", kQuad, 0x3500);
        w.PointerBlock(0x3500, {0x5000});
        auto mat = w.Make("Material");
        // With a field of 24 this name is again 22 characters plus the code, so the missing
        // terminator is tested on a material as well as on an object.
        mat.Nested("id", w.Id("MA" + c.expected[1]));
        w.Block("Material", 0x5000, {mat}, "MA");

        BlendImport imp(w.Build());
        ASSERT_TRUE(imp.scene) << imp.error;
        ASSERT_EQ(imp.scene->mRootNode->mNumChildren, c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(std::string(imp.scene->mRootNode->mChildren[i]->mName.data), c.expected[i]);
        }
        EXPECT_EQ(std::string(imp.mesh()->mName.data), c.expected[0] + "_mesh");
        EXPECT_EQ(VorlixTest::MaterialName(imp.scene->mMaterials[0]), c.expected[1]);
    }
}

// ---- Modifiers

// The quad object with the modifier records that `add` puts at 0x6000 and on.
std::string QuadWithModifiers(const std::function<void(BlendSceneWriter&)>& add) {
    // The object's modifier list starts at 0x6000, so `add` has to place its first record exactly
    // there and chain any further ones through their heads.
    BlendSceneWriter w;
    // Declares the armature structure in the file's dictionary, so that a record of it can be
    // made. Only the test of the whole list makes one; the other files carry just the declaration.
    w.AddStruct({"ArmatureModifierData",
                 {{"ModifierData", "modifier"}, {"Object", "*object"}, {"short", "deformflag"}, {"short", "multi"}}});
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    auto obj = w.MakeObject("OBQuad", 1, 0x3000);
    w.SetModifiers(obj, 0x6000);
    w.Block("Object", 0x2000, {obj});
    AddQuadMesh(w, "MEQuad", kQuad);
    add(w);
    return w.Build();
}

// Both levels are given separately, so a test can make them differ and see which one the importer
// takes. They are stored as 16-bit values, hence the casts.
Record Subsurf(const BlendSceneWriter& w, const Record& head, int levels, int renderLevels) {
    auto m = w.Make("SubsurfModifierData");
    m.Nested("modifier", head).Set<int16_t>("levels", static_cast<int16_t>(levels));
    m.Set<int16_t>("renderLevels", static_cast<int16_t>(renderLevels));
    return m;
}

// `flag` holds one bit per mirrored axis; the mirror test lists the bits. A value of 0 mirrors
// along none.
Record Mirror(const BlendSceneWriter& w, const Record& head, int flag) {
    auto m = w.Make("MirrorModifierData");
    m.Nested("modifier", head).Set<int16_t>("flag", static_cast<int16_t>(flag));
    return m;
}

TEST(BlenderSavedFiles, SubdivisionTakesTheViewportLevel) {
    BlendImport imp(QuadWithModifiers([](BlendSceneWriter& w) {
        // The viewport level is 1 and the render level 3. One step splits the quad into 4 faces,
        // three steps would give 64, so the count below tells which level was used.
        w.Block("SubsurfModifierData", 0x6000, {Subsurf(w, w.ModifierHead(1, "Subsurf"), 1, 3)});
    }));
    ASSERT_TRUE(imp.scene) << imp.error;
    ASSERT_EQ(imp.scene->mNumMeshes, 1u);
    EXPECT_EQ(imp.mesh()->mNumFaces, 4u);
}

TEST(BlenderSavedFiles, MirrorMakesOneCopyPerAxisOfAllBefore) {
    enum { X = 0x8, Y = 0x10, Z = 0x20 };
    // The empty case matters as well: a mirror without an axis has to leave the one original mesh,
    // 1 << 0.
    const std::vector<std::vector<int>> cases = {{}, {X}, {Z}, {X, Y}, {Y, Z}, {X, Y, Z}};
    for (const std::vector<int>& axes : cases) {
        int flag = 0;
        for (int a : axes) flag |= a;
        SCOPED_TRACE(flag);
        BlendImport imp(QuadWithModifiers([&](BlendSceneWriter& w) {
            w.Block("MirrorModifierData", 0x6000, {Mirror(w, w.ModifierHead(5, "Mirror"), flag)});
        }));
        ASSERT_TRUE(imp.scene) << imp.error;
        const vxNode* node = imp.scene->mRootNode->mChildren[0];
        // Each axis doubles what is there so far: none gives 1 mesh, X and Y give 4, all three
        // give 8.
        ASSERT_EQ(node->mNumMeshes, 1u << axes.size());
        // Copy i mirrors along the axes of its set bits, in the order X, Y, Z;
        // each reflection turns its faces inside out.
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
            const vxMesh* m = imp.scene->mMeshes[node->mMeshes[i]];
            vxVector3D expected(1, 1, 1);
            unsigned int reflections = 0;
            for (size_t b = 0; b < axes.size(); ++b) {
                // Bit b stands for the b-th axis of this case, not for a fixed axis. With {Y, Z},
                // copy 1 is mirrored along Y, copy 2 along Z and copy 3 along both.
                if (!(i & (1u << b))) continue;
                ++reflections;
                const unsigned int axis = axes[b] == X ? 0 : axes[b] == Y ? 1 : 2;
                expected[axis] = -1;
            }
            // Vertices keep their index in a copy, so vertex 0 is the mirrored (1, 1, 1): copy 3
            // of {X, Y} has it at (-1, -1, 1).
            VorlixTest::ExpectVector(m->mVertices[0], expected.x, expected.y, expected.z);
            // An odd number of reflections reverses the winding, so the face starts with vertex 3
            // instead of 0. Two reflections cancel out and the original order returns.
            EXPECT_EQ(m->mFaces[0].mIndices[0], reflections % 2 ? 3u : 0u) << "mesh " << i;
        }
    }
}

TEST(BlenderSavedFiles, ModifierListIsWalkedToItsEnd) {
    // An armature the reader has no structure for, a subdivision switched off
    // in the viewport, then a mirror.
    VorlixTest::ScopedTestLogger log;
    // The third argument of ModifierHead is the address of the next record, which gives the chain
    // 0x6000, 0x6100, 0x6200. The fourth, 2 on the subdivision, is the mode that leaves it off in
    // the viewport.
    BlendImport imp(QuadWithModifiers([](BlendSceneWriter& w) {
        auto armature = w.Make("ArmatureModifierData");
        armature.Nested("modifier", w.ModifierHead(8, "Armature", 0x6100));
        w.Block("ArmatureModifierData", 0x6000, {armature});
        w.Block("SubsurfModifierData", 0x6100, {Subsurf(w, w.ModifierHead(1, "Subsurf", 0x6200, 2), 2, 2)});
        w.Block("MirrorModifierData", 0x6200, {Mirror(w, w.ModifierHead(5, "Mirror"), 0x8)});
    }));
    ASSERT_TRUE(imp.scene) << imp.error;
    const vxNode* node = imp.scene->mRootNode->mChildren[0];
    ASSERT_EQ(node->mNumMeshes, 2u);
    // One face shows that the subdivision did not run, since two levels would have made 16. Two
    // meshes show that the mirror behind it still did.
    EXPECT_EQ(imp.scene->mMeshes[node->mMeshes[0]]->mNumFaces, 1u);
    EXPECT_FLOAT_EQ(imp.scene->mMeshes[node->mMeshes[1]]->mVertices[0].x, -1.f);
    EXPECT_TRUE(log.record().contains("Couldn't find a handler for modifier: Armature"));
    EXPECT_TRUE(log.record().contains("BlendModifier: `Subsurf` on `OBQuad` is switched off, skipping"));
    // Only the mirror counts as handled; the unknown armature and the disabled subdivision both
    // belong to the 3 but not to the 1.
    EXPECT_TRUE(log.record().contains("found handlers for 1 of 3 modifiers on `OBQuad`"));
}

// ---- Lamps and cameras

TEST(BlenderSavedFiles, SpotLampsBecomeSpotLights) {
    // 45 degrees in radians: the angle that both the radian case and the 2.49 case storing 45 have
    // to arrive at.
    const float quarter = 0.25f * VX_MATH_PI_F;
    const struct {
        const char* what;
        size_t idLength; // 24: a 2.49 file, which stores degrees
        float spotsize, spotblend;
        // The inner cone is the outer one times (1 - spotblend): a blend of 0.15 leaves 85
        // percent, a blend of 0 makes both cones equal, which is the hard edge.
        float outer, inner;
    } cases[] = {
        {"2.7x, radians", 66, quarter, 0.15f, quarter, quarter * 0.85f},
        {"2.49, degrees", 24, 45.f, 0.15f, quarter, quarter * 0.85f},
        {"a hard edge", 66, 1.f, 0.f, 1.f, 1.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The length of the ID names is the only sign of the file's age that a case sets; nothing
        // else in the record says whether the angle is in degrees or radians.
        BlendSceneWriter w(true, true, c.idLength);
        w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
        w.Block("Object", 0x2000, {w.MakeObject("OBSpot", 10, 0x4000)});
        auto lamp = w.Make("Lamp");
        lamp.Nested("id", w.Id("LASpot")).Set<int16_t>("type", 2).Set<float>("r", 1.f).Set<float>("energy", 1.f);
        lamp.Set<float>("spotsize", c.spotsize).Set<float>("spotblend", c.spotblend);
        w.Block("Lamp", 0x4000, {lamp}, "LA");
        BlendImport imp(w.Build());
        ASSERT_TRUE(imp.scene) << imp.error;
        ASSERT_EQ(imp.scene->mNumLights, 1u);
        const vxLight* l = imp.scene->mLights[0];
        EXPECT_EQ(l->mType, vxLightSource_SPOT);
        // The light shines along the negative z axis of its own node.
        VorlixTest::ExpectVector(l->mDirection, 0, 0, -1);
        EXPECT_NEAR(l->mAngleOuterCone, c.outer, 1e-5);
        EXPECT_NEAR(l->mAngleInnerCone, c.inner, 1e-5);
    }
}

TEST(BlenderSavedFiles, CamerasTakeTheirFieldOfViewFromTheLens) {
    // About 0.858 radians or 49 degrees, the full angle: atan(16 / 35) covers half of the 32 mm,
    // hence the factor 2.
    const float lens35 = 2.f * std::atan(16.f / 35.f); // 32 mm across at 35 mm
    const struct {
        const char* what;
        float sensorX, sensorY;
        // 0 lays the sensor across the longer side of the picture, 1 across its width and 2 across
        // its height.
        int fit;
        int width, height;
        // The expected angle is horizontal throughout. Where the sensor spans the height, the
        // tangent of the half angle is scaled by width / height: the portrait case gives 0.457 *
        // 0.5625 = 0.257, the vertical fit 12 / 35 * 16 / 9 = 0.61. A missing sensor counts as 32
        // mm, and without a render size the aspect is 0 and the angle stays unscaled.
        float fov, aspect;
    } cases[] = {
        {"sensor across the wider side", 32, 18, 0, 1920, 1080, lens35, 16.f / 9.f},
        {"no sensor stored (before 2.61)", 0, 0, 0, 1920, 1080, lens35, 16.f / 9.f},
        {"portrait: the sensor spans the height", 32, 18, 0, 1080, 1920,
         2.f * std::atan(std::tan(0.5f * lens35) * 0.5625f), 0.5625f},
        {"fitted vertically", 36, 24, 2, 1920, 1080, 2.f * std::atan(12.f / 35.f * 16.f / 9.f), 16.f / 9.f},
        {"fitted horizontally", 36, 24, 1, 1080, 1920, 2.f * std::atan(18.f / 35.f), 0.5625f},
        {"no render size", 32, 18, 0, 0, 0, lens35, 0.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BlendSceneWriter w;
        w.Block("Object", 0x2000, {w.MakeObject("OBCam", 11, 0x4000)});
        auto cam = w.Make("Camera");
        cam.Nested("id", w.Id("CACam")).Set<float>("lens", 35.f).Set<float>("sensor_x", c.sensorX);
        cam.Set<float>("sensor_y", c.sensorY).Set<int8_t>("sensor_fit", static_cast<int8_t>(c.fit));
        cam.Set<float>("clipsta", 0.1f).Set<float>("clipend", 100.f);
        w.Block("Camera", 0x4000, {cam}, "CA");
        // The picture size belongs to the scene record, so it has to be set before SceneWithBases
        // writes that record. This is why the scene comes after the camera here.
        w.renderWidth = c.width;
        w.renderHeight = c.height;
        w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
        const std::string file = w.Build();

        BlendImport imp(file);
        ASSERT_TRUE(imp.scene) << imp.error;
        ASSERT_EQ(imp.scene->mNumCameras, 1u);
        EXPECT_NEAR(imp.scene->mCameras[0]->mHorizontalFOV, c.fov, 1e-5);
        EXPECT_NEAR(imp.scene->mCameras[0]->mAspect, c.aspect, 1e-5);
    }
}

// ---- Faces

TEST(BlenderSavedFiles, PolygonsWithoutCornersAreSkipped) {
    // Legacy faces next to polygons that have no loops.
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    w.Block("Object", 0x2000, {w.MakeObject("OBTri", 1, 0x3000)});
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("METri"));
    // Two polygons are announced but no loops at all, neither a count nor a pointer, so the one
    // legacy face is the only usable geometry.
    mesh.Set<int32_t>("totvert", 3).Set<int32_t>("totface", 1).Set<int32_t>("totpoly", 2);
    mesh.Ptr("*mvert", 0x3100).Ptr("*mface", 0x3200).Ptr("*mpoly", 0x3300);
    w.Block("Mesh", 0x3000, {mesh}, "ME");
    w.Block("MVert", 0x3100, {w.Vert(0, 0, 0), w.Vert(1, 0, 0), w.Vert(0, 1, 0)});
    // The fourth vertex index of a legacy face is 0 for a triangle, which is why 3 indices are
    // expected below instead of 4.
    w.Block("MFace", 0x3200, {w.Face(0, 1, 2, 0, 0)});
    w.Block("MPoly", 0x3300, {w.Poly(0, 0, 0), w.Poly(0, 0, 1)});
    VorlixTest::ScopedTestLogger log;
    BlendImport imp(w.Build());
    ASSERT_TRUE(imp.scene) << imp.error;
    ASSERT_EQ(imp.scene->mNumMeshes, 1u);
    EXPECT_EQ(imp.mesh()->mNumFaces, 1u);
    EXPECT_EQ(imp.mesh()->mFaces[0].mNumIndices, 3u);
    EXPECT_TRUE(log.record().contains("2 polygons without corners are skipped"));
}

// ---- Files from 2.80 on

TEST(BlenderSavedFiles, LaterFilesAreRefusedBeforeTheirScene) {
    auto later = [](const std::function<void(BlendSceneWriter&)>& add) {
        // The last argument gives the file its 2.80 layout. The name length stays 66, as in the
        // older files, so it cannot serve to tell them apart.
        BlendSceneWriter w(true, true, 66, true);
        add(w);
        return w.Build();
    };
    // The objects live in the master collection; the base list is empty.
    const std::string typical = later([](BlendSceneWriter& w) {
        w.masterCollection = 0x7000;
        // With no bases, a reader that only walked the base list would return an empty scene
        // without any error. The refusal prevents that silent loss.
        w.SceneWithBases(0x1000, {});
        w.Block("Object", 0x2000, {w.MakeObject("OBCube", 1, 0x3000)});
        AddQuadMesh(w, "MECube", kQuad);
        auto link = w.Make("CollectionObject");
        link.Ptr("*ob", 0x2000);
        w.Block("CollectionObject", 0x7100, {link});
        auto master = w.Make("Collection");
        // A list with a single element: first and last both point to the one CollectionObject.
        Record objects = w.Make("ListBase");
        objects.Ptr("*first", 0x7100).Ptr("*last", 0x7100);
        master.Nested("id", w.Id("GRMaster Collection")).Nested("gobject", objects);
        w.Block("Collection", 0x7000, {master});
    });
    const std::string withBrokenMesh = later([](BlendSceneWriter& w) {
        w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
        w.Block("Object", 0x2000, {w.MakeObject("OBx", 1, 0x3000)});
        auto mesh = w.Make("Mesh");
        // This mesh is wrong twice over: three vertices are announced where the block holds one,
        // and the faces point at that vertex block. Reading it first would risk a different error
        // from the expected refusal.
        mesh.Set<int32_t>("totvert", 3).Set<int32_t>("totface", 1).Ptr("*mvert", 0x3100).Ptr("*mface", 0x3100);
        w.Block("Mesh", 0x3000, {mesh}, "ME");
        w.Block("MVert", 0x3100, {w.Vert(0, 0, 0)});
    });
    // Without a scene record the refusal still has to win over a complaint about the missing
    // scene, so it cannot depend on finding one.
    const std::string withoutScene = later([](BlendSceneWriter& w) {
        w.Block("Object", 0x2000, {w.MakeObject("OBx", 0, 0)});
    });
    const char* refusal = "BLEND: Scenes organised in collections (Blender 2.80 and later) are not supported";
    // The same text for all three files shows that the check comes before both the search for the
    // scene and the reading of any mesh.
    VorlixTest::ExpectAllRefused<BlendImport>({
        {"objects in the master collection", typical, refusal},
        {"a mesh that cannot be read", withBrokenMesh, refusal},
        {"no scene record", withoutScene, refusal},
    });
}

} // namespace
