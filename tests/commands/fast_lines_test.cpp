// Inject, copy, move and extract store or read most lines without the calls
// of bufins, bufdn and bufgetln, once a line like them has been through the
// calls. Nothing may tell the two ways apart: the text, the screen, the work
// file, every slot's place in the recency order, the position, the calls of
// each kind the fault seam counts and the passes of every trace point are
// the same as when every line goes through the calls: every count that the
// tracing keeps for a point, and the trace file.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "buffer/block.h"
#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

struct Outcome {
  std::vector<std::string> text, screen;
  std::string work_file, extracted;
  std::vector<int> slot_state;  // lru, status, block of each slot
  std::vector<int> position;
  std::map<std::string, std::vector<long>> counts;  // wd_counts, added by the command, by point
  std::string trace;        // what the command wrote, then the statistics report
  std::vector<long> calls;  // of each kind, by the command
  long changes = 0;         // buf_gen's steps
};

class FastLines : public CommandTest {
 protected:
  void TearDown() override {
    fast_lines = 1;
    CommandTest::TearDown();
    if (nslots != MAX_SLOTS) buf_maxslots = MAX_SLOTS;
  }

  static std::vector<std::string> lines(int n, int width, const std::string& tag) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; i++) {
      std::string l = tag + std::to_string(i);
      while (static_cast<int>(l.size()) < width) l += static_cast<char>('a' + (i + l.size()) % 26);
      out.push_back(l.substr(0, static_cast<size_t>(width)));
    }
    return out;
  }

  // Every point's counts from zero, so that the report shows the command's
  // alone, and a trace file of its own.
  static void fresh_trace() {
    wd_reset();
    unlink("trace");
    for (int i = 0; i < wd_used; i++)
      for (auto count : wd_counts) wd_table[i].*count = 0;
  }

  static std::map<std::string, std::vector<long>> counts() {
    wd_settle();
    std::map<std::string, std::vector<long>> m;
    for (int i = 0; i < wd_used; i++) {
      std::vector<long>& v = m[wd_table[i].name];
      v.resize(WD_COUNTS);
      for (int c = 0; c < WD_COUNTS; c++) v[static_cast<size_t>(c)] += wd_table[i].*wd_counts[c];
    }
    return m;
  }

  // The trace file so far and the report, which lists every point's counts.
  static std::string take_trace() {
    wd_stats();
    wd_reset();
    return read_file_bytes("trace");
  }

  Outcome run_with(int fast, int nslot, const std::vector<std::string>& text,
                   const std::string& line, const char* traced, const std::string& typed = "") {
    bufend();
    buf_maxslots = static_cast<int16_t>(nslot);
    bufinit();
    // A new block keeps what its slot held: both runs start from the same bytes.
    for (int i = 0; i < nslots; i++) std::memset(slots[i]->image, 0, BLOCK_SIZE);
    set_text(text);
    // The status row as the other runs found it: it redraws only what changed.
    statinit();
    statupd();
    unlink("out.txt");
    fresh_trace();
    if (traced != nullptr) WD_ON(traced);
    std::vector<long> calls0;
    for (int op = 0; op <= static_cast<int>(SysOp::sync); op++)
      calls0.push_back(sys_calls(static_cast<SysOp>(op)));
    const uint32_t gen0 = buf_gen;

    // The answers to the command's questions.
    answers.clear();
    waits.clear();  // the prompts met so far: each run may meet as many
    for (char c : typed) answers.push_back(static_cast<unsigned char>(c));
    fast_lines = static_cast<int16_t>(fast);
    EXPECT_FALSE(disk_error_in([&] { run(line); })) << "no disk error";
    fast_lines = 1;
    if (traced != nullptr) WD_OFF(traced);

    Outcome o;
    for (const auto& [name, v] : counts())
      if (v != std::vector<long>(WD_COUNTS, 0)) o.counts[name] = v;
    o.trace = take_trace();
    for (int op = 0; op <= static_cast<int>(SysOp::sync); op++)
      o.calls.push_back(sys_calls(static_cast<SysOp>(op)) - calls0[static_cast<size_t>(op)]);
    o.changes = static_cast<long>(buf_gen - gen0);
    for (int i = 0; i < nslots; i++) {
      o.slot_state.push_back(slots[i]->lru);
      o.slot_state.push_back(slots[i]->status);
      o.slot_state.push_back(slots[i]->diskp);
    }
    o.position = {b_line, b_start, b_slot->diskp, maxline, head, tail, free, max_diskp, b_cflag};
    for (int r = 0; r < 25; r++) o.screen.push_back(row(r));
    o.extracted = read_file_bytes("out.txt");
    o.text = this->text();
    EXPECT_EQ(bufsusp(), 1);
    o.work_file = read_file_bytes(WORK_FILE);
    unlink(WORK_FILE);
    bufinit();
    return o;
  }
};

