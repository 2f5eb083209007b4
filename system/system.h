// The system layer: keyboard input and key translation, messages and
// numbers, and the thin wrappers over files, memory and the shell.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quen {

// --- keyboard ---
int16_t syspoll();  // the waiting key value (removed), or -1; never waits
int16_t syscin();   // waits for a key; its command code (0..127, 200, 201)
// What syscin does when the key wait reports that the terminal has gone away
// or a hang-up/termination signal arrived; installed by the driver. It does
// not return. Until one is installed, syscin ends the program with status 1.
extern void (*sys_hangup_hook)();

// --- messages and numbers ---
void error(const char* message);
int number(const char* text, int16_t* result);
int itoc(int value, char* buf, int size);
void putdec(int value, int width);

// --- memory ---
void* sysalloc(int size);
void sysmove(const void* src, void* dst, int count);

// --- files by handle ---
// priv: create/open user-only (0600) and refuse a symbolic link under the
// name; the work file and the move/copy temporary file use it.
// Only plain files open; a FIFO or a device counts as a failed open.
int16_t syscreat(const char* name, int priv = 0);
int16_t sysopen(const char* name, int priv = 0);
int sysread(int16_t fd, void* buf);  // 1024 bytes; short: count and a 26 after them
int syswrite(int16_t fd, const void* buf, int count);
int syswrblk(int16_t fd, const void* buf, int count);  // 1 when all went out, else -1
int sysseek(int16_t fd, int16_t block);
void sysclose(int16_t fd);
// Reads count records from record `block` on into buf without moving the
// handle or touching what sysread reads ahead: the bytes read (fewer at the
// end of the file), or -1. Untraced: the resume's check reads with it.
int sysreadat(int16_t fd, int16_t block, void* buf, int count);

// --- text streams ---
using sysstream = FILE*;
sysstream sysfopen(const char* name);
sysstream sysfcreat(const char* name, int priv = 0);
// Creates or empties a plain file for writing (the trace file), never through
// a symbolic link: a link, a FIFO, a device, a directory or a file with other
// hard links under the name counts as a failed creation, and nothing is
// written to it or waited for. Traced as sysfcreat.
sysstream sysfcreatplain(const char* name);
int sysgetc(sysstream s);
int sysputc(int c, sysstream s);
// A last line without a line end is delivered; the call after it gives -1.
int sysfgets(sysstream s, char* buf, int size);
// After a -1 from sysgetc or sysfgets: 1 when a read failed, 0 at the end.
int sysferror(sysstream s);
// 0, or EOF when what the stream still held could not be written.
int sysfclose(sysstream s);

// --- names and existence ---
void syscopfn(const char* arg, char* dst);
int sysexists(const char* name);
int sysunlink(const char* name);
int sysrename(const char* from, const char* to);
// 1 when the name reaches the file open under the handle.
int syssamefd(const char* name, int16_t fd);
// 1 when the two names reach one file: the same file when both exist,
// otherwise the same last part of the name in the same directory.
int syssamefile(const char* a, const char* b);

// --- start-up and the shell ---
void sysinit();
void sysshell(const char* text);

// --- the one way out ---
// Closes the trace file, restores the terminal and ends with the status.
[[noreturn]] void sysexit(int status);

// --- test seam: make the Nth call of a kind fail ---
// read: sysread, sysreadat, sysgetc, sysfgets (one call each, whatever it
// reads); write: syswrite, syswrblk, sysputc; seek: sysseek; open: sysopen
// (and so sysexists), sysfopen; create: syscreat, sysfcreat, sysfcreatplain;
// alloc: sysalloc.
enum class SysOp { read, write, seek, open, create, alloc };
// The nth call (1 = the next one) of that kind from now on fails as the
// operating system would report it (-1, null, nothing written or read);
// 0 turns the fault off.
void sys_fail_nth(SysOp op, long n);
// Calls of that kind made since the last sys_fault_reset().
long sys_calls(SysOp op);
void sys_fault_reset();

}  // namespace quen
