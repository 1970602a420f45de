// The line tree of LightWave scene files.
#include "formats/lws/LWSElement.h"

#include <gtest/gtest.h>

#include <string>

using Vorlix::LWS::Element;

namespace {

// Parses small scene texts into a tree of keyword lines and checks its shape: blocks become
// children, blank lines vanish, plugin data is skipped and depth is bounded. ParseText returns the
// root by value after its text may be gone, so the elements must hold their own copies of keywords
// and arguments.
Element ParseText(const std::string& text) {
    Element root;
    const char* p = text.c_str();
    root.Parse(p);
    return root;
}

TEST(LWSElement, LinesBlocksAndBlanks) {
    const Element root = ParseText(
        "FirstFrame 1\r\n"
        "{ Envelope\n"
        "  1\n"
        "  Key 0 0 4\n"
        "  Behaviors 1 1\n"
        "}\n"
        "\n\n"
        "  LastFrame   10  \n");
    ASSERT_EQ(3u, root.mChildren.size());
    EXPECT_EQ("FirstFrame", root.mChildren[0].mKeyword);
    EXPECT_EQ("1", root.mChildren[0].mArguments);
    const Element& env = root.mChildren[1];
    EXPECT_EQ("Envelope", env.mKeyword);
    // The three children are "1", "Key" and "Behaviors"; the closing brace ends the block without
    // becoming an element.
    ASSERT_EQ(3u, env.mChildren.size());
    EXPECT_EQ("Key", env.mChildren[1].mKeyword);
    EXPECT_EQ("0 0 4", env.mChildren[1].mArguments);
    EXPECT_EQ("LastFrame", root.mChildren[2].mKeyword);
    // Blanks before the keyword and its arguments are dropped, but those at the end of the line
    // stay in the arguments.
    EXPECT_EQ("10  ", root.mChildren[2].mArguments);
}

TEST(LWSElement, PluginDataIsSkipped) {
    const Element root = ParseText(
        "Plugin Thing 1 Name\n"
        "  inner line\n"
        "  { not a block\n"
        "  EndPlugin\n"
        "After x\n");
    ASSERT_EQ(2u, root.mChildren.size());
    EXPECT_EQ("Plugin", root.mChildren[0].mKeyword);
    // The rest of the plugin line is not kept, and the brace inside its data opens no block.
    EXPECT_EQ("", root.mChildren[0].mArguments);
    EXPECT_EQ("After", root.mChildren[1].mKeyword);
    // A plugin without its end line ends the file.
    EXPECT_EQ(1u, ParseText("Plugin X\nA 1\nB 2").mChildren.size());
}

TEST(LWSElement, ClosingBraceAtTopLevelEndsTheFile) {
    const Element root = ParseText("A 1\n}\nB 2\n");
    ASSERT_EQ(1u, root.mChildren.size());
    EXPECT_EQ("A", root.mChildren[0].mKeyword);
}

// Blocks nest without recursion; past the depth a node tree may have, braces open nothing.
TEST(LWSElement, DeepNestingIsBounded) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "{ B\n";
    const Element root = ParseText(text);
    ASSERT_EQ(1u, root.mChildren.size());
    size_t depth = 0;
    const Element* e = &root;
    while (!e->mChildren.empty()) {
        // Each block holds at most one block here, so following the last child measures the full
        // depth.
        e = &e->mChildren.back();
        ++depth;
    }
    EXPECT_LT(depth, 2000u);
}

} // namespace
