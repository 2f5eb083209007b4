// What the system layer's files share among themselves: the fault seam.
#pragma once

#include "system/system.h"

namespace quen {

// Counts one call of that kind; true when this call is the one set to fail.
bool sys_fault(SysOp op);

}  // namespace quen
