// The line buffer against a model: random edits, moves (bufmove), suspends
// and resumes, saves and loads on a std::vector<std::string>, with the
// minimum of slots so that blocks really swap, and a full consistency check
// after every step. Then the same with injected disk failures, one kind of
// call failing in a step, then two (a failure while the first is dealt
// with): after each, the buffer is consistent and holds either the text
// before the step or the text after it (or a part of a deletion), or nothing
// after a failed load.
//
// QUEN_MODEL_SEED=<n> runs one seed; QUEN_MODEL_STEPS=<n> sets the steps
// (and prints the run's figures). CI runs a few thousand steps;
// scripts/model-long.sh runs many seeds for a million each.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/buffer/io_fixture.h"

namespace quen::test {
namespace {

using Lines = std::vector<std::string>;

// The largest count a four-character field of the resume header holds.
constexpr int kFieldMax = 9999;
// Where the text turns from growing to shrinking, and back.
constexpr int kShrinkAbove = 10500, kShrinkTo = 300;

enum Op { INS, REPL, DEL, DELN, GO, UP, DN, GETLN, SUSPEND, SAVE, LOAD, SAVED, MOVE, NOPS };
const char* const op_names[NOPS] = {"bufins", "bufrepl",  "bufdel",   "bufdeln", "bufgo",
                                    "bufup",  "bufdn",    "bufgetln", "suspend", "save",
                                    "load",   "bufsaved", "bufmove"};

// What the loader makes of the lines a save wrote: a line of 1016
// characters is cut there and its line feed ends an empty line.
Lines reloaded(const Lines& in) {
  Lines out;
  for (const std::string& l : in) {
    std::string rest = l;
    while (rest.size() >= static_cast<size_t>(MAX_STORED)) {
      out.push_back(rest.substr(0, MAX_STORED));
      rest = rest.substr(MAX_STORED);
    }
    out.push_back(rest);
  }
  return out;
}

class ModelTest : public BufferIoTest {
 protected:
  std::mt19937 rng_;
  Lines m_;            // the model text
  bool crlf_ = false;  // its lines end with CR LF in its files
  int cur_ = 1;        // the model's current line
  long faults_hit_ = 0;

  struct {
    int from = 1, n = 0, to = 0;
  } move_;  // the next move's lines and target

  int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Lines of every length a caller can insert, with tabs and control
  // bytes, but none of the bytes the loader treats specially.
  std::string random_line() {
    int len;
    const int r = rnd(0, 99);
    if (r < 45)
      len = rnd(0, 20);
    else if (r < 80)
      len = rnd(20, 200);
    else if (r < 96)
      len = rnd(200, MAX_STORED);
    else
      len = r < 98 ? MAX_STORED : 0;
    std::string s(static_cast<size_t>(len), ' ');
    for (char& c : s) {
      int b = rnd(0, 20) == 0 ? rnd(1, 31) : rnd(32, 127);
      if (b == 10 || b == 13 || b == 26) b = 9;
      c = static_cast<char>(b);
    }
    return s;
  }

  int size() const { return static_cast<int>(m_.size()); }

  // Grows the text to a few hundred lines (some dozens of blocks, several
  // times the slots), then keeps it there. Each load adds an empty line
  // after every line of 1016 characters, so over tens of thousands of steps
  // the text still grows, past what a suspend can record. Once it is well
  // past that, long deletions bring it back to a few hundred lines, and the
  // growth starts again.
  Op pick() {
    const int r = rnd(0, 99);
    if (size() > shrink_above_) shrinking_ = true;
    if (size() < shrink_to_) shrinking_ = false;
    if (shrinking_ && r < 20) return DELN;
    const bool big = size() > 250;
    if (r < (big ? 12 : 35)) return INS;
    if (r < 45) return REPL;
    if (r < (big ? 60 : 50)) return DEL;
    if (r < 52) return DELN;
    if (r < 62) return GO;
    if (r < 70) return UP;
    if (r < 80) return DN;
    if (r < 90) return GETLN;
    if (r < 92) return MOVE;
    if (r < 94) return SUSPEND;
    if (r < 96) return SAVE;
    if (r < 98) return LOAD;
    return SAVED;
  }

  // The counts and the position against the model.
  std::string quick_mismatch() {
    if (maxline != size()) return "maxline " + std::to_string(maxline);
    if (b_line != cur_)
      return "b_line " + std::to_string(b_line) + ", model " + std::to_string(cur_);
    if (wd_depth != 0) return "trace call stack depth " + std::to_string(wd_depth);
    return "";
  }

