// A validated import of an MDL buffer, with integer settings.
#pragma once

#include "formats/mdl/MDLImporter.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"

#include <string>

namespace MDLTest {

struct Import : VorlixTest::MemoryImport<Vorlix::MDLImporter> {
    explicit Import(const std::string& data, const VorlixTest::IntegerKeys& keys = {})
        : MemoryImport(data, "mdl", vxProcess_ValidateDataStructure, keys) {}
    const vxMaterial* material(unsigned int i = 0) const { return scene->mMaterials[i]; }
};

} // namespace MDLTest
