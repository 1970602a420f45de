// STL files for the reader tests: binary facets and text facets.
#pragma once

#include <vorlix/vector3.h>

#include "support/BinaryWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace STLTest {

struct Facet {
    vxVector3D normal;
    vxVector3D v[3];
    uint16_t attribute = 0;
};

inline Facet MakeFacet(float base, uint16_t attribute = 0) {
    Facet f;
    f.normal = vxVector3D(0.f, 0.f, 1.f);
    f.v[0] = vxVector3D(base, 0.f, 0.f);
    f.v[1] = vxVector3D(base + 1.f, 0.f, 0.f);
    f.v[2] = vxVector3D(base, 1.f, 0.f);
    f.attribute = attribute;
    return f;
}

// A binary file: the header text (padded with NUL to 80 bytes), the facet
// count (the real one unless given) and the facets.
inline std::string BinarySTL(const std::string& header, const std::vector<Facet>& facets, int64_t count = -1) {
    std::string out = header.substr(0, 80);
    out.resize(80, '\0');
    VorlixTest::PutU32(out, count < 0 ? static_cast<uint32_t>(facets.size()) : static_cast<uint32_t>(count));
    for (const Facet& f : facets) {
        VorlixTest::PutVector(out, f.normal);
        for (const vxVector3D& v : f.v) VorlixTest::PutVector(out, v);
        VorlixTest::PutU16(out, f.attribute);
    }
    return out;
}

inline std::string AsciiFacet(float base, const char* normal = "normal 0 0 1") {
    const std::string b = std::to_string(base);
    const std::string b1 = std::to_string(base + 1.f);
    return std::string("facet ") + normal + "\n outer loop\n  vertex " + b + " 0 0\n  vertex " + b1 +
           " 0 0\n  vertex " + b + " 1 0\n endloop\nendfacet\n";
}

} // namespace STLTest
