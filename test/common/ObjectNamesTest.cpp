// Lights and cameras whose node shares its name get names of their own.
#include "common/ObjectNames.h"

#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/scene.h>

#include "support/SceneBuilders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;

// A tree of the named nodes below the root "" (the unnamed root of a damaged
// file), the first `objects` of them standing for a light or camera each;
// gives the names of the objects and nodes after the renaming.
TEST(ObjectNames, SharedNamesAreNumberedUntilOneNodeKeepsIt) {
    // One character short of the longest name that fits with its NUL. The two characters of "_1"
    // need one more place than is free, so the expected name loses its last character.
    const std::string longName(VX_MAXLEN - 2, 'n');
    // The first `objects` nodes each get a light and the rest stay plain; `expected` lists the
    // names of all nodes, and `renamed` is the returned count.
    struct Case {
        const char* what;
        std::vector<std::string> nodes;
        size_t objects;
        std::vector<std::string> expected;
        unsigned int renamed;
    } cases[] = {
        {"unique names stay", {"lamp", "camera", "other"}, 2, {"lamp", "camera", "other"}, 0},
        {"an empty name is the root's", {"", "cam"}, 2, {"_1", "cam"}, 1},
        {"two empty names and the root", {"", ""}, 2, {"_1", "_2"}, 2},
        {"a plain node of the same name keeps it", {"lamp", "lamp"}, 1, {"lamp_1", "lamp"}, 1},
        {"the second of two keeps it", {"lamp", "lamp"}, 2, {"lamp_1", "lamp"}, 1},
        {"a taken number is skipped", {"lamp", "lamp", "lamp_1"}, 1, {"lamp_2", "lamp", "lamp_1"}, 1},
        {"the number fits the buffer", {longName, longName}, 1, {longName.substr(0, VX_MAXLEN - 3) + "_1", longName}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<vxNode> root(new vxNode());
        std::vector<std::unique_ptr<vxLight>> lights;
        std::vector<NamedObject> objects;
        for (size_t i = 0; i < c.nodes.size(); ++i) {
            vxNode* node = VorlixTest::AddChild(root.get(), c.nodes[i].c_str());
            if (i >= c.objects) continue;
            // Each light is allocated separately, so the name pointer stored below stays valid
            // when the vector grows.
            lights.emplace_back(new vxLight());
            lights.back()->mName = node->mName;
            // Holds the node and a pointer to the light's name, which lets the renaming change
            // both to the same new name.
            objects.push_back(NamedObject{node, &lights.back()->mName});
        }
        EXPECT_EQ(c.renamed, MakeObjectNamesUnique(root.get(), objects));
        for (size_t i = 0; i < c.nodes.size(); ++i) {
            EXPECT_EQ(c.expected[i], root->mChildren[i]->mName.C_Str()) << i;
            if (i < c.objects) {
                EXPECT_EQ(root->mChildren[i]->mName, lights[i]->mName) << i;
            }
        }
        // The root shares its empty name with objects in some cases, but it is the object that
        // gives way.
        EXPECT_STREQ("", root->mName.C_Str());
    }
}

// The first bone keeps "arm". The second cannot become "arm_1", because a later bone already has
// that name, so it gets "arm_2" and the last one "arm_3".
TEST(ObjectNames, RepeatedBoneNamesAreNumberedWithTheirWeights) {
    vxMesh mesh;
    VorlixTest::AddBone(&mesh, "arm", {{0, 1.f}});
    VorlixTest::AddBone(&mesh, "arm", {{1, 1.f}});
    VorlixTest::AddBone(&mesh, "arm_1", {{2, 1.f}});
    VorlixTest::AddBone(&mesh, "arm", {{3, 1.f}});
    EXPECT_EQ(2u, NumberRepeatedBoneNames(&mesh));
    const char* const expected[] = {"arm", "arm_2", "arm_1", "arm_3"};
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_STREQ(expected[i], mesh.mBones[i]->mName.data) << i;
        // Each bone was given the vertex equal to its position, so this shows that neither the
        // order nor the weights moved with the names.
        EXPECT_EQ(i, mesh.mBones[i]->mWeights[0].mVertexId) << i;
    }
    // A second run finds no repeats and changes nothing.
    EXPECT_EQ(0u, NumberRepeatedBoneNames(&mesh));
}
