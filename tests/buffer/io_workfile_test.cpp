// The slot cache and the work file: eviction order, what is written when,
// the resume header byte for byte, suspend and resume, and the start-up's
// fatal conditions.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/buffer/io_fixture.h"

namespace quen::test {
namespace {

using Lines = std::vector<std::string>;

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Lines of 1000 characters: one per block.
Lines block_lines(int n) {
  Lines l;
  for (int i = 0; i < n; i++)
    l.push_back(std::to_string(i) + rep(static_cast<char>('a' + i % 26), 990));
  return l;
}

slot* resident(int d) {
  for (int i = 0; i < nslots; i++)
    if (slots[i]->status != S_FREE && slots[i]->diskp == d) return slots[i];
  return nullptr;
}

class WorkFileTest : public BufferIoTest {
 protected:
  // Suspends under the name and starts a new run from the work file.
  void quit_and_resume(const char* name) {
    std::snprintf(filename, sizeof filename, "%s", name);
    ASSERT_EQ(bufsusp(), 1);
    ASSERT_EQ(data_fd, -1);
    new_run();
  }
  // A start that must end the program: its status and message.
  void expect_fatal_start(const char* message) {
    messages_.clear();
    try {
      new_run();
      ADD_FAILURE() << "the start went on";
    } catch (HeadlessExit& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_TRUE(shown(message)) << (messages_.empty() ? "(none)" : messages_.back());
    wd_depth = 0;
  }
};

TEST_F(WorkFileTest, FreshStartMakesNoFileUntilABlockMustLeave) {
  EXPECT_EQ(maxline, 0);
  EXPECT_EQ(b_cflag, 0);
  EXPECT_EQ(b_line, 1);
  append(block_lines(MIN_SLOTS));  // ten blocks: they all fit
  EXPECT_FALSE(file_exists(WORK_FILE));
  expect_buffer_consistent();
  append(block_lines(1));
  EXPECT_TRUE(file_exists(WORK_FILE));
  expect_buffer_consistent();
  bufend();
  EXPECT_FALSE(file_exists(WORK_FILE));
}

// A reset leaves the buffer as a new run finds it: the work file's handle
// closed (a test's next start must not find it open), no text, no name.
TEST_F(WorkFileTest, ResetClosesTheWorkFileAndStartsAfresh) {
  append(block_lines(MIN_SLOTS + 1));
  ASSERT_NE(data_fd, -1);
  const int fd = data_fd;
  std::strcpy(filename, "named.txt");
  buffer_reset();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the work file is still open";
  EXPECT_EQ(data_fd, -1);
  EXPECT_EQ(text_fd, -1);
  EXPECT_EQ(maxline, 0);
  EXPECT_EQ(b_line, 1);
  EXPECT_EQ(free, -1);
  EXPECT_EQ(b_slot, nullptr);
  EXPECT_STREQ(filename, "");
  new_run();
  expect_buffer_consistent();
}

// Only the least recently used slot goes; a clean one without a write, a
// dirty one with exactly one.
TEST_F(WorkFileTest, EvictionTakesTheLeastRecentlyUsed) {
  append(block_lines(14));
  bufgo(1);
  swap_all();
  for (int d = 1; d <= 9; d++) swap_in(static_cast<int16_t>(d));
  swap_in(0);
  for (int d = 0; d <= 9; d++) ASSERT_NE(resident(d), nullptr) << d;
  swap_in(2);  // used again: keeps its slot
  sys_fault_reset();
  swap_in(10);
  EXPECT_EQ(resident(1), nullptr);
  EXPECT_NE(resident(2), nullptr);
  EXPECT_NE(resident(10), nullptr);
  EXPECT_EQ(sys_calls(SysOp::write), 0);
  EXPECT_EQ(sys_calls(SysOp::read), 1);
  // The oldest now is block 3: dirty, it is written once before it goes.
  slot* s3 = resident(3);
  ASSERT_NE(s3, nullptr);
  blk_text(s3->image)[0] = 'Z';
  dirty(s3);
  uint8_t image[BLOCK_SIZE];
  std::memcpy(image, s3->image, BLOCK_SIZE);
  sys_fault_reset();
  swap_in(11);
  EXPECT_EQ(resident(3), nullptr);
  EXPECT_EQ(sys_calls(SysOp::write), 1);
  uint8_t rec[BLOCK_SIZE];
  ASSERT_EQ(pread(data_fd, rec, BLOCK_SIZE, 3 * BLOCK_SIZE), BLOCK_SIZE);
  EXPECT_EQ(std::memcmp(rec, image, BLOCK_SIZE), 0);
  // Reading a resident block reads nothing and only reorders.
  sys_fault_reset();
  swap_in(11);
  EXPECT_EQ(sys_calls(SysOp::read), 0);
  EXPECT_EQ(resident(11)->lru, 0);
}

// The first eviction of a new text writes the resident blocks numbered
// below the victim first, so the file has no gap before it.
TEST_F(WorkFileTest, FirstEvictionFillsTheGapBeforeTheVictim) {
  append(block_lines(MIN_SLOTS));
  ASSERT_FALSE(file_exists(WORK_FILE));
  // Block 5 becomes the least recently used.
  for (int d = 0; d < MIN_SLOTS; d++)
    if (d != 5) swap_in(static_cast<int16_t>(d));
  int victim = -1;
  for (int i = 0; i < nslots; i++)
    if (slots[i]->lru == nslots - 1) victim = slots[i]->diskp;
  ASSERT_EQ(victim, 5);
  sys_fault_reset();
  append(block_lines(1));
  EXPECT_EQ(resident(victim), nullptr);
  // Blocks 1..victim are written once each; block 0 stays dirty in memory.
  EXPECT_EQ(sys_calls(SysOp::write), victim);
  EXPECT_EQ(max_written, victim);
  for (int d = 1; d < victim; d++) EXPECT_EQ(resident(d)->status, S_CLEAN) << d;
  expect_buffer_consistent();
}

TEST_F(WorkFileTest, FullDiskDuringEvictionKeepsTheBlock) {
  append(block_lines(12));
  bufgo(1);
  slot* lru = nullptr;
  for (int i = 0; i < nslots; i++)
    if (slots[i]->lru == nslots - 1) lru = slots[i];
  ASSERT_NE(lru, nullptr);
  dirty(lru);
  const int16_t held = lru->diskp;
  const Lines before = buffer_text();
  int16_t other = -1;
  for (int d = 0; d <= max_diskp && other == -1; d++)
    if (resident(d) == nullptr) other = static_cast<int16_t>(d);
  ASSERT_NE(other, -1);
  sys_fail_nth(SysOp::write, 1);
  EXPECT_TRUE(disk_error_in([&] { swap_in(other); }));
  sys_fault_reset();
  EXPECT_TRUE(shown("Disk or directory full?"));
  EXPECT_EQ(lru->status, S_DIRTY);
  EXPECT_EQ(lru->diskp, held);
  EXPECT_EQ(buffer_text(), before);
  expect_buffer_consistent();
}

// The header as any build must write it: record 0 byte for byte.
TEST_F(WorkFileTest, ResumeHeaderLayout) {
  append({"a", "b"});
  std::snprintf(filename, sizeof filename, "%s", "notes.txt");
  ASSERT_EQ(bufsusp(), 1);
  const std::string wf = read_file_bytes(WORK_FILE);
  ASSERT_EQ(wf.size(), 1024u);
  auto word = [&](int off) {
    return static_cast<int16_t>(static_cast<uint8_t>(wf[off]) |
                                (static_cast<uint8_t>(wf[off + 1]) << 8));
  };
  EXPECT_EQ(word(0), -1);
  EXPECT_EQ(word(2), -1);
  EXPECT_EQ(word(4), 3);
  std::string header = std::string("1234\0", 5) + std::string("0\0   ", 5) +
                       std::string("0\0   ", 5) + std::string("3\0   ", 5) +
                       std::string("-1\0  ", 5) + std::string("notes.txt\0", 10);
  header += rep(' ', 225 - static_cast<int>(header.size()));
  EXPECT_EQ(wf.substr(6, 225), header);
  EXPECT_EQ(wf.substr(6 + 225, 2), "ab");
  EXPECT_EQ(word(1022), 225);
  EXPECT_EQ(word(1020), 226);
  EXPECT_EQ(word(1018), 227);

  new_run();
  EXPECT_EQ(buffer_text(), (Lines{"a", "b"}));
  EXPECT_EQ(std::string(filename), "notes.txt");
  EXPECT_EQ(b_line, 1);
  EXPECT_EQ(b_cflag, 1);
  expect_buffer_consistent();
  bufend();
  EXPECT_FALSE(file_exists(WORK_FILE));
}

TEST_F(WorkFileTest, SuspendAndResume) {
  struct Case {
    const char* what;
    std::function<void()> build;
  } cases[] = {
      {"empty text", [] {}},
      {"one short line", [] { append({"x"}); }},
      {"block 0 full: the header gets a block of its own", [] { append({rep('f', 1000)}); }},
      {"many blocks, most not resident",
       [] {
         Lines l;
         for (int i = 0; i < 500; i++) l.push_back(std::to_string(i) + rep('.', i % 200));
         append(l);
       }},
      {"with a free list",
       [] {
         append(block_lines(20));
         bufgo(5);
         bufdeln(8);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bufnew();
    c.build();
    const Lines text = buffer_text();
    const int16_t free_before = free;
    const int16_t md = max_diskp;
    quit_and_resume("file.txt");
    EXPECT_EQ(buffer_text(), text);
    EXPECT_EQ(b_line, 1);
    EXPECT_EQ(b_cflag, 1);
    EXPECT_EQ(std::string(filename), "file.txt");
    expect_buffer_consistent();
    if (free_before != -1) {
      // The free blocks came back and are used before new numbers.
      EXPECT_NE(free, -1);
      const int16_t md_now = max_diskp;
      bufgo(static_cast<int16_t>(maxline + 1));
      append(block_lines(3));
      EXPECT_EQ(max_diskp, md_now);
      EXPECT_GE(md_now, md);
      expect_buffer_consistent();
    }
    // Loading or clearing after a resume deletes the old work file.
    bufnew();
    EXPECT_FALSE(file_exists(WORK_FILE));
  }
}

// A work file written by another build: assembled here byte by byte.
TEST_F(WorkFileTest, ResumesAHandMadeWorkFile) {
  std::string f(3 * 1024, '\0');
  auto put = [&](int rec, int off, int v) {
    f[rec * 1024 + off] = static_cast<char>(v & 0xff);
    f[rec * 1024 + off + 1] = static_cast<char>((v >> 8) & 0xff);
  };
  // Record 0: the header and "one"; record 1: "two", "three"; record 2 free.
  std::string header = std::string("1234\0", 5) + std::string("1\0   ", 5) +
                       std::string("2\0   ", 5) + std::string("4\0   ", 5) +
                       std::string("2\0   ", 5) + std::string("hand.txt\0", 9);
  header += rep(' ', 225 - static_cast<int>(header.size()));
  put(0, 0, -1);
  put(0, 2, 1);
  put(0, 4, 2);
  f.replace(6, 225, header);
  f.replace(6 + 225, 3, "one");
  put(0, 1022, 225);
  put(0, 1020, 228);
  put(1, 0, 0);
  put(1, 2, -1);
  put(1, 4, 2);
  f.replace(1024 + 6, 8, "twothree");
  put(1, 1022, 3);
  put(1, 1020, 8);
  put(2, 0, -1);
  put(2, 2, -1);
  put(2, 4, 0);
  write_file_bytes(WORK_FILE, f);
  new_run();
  EXPECT_EQ(buffer_text(), (Lines{"one", "two", "three"}));
  EXPECT_EQ(std::string(filename), "hand.txt");
  EXPECT_EQ(maxline, 3);
  EXPECT_EQ(b_cflag, 1);
  expect_buffer_consistent();
}

TEST_F(WorkFileTest, GarbledWorkFileStopsTheStart) {
  append({"a", "b"});
  ASSERT_EQ(bufsusp(), 1);
  const std::string good = read_file_bytes(WORK_FILE);
  auto with = [&](int off, const std::string& bytes) {
    std::string s = good;
    s.replace(static_cast<size_t>(off), bytes.size(), bytes);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } forsaken[] = {
      {"0 bytes", ""},
      {"a short record 0", good.substr(0, 100)},
      {"no header", std::string(1024, '\0')},
      {"wrong magic number", with(6, std::string("1235\0", 5))},
  };
  // No quit wrote these and no recovery file covers them: they hold nothing
  // to lose, and neither this start nor a later one may stop at them.
  for (const Case& c : forsaken) {
    SCOPED_TRACE(c.what);
    write_file_bytes(WORK_FILE, c.bytes);
    new_run();
    EXPECT_EQ(maxline, 0);
    EXPECT_EQ(b_cflag, 0);
    EXPECT_NE(::access(WORK_FILE, F_OK), 0);
    EXPECT_TRUE(messages_.empty()) << messages_.back();
  }
  const Case cases[] = {
      {"tail beyond the last block", with(11, std::string("7\0", 2))},
      {"a negative line count", with(21, std::string("-3\0", 3))},
      {"a file name without its end", with(31, rep('n', 200))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes(WORK_FILE, c.bytes);
    expect_fatal_start("Previous work file garbled.");
    // The file is left as it was, and the user is told what to do with it.
    EXPECT_EQ(read_file_bytes(WORK_FILE), c.bytes);
    EXPECT_NE(std::string(sys_exit_note).find("@@DATA@@.TMP"), std::string::npos);
  }
}

TEST_F(WorkFileTest, WorkFileBehindALinkIsNotOpened) {
  write_file_bytes("elsewhere", rep('x', 2048));
  ASSERT_EQ(symlink("elsewhere", WORK_FILE), 0);
  expect_fatal_start("Can not re-open work file.");
  EXPECT_EQ(read_file_bytes("elsewhere"), rep('x', 2048));
}

TEST_F(WorkFileTest, TooFewSlotsEndTheStart) {
  // Keep the slots this process already has; the start must obtain new ones.
  static slot* kept[MAX_SLOTS];
  std::memcpy(kept, slots, sizeof kept);
  std::memset(slots, 0, sizeof slots);
  sys_fail_nth(SysOp::alloc, MIN_SLOTS);
  expect_fatal_start("Not enough room for buffers.");
  EXPECT_EQ(nslots, MIN_SLOTS - 1);
  for (int i = 0; i < MAX_SLOTS; i++) std::free(slots[i]);
  std::memcpy(slots, kept, sizeof kept);
  sys_fault_reset();
  new_run();
  EXPECT_EQ(nslots, MIN_SLOTS);
}

// A run that ends without quit after a resume leaves no header over the
// blocks it changed: the next start never resumes a mixture of old and new
// blocks. Without a recovery file (off here) that file holds nothing the
// start can give back: it starts afresh.
TEST_F(WorkFileTest, ResumedFileLosesItsHeaderUntilTheNextQuit) {
  append(block_lines(30));
  quit_and_resume("a.txt");
  bufgo(20);
  bufrepl("changed", 7);
  bufgo(1);
  ::close(data_fd);  // the run dies here
  data_fd = -1;
  messages_.clear();
  new_run();
  EXPECT_EQ(maxline, 0);
  EXPECT_NE(::access(WORK_FILE, F_OK), 0);
}

TEST_F(WorkFileTest, SuspendRefusedWhenTheCountsDoNotFit) {
  struct Case {
    const char* what;
    std::string text;
    std::function<void()> after;
    bool refused;
  } cases[] = {
      {"9998 lines fit", rep('\n', 9998), [] {}, false},
      {"9999 lines do not", rep('\n', 9999), [] {}, true},
      {"block numbers above 9999 do not",
       [] {
         std::string s;
         for (int i = 0; i < 10001; i++) s += rep('b', 510) + "\n";
         return s;
       }(),
       [] {
         bufgo(2);
         bufdeln(6000);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load(c.text));
    c.after();
    bufgo(7);
    const Lines before = buffer_text();
    const int16_t cflag = b_cflag;
    messages_.clear();
    const int r = bufsusp();
    if (c.refused) {
      EXPECT_EQ(r, 0);
      EXPECT_TRUE(shown("Text too large to suspend."));
      EXPECT_EQ(buffer_text(), before);
      EXPECT_EQ(b_cflag, cflag);
      expect_buffer_consistent();
    } else {
      EXPECT_EQ(r, 1);
      new_run();
      EXPECT_EQ(buffer_text(), before);
    }
    bufnew();
  }
}

// A suspend that fails part-way takes its header line out again, and leaves
// no file that a later start would take for a finished suspend.
TEST_F(WorkFileTest, FailedSuspendKeepsTheText) {
  struct Case {
    const char* what;
    SysOp op;
    long nth;
    const char* message;
  } cases[] = {
      {"work file cannot be created", SysOp::create, 1, "Can not open swap file."},
      {"first block not written", SysOp::write, 1, "Disk or directory full?"},
      {"a later block not written", SysOp::write, 3, "Disk or directory full?"},
      {"block 0 not written", SysOp::write, 0, "Disk or directory full?"},
      {"a block not reached", SysOp::seek, 2, "Bad Seek"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto build = [] {
      bufnew();
      append(block_lines(8));  // all resident and dirty, no work file yet
      bufgo(4);
    };
    if (c.nth == 0) {
      // The last write of a suspend that goes through.
      build();
      sys_fault_reset();
      ASSERT_EQ(bufsusp(), 1);
      c.nth = sys_calls(SysOp::write);
      ASSERT_EQ(::unlink(WORK_FILE), 0);
    }
    build();
    const Lines text = buffer_text();
    messages_.clear();
    sys_fault_reset();
    sys_fail_nth(c.op, c.nth);
    EXPECT_TRUE(disk_error_in([&] { bufsusp(); }));
    sys_fault_reset();
    EXPECT_TRUE(shown(c.message)) << (messages_.empty() ? "(none)" : messages_.back());
    EXPECT_EQ(buffer_text(), text);
    expect_buffer_consistent();
    if (data_fd != -1) {
      // Had the run died now, the next start must not resume this file.
      uint8_t rec[BLOCK_SIZE];
      if (pread(data_fd, rec, BLOCK_SIZE, 0) == BLOCK_SIZE) {
        EXPECT_NE(std::memcmp(blk_text(rec), "1234", 5), 0);
      }
    }
    // The next suspend goes through.
    quit_and_resume("again.txt");
    EXPECT_EQ(buffer_text(), text);
  }
}

// Every block on the free list is stored with no lines and the next free
// block, whichever deletion freed it, and also when a disk error cut the
// deletion short: the quit after it stores the free list as it must be.
TEST_F(WorkFileTest, FreeBlocksAreStoredWithNoLines) {
  // Three lines of 300 characters to a block.
  Lines text;
  for (int i = 0; i < 60; i++) text.push_back(std::to_string(i) + rep('x', 296));
  struct Case {
    const char* what;
    int16_t from, count;
  } cases[] = {
      {"from a block's first line", 4, 30},
      {"from inside a block", 5, 30},
      {"to the end of the text", 11, 999},
      {"from line 1", 1, 40},
  };
  // The records of the free list as the work file holds them.
  auto stored_free_list = [](int16_t first, std::string* why) {
    std::vector<int> blocks;
    const int fd = ::open(WORK_FILE, O_RDONLY);
    uint8_t rec[BLOCK_SIZE];
    for (int d = first; d != -1 && blocks.size() <= 100; d = blk_next(rec)) {
      if (::pread(fd, rec, BLOCK_SIZE, static_cast<off_t>(d) * BLOCK_SIZE) != BLOCK_SIZE) {
        *why += "record " + std::to_string(d) + " is missing; ";
        break;
      }
      if (blk_lines(rec) != 0)
        *why += "free block " + std::to_string(d) + " stored with " +
                std::to_string(blk_lines(rec)) + " lines; ";
      blocks.push_back(d);
    }
    ::close(fd);
    return blocks;
  };
  int cut_short = 0;  // deletions stopped before their freed blocks were emptied
  for (const Case& c : cases) {
    for (SysOp op : {SysOp::read, SysOp::write}) {
      // Every failing call of the deletion in turn (0: none), until the
      // deletion goes through.
      for (long nth = 0; nth < 200; nth++) {
        SCOPED_TRACE(testing::Message() << c.what << ", failing call " << nth);
        bufnew();
        append(text);
        bufgo(c.from);
        sys_fault_reset();
        if (nth > 0) sys_fail_nth(op, nth);
        const bool done = !disk_error_in([&] { bufdeln(c.count); });
        sys_fault_reset();
        expect_buffer_consistent();
        const Lines now = buffer_text();
        cut_short += free_stale;
        std::snprintf(filename, sizeof filename, "%s", "f.txt");
        ASSERT_EQ(bufsusp(), 1);
        std::string why;
        const std::vector<int> stored = stored_free_list(free, &why);
        EXPECT_EQ(why, "");
        if (done) {
          EXPECT_GE(stored.size(), 5U) << "the deletion freed few blocks";
        }
        new_run();
        EXPECT_EQ(buffer_text(), now);
        expect_buffer_consistent();
        if (done && nth > 0) break;
      }
    }
  }
  EXPECT_GT(cut_short, 0) << "no disk error fell between the relinking and the emptying";
}

// A work file that stored free blocks with their old line counts, as an
// earlier build did, resumes; the next quit stores them with none.
TEST_F(WorkFileTest, FreeBlocksResumedWithLinesAreStoredWithNone) {
  append(block_lines(20));
  bufgo(5);
  bufdeln(8);
  const Lines text = buffer_text();
  std::snprintf(filename, sizeof filename, "%s", "old.txt");
  ASSERT_EQ(bufsusp(), 1);
  ASSERT_NE(free, -1);
  const int16_t d = free;
  {
    // Its one line as it was before the block was freed.
    uint8_t one[2];
    put16(one, 1);
    const int fd = ::open(WORK_FILE, O_WRONLY);
    ASSERT_EQ(::pwrite(fd, one, 2, static_cast<off_t>(d) * BLOCK_SIZE + 4), 2);
    ::close(fd);
  }
  new_run();
  EXPECT_EQ(buffer_text(), text);
  expect_buffer_consistent();
  ASSERT_EQ(bufsusp(), 1);
  uint8_t rec[BLOCK_SIZE];
  const int fd = ::open(WORK_FILE, O_RDONLY);
  ASSERT_EQ(::pread(fd, rec, BLOCK_SIZE, static_cast<off_t>(d) * BLOCK_SIZE), BLOCK_SIZE);
  ::close(fd);
  EXPECT_EQ(blk_lines(rec), 0);
  new_run();
  EXPECT_EQ(buffer_text(), text);
}

}  // namespace
}  // namespace quen::test
