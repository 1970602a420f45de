// Imports from a set of in-memory files with integer keys, and the
// every-prefix / flipped-byte robustness loop of the format tests.
#pragma once

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"

#include <map>
#include <string>

namespace VorlixTest {

/** A whole import of `name` from the given files, validated by default. */
struct FileSetImport {
    FileSetImport(const std::map<std::string, std::string>& files, const std::string& name,
                  const std::map<std::string, int>& keys = {}, unsigned int flags = vxProcess_ValidateDataStructure) {
        auto* io = new MapIOSystem();
        io->files = files;
        importer.SetIOHandler(io);
        for (const auto& key : keys) importer.SetPropertyInteger(key.first.c_str(), key.second);
        scene = DefaultPathImports::Result(importer.ReadFile(name, DefaultPathImports::Flags(flags)));
        error = importer.GetErrorString();
    }
    Vorlix::Importer importer;
    const vxScene* scene = nullptr;
    std::string error;
};

/** Calls check with every proper prefix of data and with data after each byte was flipped by 0xFF, 0x80 and 0x01,
 *  each both with no flags and as written (RunBothWays). */
template <typename Check>
void ForEachPrefixAndFlippedByte(const std::string& data, Check check) {
    for (size_t n = 0; n < data.size(); ++n) {
        const std::string prefix = data.substr(0, n);
        RunBothWays([&] { check(prefix); });
    }
    for (size_t i = 0; i < data.size(); ++i) {
        for (unsigned char flip : {0xFFu, 0x80u, 0x01u}) {
            std::string changed = data;
            changed[i] = static_cast<char>(changed[i] ^ flip);
            RunBothWays([&] { check(changed); });
        }
    }
}

} // namespace VorlixTest
