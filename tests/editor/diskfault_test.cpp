// Disk failures in the middle of an editing operation: every read, write and
// seek the operation makes is failed in turn, the recovery runs as after any
// disk error, and the text typed must all be in the buffer (or still in the
// changed edit line), with nothing else changed and the window true to it.
#include <functional>
#include <map>

#include "tests/editor/fixture.h"

namespace quen::test {
namespace {

using Text = std::vector<std::string>;

void type(const std::string& s) {
  for (char c : s) edins(c);
}

// The text with line n (1-based) replaced, inserted before, or deleted.
Text with(Text t, int n, const std::string& s) {
  t[n - 1] = s;
  return t;
}
Text inserted(Text t, int n, const std::string& s) {
  t.insert(t.begin() + (n - 1), s);
  return t;
}
Text without(Text t, int n) {
  t.erase(t.begin() + (n - 1));
  return t;
}

// Where two texts first differ, for a readable failure; empty when equal.
std::string differ(const Text& a, const Text& b) {
  if (a == b) return "";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  std::string r = "line " + std::to_string(i + 1) + ": ";
  r += i < a.size() ? "\"" + a[i] + "\"" : "(none)";
  r += " / expected ";
  r += i < b.size() ? "\"" + b[i] + "\"" : "(none)";
  return r + " (" + std::to_string(a.size()) + " / " + std::to_string(b.size()) + " lines)";
}

// Lines of 70 characters made of words, so that a wrap finds a blank.
Text wordy(int n) {
  Text v;
  for (int i = 1; i <= n; i++) {
    char b[32];
    std::snprintf(b, sizeof b, "line %04d ", i);
    std::string s = b;
    while (s.size() < 70)
      s += s.size() % 7 == 6 ? ' ' : static_cast<char>('a' + (i + s.size()) % 26);
    v.push_back(s);
  }
  return v;
}

constexpr int LINES = 600;

// What an operation does: the cursor's line and index to type at, the text
// typed there first, the operation (with the key wait's drawing), and the
// text it must leave, given the text before and the edit line typed.
struct Op {
  const char* name;
  int16_t index;
  std::string typed;
  std::function<void(int16_t line)> run;
  std::function<Text(const Text& t, int line, const std::string& typed_line)> after;
};

// Long enough that the line no longer fits in its full block: writing it
// back splits the block first, which reads and writes before the line goes in.
const std::string TYPED = "The quick brown fox jumps over the dog. ";
const size_t SPLIT_AT = 5 + TYPED.size();  // the split types at index 5
const std::string WRAPPED = "XYZXYZXYZ";   // brings a 70-character line to column 79

const Op OPS[] = {
    {"typing, then Down", 0, TYPED, [](int16_t) { eddn(); },
     [](const Text& t, int n, const std::string& e) { return with(t, n, e); }},
    {"typing, then Up", 0, TYPED, [](int16_t) { edup(); },
     [](const Text& t, int n, const std::string& e) { return with(t, n, e); }},
    {"typing, then a jump far away", 0, TYPED,
     [](int16_t n) { edgo(static_cast<int16_t>(n - 150), 0); },
     [](const Text& t, int n, const std::string& e) { return with(t, n, e); }},
    {"typing while the window fills", 0, TYPED,
     // The rows drawn in the key wait read other blocks with the line changed.
     [](int16_t) { edfill(edtop, 1, 24); },
     [](const Text& t, int n, const std::string& e) { return with(t, n, e); }},
    {"split", 5, TYPED, [](int16_t) { edsplit(); },
     [](const Text& t, int n, const std::string& e) {
       return inserted(with(t, n, e.substr(0, SPLIT_AT)), n + 1, e.substr(SPLIT_AT));
     }},
    {"join", 0, TYPED, [](int16_t) { edjoin(); },
     [](const Text& t, int n, const std::string& e) {
       return without(with(t, n - 1, t[n - 2] + e), n);
     }},
    // Nothing to write back first, so the deletion brings in the blocks.
    {"join an unchanged line", 0, "", [](int16_t) { edjoin(); },
     [](const Text& t, int n, const std::string& e) {
       return without(with(t, n - 1, t[n - 2] + e), n);
     }},
    {"open above", 0, TYPED, [](int16_t) { ednewup(); },
     [](const Text& t, int n, const std::string& e) { return inserted(with(t, n, e), n, ""); }},
    {"open below", 0, TYPED, [](int16_t) { ednewdn(); },
     [](const Text& t, int n, const std::string& e) { return inserted(with(t, n, e), n + 1, ""); }},
    // The line's changes go with it: only the text before them may stay.
    {"zap", 0, TYPED, [](int16_t) { edzap(); },
     [](const Text& t, int n, const std::string&) { return without(t, n); }},
    {"wrap", 70, WRAPPED, [](int16_t) { edins('W'); },
     [](const Text& t, int n, const std::string& e) {
       const std::string full = e + "W";
       const size_t cut = full.rfind(' ') + 1;
       return inserted(with(t, n, full.substr(0, cut)), n + 1, full.substr(cut));
     }},
};

class DiskFault : public EditorTest {
 protected:
  // The text, the window placed with line n on the given row, the typing,
  // and the slots filled with dirty blocks from one side of the line.
  void prepare(const Op& op, int16_t n, int row, const std::vector<int16_t>& side) {
    sys_fault_reset();
    load();
    wrapon = 1;
    start(static_cast<int16_t>(n + 13 - row));
    edgo(n, op.index);
    edfinish();
    type(op.typed);
    for (int16_t f : side) {
      bufgo(f);
      char buf[MAX_STORED + 1];
      const int16_t len = bufgetln(buf, sizeof buf);
      bufrepl(buf, len);
    }
    bufgo(n);
    messages.clear();
  }

