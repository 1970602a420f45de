// Writes one X model as text or as binary tokens from the same calls, so a
// test can compare the scenes of every flavour; and a skinned, animated cube
// written so in every flavour.
#pragma once

#include "XFileTestUtil.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace XTest {

class ModelWriter {
public:
    /** floatSize 0 writes text; 4 or 8 binary tokens with floats of that width. */
    explicit ModelWriter(unsigned int floatSize = 0) : mBinary(floatSize ? floatSize : 4), mText(floatSize == 0) {}

    ModelWriter& word(const std::string& w) {
        if (mText) {
            mBody += w + " ";
        } else {
            mBinary.name(w);
        }
        return *this;
    }
    ModelWriter& open() {
        if (mText) {
            mBody += "{\n";
        } else {
            mBinary.open();
        }
        return *this;
    }
    ModelWriter& close() {
        if (mText) {
            mBody += "}\n";
        } else {
            mBinary.close();
        }
        return *this;
    }
    /** Integers; in text each is followed by its separator. */
    ModelWriter& ints(const std::vector<uint32_t>& values) {
        if (mText) {
            for (uint32_t v : values) mBody += std::to_string(v) + ";";
            mBody += "\n";
        } else {
            mBinary.ints(values);
        }
        return *this;
    }
    ModelWriter& floats(const std::vector<double>& values) {
        if (mText) {
            for (double v : values) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.9g;", v);
                mBody += buffer;
            }
            mBody += "\n";
        } else {
            mBinary.floats(values);
        }
        return *this;
    }
    /** A quoted string and its semicolon. */
    ModelWriter& str(const std::string& s) {
        if (mText) {
            mBody += "\"" + s + "\";\n";
        } else {
            mBinary.str(s);
        }
        return *this;
    }
    /** A separator the text grammar demands and binary files do not have. */
    ModelWriter& sep() {
        if (mText) mBody += ";";
        return *this;
    }
    /** A template definition: name, guid and a member. */
    ModelWriter& templ(const std::string& name) {
        if (mText) {
            mBody += "template " + name + " {\n <3D82AB44-62DA-11CF-AB39-0020AF71E433>\n DWORD nValues;\n [...]\n}\n";
        } else {
            mBinary.u16(31).name(name).open().u16(5).raw(std::string(16, '\x5a'));
            mBinary.u16(41).name("nValues").u16(20).u16(14).u16(18).u16(18).u16(18).u16(15).close();
        }
        return *this;
    }

    /** The file without its 16-byte header (what a compressed container holds). */
    std::string body() const { return mText ? mBody : mBinary.data; }
    std::string file() const { return mText ? Text(mBody) : mBinary.file(); }

private:
    Bin mBinary;
    bool mText;
    std::string mBody;
};

inline const float kHalfSqrt2 = 0.70710677f;