  // The whole state against the model; empty when they agree.
  std::string mismatch() {
    std::string v = buffer_violation();
    if (!v.empty()) return v;
    if (buffer_text() != m_) return "text differs from the model";
    if (maxline != size()) return "maxline " + std::to_string(maxline);
    if (b_line != cur_)
      return "b_line " + std::to_string(b_line) + ", model " + std::to_string(cur_);
    if (writing != 0 || loading != 0) return "writing or loading left set";
    if (text_fd != -1) return "a text file left open";
    if (wd_depth != 0) return "trace call stack depth " + std::to_string(wd_depth);
    return "";
  }

  // Runs one step; false when a disk error left it. post is what the step
  // makes of the model, set before the buffer is touched.
  bool run(Op op, const std::string& line, int n, Lines& post, int& post_cur) {
    post = m_;
    post_cur = cur_;
    try {
      switch (op) {
        case INS:
          post.insert(post.begin() + (cur_ - 1), line);
          bufins(line.data(), static_cast<int16_t>(line.size()));
          break;
        case REPL:
          if (cur_ <= size())
            post[cur_ - 1] = line;
          else
            post.push_back(line);
          bufrepl(line.data(), static_cast<int16_t>(line.size()));
          break;
        case DEL:
          if (cur_ <= size()) post.erase(post.begin() + (cur_ - 1));
          bufdel();
          break;
        case DELN: {
          const int k = std::max(0, std::min(n, size() - cur_ + 1));
          post.erase(post.begin() + (cur_ - 1), post.begin() + (cur_ - 1 + k));
          bufdeln(n);
          break;
        }
        case GO:
          bufgo(n);
          post_cur = std::max(1, std::min(n, size() + 1));
          break;
        case UP:
          bufup();
          post_cur = std::max(1, cur_ - 1);
          break;
        case DN:
          bufdn();
          post_cur = std::min(size() + 1, cur_ + 1);
          break;
        case GETLN: {
          std::string buf(static_cast<size_t>(n) + 8, '\x7f');
          const int16_t got = bufgetln(buf.data(), static_cast<int16_t>(n));
          const std::string want = cur_ <= size() ? m_[cur_ - 1] : "";
          const size_t m = std::min(want.size(), static_cast<size_t>(n - 1));
          EXPECT_EQ(got, static_cast<int16_t>(want.size()));
          EXPECT_EQ(buf.substr(0, m), want.substr(0, m));
          EXPECT_EQ(buf[m], '\n');
          EXPECT_EQ(buf[m + 1], '\x7f') << "bufgetln wrote past its copy";
          break;
        }
        case SUSPEND: {
          const std::string name = "f" + std::to_string(rnd(0, 999)) + ".txt";
          suspend_name_ = name;
          std::snprintf(filename, sizeof filename, "%s", name.c_str());
          suspended_ = false;
          // The header holds the line count (its own line included) and the
          // block numbers in four characters each. A text whose counts
          // already pass them is refused before anything changes; one whose
          // header line takes the block numbers past them is refused after
          // that line is taken out again, at line 1.
          const bool too_large = size() + 1 > kFieldMax || max_diskp > kFieldMax;
          const bool at_limit = max_diskp + 2 > kFieldMax;
          const int16_t cflag = b_cflag;
          messages_.clear();
          if (bufsusp() == 0) {
            EXPECT_TRUE(too_large || at_limit)
                << "refused with " << size() << " lines, block " << max_diskp;
            EXPECT_TRUE(shown("Text too large to suspend."));
            EXPECT_EQ(b_cflag, cflag);
            suspends_refused_++;
            if (!too_large) post_cur = 1;
            break;
          }
          EXPECT_FALSE(too_large) << "suspended " << size() << " lines";
          suspended_ = true;
          EXPECT_EQ(data_fd, -1);
          resume(name);
          post_cur = 1;
          break;
        }
        case SAVE:
          write_file("model.txt");
          // In the style the text came with: CR LF after a load of its file.
          EXPECT_EQ(read_file_bytes("model.txt"), crlf_ ? crlf(m_) : lf(m_));
          // Line 1, unless the work file refused a changed block on the
          // way: going back to line 1 then keeps the position instead.
          post_cur = b_line == cur_ ? cur_ : 1;
          break;
        case LOAD: {
          write_file_bytes("model.txt", crlf(m_));
          messages_.clear();
          post = reloaded(m_);
          read_file("model.txt");
          // One notice a load, counting the lines cut.
          {
            int cut = 0;
            for (const std::string& l : m_) cut += l.size() >= 1016 ? 1 : 0;
            EXPECT_EQ(count_shown("Line split."), cut == 1 ? 1 : 0);
            EXPECT_EQ(count_shown(std::to_string(cut) + " lines split."), cut > 1 ? 1 : 0);
          }
          crlf_ = !m_.empty();
          EXPECT_EQ(text_crlf, crlf_ ? 1 : 0);
          EXPECT_EQ(b_cflag, 0);
          post_cur = 1;
          break;
        }
        case SAVED:
          bufsaved();
          EXPECT_EQ(b_cflag, 0);
          break;
        case MOVE: {
          // n lines from line `from` after line `to`, as the move command
          // relinks them; then to the target, as the command goes.
          const int from = move_.from, k = move_.n, to = move_.to;
          if (k > 0 && (to < from - 1 || to > from + k - 1)) {
            const auto f = post.begin() + (from - 1), e = f + k;
            if (to < from)
              std::rotate(post.begin() + to, f, e);
            else
              std::rotate(f, e, post.begin() + to);
          }
          bufmove(from, k, to);
          bufgo(to > 0 ? to : 1);
          post_cur = std::max(1, std::min(to, size() + 1));
          break;
        }
        case NOPS:
          break;
      }
    } catch (DiskErrorJump&) {
      recovered();
      return false;
    }
    return true;
  }

