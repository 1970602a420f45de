// The keys a reader gives a material: colours and factors first, then
// textures of three kinds with their parameters, as many as asked for.
#pragma once

#include <string>
#include <vector>

namespace VorlixTest {

struct MaterialKey {
    std::string key;
    unsigned int semantic;
    unsigned int index;
};

inline std::vector<MaterialKey> ReaderMaterialKeys(unsigned int count) {
    static const char* const kPlain[] = {"$clr.diffuse", "$clr.ambient", "$clr.specular", "$clr.emissive",
                                         "$mat.opacity", "$mat.shininess", "$mat.shinpercent", "$mat.refracti",
                                         "$mat.shadingm", "$mat.twosided", "?mat.name", "$mat.bumpscaling"};
    static const char* const kTexture[] = {"$tex.file", "$tex.uvwsrc", "$tex.blend", "$tex.op", "$tex.mapmodeu",
                                           "$tex.mapmodev", "$tex.mapping"};
    std::vector<MaterialKey> keys;
    for (const char* k : kPlain) {
        if (keys.size() < count) keys.push_back(MaterialKey{k, 0, 0});
    }
    for (unsigned int t = 0; keys.size() < count; ++t) {
        for (const char* k : kTexture) {
            if (keys.size() < count) keys.push_back(MaterialKey{k, 1 + t % 3, t / 3});
        }
    }
    return keys;
}

} // namespace VorlixTest
