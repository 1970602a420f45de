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

} // namespace LwoTest
