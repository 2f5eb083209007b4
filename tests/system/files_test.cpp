// Files by handle and as text streams, names and existence, memory.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "system/system.h"
#include "tests/system/fixture.h"

namespace quen::test {
namespace {

using Files = SystemTest;

// --- sysfgets ---

struct Line {
  // The count sysfgets returned, -1 at the end of input. It can exceed the length of text, because
  // a line too long for the buffer is counted in full but stored cut.
  int len;
  std::string text;  // the buffer up to its terminator
  bool operator==(const Line&) const = default;
};

// googletest prints values through this operator, so a failed comparison of line lists shows
// counts and texts instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "{" << l.len << ", \"" << l.text << "\"}";
}

// Every call of sysfgets up to and including the first -1, and one more
// after it (the end must stay the end).
std::vector<Line> read_lines(const std::string& bytes, int size) {
  write_file_bytes("in.txt", bytes);
  sysstream s = sysfopen("in.txt");
  EXPECT_NE(s, nullptr);
  std::vector<Line> out;
  if (s == nullptr) return out;
  // Filled with X so that no leftover zero byte can stand in for a terminator that sysfgets has to
  // write itself.
  std::vector<char> buf(size + 8, 'X');
  // The bound keeps a stream that never reports its end from looping for good: such a stream
  // yields 100 entries, which then fail the comparison with the expected list.
  for (int guard = 0; guard < 100; guard++) {
    int n = sysfgets(s, buf.data(), size);
    // The text is recorded for the -1 call too, so an expected {-1, ""} also demands that sysfgets
    // leave an empty string at the end, not the previous line.
    out.push_back({n, std::string(buf.data())});
    if (n == -1) {
      // Only the count of this extra call is checked; its text is entered as "" whatever the
      // buffer holds.
      out.push_back({sysfgets(s, buf.data(), size), ""});
      break;
    }
  }
  sysfclose(s);
  return out;
}

TEST_F(Files, FgetsSplitsLinesDropsCarriageReturnsAndStopsAtCtrlZ) {
  struct {
    const char* what;
    // Literals in the table are split after \x1a where a letter from a to f follows, since a hex
    // escape takes in every hex digit after it: "\x1acd" in one piece would not be Ctrl-Z, c, d.
    std::string bytes;
    std::vector<Line> lines;
  } cases[] = {
      {"LF lines", "abc\ndef\n", {{3, "abc"}, {3, "def"}, {-1, ""}, {-1, ""}}},
      {"CR LF", "hello\r\nx\r\n", {{5, "hello"}, {1, "x"}, {-1, ""}, {-1, ""}}},
      {"a lone CR is dropped", "a\rb\n", {{2, "ab"}, {-1, ""}, {-1, ""}}},
      {"empty lines", "\n\nz\n", {{0, ""}, {0, ""}, {1, "z"}, {-1, ""}, {-1, ""}}},
      {"empty file", "", {{-1, ""}, {-1, ""}}},
      {"unterminated last line is delivered",
       "one\nlast",
       {{3, "one"}, {4, "last"}, {-1, ""}, {-1, ""}}},
      {"only an unterminated line", "solo", {{4, "solo"}, {-1, ""}, {-1, ""}}},
      // Only the file's last Ctrl-Z, or a run of them at its end, ends it.
      {"Ctrl-Z inside is text",
       "abc\n\x1a"
       "after\n",
       {{3, "abc"},
        {6,
         "\x1a"
         "after"},
        {-1, ""},
        {-1, ""}}},
      {"Ctrl-Z inside a line is text",
       "ab\x1a"
       "cd\n",
       {{5,
         "ab\x1a"
         "cd"},
        {-1, ""},
        {-1, ""}}},
      {"a last Ctrl-Z ends the input", "abc\n\x1a", {{3, "abc"}, {-1, ""}, {-1, ""}}},
      {"a run of Ctrl-Z after part of a line ends it",
       "ab\x1a\x1a\x1a",
       {{2, "ab"}, {-1, ""}, {-1, ""}}},
      {"a run of Ctrl-Z longer than the stream's buffer, then text",
       std::string("a") + std::string(70000, '\x1a') + "b\n",
       {{70002, "a" + std::string(197, '\x1a') + "\n"}, {-1, ""}, {-1, ""}}},
      {"a run of Ctrl-Z longer than the stream's buffer at the end",
       "a\n" + std::string(70000, '\x1a'),
       {{1, "a"}, {-1, ""}, {-1, ""}}},
      {"top bits are cleared", "\xe1\xe2\n", {{2, "ab"}, {-1, ""}, {-1, ""}}},
  };
  // With a size of 200 the line of one a, 70000 Ctrl-Z and one b counts 1 + 70000 + 1 = 70002,
  // while its text is the first 198 characters and a newline.
  for (const auto& c : cases) EXPECT_EQ(read_lines(c.bytes, 200), c.lines) << c.what;
}

// A size of 200 leaves room for 199 characters and the terminator. A line of up to 198 is stored
// whole without a newline; from 199 on, 198 characters are kept and a newline goes to index 198.
// That newline is how a caller can tell a cut line from a whole one.
TEST_F(Files, FgetsCutsALongLineButCountsAllOfIt) {
  struct {
    int length;     // characters in the line
    int result;     // sysfgets's count
    size_t stored;  // characters kept before the end mark
    bool cut;       // whether the end mark is newline + terminator
  } cases[] = {
      {250, 250, 198, true},
      {199, 199, 198, true},
      {198, 198, 198, false},
      {197, 197, 197, false},
  };
  for (const auto& c : cases) {
    write_file_bytes("long.txt", std::string(c.length, 'x') + "\r\nnext\n");
    sysstream s = sysfopen("long.txt");
    ASSERT_NE(s, nullptr);
    char buf[210];
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(sysfgets(s, buf, 200), c.result) << c.length;
    EXPECT_EQ(std::string(buf, c.stored), std::string(c.stored, 'x')) << c.length;
    if (c.cut) {
      EXPECT_EQ(buf[198], '\n') << c.length;
      EXPECT_EQ(buf[199], '\0') << c.length;
    } else {
      EXPECT_EQ(buf[c.stored], '\0') << c.length;
    }
    // Index 200 is the first byte past the size given to sysfgets, so the X from the fill must
    // survive.
    EXPECT_EQ(buf[200], 'X') << c.length;
    // The dropped tail of a long line has been consumed: the next call starts at "next", not at
    // the remaining x characters.
    EXPECT_EQ(sysfgets(s, buf, 200), 4) << "the line after a cut one, " << c.length;
    EXPECT_STREQ(buf, "next");
    sysfclose(s);
  }
}

// Lines are cut from a 64 KiB read buffer: a line end that the buffer's end
// splits, or that the next buffer begins with, ends the line all the same,
// and a line of many sixteen-byte runs keeps its bytes, top bits cleared.
TEST_F(Files, FgetsReadsLinesAcrossTheReadBuffersEnd) {
  // 38 bytes, that is two runs of sixteen and six more. Bytes with the top bit set end the first
  // run and the line's tail, so both whole runs and the remainder must clear it: \xe1 becomes a,
  // \xf6 becomes v.
  const std::string mixed =
      "0123456789\xe1\xe2\xe3\xe4\xe5\xe6"
      "abcdefghijklmnopqrstu\xf6";
  const std::string mixed7 = "0123456789abcdefabcdefghijklmnopqrstuv";
  // 64 KiB is 65536 bytes, at offsets 0 to 65535. With 65535 characters first, the CR takes the
  // last offset and the LF opens the next buffer; with 65536 the LF is the next buffer's first
  // byte; with 65534 both just fit.
  struct {
    const char* what;
    size_t first;  // characters before the first line's end
    const char* end;
  } cases[] = {
      {"CR last in the buffer", 65535, "\r\n"},
      {"LF first in the next one", 65536, "\n"},
      {"CR LF at its very end", 65534, "\r\n"},
  };
  for (const auto& c : cases) {
    std::string bytes = std::string(c.first, 'a') + c.end;
    // Three known lines after the long one show that reading resumes at the right byte: a CR or LF
    // handled twice at the boundary would add an empty line or shift these.
    for (int i = 0; i < 3; i++) bytes += mixed + "\r\n";
    EXPECT_EQ(read_lines(bytes, 200),
              (std::vector<Line>{{static_cast<int>(c.first), std::string(198, 'a') + "\n"},
                                 {38, mixed7},
                                 {38, mixed7},
                                 {38, mixed7},
                                 {-1, ""},
                                 {-1, ""}}))
        << c.what;
  }
}

// --- sysread, syswrite, sysseek ---

TEST_F(Files, ReadMarksTheEndOfDataAfterAShortBlock) {
  // Two full blocks and 10 bytes, so the reads return 1024, 1024, 10 and 0. The alphabet's period
  // of 26 does not divide 1024, so blocks start with different letters: the third begins with u,
  // as 2048 % 26 is 20.
  std::string bytes(2 * 1024 + 10, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>('a' + i % 26);
  write_file_bytes("data", bytes);
  int16_t fd = sysopen("data");
  ASSERT_GE(fd, 0);
  unsigned char buf[1030];
  EXPECT_EQ(sysread(fd, buf), 1024);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 1024), bytes.substr(0, 1024));
  EXPECT_EQ(sysread(fd, buf), 1024);
  // Clears the earlier block's bytes, so the 26 at index 10 must come from this read and the 0 at
  // index 11 shows that just one mark byte is added.
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(sysread(fd, buf), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), bytes.substr(2048));
  EXPECT_EQ(buf[10], 26);
  EXPECT_EQ(buf[11], 0);
  // At the end of the file nothing is read, yet the mark is still written, now at index 0. A
  // caller scanning for the mark thus stops at once instead of running into old data.
  EXPECT_EQ(sysread(fd, buf), 0);
  EXPECT_EQ(buf[0], 26);
  sysclose(fd);
  EXPECT_EQ(sysread(fd, buf), -1) << "a closed handle";
}

