// Handles whose position the file layer keeps itself (seeks to where a handle
// stands make no system call, runs of reads are read ahead): whatever the
// order of reads, writes, seeks and faults, every call must give the bytes
// and results of one system call per block, on one handle or several of the
// same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "system/system.h"
#include "tests/system/fixture.h"
#include "tracing/trace.h"

namespace quen::test {
namespace {

constexpr int BLK = 1024;

// The file and each handle's position as one system call per block has them.
struct Model {
  std::string bytes;
  std::vector<long> pos;  // by handle number in the run
};

class SeekPosition : public SystemTest {
 protected:
  void TearDown() override {
    for (int16_t fd : fds_)
      if (fd >= 0) sysclose(fd);
    SystemTest::TearDown();
  }

  // A block whose bytes say where and when it was written.
  static std::string pattern(int len, int tag) {
    std::string s(static_cast<size_t>(len), '\0');
    for (int i = 0; i < len; i++) s[i] = static_cast<char>((tag * 31 + i) % 251);
    return s;
  }

  void open_handle(bool create) {
    int16_t fd = create ? syscreat("f.dat") : sysopen("f.dat");
    ASSERT_GE(fd, 0);
    if (create) model_.bytes.clear();
    fds_.push_back(fd);
    model_.pos.push_back(0);
  }

  void seek(int h, int block) {
    const long before = sys_calls(SysOp::seek);
    ASSERT_EQ(sysseek(fds_[h], static_cast<int16_t>(block)), 0);
    ASSERT_EQ(sys_calls(SysOp::seek), before + 1) << "one counted call per seek";
    model_.pos[h] = static_cast<long>(block) * BLK;
  }

  void read(int h) {
    unsigned char buf[BLK + 1];
    std::memset(buf, 0xEE, sizeof buf);
    const long at = model_.pos[h];
    const long size = static_cast<long>(model_.bytes.size());
    const int want = at >= size ? 0 : static_cast<int>(std::min<long>(BLK, size - at));
    ASSERT_EQ(sysread(fds_[h], buf), want) << "at " << at;
    ASSERT_EQ(
        std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(want)),
        model_.bytes.substr(static_cast<size_t>(std::min(at, size)), static_cast<size_t>(want)))
        << "at " << at;
    if (want < BLK) {
      ASSERT_EQ(buf[want], 26);
    }
    model_.pos[h] = at + want;
  }

  void write(int h, int len, bool as_block, int tag) {
    const std::string data = pattern(len, tag);
    if (as_block)
      ASSERT_EQ(syswrblk(fds_[h], data.data(), len), 1);
    else
      ASSERT_EQ(syswrite(fds_[h], data.data(), len), len);
    const size_t at = static_cast<size_t>(model_.pos[h]);
    if (model_.bytes.size() < at + data.size()) model_.bytes.resize(at + data.size(), '\0');
    model_.bytes.replace(at, data.size(), data);
    model_.pos[h] += len;
  }

  // A call the fault seam fails must change nothing, neither the file nor
  // where the handle reads next.
  void faulted(int h, int kind) {
    unsigned char buf[BLK + 1];
    const std::string data = pattern(BLK, 99);
    switch (kind) {
      case 0:
        sys_fail_nth(SysOp::read, 1);
        ASSERT_EQ(sysread(fds_[h], buf), -1);
        break;
      case 1:
        sys_fail_nth(SysOp::seek, 1);
        ASSERT_EQ(sysseek(fds_[h], 0), -1);
        break;
      default:
        sys_fail_nth(SysOp::write, 1);
        ASSERT_EQ(syswrite(fds_[h], data.data(), BLK), -1);
        break;
    }
    sys_fail_nth(SysOp::read, 0);
    sys_fail_nth(SysOp::seek, 0);
    sys_fail_nth(SysOp::write, 0);
  }

  // The file as the system has it, read past every handle.
  void expect_file() { EXPECT_EQ(read_file_bytes("f.dat"), model_.bytes); }

