// A typical .blend scene for the reader tests, in every encoding, and scenes of
// polygon meshes and of modifiers.
#pragma once

#include "support/BlendSceneWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BlendTest {

// Translations sit in the last column. Both are world matrices, so the child's local move is the
// difference of the two: (1, 2, 8) less (1, 2, 3) leaves (0, 0, 5).
inline const float kMoved[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}};
inline const float kChild[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 8}, {0, 0, 0, 1}};

// A cube object with a child sharing its mesh, a sun lamp and a camera; the
// mesh has a quad on material slot 2 and a triangle on slot 0, UVs and
// colours; the first material has a packed image and a cloud texture.
inline std::string TypicalScene(bool ptr64 = true, bool little = true, bool gzip = false) {
    VorlixTest::BlendSceneWriter w(ptr64, little);
    // The hexadecimal numbers are addresses that tie the file together: a pointer field finds its
    // target by matching the address a block is written with. Pointers may name blocks that come
    // later, so a changed address has to change in both places.
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}, {0x1200, 0x2100}, {0x1300, 0x2200}, {0x1400, 0x2300}});
    w.Block("Object", 0x2000, {w.MakeObject("OBCube", 1, 0x3000, 0, kMoved)});
    // Same mesh address as the cube, and the cube's address as parent. One Mesh block with two
    // used slots therefore gives four imported meshes, two for each object.
    w.Block("Object", 0x2100, {w.MakeObject("OBChild", 1, 0x3000, 0x2000, kChild)});
    w.Block("Object", 0x2200, {w.MakeObject("OBSun", 10, 0x4000)});
    w.Block("Object", 0x2300, {w.MakeObject("OBCam", 11, 0x4100)});

    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("MECube"));
    // These counts must agree with the number of records in the MVert and MFace blocks below.
    mesh.Set<int32_t>("totvert", 4).Set<int32_t>("totface", 2);
    mesh.Ptr("*mvert", 0x3100).Ptr("*mface", 0x3200).Ptr("*mtface", 0x3300).Ptr("*mcol", 0x3400).Ptr("**mat", 0x3500);
    w.Block("Mesh", 0x3000, {mesh}, "ME");
    w.Block("MVert", 0x3100, {w.Vert(0, 0, 0), w.Vert(1, 0, 0), w.Vert(1, 1, 0), w.Vert(0, 1, 0)});
    // The last argument is the material slot, and a fourth corner of 0 makes the face a triangle.
    // The quad comes first in the file but uses the higher slot, so meshes ordered by slot differ
    // from meshes ordered by face.
    w.Block("MFace", 0x3200, {w.Face(0, 1, 2, 3, 2), w.Face(0, 1, 2, 0, 0)});
    auto uv0 = w.Make("MTFace"), uv1 = w.Make("MTFace");
    // Four (u, v) pairs, one for each corner. The triangle uses the first three pairs of its
    // record, so its second corner reads (0.75, 0.5).
    uv0.Set<float>("uv", {0, 0, 1, 0, 1, 1, 0, 1});
    uv1.Set<float>("uv", {0.25f, 0.5f, 0.75f, 0.5f, 0.5f, 1, 0, 0});
    w.Block("MTFace", 0x3300, {uv0, uv1});
    std::vector<VorlixTest::BlendSceneWriter::Record> cols;
    // Four colours for each face, also for a triangle: the quad takes 0 to 3, the triangle 4 to 6,
    // and 7 is spare. Blue holds the index, so a test can tell which record a corner got.
    for (int i = 0; i < 8; ++i) {
        auto c = w.Make("MCol");
        c.Set<uint8_t>("a", 255).Set<uint8_t>("r", 255).Set<uint8_t>("g", 128).Set<uint8_t>("b", static_cast<uint8_t>(i));
        cols.push_back(c);
    }
    w.Block("MCol", 0x3400, cols);
    // Slot 1 is null and no face uses it. The two materials in slots 0 and 2 become scene
    // materials 0 and 1.
    w.PointerBlock(0x3500, {0x5000, 0, 0x5100});

    auto red = w.Make("Material");
    red.Nested("id", w.Id("MAred"));
    // The emissive colour is the diffuse colour times emit, here (0.5, 0, 0).
    red.Set<float>("r", 1.f).Set<float>("specr", 0.5f).Set<int16_t>("har", 50).Set<float>("emit", 0.5f);
    // The last argument is the index in the material's array of texture slots.
    red.Ptr("*mtex", 0x5200, 0).Ptr("*mtex", 0x5210, 1);
    w.Block("Material", 0x5000, {red}, "MA");
    auto blue = w.Make("Material");
    blue.Nested("id", w.Id("MAblue"));
    blue.Set<float>("b", 1.f);
    w.Block("Material", 0x5100, {blue}, "MA");

    auto slot0 = w.Make("MTex");
    // Both slots have the same mapto, so they become diffuse textures 0 and 1 of the one material.
    slot0.Set<int16_t>("mapto", 1).Ptr("*tex", 0x5300);
    auto slot1 = w.Make("MTex");
    slot1.Set<int16_t>("mapto", 1).Ptr("*tex", 0x5310);
    w.Block("MTex", 0x5200, {slot0});
    w.Block("MTex", 0x5210, {slot1});
    auto image = w.Make("Tex");
    image.Nested("id", w.Id("TEbrick")).Set<int16_t>("type", 8).Ptr("*ima", 0x5400);
    auto clouds = w.Make("Tex");
    clouds.Nested("id", w.Id("TEclouds")).Set<int16_t>("type", 1);
    w.Block("Tex", 0x5300, {image}, "TE");
    w.Block("Tex", 0x5310, {clouds}, "TE");
    auto ima = w.Make("Image");
    // The packed file takes precedence over the path, but the extension still supplies the format
    // hint, in lower case.
    ima.Nested("id", w.Id("IMbrick")).Text("name", "//tex/brick.PNG").Ptr("*packedfile", 0x5500);
    w.Block("Image", 0x5400, {ima}, "IM");
    auto packed = w.Make("PackedFile");
    // The size is one less than the eight bytes stored below, so an import that ignores it would
    // also pick up the exclamation mark.
    packed.Set<int32_t>("size", 7).Ptr("*data", 0x5600);
    w.Block("PackedFile", 0x5500, {packed});
    w.AddBlock("DATA", 0x5600, 0, 1, "PNGDATA!");

    auto lamp = w.Make("Lamp");
    lamp.Nested("id", w.Id("LASun")).Set<int16_t>("type", 1).Set<float>("r", 1.f).Set<float>("g", 0.5f);
    // Energy scales the colour: green 0.5 times 2 gives 1 in the imported light.
    lamp.Set<float>("b", 0.25f).Set<float>("energy", 2.f);
    w.Block("Lamp", 0x4000, {lamp}, "LA");
    auto cam = w.Make("Camera");
    cam.Nested("id", w.Id("CACam"));
    w.Block("Camera", 0x4100, {cam}, "CA");
    return w.Build(gzip);
}

