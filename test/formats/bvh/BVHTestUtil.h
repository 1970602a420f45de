// Helpers of the BVH tests: one-call imports and quaternion checks.
#pragma once

#include "formats/bvh/BVHImporter.h"

#include "support/ImportHelpers.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace BVHTest {

/** An import of `data` through an importer that knows the BVH reader, validated.
 *  noSkeletonMesh >= 0 sets "IMPORT_NO_SKELETON_MESHES" first. */
struct Import : VorlixTest::MemoryImport<Vorlix::BVHImporter> {
    explicit Import(const std::string& data, int noSkeletonMesh = -1,
                    unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "bvh", flags,
                       VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_NO_SKELETON_MESHES, noSkeletonMesh}})) {}
    const vxAnimation* anim() const { return scene->mAnimations[0]; }
};

/** The name the importer gives a file read from memory, as it opens error texts. */
inline std::string MemoryPath() {
    return std::string(VX_MEMORYIO_MAGIC_FILENAME) + ".bvh";
}

/** q equals (w, x, y, z) up to the sign that gives the same rotation. */
inline ::testing::AssertionResult SameRotation(const vxQuaternion& q, float w, float x, float y, float z,
                                               float eps = 1e-4f) {
    const float dot = q.w * w + q.x * x + q.y * y + q.z * z;
    const float s = dot < 0.f ? -1.f : 1.f;
    if (std::fabs(s * q.w - w) <= eps && std::fabs(s * q.x - x) <= eps && std::fabs(s * q.y - y) <= eps &&
        std::fabs(s * q.z - z) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << q.w << ", " << q.x << ", " << q.y << ", " << q.z << ") is not ("
                                         << w << ", " << x << ", " << y << ", " << z << ")";
}

/** A ROOT with the given channel line and one frame of the given values. */
inline std::string OneJoint(const std::string& channels, const std::string& frame, const std::string& frames = "1") {
    return "HIERARCHY\nROOT Hips\n{\n  OFFSET 1 2 3\n  CHANNELS " + channels +
           "\n}\nMOTION\nFrames: " + frames + "\nFrame Time: 0.1\n" + frame + "\n";
}

// A file with every kind of block, value and line.
inline std::string FullFile() {
    return "HIERARCHY\nROOT Hips\n{\n  OFFSET 1 2 3\n"
           "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
           "  JOINT Chest\n  {\n    OFFSET 0 5 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
           "    End Site\n    {\n      OFFSET 0 2 0\n    }\n  }\n}\n"
           "MOTION\nFrames: 2\nFrame Time: 0.04\n"
           "10 20 30 0 0 0 0 90 0\n11 21 31 90 0 0 0 0 0\n";
}

} // namespace BVHTest