  std::vector<int16_t> fds_;
  Model model_;
};

// Scripted orders that a read ahead or a skipped seek could get wrong:
//   o open, c create (empties the file), s<n> seek to block n, r read,
//   w<n> write n bytes, b<n> the same through syswrblk, f<k> a faulted call
//   (0 read, 1 seek, 2 write), h<i> go on with handle i.
TEST_F(SeekPosition, ScriptsGiveTheBytesOfOneCallPerBlock) {
  struct Script {
    const char* what;
    const char* ops;
  };
  const Script scripts[] = {
      {"a run of reads to the end", "c w5000 o h1 r r r r r r r"},
      {"a write after a read ahead goes to the handle's position",
       "c w9000 w9000 o h1 r r w1024 s0 r r r r"},
      {"a seek back inside the read ahead", "c w9000 o h1 r r r s1 r s0 r r"},
      {"a seek past the read ahead", "c w90000 w90000 o h1 r r s150 r r s2 r"},
      {"a seek beyond the end, then a write leaves a gap of zeros",
       "c w100 s5 w10 s0 r r r r r r r"},
      {"another handle's write shows in a read ahead's range",
       "c w20000 o h1 r r h0 s1 w1024 h1 r r s1 r"},
      {"creating the file again empties it under a reader", "c w20000 o h1 r r c h1 r s0 r"},
      {"faults change neither file nor position", "c w9000 o h1 r f0 r f1 r f2 r s0 f0 r"},
      {"a short write block then reads", "c b10 b1030 s0 r r r"},
      {"reads and writes in turn", "c w3000 s0 r w1024 r w10 s0 r r r r"},
      // A walk backwards reads behind the block, and the reading handle's
      // own writes inside what it read ahead are what it reads back.
      {"a walk backwards from the end", "c w90000 o h1 s87 r s86 r s85 r s84 r s20 r s19 r"},
      {"a walk backwards to the start",
       "c w9000 o h1 s8 r s7 r s6 r s5 r s4 r s3 r s2 r s1 r s0 r"},
      {"the reader's writes inside its read ahead are read back",
       "c w20000 o h1 r r s5 w1024 s5 r s2 w10 s2 r s0 r r r"},
      {"blocks read and rewritten one by one, as a deletion empties them",
       "c w30000 o h1 s0 r s0 w1024 s1 r s1 w1024 s2 r s2 w1024 s0 r r r"},
      {"a walk backwards, then writes among its blocks",
       "c w30000 o h1 s20 r s19 r s19 w1024 s18 r s19 r"},
      {"a write past the read ahead's end, then reads on", "c w3000 o h1 r s40 w1024 s2 r r s40 r"},
  };
  for (const Script& sc : scripts) {
    SCOPED_TRACE(sc.what);
    for (int16_t fd : fds_) sysclose(fd);
    fds_.clear();
    model_ = Model{};
    int h = 0;
    int tag = 0;
    const char* p = sc.ops;
    while (*p != '\0') {
      const char op = *p++;
      const int n = static_cast<int>(std::strtol(p, const_cast<char**>(&p), 10));
      switch (op) {
        case 'o':
          open_handle(false);
          break;
        case 'c':
          open_handle(true);
          h = static_cast<int>(fds_.size()) - 1;
          break;
        case 'h':
          h = n;
          break;
        case 's':
          seek(h, n);
          break;
        case 'r':
          read(h);
          break;
        case 'w':
        case 'b':
          write(h, n, op == 'b', ++tag);
          break;
        case 'f':
          faulted(h, n);
          break;
        default:
          break;
      }
      if (HasFatalFailure()) return;
      while (*p == ' ') p++;
    }
    expect_file();
  }
}

// Random orders on two handles of one file against the model.
TEST_F(SeekPosition, RandomOrdersAgreeWithTheModel) {
  for (unsigned seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    for (int16_t fd : fds_) sysclose(fd);
    fds_.clear();
    model_ = Model{};
    std::mt19937 rng(seed);
    open_handle(true);
    write(0, 40 * BLK + 17, false, 1);
    open_handle(false);
    for (int step = 0; step < 400; step++) {
      const int h = static_cast<int>(rng() % 2);
      const int blocks = static_cast<int>(model_.bytes.size() / BLK) + 2;
      switch (rng() % 10) {
        case 0:
        case 1:
          seek(h, static_cast<int>(rng() % static_cast<unsigned>(blocks)));
          break;
        case 2:
          seek(h, static_cast<int>(model_.pos[h] / BLK) + 1);  // the next block: often no call
          break;
        case 3:
          write(h, rng() % 4 == 0 ? static_cast<int>(rng() % BLK) + 1 : BLK, rng() % 2 == 0,
                step + 2);
          break;
        case 4:
          faulted(h, static_cast<int>(rng() % 3));
          break;
        default:
          read(h);
          break;
      }
      if (HasFatalFailure()) return;
    }
    expect_file();
  }
}

// A stream written over the file leaves no stale read ahead behind.
TEST_F(SeekPosition, AStreamRewritingTheFileIsSeenByAReader) {
  write_file_bytes("f.dat", std::string(5000, 'a'));
  int16_t fd = sysopen("f.dat");
  ASSERT_GE(fd, 0);
  fds_.push_back(fd);
  unsigned char buf[BLK + 1];
  ASSERT_EQ(sysread(fd, buf), BLK);
  ASSERT_EQ(sysread(fd, buf), BLK);
  sysstream s = sysfcreat("f.dat");
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 3000; i++) sysputc('b', s);
  sysfclose(s);
  ASSERT_EQ(sysseek(fd, 1), 0);
  ASSERT_EQ(sysread(fd, buf), BLK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), BLK), std::string(BLK, 'b'));
  EXPECT_EQ(sysread(fd, buf), 3000 - 2 * BLK);
}

// A seek that needs no system call is traced like any other.
TEST_F(SeekPosition, ASeekToWhereTheHandleStandsIsTraced) {
  wd_reset();  // a fresh "trace" in this test's directory
  WD_ON("sysseek");
  int16_t fd = syscreat("f.dat");
  ASSERT_GE(fd, 0);
  fds_.push_back(fd);
  const std::string block(BLK, 'z');
  ASSERT_EQ(syswrite(fd, block.data(), BLK), BLK);
  EXPECT_EQ(sysseek(fd, 1), 0);
  WD_OFF("sysseek");
  wd_close();
  const std::string t = read_file_bytes("trace");
  EXPECT_NE(t.find("sysseek: (" + std::to_string(fd) + ", 1) returns (long) 1024\n"),
            std::string::npos)
      << t;
}

}  // namespace
}  // namespace quen::test