TEST_F(Files, SeekGoesToTheBlockFromTheStartOfTheFile) {
  int16_t fd = syscreat("blocks");
  ASSERT_GE(fd, 0);
  unsigned char block[1024];
  for (int b = 0; b < 50; b++) {
    // Each block is filled with its own number, so any byte read back tells which block it came
    // from.
    std::memset(block, b, sizeof block);
    ASSERT_EQ(syswrite(fd, block, 1024), 1024);
  }
  EXPECT_EQ(sysseek(fd, 40), 0);
  // The handle is the system's own file descriptor, so lseek can confirm the real byte offset:
  // block 40 starts at 40960.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 40 * 1024);
  unsigned char buf[1030];
  EXPECT_EQ(sysread(fd, buf), 1024);
  EXPECT_EQ(buf[0], 40);
  EXPECT_EQ(buf[1023], 40);
  EXPECT_EQ(sysseek(fd, 0), 0);
  EXPECT_EQ(sysread(fd, buf), 1024);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(sysseek(fd, 70), 0) << "beyond the end is a position too";
  EXPECT_EQ(sysread(fd, buf), 0);
  EXPECT_EQ(sysseek(fd, -1), -1);
  sysclose(fd);
  EXPECT_EQ(sysseek(fd, 1), -1) << "a closed handle";
}