// An L-shaped hexagon.
inline const float kL[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};

// A polygon mesh that also carries stale legacy faces, as later files do.
inline std::string PolygonScene(bool flatInXY) {
    using VorlixTest::BlendSceneWriter;
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    w.Block("Object", 0x2000, {w.MakeObject("OBPoly", 1, 0x3000)});
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("MEPoly"));
    // The loop count is the sum of the polygons' corners, 4 + 6 + 3 = 13, and each loop has its
    // own vertex.
    mesh.Set<int32_t>("totvert", 13).Set<int32_t>("totface", 1).Set<int32_t>("totloop", 13).Set<int32_t>("totpoly", 3);
    mesh.Ptr("*mvert", 0x3100).Ptr("*mface", 0x3200).Ptr("*mloop", 0x3300).Ptr("*mpoly", 0x3400).Ptr("*mloopuv", 0x3500);
    mesh.Ptr("*mloopcol", 0x3600);
    w.Block("Mesh", 0x3000, {mesh}, "ME");

    // A quad, a concave hexagon (an L) and a triangle.
    std::vector<BlendSceneWriter::Record> verts = {w.Vert(0, 0, 0), w.Vert(1, 0, 0), w.Vert(1, 1, 0), w.Vert(0, 1, 0)};
    for (const auto& p : kL) {
        // The tilted form adds z = x/2 + y/4, which keeps the hexagon in one plane that is
        // parallel to no coordinate plane. Corner (2, 1) gets z = 1.25, while x and y stay as they
        // were.
        verts.push_back(flatInXY ? w.Vert(p[0], p[1], 0) : w.Vert(p[0], p[1], 0.5f * p[0] + 0.25f * p[1]));
    }
    verts.push_back(w.Vert(5, 5, 5));
    verts.push_back(w.Vert(6, 5, 5));
    verts.push_back(w.Vert(5, 6, 5));
    w.Block("MVert", 0x3100, verts);
    // Repeats the first polygon, so converting both lists would give one face too many.
    w.Block("MFace", 0x3200, {w.Face(0, 1, 2, 3, 0)});
    std::vector<BlendSceneWriter::Record> loops, uvs, cols;
    for (int i = 0; i < 13; ++i) {
        // Loop i uses vertex i, and record i of the UVs and colours belongs to loop i, so one
        // number identifies a corner everywhere.
        loops.push_back(w.Loop(i));
        auto c = w.Make("MLoopCol");
        c.Set<uint8_t>("r", static_cast<uint8_t>(20 * i)).Set<uint8_t>("a", 255);
        cols.push_back(c);
        auto uv = w.Make("MLoopUV");
        uv.Set<float>("uv", {float(i), float(i) / 2});
        uvs.push_back(uv);
    }
    w.Block("MLoop", 0x3300, loops);
    w.Block("MLoopUV", 0x3500, uvs);
    w.Block("MLoopCol", 0x3600, cols);
    // Arguments are first loop and loop count. The ranges 0 to 3, 4 to 9 and 10 to 12 cover the 13
    // loops without gap or overlap.
    w.Block("MPoly", 0x3400, {w.Poly(0, 4), w.Poly(4, 6), w.Poly(10, 3)});
    return w.Build();
}

