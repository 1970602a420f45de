// A validated import of an MDL buffer, with integer settings.
#pragma once

#include "formats/mdl/MDLImporter.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"

#include <string>
#include <utility>
#include <vector>

namespace MDLTest {

struct Import {
    explicit Import(const std::string& data, const std::vector<std::pair<const char*, int>>& properties = {}) {
        importer.RegisterLoader(new Vorlix::MDLImporter());
        for (const auto& p : properties) importer.SetPropertyInteger(p.first, p.second);
        scene = VorlixTest::ReadFromMemory(importer, data, vxProcess_ValidateDataStructure, "mdl");
        error = importer.GetErrorString();
    }
    const vxMesh* mesh(unsigned int i = 0) const { return scene->mMeshes[i]; }
    const vxMaterial* material(unsigned int i = 0) const { return scene->mMaterials[i]; }

    Vorlix::Importer importer;
    const vxScene* scene = nullptr;
    std::string error;
};

} // namespace MDLTest