TEST_F(Files, CreateEmptiesAnExistingFileAndGivesAReadWriteHandle) {
  // 3000 old bytes are more than a block: had syscreat left them, the read below would return 1024
  // instead of the 7 just written.
  write_file_bytes("f", std::string(3000, 'q'));
  int16_t fd = syscreat("f");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(syswrite(fd, "\r\nab\x1a", 5), 5);
  // The two writers report differently: syswrite returns the number of bytes written, syswrblk
  // returns 1 for success whatever the length.
  EXPECT_EQ(syswrblk(fd, "cd", 2), 1);
  ASSERT_EQ(sysseek(fd, 0), 0);
  unsigned char buf[1030];
  EXPECT_EQ(sysread(fd, buf), 7);
  sysclose(fd);
  EXPECT_EQ(read_file_bytes("f"), std::string("\r\nab\x1a"
                                              "cd",
                                              7))
      << "bytes kept exactly";
}

// The copy of a run written at once, against which a record's later write
// may be skipped, follows every write after it: a stale copy would let a
// changed record count as already on the disk, and its write be lost.
TEST_F(Files, AKeptRunFollowsTheWritesAfterIt) {
  const int16_t fd = syscreat("w");
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> run(3 * 1024);
  // The three blocks hold a, b and c throughout, so a comparison against the wrong block cannot
  // match by chance.
  for (size_t i = 0; i < run.size(); i++) run[i] = static_cast<unsigned char>('a' + i / 1024);
  ASSERT_EQ(sysseek(fd, 0), 0);
  ASSERT_EQ(syswrblk(fd, run.data(), static_cast<int>(run.size())), 1);
  // Keeping the run writes nothing itself. It is told of bytes that syswrblk has already put at
  // block 0, and sys_file_holds then answers for single blocks of 1024 bytes within the run.
  sys_keep_written_run(fd, 0, run.data(), static_cast<int>(run.size()));
  EXPECT_EQ(sys_file_holds(fd, 1, run.data() + 1024), 1);
  const std::vector<unsigned char> other(1024, 'x');
  // Just the middle block is overwritten, so the checks can tell a copy that is updated in place
  // from one that is stale or dropped whole.
  ASSERT_EQ(sysseek(fd, 1), 0);
  ASSERT_EQ(syswrblk(fd, other.data(), 1024), 1);
  EXPECT_EQ(sys_file_holds(fd, 1, run.data() + 1024), 0) << "the old bytes are gone from the file";
  EXPECT_EQ(sys_file_holds(fd, 1, other.data()), 1);
  EXPECT_EQ(sys_file_holds(fd, 2, run.data() + 2048), 1) << "the rest of the run is still there";
  sysclose(fd);
  EXPECT_EQ(sys_file_holds(fd, 2, run.data() + 2048), 0) << "a closed handle holds nothing";
  std::string want(reinterpret_cast<const char*>(run.data()), run.size());
  want.replace(1024, 1024, std::string(1024, 'x'));
  EXPECT_EQ(read_file_bytes("w"), want);
}