  // A new run after a quit: the text, its name and line 1 come back.
  void resume(const std::string& name) {
    new_run();
    EXPECT_EQ(b_cflag, 1);
    EXPECT_EQ(std::string(filename), name);
    // The style comes back, except from a block 0 with no room for it
    // (CR LF then).
    if (!crlf_ && text_crlf) crlf_ = true;
    EXPECT_EQ(text_crlf, crlf_ ? 1 : 0);
  }

  // After a failed step: which of the acceptable outcomes the buffer shows.
  bool adopt_failure(Op op, int n, const Lines& post) {
    const Lines got = buffer_text();
    if (op == LOAD) {
      // A failed load leaves an empty buffer (the save before it succeeded).
      if (maxline != 0 || !got.empty() || text_crlf != 0) return false;
      m_.clear();
      crlf_ = false;
    } else if (got == m_) {
      // Abandoned before it changed anything.
    } else if (got == post) {
      m_ = post;
    } else if (op == DELN) {
      // Whole blocks go one after another: a part of the range may be gone.
      bool found = false;
      for (int k = 1; k < n && !found; k++) {
        Lines part = m_;
        const int e = std::min(cur_ - 1 + k, size());
        part.erase(part.begin() + (cur_ - 1), part.begin() + e);
        if (part == got) {
          m_ = part;
          found = true;
        }
      }
      if (!found) return false;
    } else {
      return false;
    }
    // A failure leaves the position wherever it is valid.
    cur_ = b_line;
    return true;
  }

  // faults: how many kinds of call may fail in one step (0 to 2).
  // start: the lines of the text the run begins with (0: empty). A text
  // past 16-bit line numbers stays there: it shrinks back to 2,000 lines
  // below its start, and its whole text is compared every 25th step.
  void run_model(unsigned seed, int steps, int faults, int start = 0) {
    SCOPED_TRACE("seed " + std::to_string(seed) + (faults > 0 ? " with faults" : ""));
    rng_.seed(seed);
    m_.clear();
    cur_ = 1;
    shrinking_ = false;
    const long faults_before = faults_hit_, refused_before = suspends_refused_;
    size_t largest = 0;
    bufnew();
    crlf_ = false;
    shrink_above_ = start > 0 ? start + 4000 : kShrinkAbove;
    shrink_to_ = start > 0 ? start - 2000 : kShrinkTo;
    const int check_every = start > 0 ? 25 : 1;
    for (int i = 1; i <= start; i++) m_.push_back("s" + std::to_string(i));
    append(m_);
    bufgo(1);
    static const SysOp ops[] = {SysOp::read, SysOp::write, SysOp::seek, SysOp::create, SysOp::open};
    for (int i = 0; i < steps; i++) {
      const Op op = pick();
      std::string line;
      int n = 0;
      if (op == INS || op == REPL) line = random_line();
      if (op == DELN) n = shrinking_ ? rnd(0, 400) : rnd(0, 9) == 0 ? rnd(0, 60) : rnd(0, 6);
      if (op == GO) n = rnd(-3, size() + 5);
      if (op == GETLN) n = rnd(1, 1100);
      if (op == MOVE) {
        move_.from = size() > 0 ? rnd(1, size()) : 1;
        move_.n = size() > 0 ? rnd(0, 4) == 0 ? rnd(0, size() - move_.from + 1)
                                              : rnd(0, std::min(30, size() - move_.from + 1))
                             : 0;
        move_.to = rnd(0, size());
      }
      bool armed = false;
      SysOp fop = SysOp::read;
      if (faults > 0 && rnd(0, 3) == 0) {
        fop = ops[rnd(0, 4)];
        // A failed first open at the start is taken for a missing work file;
        // Only the re-open (the second open) is failed: "Can not re-open work file."
        sys_fail_nth(fop, op == SUSPEND && fop == SysOp::open ? 2 : rnd(1, 4));
        armed = true;
        // A second kind, later on: the failure strikes again while the
        // first is being dealt with.
        const SysOp again = ops[faults > 1 ? rnd(0, 4) : 0];
        if (faults > 1 && again != fop && again != SysOp::open) sys_fail_nth(again, rnd(1, 8));
      }
      Lines post;
      int post_cur = cur_;
      bool ok;
      try {
        ok = run(op, line, n, post, post_cur);
      } catch (HeadlessExit& e) {
        // Only a start from the work file ends the program here (its fatal
        // messages); the file is untouched, so a clean start resumes it.
        ASSERT_EQ(op, SUSPEND) << "step " << i;
        EXPECT_EQ(e.status, 1);
        EXPECT_TRUE(shown("Can not re-open work file."));
        recovered();
        sys_fault_reset();
        resume(suspend_name_);
        ok = true;
        post = m_;
        post_cur = 1;
      }
      if (armed) sys_fault_reset();
      if (ok) {
        m_ = post;
        cur_ = post_cur;
      } else if (op == SUSPEND && suspended_) {
        // The suspend went through; the failure hit the start that followed,
        // which ends the program. The file is untouched: start again.
        faults_hit_++;
        resume(suspend_name_);
        m_ = post;
        cur_ = 1;
      } else {
        faults_hit_++;
        const Lines before = m_;
        const bool adopted = adopt_failure(op, n, post);
        if (!adopted) show_difference(before, post, fop);
        ASSERT_TRUE(adopted) << "step " << i << " (" << op_names[op] << ") left text of " << maxline
                             << " lines: " << buffer_violation();
      }
      const std::string e = i % check_every == 0 || !ok ? mismatch() : quick_mismatch();
      ASSERT_EQ(e, "") << "step " << i << " (" << op_names[op] << ")";
      largest = std::max(largest, m_.size());
    }
    if (std::getenv("QUEN_MODEL_STEPS") != nullptr)
      std::printf("seed %u: %d steps, %ld failed steps, %ld suspends refused, up to %zu lines\n",
                  seed, steps, faults_hit_ - faults_before, suspends_refused_ - refused_before,
                  largest);
  }

