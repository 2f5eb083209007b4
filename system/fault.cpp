// The fault seam: the tests make the Nth call of a kind fail, or every call
// from the Nth on, and may skip the flushes to the disk.
#include "system/internal.h"
#include "system/system.h"

namespace quen {

namespace {

constexpr int NOPS = 7;
long calls[NOPS];
long fail_at[NOPS];    // the call number that fails; 0: none
long fail_from[NOPS];  // the first of the calls that all fail; 0: none

int slot(SysOp op) { return static_cast<int>(op); }

}  // namespace

bool sync_skipped = false;

// --- the fault seam ---

bool sys_fault(SysOp op) {
  const int i = slot(op);
  calls[i]++;
  if (fail_from[i] != 0 && calls[i] >= fail_from[i]) return true;
  return fail_at[i] != 0 && calls[i] == fail_at[i];
}

void sys_fail_nth(SysOp op, long n) {
  const int i = slot(op);
  fail_at[i] = n > 0 ? calls[i] + n : 0;
}

void sys_fail_from(SysOp op, long n) {
  const int i = slot(op);
  fail_from[i] = n > 0 ? calls[i] + n : 0;
}

long sys_calls(SysOp op) { return calls[slot(op)]; }

void sys_sync_skip(int on) { sync_skipped = on != 0; }

void sys_fault_reset() {
  for (int i = 0; i < NOPS; i++) calls[i] = fail_at[i] = fail_from[i] = 0;
}

}  // namespace quen