TEST_F(Files, WritesToABadHandleFail) {
  EXPECT_EQ(syswrite(-1, "x", 1), -1);
  EXPECT_EQ(syswrblk(-1, "x", 1), -1);
  int16_t fd = syscreat("ro");
  ASSERT_GE(fd, 0);
  sysclose(fd);
  // sysopen gives a handle that can also be written, so the read-only one has to come from the
  // system's open.
  fd = static_cast<int16_t>(open("ro", O_RDONLY));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(syswrite(fd, "x", 1), -1);
  EXPECT_EQ(syswrblk(fd, "x", 1), -1);
  close(fd);
}

// A pipe nobody reads takes only part of a large write (like a full disk):
// the block writer must not call that a success.
TEST_F(Files, AShortWriteIsAFailureForTheBlockWriter) {
  // One MiB is far more than a pipe holds by default (64 KiB on Linux). The non-blocking mode set
  // below makes the write return with a part done; otherwise it would wait for a reader for good.
  std::vector<char> big(1 << 20, 'w');
  for (int blk = 0; blk < 2; blk++) {
    // Each writer gets a pipe of its own: the first pass leaves its pipe full, and a write to that
    // one would fail outright instead of falling short.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    const int16_t fd = static_cast<int16_t>(p[1]);
    if (blk) {
      EXPECT_EQ(syswrblk(fd, big.data(), static_cast<int>(big.size())), -1);
    } else {
      const int n = syswrite(fd, big.data(), static_cast<int>(big.size()));
      EXPECT_GT(n, 0);
      EXPECT_LT(n, static_cast<int>(big.size())) << "the count tells what went out";
    }
    close(p[0]);
    close(p[1]);
  }
}

// --- private files, links and modes ---