  // Where a failed step left the text, for the failure report.
  void show_difference(const Lines& before, const Lines& post, SysOp fop) {
    std::fprintf(stderr, "failed on %s\n", sysop_name(fop));
    {
      const Lines got = buffer_text();
      std::fprintf(stderr, "model %zu post %zu got %zu cur %d b_line %d\n", before.size(),
                   post.size(), got.size(), cur_, b_line);
      for (size_t j = 0; j < got.size() || j < post.size(); j++) {
        std::string a = j < got.size() ? got[j] : "<none>";
        std::string b = j < post.size() ? post[j] : "<none>";
        std::string c = j < before.size() ? before[j] : "<none>";
        if (a != b || a != c)
          std::fprintf(stderr, "%zu: got %zu post %zu model %zu\n", j, a.size(), b.size(),
                       c.size());
      }
    }
  }

  bool suspended_ = false;
  std::string suspend_name_;
  long suspends_refused_ = 0;
  bool shrinking_ = false;
  int shrink_above_ = kShrinkAbove, shrink_to_ = kShrinkTo;
};

std::vector<unsigned> seeds() {
  if (const char* s = std::getenv("QUEN_MODEL_SEED")) return {static_cast<unsigned>(std::atol(s))};
  return {1, 2, 3, 20240611};
}

int steps() {
  if (const char* s = std::getenv("QUEN_MODEL_STEPS")) return std::atoi(s);
  return 3000;
}

TEST_F(ModelTest, RandomEditsMatchTheModel) {
  for (unsigned seed : seeds()) {
    run_model(seed, steps(), 0);
    if (HasFatalFailure()) return;
  }
}

// Texts past 16-bit line numbers: between 34,000 and 40,000 lines.
TEST_F(ModelTest, RandomEditsPastSixteenBitLineNumbers) {
  // Other tests of this program lower the line limit; this one needs it all.
  const int32_t lowered = buf_maxlines;
  buf_maxlines = MAX_LINES;
  for (unsigned seed : seeds()) {
    run_model(seed + 3000, steps() / 6, 0, 36000);
    if (HasFatalFailure()) break;
  }
  buf_maxlines = lowered;
}

TEST_F(ModelTest, RandomEditsWithDiskFailures) {
  for (unsigned seed : seeds()) {
    run_model(seed + 1000, steps(), 1);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(faults_hit_, 0);
}

TEST_F(ModelTest, RandomEditsWithRepeatedDiskFailures) {
  for (unsigned seed : seeds()) {
    run_model(seed + 2000, steps(), 2);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(faults_hit_, 0);
}

}  // namespace
}  // namespace quen::test
