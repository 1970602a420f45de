// One import of the input through the public interface, with the format's
// extension (VX_FUZZ_EXT) as hint and the usual clean-up steps on; a scene
// without a root node, or a failure without an error text, is a finding.
// With VORLIX_FUZZ_MODE=noflags in the environment the input is imported with
// no flags, as a user's first call does, and a scene the validator refuses is
// a finding too.
#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef VX_FUZZ_EXT
#error "VX_FUZZ_EXT must name the format's extension"
#endif

namespace {
// Generated geometry (NFF shapes, subdivision) is linear in this rate; at the
// default, a small input may take seconds under the sanitizers without a fault.
constexpr int kGeneratedCornersPerByte = 8;
constexpr unsigned int kSteps = vxProcess_ValidateDataStructure | vxProcess_Triangulate | vxProcess_JoinVertices |
                                vxProcess_GenSmoothNormals | vxProcess_FindInvalidData;
bool gNoFlags = false;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Vorlix::DefaultLogger::kill(); // no logger: messages go nowhere
    const char* mode = std::getenv("VORLIX_FUZZ_MODE");
    gNoFlags = mode && !std::strcmp(mode, "noflags");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Vorlix::Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, kGeneratedCornersPerByte);
    const vxScene* scene = importer.ReadFileFromMemory(data, size, gNoFlags ? 0u : kSteps, VX_FUZZ_EXT);
    // The import's promises: a scene has a root node, a failure says why.
    if (scene ? !scene->mRootNode : !*importer.GetErrorString()) __builtin_trap();
    // With no flags nothing has checked the scene the user gets: it must pass the validator.
    if (gNoFlags && scene && !importer.ApplyPostProcessing(vxProcess_ValidateDataStructure)) {
        std::fprintf(stderr, "%s\n", importer.GetErrorString());
        __builtin_trap();
    }
    return 0;
}
