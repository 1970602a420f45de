// One import of the input through the public interface, with the format's
// extension (VX_FUZZ_EXT) as hint and the usual clean-up steps on.
#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>

#include <cstddef>
#include <cstdint>

#ifndef VX_FUZZ_EXT
#error "VX_FUZZ_EXT must name the format's extension"
#endif

namespace {
constexpr unsigned int kSteps = vxProcess_ValidateDataStructure | vxProcess_Triangulate | vxProcess_JoinVertices |
                                vxProcess_GenSmoothNormals | vxProcess_FindInvalidData;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Vorlix::DefaultLogger::kill(); // no logger: messages go nowhere
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Vorlix::Importer importer;
    importer.ReadFileFromMemory(data, size, kSteps, VX_FUZZ_EXT);
    return 0;
}
