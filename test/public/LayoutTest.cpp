// The public structures lay out every field alike in C and in C++, and the
// table lists every field of them: each side's fields follow one another
// with no more room between them than their alignment asks for.
#include "layout_table.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

extern "C" const vxLayoutRow* vxLayoutRowsOfC(size_t* count);
const vxLayoutRow* vxLayoutRowsOfCpp(size_t* count);

namespace {

std::vector<vxLayoutRow> Rows(const vxLayoutRow* (*of)(size_t*)) {
    size_t count = 0;
    const vxLayoutRow* rows = of(&count);
    return std::vector<vxLayoutRow>(rows, rows + count);
}

std::string Name(const vxLayoutRow& r) {
    return std::string(r.structure) + "::" + r.field;
}

size_t RoundUp(size_t n, size_t alignment) {
    return (n + alignment - 1) / alignment * alignment;
}

// Offsets, sizes and alignments of both languages, row by row.
TEST(PublicLayout, CAndCppAgreeOnEveryField) {
    const std::vector<vxLayoutRow> c = Rows(vxLayoutRowsOfC), cpp = Rows(vxLayoutRowsOfCpp);
    ASSERT_EQ(c.size(), cpp.size());
    for (size_t i = 0; i < c.size(); ++i) {
        SCOPED_TRACE(Name(c[i]));
        ASSERT_EQ(Name(c[i]), Name(cpp[i]));
        EXPECT_EQ(c[i].offset, cpp[i].offset);
        EXPECT_EQ(c[i].size, cpp[i].size);
        EXPECT_EQ(c[i].typeAlignment, cpp[i].typeAlignment);
        EXPECT_EQ(c[i].structureSize, cpp[i].structureSize);
        EXPECT_EQ(c[i].structureAlignment, cpp[i].structureAlignment);
    }
}

// Each field has the size of its type and starts where the one before it
// ends, rounded up to its alignment; the last one ends the structure but
// for its padding. A field missing from the table, or one a language has
// beside those listed, leaves a hole or a size of its own.
TEST(PublicLayout, TheTableCoversEveryField) {
    for (const auto of : {vxLayoutRowsOfC, vxLayoutRowsOfCpp}) {
        SCOPED_TRACE(of == vxLayoutRowsOfC ? "C" : "C++");
        std::map<std::string, size_t> end;
        std::vector<const vxLayoutRow*> last;
        const std::vector<vxLayoutRow> rows = Rows(of);
        for (const vxLayoutRow& r : rows) {
            SCOPED_TRACE(Name(r));
            EXPECT_EQ(r.typeSize, r.size);
            const bool first = !end.count(r.structure);
            EXPECT_EQ(first ? 0 : RoundUp(end[r.structure], r.typeAlignment), r.offset);
            end[r.structure] = r.offset + r.size;
        }
        for (const vxLayoutRow& r : rows) {
            SCOPED_TRACE(r.structure);
            EXPECT_EQ(RoundUp(end[r.structure], r.structureAlignment), r.structureSize);
        }
    }
}

} // namespace