// One quad object with one modifier: a mirror (type 5) of the given flags, else a subdivision
// of the given levels.
inline std::string ModifierScene(int type, int flag, int levels) {
    using VorlixTest::BlendSceneWriter;
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    auto obj = w.MakeObject("OBTri", 1, 0x3000);
    // Has to come before the object is put in its block, because the block is given a copy of the
    // record.
    w.SetModifiers(obj, 0x6000);
    w.Block("Object", 0x2000, {obj});
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("METri"));
    mesh.Set<int32_t>("totvert", 4).Set<int32_t>("totface", 1);
    mesh.Ptr("*mvert", 0x3100).Ptr("*mface", 0x3200);
    w.Block("Mesh", 0x3000, {mesh}, "ME");
    // The quad lies between x = 1 and x = 2, clear of x = 0, so a copy mirrored in x cannot
    // coincide with it.
    w.Block("MVert", 0x3100, {w.Vert(1, 0, 0), w.Vert(2, 0, 0), w.Vert(2, 1, 0), w.Vert(1, 1, 0)});
    w.Block("MFace", 0x3200, {w.Face(0, 1, 2, 3, 0)});

    // The list runs in a circle: the record names itself as next.
    auto head = w.ModifierHead(type, "Mod", 0x6000);
    // A mirror ignores levels, and any other type ignores flag. The type in the head must fit the
    // struct written around it.
    if (type == 5) {
        auto m = w.Make("MirrorModifierData");
        m.Nested("modifier", head).Set<int16_t>("flag", static_cast<int16_t>(flag));
        w.Block("MirrorModifierData", 0x6000, {m});
    } else {
        auto m = w.Make("SubsurfModifierData");
        m.Nested("modifier", head).Set<int16_t>("levels", static_cast<int16_t>(levels));
        w.Block("SubsurfModifierData", 0x6000, {m});
    }
    return w.Build();
}

} // namespace BlendTest
