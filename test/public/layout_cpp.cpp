// The layout table compiled as C++.
#include "layout_table.h"

namespace {
const vxLayoutRow kRows[] = {VX_PUBLIC_FIELDS(VX_LAYOUT_ROW)};
} // namespace

const vxLayoutRow* vxLayoutRowsOfCpp(size_t* count);

const vxLayoutRow* vxLayoutRowsOfCpp(size_t* count) {
    *count = sizeof kRows / sizeof kRows[0];
    return kRows;
}
