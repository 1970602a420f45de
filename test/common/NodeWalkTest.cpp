// The shared node-tree walk: visiting order, null links, changes made by the
// visitor and trees too deep for a recursive walk.
#include "common/ProcessHelper.h"

#include "support/SceneBuilders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace VorlixTest;

namespace {

std::vector<std::string> VisitedNames(const vxNode* root) {
    std::vector<std::string> names;
    ForEachNode(root, [&](const vxNode* n) { names.emplace_back(n->mName.data); });
    return names;
}

} // namespace

TEST(ForEachNode, ParentsFirstChildrenInOrderNullLinksSkipped) {
    vxNode root(std::string("root"));
    vxNode* a = AddChild(&root, "a");
    AddChild(a, "a1");
    AddChild(a, "a2");
    Append(root.mChildren, root.mNumChildren, static_cast<vxNode*>(nullptr));
    vxNode* b = AddChild(&root, "b");
    vxNode* b1 = AddChild(b, "b1");
    // A count without a child array is passed over as no children.
    b1->mNumChildren = 3;

    EXPECT_EQ(VisitedNames(&root), (std::vector<std::string>{"root", "a", "a1", "a2", "b", "b1"}));

    // The same walk over a non-const tree hands out writable nodes.
    unsigned int count = 0;
    ForEachNode(&root, [&count](vxNode* n) {
        n->mTransformation.a4 = static_cast<float>(count++);
    });
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(b->mTransformation.a4, 4.f);
    b1->mNumChildren = 0;

    EXPECT_TRUE(VisitedNames(nullptr).empty());
}

TEST(ForEachNode, ChildrenAreReadAfterTheVisit) {
    vxNode root(std::string("root"));
    AddChild(&root, "old");
    std::vector<std::string> names;
    ForEachNode(&root, [&](vxNode* n) {
        names.emplace_back(n->mName.data);
        if (n == &root) AddChild(n, "added");
    });
    EXPECT_EQ(names, (std::vector<std::string>{"root", "old", "added"}));
}

TEST(ForEachNode, DeepChainNeedsNoCallDepth) {
    const unsigned int depth = 100000;
    vxNode root(std::string("root"));
    vxNode* tip = &root;
    for (unsigned int i = 0; i < depth; ++i) tip = AddChild(tip, "n");
    unsigned int count = 0;
    ForEachNode(static_cast<const vxNode*>(&root), [&count](const vxNode*) { ++count; });
    EXPECT_EQ(count, depth + 1);
}