  // The text into the buffer; lines cut_from.. cut_count of them taken out
  // again, so that the line before them is left alone in its block.
  void load() {
    bufnew();
    add(full);
    if (cut_count > 0) {
      bufgo(cut_from);
      bufdeln(cut_count);
    }
  }

  // A line in each of the 9 blocks next to line n's block on one side
  // (step -1 above, 1 below), the farthest first. Changed in that order,
  // they leave every other slot dirty (each change brings the neighbours in
  // to be merged), the blocks on the other side out of memory, and any
  // block the operation brings in costs a write, a seek and a read.
  std::vector<int16_t> side_of(int16_t n, int step) {
    std::vector<int16_t> v;
    bufgo(n);
    int16_t last = b_start;
    for (int16_t l = n; v.size() < 9; l = static_cast<int16_t>(l + step)) {
      bufgo(l);
      if (b_start != last) v.insert(v.begin(), l);
      last = b_start;
    }
    return v;
  }

  // The edit line, the buffer and the window agree.
  void consistent() {
    EXPECT_EQ(eddirty, 0);
    EXPECT_EQ(b_line, edline);
    if (b_line <= maxline) {
      EXPECT_EQ(edit_line(), line(b_line));
    }
    edfinish();
    EXPECT_EQ(window(), expected_window());
  }

  // Fails the calls of one kind the operation makes, one at a time, each
  // in a fresh run; returns how many hit, -1 after a failed check.
  int fail_each(const Op& op, int16_t n, int row, const std::vector<int16_t>& side, SysOp kind,
                const Text& typed, const Text& done) {
    for (long k = 1; k < 500; k++) {
      SCOPED_TRACE("call " + std::to_string(k));
      prepare(op, n, row, side);
      sys_fail_nth(kind, k);
      const bool hit = disk_error_in([&] {
        op.run(n);
        edfinish();
      });
      sys_fail_nth(kind, 0);
      if (!hit) {
        // What is still typed in the edit line goes in as any move would.
        edrepl();
        consistent();
        EXPECT_EQ(differ(lines(), done), "");
        return ::testing::Test::HasFailure() ? -1 : static_cast<int>(k - 1);
      }
      // As the driver's recovery point does.
      wd_depth = 0;
      EXPECT_FALSE(messages.empty());
      edrecover();
      const Text now = lines();
      EXPECT_TRUE(now == typed || now == done)
          << "the text is neither as it was (" << differ(now, typed)
          << ") nor as the operation leaves it (" << differ(now, done) << ")";
      consistent();
      if (::testing::Test::HasFailure()) return -1;
    }
    ADD_FAILURE() << "the failures never stopped hitting";
    return -1;
  }

  const Text full = wordy(LINES);
  int16_t cut_from = 0, cut_count = 0;
  Text text = full;  // what load leaves
};

TEST_F(DiskFault, EveryOperationLosesNoTypedText) {
  // The cursor's line: the first and the last of a block near the middle
  // of the text, so that the lines next to it are in other blocks; and a
  // line alone in its block, whose deletion brings in its neighbours before
  // it changes anything.
  load();
  bufgo(300);
  const int16_t first = b_start;
  int16_t last = first;
  for (;;) {
    bufgo(static_cast<int16_t>(last + 1));
    if (b_start != first) break;
    last++;
  }
  struct Place {
    int16_t n;
    std::vector<int16_t> side;
    const char* from;
    int16_t cut_from, cut_count;
  };
  std::vector<Place> places;
  for (int16_t n : {first, last}) {
    places.push_back({n, side_of(n, -1), "above", 0, 0});
    places.push_back({n, side_of(n, 1), "below", 0, 0});
  }
  cut_from = static_cast<int16_t>(first + 1);
  cut_count = static_cast<int16_t>(last - first);
  load();
  bufgo(first);
  ASSERT_EQ(b_start, first);
  bufgo(cut_from);
  ASSERT_NE(b_start, first) << "the line is not alone in its block";
  places.push_back({first, side_of(first, -1), "above", cut_from, cut_count});
  places.push_back({first, side_of(first, 1), "below", cut_from, cut_count});
  const struct {
    const char* name;
    SysOp kind;
  } kinds[] = {{"read", SysOp::read}, {"write", SysOp::write}, {"seek", SysOp::seek}};
  for (const Op& op : OPS) {
    std::map<std::string, int> hits;
    for (const Place& p : places) {
      cut_from = p.cut_from;
      cut_count = p.cut_count;
      text = full;
      if (cut_count > 0)
        text.erase(text.begin() + (cut_from - 1), text.begin() + (cut_from - 1 + cut_count));
      for (int row : {1, 13, 24}) {
        const int16_t n = p.n;
        const std::string e =
            text[n - 1].substr(0, op.index) + op.typed + text[n - 1].substr(op.index);
        // A character the operation itself types is in the line when it
        // fails, as any typed character is.
        const Text typed = with(text, n, e + (op.name == std::string("wrap") ? "W" : ""));
        const Text done = op.after(text, n, e);
        for (const auto& k : kinds) {
          SCOPED_TRACE(std::string(op.name) + ", line " + std::to_string(n) + " on row " +
                       std::to_string(row) + ", dirty blocks " + p.from +
                       (cut_count > 0 ? ", alone in its block" : "") + ", failing a " + k.name);
          const int got = fail_each(op, n, row, p.side, k.kind, typed, done);
          if (got < 0) return;
          hits[k.name] += got;
        }
      }
    }
    // Each operation really met every kind of failure somewhere.
    for (const auto& k : kinds)
      EXPECT_GT(hits[k.name], 0) << op.name << ": no " << k.name << " failed";
  }
}

}  // namespace
}  // namespace quen::test
