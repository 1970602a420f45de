// XGL documents for the reader tests, written by hand, and their .zgl form.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace XGLTest {

// A corner with a position and, optionally, a normal and a texture coordinate.
inline std::string Corner(const char* element, int p, int n = -1, int tc = -1) {
    std::string s = std::string("<") + element + "><pref>" + std::to_string(p) + "</pref>";
    if (n >= 0) s += "<nref>" + std::to_string(n) + "</nref>";
    if (tc >= 0) s += "<tcref>" + std::to_string(tc) + "</tcref>";
    return s + "</" + element + ">";
}

inline std::string Triangle(const std::string& material, int a, int b, int c, int n = -1, int tc = -1) {
    return "<F>" + material + Corner("FV1", a, n, tc) + Corner("FV2", b, n, tc) + Corner("FV3", c, n, tc) + "</F>";
}

// The points, normal and texture coordinate of the test meshes.
inline const char kPoints[] = "<P ID=\"0\">0,0,0</P><P ID=\"1\">1, 0, 0</P><P ID=\"2\">1,1,0</P><P ID=\"3\">0,1,0</P>"
                       "<N ID=\"0\">0,0,1</N><TC ID=\"0\">0.5,0.25</TC>";

// A world with a light, two materials, a shared mesh (id 7, split in two by
// material), an object that holds a mesh without id and a nested object.
inline std::string Scene() {
    return "<WORLD>\n"
           "<BACKGROUND><BACKCOLOR>0.1,0.1,0.1</BACKCOLOR></BACKGROUND>\n"
           "<LIGHTING><AMBIENT>0.2,0.2,0.2</AMBIENT>"
           "<DIRECTIONALLIGHT><DIRECTION>0,0,-1</DIRECTION><DIFFUSE>1,0.5,0</DIFFUSE>"
           "<SPECULAR>0.25,0.25,0.25</SPECULAR></DIRECTIONALLIGHT></LIGHTING>\n"
           "<MAT ID=\"1\"><AMB>0.1,0.1,0.1</AMB><DIFF>0.8,0.2,0.2</DIFF><SPEC>1,1,1</SPEC>"
           "<EMISS>0,0,0</EMISS><ALPHA>0.5</ALPHA><SHINE>32</SHINE></MAT>\n"
           "<MAT ID=\"2\"><DIFF>0.2,0.8,0.2</DIFF></MAT>\n"
           "<MESH ID=\"7\">" + std::string(kPoints) +
           Triangle("<MATREF>2</MATREF>", 0, 1, 2) + Triangle("<MATREF>1</MATREF>", 0, 2, 3) +
           Triangle("<MATREF>2</MATREF>", 2, 3, 0) + "</MESH>\n"
           "<OBJECT><TRANSFORM><FORWARD>0,0,1</FORWARD><UP>0,1,0</UP><POSITION>1,2,3</POSITION>"
           "<SCALE>2</SCALE></TRANSFORM><MESHREF>7</MESHREF>\n"
           "  <OBJECT><MESHREF>7</MESHREF><MESH>" + std::string(kPoints) +
           Triangle("<MATREF>1</MATREF>", 0, 1, 2, 0, 0) +
           "<L><MATREF>1</MATREF>" + Corner("LV1", 0, 0, 0) + Corner("LV2", 3, 0, 0) + "</L>" +
           Triangle("<MATREF>1</MATREF>", 1, 2, 3) + "</MESH></OBJECT>\n"
           "</OBJECT>\n"
           "</WORLD>\n";
}

// The document as a .zgl file: two header bytes, then raw deflate data.
inline std::string Compress(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                              reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9));
    out.resize(size);
    return out;
}

} // namespace XGLTest
