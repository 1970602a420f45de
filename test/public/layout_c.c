/* The layout table compiled as C (C11, for _Alignof). */
#include "layout_table.h"

static const struct vxLayoutRow kRows[] = {VX_PUBLIC_FIELDS(VX_LAYOUT_ROW)};

const struct vxLayoutRow* vxLayoutRowsOfC(size_t* count);

const struct vxLayoutRow* vxLayoutRowsOfC(size_t* count) {
    *count = sizeof kRows / sizeof kRows[0];
    return kRows;
}
