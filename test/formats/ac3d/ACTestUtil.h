// Helpers of the AC3D tests: one-call imports with the reader's settings.
#pragma once

#include "formats/ac3d/AC3DImporter.h"

#include "support/ImportHelpers.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <string>
#include <vector>

namespace ACTest {

/** An import through an importer that knows the AC3D reader, validated.
 *  evalSubdivision >= 0 sets "IMPORT_AC_EVAL_SUBDIVISION" first, separateCulling >= 0
 *  "IMPORT_AC_SEPARATE_BFCULL". */
struct Import : VorlixTest::MemoryImport<Vorlix::AC3DImporter> {
    explicit Import(const std::string& data, int evalSubdivision = -1,
                    unsigned int flags = vxProcess_ValidateDataStructure, int separateCulling = -1)
        : MemoryImport(data, "ac", flags,
                       VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_AC_EVAL_SUBDIVISION, evalSubdivision},
                                              {VX_CONFIG_IMPORT_AC_SEPARATE_BFCULL, separateCulling}})) {}
    const vxNode* root() const { return scene->mRootNode; }
};

/** A poly object with a unit quad (as one surface) and extra lines. */
inline std::string Quad(const std::string& extra = "", const std::string& surfaceExtra = "mat 0\n",
                        const std::string& surf = "SURF 0x10") {
    return "OBJECT poly\n" + extra +
           "numvert 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
           "numsurf 1\n" + surf + "\n" +
           surfaceExtra + "refs 4\n0 0 0\n1 1 0\n2 1 1\n3 0 1\nkids 0\n";
}

inline const char* Header() {
    return "AC3Db\nMATERIAL \"m\" rgb 1 1 1  amb 0 0 0  emis 0 0 0  spec 0 0 0  shi 0  trans 0\n";
}

inline std::vector<std::string> ChildNames(const vxNode* node) {
    std::vector<std::string> names;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) names.emplace_back(node->mChildren[i]->mName.data);
    return names;
}

// Materials, a light, lines, a texture and a subdivided polygon.
inline std::string FullFile() {
    return std::string("AC3Db\n") +
                             "MATERIAL \"m\" rgb 1 0 0 amb 0 0 0 emis 0 0 0 spec 1 1 1 shi 5 trans 0\n"
                             "OBJECT world\nkids 2\n"
                             "OBJECT light\nname \"l\"\nkids 0\n"
                             "OBJECT poly\nname \"p\"\ntexture \"t.png\"\ntexrep 2 2\nloc 1 2 3\n"
                             "rot 1 0 0 0 1 0 0 0 1\nsubdiv 1\ncrease 45\n"
                             "numvert 3\n0 0 0\n1 0 0\n0 1 0\n"
                             "numsurf 2\nSURF 0x30\nmat 0\nrefs 3\n0 0 0\n1 1 0\n2 0 1\n"
                             "SURF 0x1\nmat 0\nrefs 2\n0 0 0\n2 0 0\n"
                             "kids 0\n";
}

} // namespace ACTest