TEST_F(FastLines, NothingTellsTheFastLinesApart) {
  const auto text60 = lines(600, 60, "text ");
  const auto text5 = lines(3000, 5, "t");
  const std::string wide(12, 'w');
  const auto textw = lines(1500, 18, wide);
  const struct {
    const char* what;
    const std::vector<std::string>* text;
    std::string in;  // in.txt
    const char* line;
    int slots;
    const char* traced = nullptr;  // a point that writes: every line goes through the calls
    std::string typed = "";        // the answers to its questions
  } cases[] = {
      {"inject after the last line", &text60, crlf(lines(2000, 70, "in ")), "inject in.txt 600",
       MIN_SLOTS},
      {"inject into a block's middle", &text60, crlf(lines(2000, 70, "in ")), "inject in.txt 300",
       MIN_SLOTS},
      {"inject before line 1", &text60, crlf(lines(1500, 30, "in ")), "inject in.txt 0", MAX_SLOTS},
      {"inject of empty lines", &text5, std::string(6000, '\n'), "inject in.txt 1000", MIN_SLOTS},
      {"inject of lines too long, each told", &text60,
       crlf(lines(5, MAX_STORED + 40, "long ")) + crlf(lines(200, 10, "short ")),
       "inject in.txt 10", MIN_SLOTS},
      {"inject of lines of every length", &text5,
       [] {
         std::string s;
         for (int i = 0; i < 1500; i++)
           s += std::string(static_cast<size_t>(i * 37 % 199), 'x') + "\r\n";
         return s;
       }(),
       "inject in.txt 2999", MIN_SLOTS},
      {"copy to the end", &text60, "", "copy 1 400 600", MIN_SLOTS},
      {"copy upwards", &text5, "", "copy 2000 3000 5", MAX_SLOTS},
      {"move down", &text60, "", "move 1 400 600", MIN_SLOTS},
      {"move up", &text5, "", "move 1500 3000 100", MIN_SLOTS},
      {"extract", &text60, "", "extract out.txt 2 599", MIN_SLOTS},
      {"extract to the end", &text5, "", "extract out.txt 1000 3000", MAX_SLOTS},
      {"inject, its stores traced", &text60, crlf(lines(300, 70, "in ")), "inject in.txt 300",
       MIN_SLOTS, "bufins"},
      {"move, its reads traced", &text60, "", "move 1 200 600", MIN_SLOTS, "bufgetln"},
      {"copy, its steps traced", &text5, "", "copy 200 900 5", MIN_SLOTS, "bufdn"},
      {"extract, the recency order traced", &text60, "", "extract out.txt 2 300", MIN_SLOTS,
       "do_lru"},
      // A change of every line writes the blocks it leaves in runs.
      {"change of every line", &text60, "", "change", MIN_SLOTS, nullptr, "text\rTEXT\ra"},
      {"change that shortens every line", &text60, "", "change 100 500", MIN_SLOTS, nullptr,
       "text \rt\ra"},
      {"change at forty slots", &text5, "", "change", MAX_SLOTS, nullptr, "t\rT\ra"},
      // Lines that grow until their blocks split.
      {"change that lengthens every line", &text60, "", "change", MIN_SLOTS, nullptr,
       "text \rlonger text \ra"},
      {"change, its merges traced", &text60, "", "change", MIN_SLOTS, "combine1", "text\rTEXT\ra"},
      // Lines that shrink until their blocks merge.
      {"change that empties most of every line", &textw, "", "change", MIN_SLOTS, nullptr,
       wide + "\r\ra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes("in.txt", c.in);
    const Outcome slow = run_with(0, c.slots, *c.text, c.line, c.traced, c.typed);
    const Outcome fast = run_with(1, c.slots, *c.text, c.line, c.traced, c.typed);
    // The passes known from before.
    const Outcome again = run_with(1, c.slots, *c.text, c.line, c.traced, c.typed);
    EXPECT_GT(slow.counts.count("bufdn"), 0u) << "the counts of the calls";
    if (!c.typed.empty()) {
      EXPECT_NE(slow.text, *c.text) << "the change changed lines";
    }
    if (c.traced != nullptr) {
      const std::string written = slow.trace.substr(0, slow.trace.find("Report of statistics"));
      EXPECT_GT(std::count(written.begin(), written.end(), '\n'), 20) << "lines of " << c.traced;
    }
    for (const Outcome* o : {&fast, &again}) {
      EXPECT_TRUE(o->text == slow.text) << "the text";
      EXPECT_EQ(o->screen, slow.screen);
      EXPECT_TRUE(o->work_file == slow.work_file) << "the work file";
      EXPECT_TRUE(o->extracted == slow.extracted) << "the extracted file";
      EXPECT_EQ(o->slot_state, slow.slot_state) << "the slots";
      EXPECT_EQ(o->position, slow.position);
      for (const auto& [name, v] : slow.counts) {
        auto it = o->counts.find(name);
        EXPECT_EQ(it == o->counts.end() ? std::vector<long>(WD_COUNTS, 0) : it->second, v)
            << "counts of " << name;
      }
      for (const auto& [name, v] : o->counts)
        EXPECT_TRUE(slow.counts.count(name) != 0) << "counts of " << name << ": " << v[0];
      EXPECT_TRUE(o->trace == slow.trace) << "the trace";
      EXPECT_EQ(o->calls, slow.calls);
      EXPECT_EQ(o->changes, slow.changes);
    }
  }
}

// A trace point that writes stops the fast lines: each line then goes
// through the calls, and the trace holds every line's passes as before.
TEST_F(FastLines, ATracePointOnGetsEveryLine) {
  const auto text = lines(300, 60, "text ");
  write_file_bytes("in.txt", crlf(lines(300, 60, "in ")));
  std::string traces[2];
  for (int fast = 0; fast <= 1; fast++) {
    set_text(text);
    wd_reset();
    unlink("trace");
    WD_ON("do_lru");
    fast_lines = static_cast<int16_t>(fast);
    run("inject in.txt 300");
    fast_lines = 1;
    WD_OFF("do_lru");
    wd_reset();
    traces[fast] = read_file_bytes("trace");
  }
  EXPECT_GT(traces[0].size(), 300u * 50) << "a line of do_lru for each line";
  EXPECT_TRUE(traces[1] == traces[0]) << "the traces differ";
}

}  // namespace
}  // namespace quen::test
