// Shared pieces of the MD5 tests: imports over an in-memory file set and
// small writers for mesh, animation and camera files.
#pragma once

#include "formats/md5/MD5Importer.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace MD5Test {

constexpr const char* kHeader = "MD5Version 10\ncommandline \"written by hand\"\n\n";

/** An import of `name` from the given files, validated by default; noAnimAutoload >= 0 sets
 *  "IMPORT_MD5_NO_ANIM_AUTOLOAD" first. */
struct FileImport : VorlixTest::FileSetImport {
    FileImport(const std::map<std::string, std::string>& files, const std::string& name,
               unsigned int flags = vxProcess_ValidateDataStructure, int noAnimAutoload = -1)
        : FileSetImport(files, name, VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_MD5_NO_ANIM_AUTOLOAD, noAnimAutoload}}),
                        flags) {}
};

/** One file "m.md5mesh" (and nothing beside it), for ExpectAllRefused. */
struct MeshImport : FileImport {
    explicit MeshImport(const std::string& data) : FileImport({{"m.md5mesh", data}}, "m.md5mesh") {}
};
struct AnimImport : FileImport {
    explicit AnimImport(const std::string& data) : FileImport({{"m.md5anim", data}}, "m.md5anim") {}
};
struct CameraImport : FileImport {
    explicit CameraImport(const std::string& data) : FileImport({{"m.md5camera", data}}, "m.md5camera") {}
};

struct Joint {
    std::string name;
    int parent;
    float pos[3];
    float rot[3];
};

/** The joints block of a mesh file. */
inline std::string Joints(const std::vector<Joint>& joints) {
    std::ostringstream s;
    s << "numJoints " << joints.size() << "\n\njoints {\n";
    for (const Joint& j : joints) {
        s << "\t\"" << j.name << "\"\t" << j.parent << " ( " << j.pos[0] << " " << j.pos[1] << " " << j.pos[2]
          << " ) ( " << j.rot[0] << " " << j.rot[1] << " " << j.rot[2] << " )\t\t// comment\n";
    }
    s << "}\n\n";
    return s.str();
}

/** One joint "root" at the origin without rotation. */
inline std::string RootJoint() {
    return Joints({{"root", -1, {0, 0, 0}, {0, 0, 0}}});
}

/** A triangle of three vertices, each with one weight of 1 on joint 0 at the offsets given. */
inline std::string TriangleMesh(const std::string& shader = "models/skin", float x = 1.f) {
    std::ostringstream s;
    s << "mesh {\n\tshader \"" << shader << "\"\n\n\tnumverts 3\n"
      << "\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 1\n\tvert 2 ( 0 1 ) 2 1\n\n"
      << "\tnumtris 1\n\ttri 0 0 1 2\n\n\tnumweights 3\n"
      << "\tweight 0 0 1 ( 0 0 0 )\n\tweight 1 0 1 ( " << x << " 0 0 )\n\tweight 2 0 1 ( 0 1 0 )\n}\n\n";
    return s.str();
}

inline std::string SimpleMeshFile() {
    return std::string(kHeader) + "numMeshes 1\n\n" + RootJoint() + TriangleMesh();
}

struct AnimBone {
    std::string name;
    int parent;
    unsigned int flags;
    unsigned int firstKey;
};

/** An animation file; every bone's base frame is at (i, 0, 0) without rotation. */
inline std::string AnimFile(const std::vector<AnimBone>& bones, const std::vector<std::vector<float>>& frames,
                            const char* frameRate = "24") {
    std::ostringstream s;
    s << kHeader << "numFrames " << frames.size() << "\nnumJoints " << bones.size() << "\nframeRate " << frameRate
      << "\nnumAnimatedComponents 0\n\nhierarchy {\n";
    for (const AnimBone& b : bones) s << "\t\"" << b.name << "\"\t" << b.parent << " " << b.flags << " " << b.firstKey << "\n";
    s << "}\n\nbounds {\n\t( -1 -1 -1 ) ( 1 1 1 )\n}\n\nbaseframe {\n";
    for (size_t i = 0; i < bones.size(); ++i) s << "\t( " << i << " 0 0 ) ( 0 0 0 )\n";
    s << "}\n\n";
    for (size_t f = 0; f < frames.size(); ++f) {
        s << "frame " << f << " {\n\t";
        for (float v : frames[f]) s << v << " ";
        s << "\n}\n\n";
    }
    return s.str();
}

struct CameraFrame {
    float pos[3];
    float rot[3];
    float fov;
};

inline std::string CameraFile(size_t frames, const std::vector<unsigned int>& cuts, float fov = 90.f) {
    std::ostringstream s;
    s << kHeader << "numFrames " << frames << "\nframeRate 30\nnumCuts " << cuts.size() << "\n\ncuts {\n";
    for (unsigned int c : cuts) s << "\t" << c << "\n";
    s << "}\n\ncamera {\n";
    for (size_t f = 0; f < frames; ++f) s << "\t( " << f << " 0 0 ) ( 0 0 0 ) " << fov << "\n";
    s << "}\n";
    return s.str();
}

inline const vxNode* Child(const vxNode* node, const char* name) {
    for (unsigned int i = 0; i < node->mNumChildren; ++i)
        if (std::string(node->mChildren[i]->mName.data) == name) return node->mChildren[i];
    return nullptr;
}

} // namespace MD5Test
