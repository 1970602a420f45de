// SMD files for the reader tests, written by hand.
#pragma once

#include <string>

namespace SMDTest {

inline const char kNodes[] =
    "nodes\n"
    "0 \"root\" -1\n"
    "1 \"arm\" 0\n"
    "end\n";

inline const char kSkeleton[] =
    "skeleton\n"
    "time 0\n"
    "0 0 0 0 0 0 0\n"
    "1 1 0 0 0 0 1.5708\n"
    "end\n";

/** One triangle line block: a texture line and three full vertex lines. */
inline std::string Triangle(const std::string& texture, float x) {
    std::string s = texture + "\n";
    for (int c = 0; c < 3; ++c) {
        s += "0 " + std::to_string(x + c) + " 2 3  0 0 1  0.25 0.75 1 1 1.0\n";
    }
    return s;
}

/** A reference SMD: two bones, a skeleton pose and triangles on three texture names, two of them equal but for case. */
inline std::string ReferenceFile() {
    return std::string("version 1\n") + kNodes + kSkeleton + "triangles\n" + Triangle("Skin.BMP", 0) +
           Triangle("metal.bmp", 10) + Triangle("skin.bmp", 20) + "end\n";
}

} // namespace SMDTest
