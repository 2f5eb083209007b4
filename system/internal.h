// What the system layer's files share among themselves: the fault seam, the
// handles' opens and tracking, and the replace's pending new files.
#pragma once

#include <sys/types.h>

#include "system/system.h"

namespace quen {

// --- the fault seam (fault.cpp) ---

// Counts one call of that kind; true when this call is the one set to fail.
bool sys_fault(SysOp op);
extern bool sync_skipped;  // sys_sync_skip: flushes to the disk left out

// n bytes at an offset, the handle's own position untouched: the bytes read
// (fewer at the end of the file), or -1. In durable.cpp.
int pread_all(int fd, void* buf, int n, long offset);

// --- handles (files.cpp) ---

void forget(int fd);  // the handle's position and read ahead no longer known
void drop_copies();   // neither the read ahead nor the kept run holds
int open_flags(int base, int priv);
mode_t create_mode(int priv);
int open_existing(const char* name, int flags);
int open_retry(const char* name, int flags, mode_t mode);
int open_plain_only(const char* name, int flags, mode_t mode);

// --- new files that take a name's place only when whole (replace.cpp) ---

struct Pending;
Pending* pending_of(int fd);
void drop_pending(Pending* p);
void placed(Pending* p);
int place(Pending* p);
int create_file(const char* name, int base, int priv);

}  // namespace quen