mode_t mode_of(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(Files, PrivateFilesAreUserOnlyOrdinaryOnesFollowTheUmask) {
  // A umask of 0 lets the modes asked for show unchanged, 0600 for private files and 0666 for
  // others. Under 022 an ordinary file then gets 0666 & ~022 = 0644.
  mode_t old = umask(0);
  int16_t a = syscreat("@@DATA@@.TMP", 1);
  int16_t b = syscreat("text.txt");
  sysstream s = sysfcreat("@@TEMP@@.TMP", 1);
  sysstream t = sysfcreat("out.txt");
  umask(022);
  int16_t c = syscreat("masked.txt");
  // The umask belongs to the whole process, so it is put back before the first ASSERT, which could
  // leave the test early.
  umask(old);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(t, nullptr);
  sysclose(a);
  sysclose(b);
  sysclose(c);
  sysfclose(s);
  sysfclose(t);
  EXPECT_EQ(mode_of("@@DATA@@.TMP"), 0600u);
  EXPECT_EQ(mode_of("@@TEMP@@.TMP"), 0600u);
  EXPECT_EQ(mode_of("text.txt"), 0666u);
  EXPECT_EQ(mode_of("out.txt"), 0666u);
  EXPECT_EQ(mode_of("masked.txt"), 0644u);
}

TEST_F(Files, PrivateFilesRefuseAPlantedSymbolicLink) {
  write_file_bytes("victim", "precious");
  ASSERT_EQ(symlink("victim", "@@DATA@@.TMP"), 0);
  ASSERT_EQ(symlink("victim", "@@TEMP@@.TMP"), 0);
  // The dangling link covers creation: following it would make a new file "nowhere", while
  // following the other links would empty or open "victim".
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  EXPECT_EQ(syscreat("@@DATA@@.TMP", 1), -1);
  EXPECT_EQ(sysopen("@@DATA@@.TMP", 1), -1);
  EXPECT_EQ(sysfcreat("@@TEMP@@.TMP", 1), nullptr);
  EXPECT_EQ(syscreat("dangling", 1), -1);
  EXPECT_EQ(read_file_bytes("victim"), "precious");
  EXPECT_FALSE(file_exists("nowhere"));
}

TEST_F(Files, OrdinaryFilesMayBeSymbolicLinks) {
  write_file_bytes("real.txt", "old text");
  ASSERT_EQ(symlink("real.txt", "link.txt"), 0);
  EXPECT_EQ(sysexists("link.txt"), 1);
  int16_t fd = sysopen("link.txt");
  ASSERT_GE(fd, 0);
  sysclose(fd);
  fd = syscreat("link.txt");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(syswrite(fd, "new", 3), 3);
  sysclose(fd);
  // The write went through the link, and the target's eight old characters were emptied first, or
  // "new" would be followed by the rest of them.
  EXPECT_EQ(read_file_bytes("real.txt"), "new");
  sysstream s = sysfcreat("link.txt");
  ASSERT_NE(s, nullptr);
  sysputc('z', s);
  sysfclose(s);
  EXPECT_EQ(read_file_bytes("real.txt"), "z");
}

// Records read at a position leave the handle where the block reads had it,
// read ahead included, and a file's end gives the bytes that were there.
TEST_F(Files, ReadAtLeavesTheHandleWhereItWas) {
  int16_t fd = syscreat("blocks");
  ASSERT_GE(fd, 0);
  unsigned char block[1024];
  for (int b = 0; b < 50; b++) {
    std::memset(block, b, sizeof block);
    ASSERT_EQ(syswrite(fd, block, 1024), 1024);
  }
  // block still holds the 49s of the last pass, so the file ends in a partial block 50 of 100
  // bytes with that value. Reading four blocks from block 49 therefore gives 1024 + 100 bytes.
  ASSERT_EQ(syswrite(fd, block, 100), 100);
  ASSERT_EQ(sysseek(fd, 0), 0);
  unsigned char buf[1030];
  ASSERT_EQ(sysread(fd, buf), 1024);  // a run of reads starts reading ahead
  std::vector<unsigned char> many(4 * 1024);
  EXPECT_EQ(sysreadat(fd, 30, many.data(), 4), 4 * 1024);
  EXPECT_EQ(many[0], 30);
  EXPECT_EQ(many[3 * 1024 + 1023], 33);
  EXPECT_EQ(sysreadat(fd, 49, many.data(), 4), 1024 + 100) << "the end of the file";
  EXPECT_EQ(many[1024 + 99], 49);
  EXPECT_EQ(sysreadat(fd, 60, many.data(), 1), 0);
  EXPECT_EQ(sysreadat(fd, -1, many.data(), 1), -1);
  EXPECT_EQ(sysread(fd, buf), 1024);
  EXPECT_EQ(buf[0], 1) << "the next block of the run";
  sysclose(fd);
  EXPECT_EQ(sysreadat(fd, 0, many.data(), 1), -1) << "a closed handle";
}

// The trace file: made or emptied as a plain file, and nothing else under
// its name is followed, emptied, written or waited for.
TEST_F(Files, PlainFilesRefuseWhatIsNotAPlainFile) {
  write_file_bytes("victim", "precious");
  ASSERT_EQ(symlink("victim", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  // A second name makes "victim" a file with two links. It is a regular file, yet it must be
  // refused under either name, as emptying one name empties the other.
  ASSERT_EQ(link("victim", "hardlink"), 0);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_EQ(mkdir("adir", 0755), 0);
  write_file_bytes("old", "old trace");
  struct Case {
    const char* name;
    bool made;
  } cases[] = {
      {"link", false}, {"dangling", false}, {"hardlink", false}, {"fifo", false},
      {"adir", false}, {"old", true},       {"new", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sysstream s = sysfcreatplain(c.name);
    EXPECT_EQ(s != nullptr, c.made);
    if (s != nullptr) {
      EXPECT_EQ(sysputc('t', s), 't');
      EXPECT_EQ(sysfclose(s), 0);
      EXPECT_EQ(read_file_bytes(c.name), "t");
    }
  }
  EXPECT_EQ(read_file_bytes("victim"), "precious");
  EXPECT_FALSE(file_exists("nowhere"));
  struct stat st;
  // lstat looks at the link itself, which must still be there and not have been replaced by a
  // plain file.
  ASSERT_EQ(lstat("link", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A FIFO with a reader opens at once for writing: it must still be refused,
// and the reader get nothing.
TEST_F(Files, PlainFilesWriteNothingToAFifoWithAReader) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // The reader must open first: a non-blocking open for writing fails by itself on a FIFO without
  // one, and the refusal of an opened FIFO would go untested. O_NONBLOCK lets this end open
  // without a writer.
  const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(sysfcreatplain("fifo"), nullptr);
  char c;
  // A result of 0 is end of file: no data and no writer left. A writer still open would give -1
  // here, and a written byte would give 1.
  EXPECT_EQ(::read(reader, &c, 1), 0) << "the writer's end was closed with nothing written";
  ::close(reader);
}

// --- existence, names, deletion, renaming ---

TEST_F(Files, ExistsOnlyWhatOpensForReadingAndWriting) {
  write_file_bytes("here.txt", "x");
  ASSERT_EQ(mkdir("adir", 0755), 0);
  ASSERT_EQ(mkfifo("apipe", 0600), 0);
  EXPECT_EQ(sysexists("here.txt"), 1);
  EXPECT_EQ(sysexists("missing.txt"), 0);
  EXPECT_EQ(sysexists("adir"), 0) << "cannot be opened for writing, even by root";
  EXPECT_EQ(sysexists("apipe"), 0) << "not a plain file";
  EXPECT_EQ(sysfopen("adir"), nullptr);
  EXPECT_EQ(sysfopen("apipe"), nullptr);
  EXPECT_EQ(sysfopen("missing.txt"), nullptr);
}

// Root opens a read-only file for writing: as root, the case runs as nobody.
TEST_F(Files, AReadOnlyFileCountsAsAbsent) {
  write_file_bytes("ro.txt", "x");
  ASSERT_EQ(chmod("ro.txt", 0444), 0);
  // The body may run in a forked child, whose failed expectations would not reach this process, so
  // each check sets its own bit in the exit status. A status of 5 means that the first and third
  // checks failed; the highest, 7, stays clear of 99 and 100.
  EXPECT_EQ(as_unprivileged([] {
              int bad = 0;
              if (sysexists("ro.txt") != 0) bad |= 1;
              if (sysopen("ro.txt") != -1) bad |= 2;
              sysstream s = sysfopen("ro.txt");
              if (s == nullptr) bad |= 4;  // inject only reads
              if (s) sysfclose(s);
              return bad;
            }),
            0);
}

// A FIFO, a socket or a device is never created over, emptied or waited
// for: each way of making a file refuses it at once (a FIFO without a
// reader would hold the open for good; the alarm ends a test that hangs).
TEST_F(Files, SpecialFilesAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The bare name resolves in the test's temporary directory and fits sun_path, which is too short
  // for many full paths.
  std::strcpy(addr.sun_path, "sock");
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(symlink("fifo", "tofifo"), 0);
  ::alarm(10);
  for (const char* name : {"fifo", "sock", "tofifo", "/dev/null"}) {
    for (int priv : {SYS_PLAIN, SYS_PRIVATE, SYS_REPLACE}) {
      SCOPED_TRACE(std::string(name) + " made as " + std::to_string(priv));
      sysstream s = sysfcreat(name, priv);
      EXPECT_EQ(s, nullptr);
      if (s != nullptr) sysfclose(s);
      const int16_t fd = syscreat(name, priv);
      EXPECT_EQ(fd, -1);
      if (fd >= 0) sysclose(fd);
    }
    // The answer for "tofifo" is about the link's target. A plain or missing file gives 0, as
    // checked at the end.
    EXPECT_EQ(sysspecial(name), 1);
  }
  ::alarm(0);
  ::close(sock);
  struct stat st {};
  // The FIFO must still be one after every mode, SYS_REPLACE included, which must not put a new
  // file in its place.
  ASSERT_EQ(::lstat("fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  write_file_bytes("plain", "x");
  EXPECT_EQ(sysspecial("plain"), 0);
  EXPECT_EQ(sysspecial("missing"), 0);
}

TEST_F(Files, CopyFileNameStopsAtABlankTheEndOr199Characters) {
  struct {
    std::string arg, name;
  } cases[] = {
      {"notes.txt more words", "notes.txt"},
      {"notes.txt", "notes.txt"},
      {"", ""},
      {" lead", ""},
      {"tab\tinside", "tab\tinside"},
      {std::string(250, 'n'), std::string(199, 'n')},
      {std::string(199, 'm') + " x", std::string(199, 'm')},
  };
  for (const auto& c : cases) {
    char dst[210];
    std::memset(dst, 'X', sizeof dst);
    syscopfn(c.arg.c_str(), dst);
    EXPECT_EQ(std::string(dst), c.name) << c.arg;
    // 199 characters and the terminator fill indexes 0 to 199, so index 200 must keep its X even
    // for the name of 250.
    EXPECT_EQ(dst[200], 'X');
  }
}

TEST_F(Files, UnlinkAndRenameReportSuccessAndFailure) {
  write_file_bytes("a", "1");
  EXPECT_EQ(sysrename("a", "b"), 0);
  EXPECT_FALSE(file_exists("a"));
  EXPECT_EQ(read_file_bytes("b"), "1");
  EXPECT_EQ(sysrename("a", "c"), -1);
  EXPECT_EQ(sysunlink("b"), 0);
  EXPECT_FALSE(file_exists("b"));
  EXPECT_EQ(sysunlink("b"), -1);
}

// --- memory ---

TEST_F(Files, MoveHandlesOverlapBothWays) {
  // The source comes first, then the destination. Moving "abcde" two places up needs copying from
  // the end: from the front, the a and b just written would be read again, giving "abababah". The
  // move down needs the opposite order.
  char up[] = "abcdefgh";
  sysmove(up, up + 2, 5);
  EXPECT_STREQ(up, "ababcdeh");
  char down[] = "abcdefgh";
  sysmove(down + 2, down, 5);
  EXPECT_STREQ(down, "cdefgfgh");
  void* slot = sysalloc(1030);
  ASSERT_NE(slot, nullptr);
  std::memset(slot, 0, 1030);  // the whole area is usable (the sanitizer checks)
  std::free(slot);
  EXPECT_EQ(sysalloc(0), nullptr);
}

// --- the fault seam ---

struct FaultCase {
  const char* what;
  // The kind of call whose count goes up by one each time fails runs; the fault tests depend on
  // exactly one.
  SysOp op;
  // Performs one call of the kind; true when it reported failure.
  bool (*fails)();
};

// In these probes a failed open gives 0, not the failure value, so only the call under test can
// make the result true. Each closes what it opened, as the probes run many times over.
bool read_fails() {
  int16_t fd = sysopen("seed");
  unsigned char buf[1030];
  int n = fd < 0 ? 0 : sysread(fd, buf);
  if (fd >= 0) sysclose(fd);
  return n == -1;
}
bool getc_fails() {
  sysstream s = sysfopen("seed");
  int c = s ? sysgetc(s) : 0;
  if (s) sysfclose(s);
  return c == -1;
}
bool fgets_fails() {
  sysstream s = sysfopen("seed");
  char buf[200];
  int n = s ? sysfgets(s, buf, sizeof buf) : 0;
  if (s) sysfclose(s);
  return n == -1;
}
bool write_fails() {
  int16_t fd = sysopen("seed");
  int n = fd < 0 ? 0 : syswrite(fd, "W", 1);
  if (fd >= 0) sysclose(fd);
  return n == -1;
}
bool wrblk_fails() {
  int16_t fd = sysopen("seed");
  int n = fd < 0 ? 0 : syswrblk(fd, "W", 1);
  if (fd >= 0) sysclose(fd);
  return n == -1;
}
bool putc_fails() {
  sysstream s = sysfcreat("other");
  int c = s ? sysputc('W', s) : 0;
  if (s) sysfclose(s);
  return c == EOF;
}
bool seek_fails() {
  int16_t fd = sysopen("seed");
  int r = fd < 0 ? 0 : sysseek(fd, 1);
  if (fd >= 0) sysclose(fd);
  return r == -1;
}
bool open_fails() {
  int16_t fd = sysopen("seed");
  if (fd >= 0) sysclose(fd);
  return fd == -1;
}
bool fopen_fails() {
  sysstream s = sysfopen("seed");
  if (s) sysfclose(s);
  return s == nullptr;
}
// sysexists answers 0 for a missing file as well as for a failed open, so this probe means
// something only while "seed" exists.
bool exists_fails() { return sysexists("seed") == 0; }
// "made" is left behind, so later calls empty an existing file; creation has to succeed either way
// when no fault is armed.
bool creat_fails() {
  int16_t fd = syscreat("made");
  if (fd >= 0) sysclose(fd);
  return fd == -1;
}
bool fcreat_fails() {
  sysstream s = sysfcreat("made");
  if (s) sysfclose(s);
  return s == nullptr;
}
bool fcreatplain_fails() {
  sysstream s = sysfcreatplain("made");
  if (s) sysfclose(s);
  return s == nullptr;
}
bool readat_fails() {
  int16_t fd = sysopen("seed");
  unsigned char buf[2048];
  int got = fd < 0 ? 0 : sysreadat(fd, 0, buf, 2);
  if (fd >= 0) sysclose(fd);
  return got == -1;
}
bool alloc_fails() {
  void* p = sysalloc(16);
  std::free(p);
  return p == nullptr;
}

const FaultCase fault_cases[] = {
    {"sysread", SysOp::read, read_fails},     {"sysgetc", SysOp::read, getc_fails},
    {"sysfgets", SysOp::read, fgets_fails},   {"syswrite", SysOp::write, write_fails},
    {"syswrblk", SysOp::write, wrblk_fails},  {"sysputc", SysOp::write, putc_fails},
    {"sysseek", SysOp::seek, seek_fails},     {"sysopen", SysOp::open, open_fails},
    {"sysfopen", SysOp::open, fopen_fails},   {"sysexists", SysOp::open, exists_fails},
    {"syscreat", SysOp::create, creat_fails}, {"sysfcreat", SysOp::create, fcreat_fails},
    {"sysalloc", SysOp::alloc, alloc_fails},  {"sysfcreatplain", SysOp::create, fcreatplain_fails},
    {"sysreadat", SysOp::read, readat_fails},
};

TEST_F(Files, TheNthCallOfAKindFailsAndOnlyThatOne) {
  for (const FaultCase& c : fault_cases) {
    sys_fault_reset();
    // Rewritten for each case, since the write probes change its first byte. Its 3000 bytes also
    // cover the two blocks that the sysreadat probe asks for.
    write_file_bytes("seed", std::string(3000, 's'));
    // Count what one call costs of its kind (an open before a read, say).
    const long before = sys_calls(c.op);
    EXPECT_FALSE(c.fails()) << c.what;
    const long per_call = sys_calls(c.op) - before;
    // If a probe made two calls of its kind, the third probe below would not meet the third call,
    // so the rest of the test rests on this.
    ASSERT_EQ(per_call, 1) << c.what;
    // The 3 counts from here, not from the reset: one call has already been made, so the failing
    // one is the fourth since the reset.
    sys_fail_nth(c.op, 3);
    EXPECT_FALSE(c.fails()) << c.what << " 1st";
    EXPECT_FALSE(c.fails()) << c.what << " 2nd";
    EXPECT_TRUE(c.fails()) << c.what << " 3rd";
    EXPECT_FALSE(c.fails()) << c.what << " 4th";
    // One call before arming and four after make 5: arming leaves the count alone, and the failed
    // call is counted too.
    EXPECT_EQ(sys_calls(c.op), 5) << c.what;
    // A fault armed but not yet met must be cleared by the reset along with the count.
    sys_fail_nth(c.op, 1);
    sys_fault_reset();
    EXPECT_EQ(sys_calls(c.op), 0) << c.what;
    EXPECT_FALSE(c.fails()) << c.what << " after the reset";
  }
}

TEST_F(Files, EveryCallOfAKindFromTheNthOnFailsUntilTurnedOff) {
  for (const FaultCase& c : fault_cases) {
    sys_fault_reset();
    write_file_bytes("seed", std::string(3000, 's'));
    sys_fail_from(c.op, 2);
    EXPECT_FALSE(c.fails()) << c.what << " 1st";
    for (int k = 2; k <= 6; k++) EXPECT_TRUE(c.fails()) << c.what << " call " << k;
    // A one-off fault of the same kind does not end the lasting one.
    sys_fail_nth(c.op, 1);
    EXPECT_TRUE(c.fails()) << c.what << " with a one-off fault too";
    EXPECT_TRUE(c.fails()) << c.what << " after the one-off fault";
    sys_fail_from(c.op, 0);
    EXPECT_FALSE(c.fails()) << c.what << " after 0";
    sys_fail_from(c.op, 1);
    sys_fault_reset();
    EXPECT_FALSE(c.fails()) << c.what << " after the reset";
  }
}

TEST_F(Files, AFailedCallTouchesNothing) {
  write_file_bytes("keep", "kept");
  sys_fail_nth(SysOp::create, 1);
  EXPECT_EQ(syscreat("keep"), -1);
  EXPECT_EQ(read_file_bytes("keep"), "kept") << "not emptied";
  // The fault armed above was used up by its one failure, so it is armed again.
  sys_fail_nth(SysOp::create, 1);
  EXPECT_EQ(syscreat("fresh"), -1);
  EXPECT_FALSE(file_exists("fresh"));

  int16_t fd = sysopen("keep");
  ASSERT_GE(fd, 0);
  sys_fail_nth(SysOp::write, 1);
  EXPECT_EQ(syswrite(fd, "XXXX", 4), -1);
  EXPECT_EQ(read_file_bytes("keep"), "kept");
  sys_fail_nth(SysOp::read, 1);
  unsigned char buf[1030];
  EXPECT_EQ(sysread(fd, buf), -1);
  EXPECT_EQ(sysread(fd, buf), 4) << "the failed read consumed nothing";
  sysclose(fd);
  sys_fail_nth(SysOp::write, 1);
  // Arming with 0 replaces the pending fault of that kind, so the write below goes through.
  sys_fail_nth(SysOp::write, 0);
  fd = sysopen("keep");
  EXPECT_EQ(syswrite(fd, "n", 1), 1) << "0 turns the fault off";
  sysclose(fd);
}

}  // namespace
}  // namespace quen::test