// Corners of the unit cube and its six quads.
inline const double kPositions[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                        {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
inline const uint32_t kQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
inline const double kNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
// Faces alternate between the referenced global material and the mesh's own.
inline const uint32_t kFaceMaterials[6] = {0, 1, 0, 1, 0, 1};

// The texture coordinates of the cube's corners.
inline double CubeU(int p) {
    return kPositions[p][0] * 0.5;
}
inline double CubeV(int p) {
    return kPositions[p][1] * 0.25 + kPositions[p][2] * 0.5;
}

// The cube in one flavour: a global material, a frame tree with the mesh, skin
// weights for the frame "Bone", a tick rate and an animation set.
inline ModelWriter Cube(unsigned int floatSize) {
    ModelWriter w(floatSize);
    w.templ("Header");
    w.word("Material").word("Steel").open().floats({0.5, 0.5, 0.5, 1}).floats({0.5}).floats({1, 1, 1}).floats({0, 0, 0});
    w.close();

    w.word("Frame").word("Scene_Root").open();
    w.word("FrameTransformMatrix").open().floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}).sep().close();
    w.word("Frame").word("Cube").open();
    w.word("Mesh").word("CubeMesh").open();
    w.ints({8});
    for (const auto& p : kPositions) w.floats({p[0], p[1], p[2]});
    w.ints({6});
    for (const auto& q : kQuads) w.ints({4, q[0], q[1], q[2], q[3]});

    w.word("MeshNormals").open().ints({6});
    for (const auto& n : kNormals) w.floats({n[0], n[1], n[2]});
    w.ints({6});
    for (uint32_t f = 0; f < 6; ++f) w.ints({4, f, f, f, f});
    w.close();

    w.word("MeshTextureCoords").open().ints({8});
    for (int p = 0; p < 8; ++p) w.floats({CubeU(p), CubeV(p)});
    w.close();

    w.word("MeshVertexColors").open().ints({8});
    for (uint32_t p = 0; p < 8; ++p) w.ints({p}).floats({p / 8.0, 0.25, 0.5, 1});
    w.close();

    w.word("VertexDuplicationIndices").open().ints({8, 8, 0, 1, 2, 3, 4, 5, 6, 7}).close();

    w.word("MeshMaterialList").open().ints({2}).ints({6});
    w.ints(std::vector<uint32_t>(kFaceMaterials, kFaceMaterials + 6));
    w.open().word("Steel").close();
    w.word("Material").word("Red").open().floats({1, 0, 0, 1}).floats({16}).floats({0.25, 0.25, 0.25});
    w.floats({0, 0, 0});
    w.word("TextureFilename").open().str("maps\\\\red.png").close();
    w.close();
    w.close();

    w.word("XSkinMeshHeader").open().ints({2}).ints({4}).ints({1}).close();
    w.word("SkinWeights").open().str("Bone").ints({4}).ints({0, 1, 2, 3}).floats({1, 0.5, 0, 0.25});
    w.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1}).sep().close();
    w.close(); // Mesh
    w.close(); // Cube
    w.word("Frame").word("Bone").open().close();
    w.close(); // Scene_Root

    w.word("AnimTicksPerSecond").open().ints({30}).close();
    w.word("AnimationSet").word("Spin").open();
    w.word("Animation").open().open().word("Cube").close();
    // Rotation keys: identity and a quarter turn about z (w first).
    w.word("AnimationKey").open().ints({0}).ints({2});
    w.ints({0, 4}).floats({1, 0, 0, 0}).sep().sep();
    w.ints({10, 4}).floats({kHalfSqrt2, 0, 0, kHalfSqrt2}).sep().sep();
    w.close();
    // Position keys at 0 and 20.
    w.word("AnimationKey").open().ints({2}).ints({2});
    w.ints({0, 3}).floats({0, 0, 0}).sep().sep();
    w.ints({20, 3}).floats({0, 1, 2}).sep().sep();
    w.close();
    w.close();
    w.word("Animation").open().open().word("Bone").close();
    w.word("AnimationOptions").open().ints({1}).ints({0}).close();
    // A matrix key: translation (1, 2, 3) and scale 2.
    w.word("AnimationKey").open().ints({4}).ints({1});
    w.ints({5, 16}).floats({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}).sep().sep();
    w.close();
    w.close();
    w.close(); // AnimationSet
    return w;
}

struct Flavour {
    const char* name;
    std::string file;
};

// The cube as every flavour writes it; the compressed ones in two blocks,
// the second deflated against the first.
inline std::vector<Flavour> Flavours() {
    const std::string text = Cube(0).body();
    const std::string binary = Cube(4).body();
    return {
        {"text", Text(text)},
        {"text with 64-bit header", "xof 0303txt 0064\n" + text},
        {"binary float32", Cube(4).file()},
        {"binary float64", Cube(8).file()},
        {"compressed text", Compressed("tzip", text, text.size() / 2 + 1)},
        {"compressed binary", Compressed("bzip", binary, binary.size() / 2 + 1)},
    };
}

} // namespace XTest
