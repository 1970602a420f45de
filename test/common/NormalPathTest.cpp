// Every spelling of a path comes to one.
#include "common/NormalPath.h"

#include <gtest/gtest.h>

namespace {

// A ".." removes the name before it. With no name left it stays in a relative path but is dropped
// at a root or drive: "a/../../x" gives "../x", while "/../x" gives "/x". A path that cancels out
// becomes ".".
TEST(NormalPath, SpellingsOfOnePathBecomeOne) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"big.mtl", "big.mtl"},
        {"./big.mtl", "big.mtl"},
        {"b3/./big.mtl", "b3/big.mtl"},
        {"b3//big.mtl", "b3/big.mtl"},
        {"b3\\big.mtl", "b3/big.mtl"},
        {"a/../b3/big.mtl", "b3/big.mtl"},
        {"a/b/../../b3/./big.mtl", "b3/big.mtl"},
        {"../b3/./big.mtl", "../b3/big.mtl"},
        {"../../x", "../../x"},
        {"a/../../x", "../x"},
        {"/a/../x", "/x"},
        {"/../x", "/x"},
        {"C:\\models\\..\\big.mtl", "C:/big.mtl"},
        {"C:/../big.mtl", "C:/big.mtl"},
        {"a/..", "."},
        {"", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, Vorlix::NormalPath(c.in)) << c.in;
}

} // namespace
