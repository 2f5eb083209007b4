// What the system layer's files share among themselves: the fault seam.
#pragma once

#include "system/system.h"

namespace quen {

// Counts one call of that kind; true when this call is the one set to fail.
bool sys_fault(SysOp op);

// n bytes at an offset, the handle's own position untouched: the bytes read
// (fewer at the end of the file), or -1.
int pread_all(int fd, void* buf, int n, long offset);

}  // namespace quen
