// Imports of LightWave object fixtures for the tests of this folder.
#pragma once

#include "formats/lwo/LWOImporter.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/LWOWriter.h"

#include <string>

namespace LwoTest {

/** A validated import of an object from memory, with optional layer selection (a layer of -1 and an
 *  empty name select none) and the favour-speed key when not 0. */
struct ImportLWO : VorlixTest::MemoryImport<Vorlix::LWOImporter> {
    explicit ImportLWO(const std::string& data, int layer = -1, const std::string& layerName = "",
                       int favourSpeed = 0, const char* hint = "lwo")
        : MemoryImport(data, hint, vxProcess_ValidateDataStructure,
                       VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_LWO_ONE_LAYER_ONLY, layer},
                                              {VX_CONFIG_FAVOUR_SPEED, favourSpeed ? favourSpeed : -1}}),
                       [layerName](Vorlix::Importer& importer) {
                           if (!layerName.empty()) {
                               importer.SetPropertyString(VX_CONFIG_IMPORT_LWO_ONE_LAYER_ONLY, layerName);
                           }
                       }) {}
};

inline std::string NameOf(const vxNode* node) {
    return node ? std::string(node->mName.C_Str()) : "<null>";
}

/** The mesh whose material has the given name, or null. */
inline const vxMesh* MeshOfMaterial(const vxScene* scene, const std::string& name) {
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        if (VorlixTest::MaterialName(scene->mMaterials[scene->mMeshes[i]->mMaterialIndex]) == name) {
            return scene->mMeshes[i];
        }
    }
    return nullptr;
}

/** A square of points 0-3 in the plane z = 0, one face, surface "S", as the body of an LWO2 file. */
inline std::string SquareChunks(const std::string& extraSurface = "", float smoothing = 0.f) {
    using namespace VorlixTest::Iff;
    std::string c = Tags({"S"});
    c += Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 1, 0), vxVector3D(1, 0, 0)});
    c += Polygons({{0, 1, 2, 3}});
    c += Surface("S", FloatSub("SMAN", {smoothing}) + extraSurface);
    return c;
}

/** An envelope chunk of the given index around its sub-chunks. */
inline std::string Envelope(const std::string& subChunks, uint32_t index = 1) {
    using namespace VorlixTest::Iff;
    std::string d;
    VX(d, index);
    return Chunk("ENVL", d + subChunks);
}

/** A key sub-chunk: time and value. */
inline std::string Key(float time, float value) {
    using namespace VorlixTest::Iff;
    std::string d;
    F4(d, time);
    F4(d, value);
    return SubChunk("KEY ", d);
}

/** A span sub-chunk of the given interpolation type. */
inline std::string Span(const char* type) {
    using namespace VorlixTest::Iff;
    std::string d;
    Id(d, type);
    return SubChunk("SPAN", d);
}

// An object with two layers, maps, tags, clips, an envelope and a textured surface.
inline std::string RichObject() {
    using namespace VorlixTest::Iff;
    std::string c = Chunk("DESC", std::string("written by a test\0", 18)) + Tags({"ab", "abc"});
    c += Layer(0, "Base", vxVector3D(1, 0, 0));
    c += Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 1, 0), vxVector3D(1, 0, 0)});
    c += Polygons({{0, 1, 2}, {0, 2, 3}});
    c += PolygonTags("SURF", {{0, 0}, {1, 1}});
    c += PolygonTags("SMGP", {{0, 1}, {1, 1}});
    c += PolygonTags("PART", {{0, 0}});
    c += Chunk("BBOX", std::string(24, '\0'));
    c += VertexMap("TXUV", 2, "uv", {{0, {0, 0}}, {1, {0, 1}}, {2, {1, 1}}, {3, {1, 0}}});
    c += PolyVertexMap("TXUV", 2, "uv", {{0, 1, {0.5f, 0.5f}}});
    c += VertexMap("RGBA", 4, "paint", {{2, {1, 0, 0, 1}}});
    c += Layer(1, "Arm", vxVector3D(0, 1, 0), 0);
    c += Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 1, 0)});
    c += Polygons({{0, 1, 2}}, "SUBD");
    c += StillClip(1, "Images:wood.tga");
    c += Envelope(Key(0, 1) + Key(1, 2) + Span("TCB "));
    c += Surface("ab", ColorSub(1, 0, 0) + FloatSub("SMAN", {1.f}) + FloatSub("SPEC", {0.5f}) +
                           ImageBlock("\x80", "COLR", 1, "uv"));
    c += Surface("abc", FloatSub("SMAN", {1.f}), "ab");
    return Form("LWO2", c);
}

} // namespace LwoTest
