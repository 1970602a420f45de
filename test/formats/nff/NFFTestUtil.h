// Helpers of the NFF tests: an in-memory file system and one-call imports.
#pragma once

#include "formats/nff/NFFImporter.h"

#include "support/ImportHelpers.h"

#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NFFTest {

using VorlixTest::HasProperty;
using VorlixTest::MapIOSystem;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialFloat;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialString;
// Runs NFFImporter on a text held in memory and turns parts of the scene into values that a test
// can compare. Import hands back a result with the scene, the error text and the names of the
// files opened; ChildNames and the two Near overloads then work on what that scene holds, so the
// result has to outlive the pointers taken from it.
typedef VorlixTest::ReaderResult ImportResult;

/** Imports `text` as the file `name` through the reader frame, with the side files given. */
inline ImportResult Import(const std::string& text, const std::map<std::string, std::string>& sideFiles = {},
                           const std::string& name = "model.nff") {
    return VorlixTest::ReadWith<Vorlix::NFFImporter>(text, sideFiles, name);
}

// Lists the direct children only, in node order. Each name is read as a C string, so it ends at
// the first NUL.
inline std::vector<std::string> ChildNames(const vxNode* node) {
    std::vector<std::string> names;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) names.emplace_back(node->mChildren[i]->mName.data);
    return names;
}

// The tolerance holds for each component on its own. A NaN makes the comparison false, so a
// placeholder with NaN in x does not count as near to anything.
inline ::testing::AssertionResult Near(const vxVector3D& actual, const vxVector3D& expected, float eps = 1e-5f) {
    if (std::fabs(actual.x - expected.x) <= eps && std::fabs(actual.y - expected.y) <= eps &&
        std::fabs(actual.z - expected.z) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                         << ") is not (" << expected.x << ", " << expected.y << ", " << expected.z
                                         << ")";
}

// Alpha is compared too. The tolerance of 0.00001 is small enough to tell 128 / 255, about
// 0.50196, from 0.5, and so a channel divided by 255 from one divided by 256.
inline ::testing::AssertionResult Near(const vxColor4D& actual, const vxColor4D& expected, float eps = 1e-5f) {
    if (std::fabs(actual.r - expected.r) <= eps && std::fabs(actual.g - expected.g) <= eps &&
        std::fabs(actual.b - expected.b) <= eps && std::fabs(actual.a - expected.a) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ", "
                                         << actual.a << ") is not (" << expected.r << ", " << expected.g << ", "
                                         << expected.b << ", " << expected.a << ")";
}

} // namespace NFFTest
