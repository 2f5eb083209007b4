// Injected faults through the whole editor. For each operation and each kind
// of system call, the nth call of that kind from the start of the operation
// fails, for n = 1, 2, ... until a run no longer reaches call n. Every fault
// point must end with the right message, the editor back in edit mode (or
// ended as a quit ends) and the text whole: a later save to a fresh name, or
// a resume after a quit, shows what the buffer really holds.
//
// The lasting rows make every call of the kind from the nth on fail, as a
// disk that has gone away does, until the editor is back at its key wait
// (each message acknowledged in turn); then the disk comes back and the
// same checks follow.
//
// The figures: build-faults/tests/test_faults prints one line per operation
// and kind and, at the end, "fault points: tried N, passed M".

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/platform.h"
#include "system/system.h"
#include "tests/support/scenario.h"
#include "tests/support/support.h"

namespace quen::test {
namespace {

using Text = std::vector<std::string>;

// --- texts ---

// 2000 lines of 60 characters: about 125 blocks, far beyond 10 slots.
std::string big_line(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "L%04d ", i);
  return b + std::string(54, static_cast<char>('a' + i % 26));
}

Text numbered_text(int n) {
  Text t;
  for (int i = 1; i <= n; i++) t.push_back(big_line(i));
  return t;
}

const Text& big() {
  static const Text t = numbered_text(2000);
  return t;
}

// 200 lines: about 13 blocks, enough to swap while it is injected.
const Text& mid() {
  static const Text t = numbered_text(200);
  return t;
}

// Lines changed before the operation, each in a block of its own, so that
// dirty blocks are resident (and some already written) when it starts.
const int kEdited[] = {1500, 1530, 1560, 1590, 1620, 1650, 1680, 1710};

Keys edit_keys() {
  Keys k;
  for (int n : kEdited)
    k = k + text(std::string("g").append(std::to_string(n))) + Keys{key::Enter, key::ctrl('n')} +
        text("E") + Keys{key::ctrl('e')};
  return k;
}

const Text& edited() {
  static const Text t = [] {
    Text e = big();
    for (int n : kEdited) e[n - 1] = "E" + e[n - 1];
    return e;
  }();
  return t;
}

// Lines first..last (from 1) of t inserted after line after.
Text with_copy(const Text& t, int first, int last, int after, int count) {
  Text out = t;
  Text block(t.begin() + first - 1, t.begin() + first - 1 + count);
  (void)last;
  out.insert(out.begin() + after, block.begin(), block.end());
  return out;
}

Text with_move(const Text& t, int first, int last, int after) {
  Text out = with_copy(t, first, last, after, last - first + 1);
  const int n = last - first + 1;
  const int from = first < after ? first - 1 : first - 1 + n;
  out.erase(out.begin() + from, out.begin() + from + n);
  return out;
}

// --- what a run shows ---

const std::string kProbe = "fault-probe";

struct Outcome {
  bool probed = false;  // the editor waited after the operation
  long calls = -1;      // calls of the kind from the arming to that wait
  std::string message;  // the message then; "" when the mode prompt showed
  // A lasting fault: the messages shown after it, one per acknowledgement,
  // before the editor was back at its key wait.
  std::vector<std::string> more{};
  bool after_seen = false;
  std::string after;       // the prompt after one more key
  std::string name;        // the file name field then
  int line = 0;            // the line field then
  std::string cursor;      // the text on the cursor's row then
  ScenarioResult end;      // the whole run
  ScenarioResult resumed;  // a second start in the same directory
};

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

// The message of a status row, without "Error:"; "" for a mode prompt, also
// when a command's word of success follows it (it waits for no key).
std::string message_of(const std::string& row0) {
  std::string p = trim(prompt_text(row0));
  for (const char* mode : {"edit:", "insert:", "escape:", "overtype:"})
    if (p.rfind(std::string(mode) + "  ", 0) == 0) p = mode;
  if (p == "edit:" || p == "insert:" || p == "escape:" || p == "overtype:") return "";
  if (p.rfind("Error:", 0) == 0) p = trim(p.substr(6));
  return p;
}

// --- in the child ---

long g_base = 0;
bool g_after = false;  // the after probe is written

void probe_line(std::ofstream& f, const std::string& s) { f << s << '\n'; }

void lift(SysOp kind) {
  sys_fail_nth(kind, 0);
  sys_fail_from(kind, 0);
}

// After the operation: how far the calls got, and the message shown. A
// one-off fault is over; a lasting one stays until the editor is back.
void write_probe(SysOp kind, bool lasting) {
  std::ofstream f(kProbe, std::ios::app);
  auto& h = dynamic_cast<Headless&>(plat());
  f << "P " << sys_calls(kind) - g_base << '\n';
  probe_line(f, h.row(0));
  if (!lasting) lift(kind);
}

// One key later: the prompt, and the row the cursor is on. Under a lasting
// fault each further message is noted and acknowledged instead, up to the
// last chance; then the disk comes back.
void write_after(SysOp kind, bool lasting, bool last_chance) {
  if (g_after) return;
  std::ofstream f(kProbe, std::ios::app);
  auto& h = dynamic_cast<Headless&>(plat());
  if (lasting && !last_chance && !message_of(h.row(0)).empty()) {
    f << "M\n";
    probe_line(f, h.row(0));
    return;
  }
  lift(kind);
  g_after = true;
  f << "A\n";
  probe_line(f, h.row(0));
  probe_line(f, h.row(h.cursor_row()));
}

void arm(SysOp kind, long n, bool lasting) {
  g_base = sys_calls(kind);
  if (n <= 0) return;
  if (lasting)
    sys_fail_from(kind, n);
  else
    sys_fail_nth(kind, n);
}

void ten_slots() { sys_fail_nth(SysOp::alloc, 11); }

// A run that loops for ever dies instead, and counts as an editor that died.
void watchdog() { alarm(60); }

void read_probe(const std::string& dir, Outcome& o) {
  std::ifstream f(dir + "/" + kProbe);
  std::string tag;
  while (std::getline(f, tag)) {
    if (tag.rfind("P ", 0) == 0) {
      std::string row;
      std::getline(f, row);
      o.probed = true;
      o.calls = std::atol(tag.c_str() + 2);
      o.message = message_of(row);
    } else if (tag == "M") {
      std::string row;
      std::getline(f, row);
      o.more.push_back(message_of(row));
    } else if (tag == "A") {
      std::string row, cur;
      std::getline(f, row);
      std::getline(f, cur);
      o.after_seen = true;
      o.after = trim(prompt_text(row));
      o.name = row.size() > 25 ? trim(row.substr(25, 16)) : "";
      o.line = std::atoi(row.substr(6, 5).c_str());
      o.cursor = trim(cur);
    }
  }
}

// --- the operations ---

const Keys kAck{key::ctrl('e')};  // takes a message away, or stays in edit mode
// What the buffer holds, by a save to a fresh name; then the end.
const Keys kShow = cmd("name check.txt") + cmd("save") + kAck + cmd("exit") + text("y");
const std::string kNoFile = "..no file..";

using Judge = std::function<std::string(const Outcome&)>;

struct Operation {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files{};
  std::vector<std::string> args{};
  bool ten = true;        // 10 slots, so that big texts swap
  bool at_start = false;  // the operation is the start-up itself
  Keys setup{}, op{}, check = kShow;
  Keys resume{};  // keys of a second start in the same directory, if any
  Judge judge{};
};

// Where a file's lines first differ from the wanted ones.
std::string first_difference(const std::string& bytes, const Text& want) {
  Text got;
  std::string l;
  for (char c : bytes) {
    if (c == '\n') {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      got.push_back(l);
      l.clear();
    } else {
      l += c;
    }
  }
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  std::string out = std::to_string(got.size()) + " lines, " + std::to_string(want.size()) +
                    " wanted; line " + std::to_string(i + 1) + " is \"" +
                    (i < got.size() ? got[i].substr(0, 12) : "(none)") + "\", wanted \"" +
                    (i < want.size() ? want[i].substr(0, 12) : "(none)") + "\"";
  return out;
}

std::string same_text(const ScenarioResult& r, const std::string& file, const Text& want,
                      const char* what) {
  if (!r.has(file)) return std::string(what) + ": " + file + " missing";
  if (r.file(file) == lf(want)) return "";
  return std::string(what) + ": " + file + " differs: " + first_difference(r.file(file), want);
}

bool is_text(const ScenarioResult& r, const std::string& file, const Text& want) {
  return r.has(file) && r.file(file) == lf(want);
}

// The run itself ended normally, through the check keys.
std::string ended(const ScenarioResult& r) {
  if (r.crashed) return "the editor died";
  if (r.starved) return "the keys ran out (stuck at \"" + trim(r.line(0)) + "\")";
  if (r.status != 0) return "exit status " + std::to_string(r.status);
  return "";
}

// A message shown must be one of these; afterwards edit mode.
std::string message_ok(const Outcome& o, const std::set<std::string>& allowed) {
  if (o.message.empty()) return "";
  if (!allowed.count(o.message)) return "unexpected message \"" + o.message + "\"";
  for (const auto& m : o.more)
    if (!allowed.count(m)) return "unexpected further message \"" + m + "\"";
  if (!o.after_seen) return "no wait after the message";
  if (o.after != "edit:") return "after the message: \"" + o.after + "\", not edit mode";
  return "";
}

std::string first_of(std::initializer_list<std::string> errs) {
  for (const auto& e : errs)
    if (!e.empty()) return e;
  return "";
}

const std::string kFull = "Disk or directory full?", kNotReady = "Drive not ready?",
                  kSeek = "Bad Seek", kSwapFile = "Can not open swap file.",
                  kNotFound = "File not found.", kTempOpen = "Can not open temporary file.",
                  kTempWrite = "Can not write temporary file.",
                  kTempRead = "Can not read temporary file.", kWriteFile = "Can not write file.",
                  kReadFile = "Can not read file.";

// A load that failed: the buffer empty and no file named. A read that
// fails while the window is drawn comes after the load: the text is then
// whole (named, or not when the start-up drops its argument).
std::string failed_load(const Outcome& o, const char* name_kept) {
  if (is_text(o.end, "check.txt", big()) && (o.name == kNoFile || o.name == name_kept))
    return std::string();
  if (o.name != kNoFile) return "a failed load left the name \"" + o.name + "\"";
  return same_text(o.end, "check.txt", {}, "a failed load left text");
}

std::string loaded_big(const Outcome& o) {
  if (o.name != "big.txt") return "loaded, but the name shown is \"" + o.name + "\"";
  return same_text(o.end, "check.txt", big(), "loaded text");
}

Operation startup_load() {
  Operation op{.name = "start-up load", .files = {{"big.txt", lf(big())}}, .args = {"big.txt"}};
  op.at_start = true;
  op.judge = [](const Outcome& o) {
    if (o.message.empty()) return loaded_big(o);
    return failed_load(o, "..no file..");
  };
  return op;
}

Operation load_command() {
  Operation op{.name = "load command",
               .files = {{"small.txt", "s1\ns2\n"}, {"big.txt", lf(big())}},
               .args = {"small.txt"}};
  op.op = cmd("load big.txt");
  op.judge = [](const Outcome& o) {
    if (o.message.empty()) return loaded_big(o);
    // Refused before anything changed (the existence test could not open it).
    if (o.message == kNotFound && o.name == "small.txt")
      return same_text(o.end, "check.txt", {"s1", "s2"}, "a refused load changed the text");
    return failed_load(o, "big.txt");
  };
  return op;
}

// "Z" typed at the start of the line shown as current ("b" first: a
// command leaves the column as it was) must land on that
// line, of one of the texts the operation may leave, and the cursor's row
// must show that line: an edit line out of step with the buffer would
// write itself over another line.
const Keys kType = Keys{key::ctrl('e')} + text("b") + Keys{key::ctrl('n')} + text("Z") + kAck;

std::string typed_into(const Outcome& o, const std::vector<Text>& may_leave) {
  if (!o.after_seen) return "no wait after the operation";
  const int l = o.line;
  for (const Text& t : may_leave) {
    if (l < 1 || l > static_cast<int>(t.size())) continue;
    Text want = t;
    want[l - 1] = "Z" + want[l - 1];
    if (!is_text(o.end, "check.txt", want)) continue;
    if (o.cursor == t[l - 1]) return "";
    return "typing after the operation found line " + std::to_string(l) +
           ", but the cursor's row shows \"" + o.cursor.substr(0, 12) + "\"";
  }
  Text want = may_leave.front();
  if (l >= 1 && l <= static_cast<int>(want.size())) want[l - 1] = "Z" + want[l - 1];
  return "typing after the operation at line " + std::to_string(l) +
         ": check.txt differs: " + first_difference(o.end.file("check.txt"), want) +
         "; the cursor's row shows \"" + o.cursor.substr(0, 12) + "\"";
}

const std::string kAbsent = "..absent..";

// A new file waits under a name with ".quen-" in it until it is whole.
std::string leftover(const ScenarioResult& r) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(r.dir, ec))
    if (e.path().filename().string().find(".quen-") != std::string::npos)
      return "a temporary file was left: " + e.path().filename().string();
  return "";
}

// The buffer still holds the edited text; the file is written whole when the
// operation reported success, and otherwise either that or, byte for byte,
// what it was before (kAbsent: no file); no temporary file is left.
Judge text_kept(std::string out, Text want_out, std::string before) {
  return [out, want_out, before](const Outcome& o) {
    std::string e = typed_into(o, {edited()});
    if (e.empty()) e = leftover(o.end);
    if (!e.empty() || out.empty()) return e;
    if (o.message.empty() || is_text(o.end, out, want_out))
      return same_text(o.end, out, want_out, "reported written");
    if (before == kAbsent) return o.end.has(out) ? "a failed write left a part of " + out : "";
    if (!o.end.has(out)) return "a failed write removed " + out;
    if (o.end.file(out) != before)
      return "a failed write changed " + out + " (" + std::to_string(o.end.file(out).size()) +
             " bytes, " + std::to_string(before.size()) + " before)";
    return e;
  };
}

Operation save_op() {
  Operation op{.name = "save", .files = {{"big.txt", lf(big())}}, .args = {"big.txt"}};
  op.setup = edit_keys() + cmd("name out.txt");
  op.op = cmd("save");
  op.judge = text_kept("out.txt", edited(), kAbsent);
  op.check = kType + kShow;
  return op;
}

Operation resave_op() {
  Operation op{.name = "resave", .files = {{"big.txt", lf(big())}}, .args = {"big.txt"}};
  op.setup = edit_keys();
  op.op = cmd("resave");
  op.judge = text_kept("big.txt", edited(), lf(big()));
  op.check = kType + kShow;
  return op;
}

Operation extract_op() {
  Operation op{.name = "extract",
               .files = {{"big.txt", lf(big())}, {"part.txt", "old part\r\n"}},
               .args = {"big.txt"}};
  op.setup = edit_keys();
  op.op = cmd("extract part.txt 1500 1502");
  op.judge =
      text_kept("part.txt", Text(edited().begin() + 1499, edited().begin() + 1502), "old part\r\n");
  op.check = kType + kShow;
  return op;
}

// copy and move of lines 1500..1502 after line 10. A disk error while the
// block goes in may leave part of it inserted (the operation is abandoned
// where it stands); nothing may be lost, and a message must say so.
Judge block_judge(bool moving) {
  return [moving](const Outcome& o) {
    const Text done =
        moving ? with_move(edited(), 1500, 1502, 10) : with_copy(edited(), 1500, 1502, 10, 3);
    if (o.end.has("@@TEMP@@.TMP")) return std::string("the temporary file was left");
    if (o.message.empty()) return typed_into(o, {done});
    std::vector<Text> may{edited()};
    // A disk error abandons it where it stands: part of the block may be in,
    // or all of it (the redraw afterwards failed).
    const bool disk = o.message == kFull || o.message == kNotReady || o.message == kSeek;
    if (disk) {
      may.push_back(done);
      for (int k = 1; k <= 3; k++) may.push_back(with_copy(edited(), 1500, 1502, 10, k));
    }
    return typed_into(o, may);
  };
}

Operation copy_op() {
  Operation op{.name = "copy", .files = {{"big.txt", lf(big())}}, .args = {"big.txt"}};
  op.setup = edit_keys();
  op.op = cmd("copy 1500 1502 10");
  op.judge = block_judge(false);
  op.check = kType + kShow;
  return op;
}

Operation move_op() {
  Operation op = copy_op();
  op.name = "move";
  op.op = cmd("move 1500 1502 10");
  op.judge = block_judge(true);
  return op;
}

// A walk from line 1710 to line 1 through 10 slots: reads every block on the
// way and writes the dirty ones it evicts. Wherever it stops, the line shown
// as current must be the one the cursor's row shows and the one typing
// changes.
Operation swap_walk() {
  Operation op{.name = "swapping (walk)", .files = {{"big.txt", lf(big())}}, .args = {"big.txt"}};
  op.setup = edit_keys();
  op.op = text("g1") + Keys{key::Enter};
  op.check = kType + kShow;
  op.judge = [](const Outcome& o) {
    if (o.after_seen && o.message.empty() && o.line != 1)
      return "walk reported done at line " + std::to_string(o.line);
    return typed_into(o, {edited()});
  };
  return op;
}

// Inject into an empty buffer: the text outgrows the slots, so the work file
// comes into being on the way. A disk error abandons it after some lines.
Operation swap_inject() {
  Operation op{.name = "swapping (inject)", .files = {{"mid.txt", lf(mid())}}};
  op.op = cmd("inject mid.txt 0");
  op.judge = [](const Outcome& o) {
    if (o.message.empty()) return same_text(o.end, "check.txt", mid(), "reported injected");
    // A failed read of the file takes out the lines that came before it.
    if (o.message == kReadFile) return same_text(o.end, "check.txt", {}, "after a failed read");
    for (size_t k = 0; k <= mid().size(); k++)
      if (is_text(o.end, "check.txt", Text(mid().begin(), mid().begin() + k))) return std::string();
    return std::string("after \"") + o.message + "\" the text is not a part of the file";
  };
  return op;
}

// quit, then (when it failed) quit again; a second start resumes the text.
Judge resumed_as(Text want) {
  return [want](const Outcome& o) {
    if (!o.message.empty() && !o.probed) return std::string("no wait after the message");
    std::string e = ended(o.resumed);
    if (!e.empty()) return "the resume: " + e;
    return same_text(o.resumed, "check.txt", want, "the resumed text");
  };
}

Operation quit_big() {
  Operation op{.name = "quit (swapped)", .files = {{"big.txt", lf(big())}}, .args = {"big.txt"}};
  op.setup = edit_keys();
  op.op = cmd("quit");
  op.check = cmd("quit");
  op.resume = kShow;
  op.judge = resumed_as(edited());
  return op;
}

Operation quit_small() {
  Operation op{.name = "quit (in memory)"};
  op.ten = false;
  op.setup = Keys{key::ctrl('n')} + text("hello") + kAck + cmd("name f.txt");
  op.op = cmd("quit");
  op.check = cmd("quit");
  op.resume = kShow;
  op.judge = resumed_as({"hello"});
  return op;
}

// --- running one fault point ---

std::string new_dir() {
  std::string t = (std::filesystem::temp_directory_path() / "quen-fault-XXXXXX").string();
  if (mkdtemp(t.data()) == nullptr) return "";
  return t;
}

// Acknowledgements a lasting fault may take before the editor is back at its
// key wait: more than the recovery point's tries.
constexpr int kLastingAcks = 8;

Outcome run_point(const Operation& op, SysOp kind, long n, bool lasting) {
  Outcome o;
  Scenario s{.files = op.files, .args = op.args};
  s.dir = new_dir();
  const bool ten = op.ten;
  const int acks = lasting ? kLastingAcks : 1;
  Keys acked;
  for (int i = 0; i < acks; i++) acked = acked + kAck + Keys{key::Wait};
  // The batch whose keys follow the operation: its wait is the probe's.
  const int probe = op.at_start ? 1 : 2;
  if (op.at_start) {
    s.keys = Keys{key::Wait} + acked + op.check;
    s.before = [ten, kind, n, lasting] {
      watchdog();
      if (ten) ten_slots();
      arm(kind, n, lasting);
    };
  } else {
    s.keys = op.setup + Keys{key::Wait} + op.op + Keys{key::Wait} + acked + op.check;
    s.before = [ten] {
      watchdog();
      if (ten) ten_slots();
    };
  }
  s.at_batch = [kind, n, lasting, probe, acks](int b) {
    if (b == probe - 1) arm(kind, n, lasting);
    if (b == probe) write_probe(kind, lasting);
    if (b > probe) write_after(kind, lasting, b == probe + acks);
  };
  o.end = run_scenario(s);
  read_probe(s.dir, o);
  if (!op.resume.empty() && !o.end.crashed) {
    Scenario again{.keys = op.resume, .dir = s.dir};
    again.before = [ten] {
      watchdog();
      if (ten) ten_slots();
    };
    o.resumed = run_scenario(again);
  }
  return o;
}

void remove_dir(const Outcome& o) {
  std::error_code ec;
  if (!o.end.dir.empty()) std::filesystem::remove_all(o.end.dir, ec);
}

// --- the table ---

struct Row {
  Operation (*make)();
  SysOp kind;
  std::set<std::string> messages;  // what a failing call may show
  bool lasting = false;            // every call from the nth on fails
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.make().name << ", " << static_cast<int>(r.kind) << (r.lasting ? ", lasting" : "");
}

const Row kRows[] = {
    {startup_load, SysOp::read, {kNotReady}},
    {startup_load, SysOp::write, {kFull}},
    {startup_load, SysOp::seek, {kSeek, kNotReady}},
    {startup_load, SysOp::open, {kNotFound}},
    {startup_load, SysOp::create, {kSwapFile}},
    {load_command, SysOp::read, {kNotReady}},
    {load_command, SysOp::write, {kFull}},
    {load_command, SysOp::seek, {kSeek, kNotReady}},
    {load_command, SysOp::open, {kNotFound}},
    {load_command, SysOp::create, {kSwapFile}},
    {save_op, SysOp::read, {kNotReady}},
    {save_op, SysOp::write, {kFull}},
    {save_op, SysOp::seek, {kNotReady, kSeek}},
    {save_op, SysOp::open, {}},
    {save_op, SysOp::create, {kFull}},
    {save_op, SysOp::sync, {kFull}},
    {resave_op, SysOp::read, {kNotReady}},
    {resave_op, SysOp::write, {kFull}},
    {resave_op, SysOp::seek, {kNotReady, kSeek}},
    {resave_op, SysOp::open, {kNotFound}},
    {resave_op, SysOp::create, {kFull}},
    {resave_op, SysOp::sync, {kFull}},
    {extract_op, SysOp::read, {kNotReady}},
    {extract_op, SysOp::write, {kFull, kWriteFile}},
    {extract_op, SysOp::seek, {kNotReady, kSeek}},
    {extract_op, SysOp::create, {kTempOpen, kWriteFile}},
    {extract_op, SysOp::sync, {kWriteFile}},
    {copy_op, SysOp::read, {kNotReady, kTempRead}},
    {copy_op, SysOp::write, {kFull, kTempWrite}},
    {copy_op, SysOp::seek, {kNotReady, kSeek}},
    {copy_op, SysOp::open, {kNotFound}},
    {copy_op, SysOp::create, {kTempOpen}},
    {move_op, SysOp::read, {kNotReady, kTempRead}},
    {move_op, SysOp::write, {kFull, kTempWrite}},
    {move_op, SysOp::seek, {kNotReady, kSeek}},
    {move_op, SysOp::open, {kNotFound}},
    {move_op, SysOp::create, {kTempOpen}},
    {swap_walk, SysOp::read, {kNotReady}},
    {swap_walk, SysOp::write, {kFull}},
    {swap_walk, SysOp::seek, {kNotReady, kSeek}},
    {swap_inject, SysOp::read, {kNotReady, kReadFile}},
    {swap_inject, SysOp::write, {kFull}},
    {swap_inject, SysOp::seek, {kNotReady, kSeek}},
    {swap_inject, SysOp::open, {kNotFound}},
    {swap_inject, SysOp::create, {kSwapFile}},
    {quit_big, SysOp::read, {kNotReady}},
    {quit_big, SysOp::write, {kFull}},
    {quit_big, SysOp::seek, {kNotReady, kSeek}},
    {quit_small, SysOp::write, {kFull}},
    {quit_small, SysOp::seek, {kSeek}},
    {quit_small, SysOp::create, {kSwapFile}},
};

// The same operations while the disk stays away from the nth call on.
const Row kLastingRows[] = {
    {startup_load, SysOp::read, {kNotReady}, true},
    {startup_load, SysOp::write, {kFull}, true},
    {startup_load, SysOp::create, {kSwapFile}, true},
    {load_command, SysOp::read, {kNotReady}, true},
    {load_command, SysOp::write, {kFull}, true},
    {save_op, SysOp::read, {kNotReady}, true},
    {save_op, SysOp::write, {kFull}, true},
    {save_op, SysOp::seek, {kNotReady, kSeek}, true},
    {resave_op, SysOp::read, {kNotReady}, true},
    {resave_op, SysOp::write, {kFull}, true},
    {resave_op, SysOp::seek, {kNotReady, kSeek}, true},
    {extract_op, SysOp::read, {kNotReady}, true},
    {extract_op, SysOp::write, {kFull, kWriteFile}, true},
    {copy_op, SysOp::read, {kNotReady, kTempRead}, true},
    {copy_op, SysOp::write, {kFull, kTempWrite}, true},
    {move_op, SysOp::read, {kNotReady, kTempRead}, true},
    {move_op, SysOp::write, {kFull, kTempWrite}, true},
    {move_op, SysOp::seek, {kNotReady, kSeek}, true},
    {swap_walk, SysOp::read, {kNotReady}, true},
    {swap_walk, SysOp::write, {kFull}, true},
    {swap_walk, SysOp::seek, {kNotReady, kSeek}, true},
    {swap_inject, SysOp::read, {kNotReady, kReadFile}, true},
    {swap_inject, SysOp::write, {kFull}, true},
    {swap_inject, SysOp::create, {kSwapFile}, true},
    {quit_big, SysOp::read, {kNotReady}, true},
    {quit_big, SysOp::write, {kFull}, true},
    {quit_small, SysOp::write, {kFull}, true},
    {quit_small, SysOp::create, {kSwapFile}, true},
};

struct Tally {
  long tried = 0, passed = 0;
};
Tally& totals() {
  static Tally t;
  return t;
}

class Faults : public ::testing::TestWithParam<Row> {};

TEST_P(Faults, EveryFaultPointEndsSoundly) {
  const Row& row = GetParam();
  const Operation op = row.make();
  // A quit that succeeds ends the program before the probe: the points are
  // exhausted once two quits in a row have gone through.
  const bool quitting = !op.resume.empty();
  long tried = 0, passed = 0;
  std::vector<std::string> failures;
  std::set<std::string> messages_seen;
  int most = 0;  // messages shown by one fault point
  auto judge = [&](long n, const Outcome& o) {
    tried++;
    if (!o.message.empty()) messages_seen.insert(o.message);
    for (const auto& m : o.more) messages_seen.insert(m);
    if (!o.message.empty()) most = std::max(most, 1 + static_cast<int>(o.more.size()));
    std::string e = first_of({message_ok(o, row.messages), ended(o.end), op.judge(o)});
    if (e.empty()) {
      passed++;
      return;
    }
    failures.push_back("n=" + std::to_string(n) +
                       (o.message.empty() ? "" : " \"" + o.message + "\"") + ": " + e);
  };
  // Runs that never reached the probe: a quit that went through (call n
  // may lie beyond it), or an editor that died. They count as fault points
  // only when a later n still reaches the operation's calls.
  std::vector<std::pair<long, Outcome>> pending;
  for (long n = 1; n <= 5000; n++) {
    Outcome o = run_point(op, row.kind, n, row.lasting);
    if (!o.probed) {
      pending.emplace_back(n, std::move(o));
      if (pending.size() == 3) break;
      continue;
    }
    for (auto& [m, p] : pending) {
      judge(m, p);
      remove_dir(p);
    }
    pending.clear();
    const bool hit = o.calls >= n;
    if (hit) judge(n, o);
    remove_dir(o);
    if (!hit) break;
  }
  for (auto& [m, p] : pending) {
    // A dead editor is a failure wherever it happens.
    if (p.end.crashed || (!quitting && !ended(p.end).empty())) judge(m, p);
    remove_dir(p);
  }
  totals().tried += tried;
  totals().passed += passed;
  std::string seen;
  for (const auto& m : messages_seen) seen += " \"" + m + "\"";
  std::printf("faults: %-18s %-6s%s tried %4ld, passed %4ld; at most %d; messages:%s\n",
              op.name.c_str(), sysop_name(row.kind), row.lasting ? " from" : "     ", tried, passed,
              most, seen.c_str());
  for (size_t i = 0; i < failures.size() && i < 8; i++) std::printf("  %s\n", failures[i].c_str());
  if (failures.size() > 8) std::printf("  ... %zu more\n", failures.size() - 8);
  std::fflush(stdout);
  EXPECT_GT(tried, 0) << "no fault point reached";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << tried << " fault points failed";
}

// The recovery point tries three times to rebuild the window after a disk
// error, then settles without the disk and goes on. A resave whose reads fail
// from the 20th on leaves the buffer far from the edit line, so every try
// needs the disk and fails. The trace shows the tries: three, then the
// settling; a fourth try, or none at all, fails the test, and a loop without
// a limit never gets back to the key wait (the acknowledgements run out, or
// the watchdog ends a loop that waits for no key).
TEST(RecoveryTries, ThreeTriesThenTheKeyWaitWhileTheDiskStaysAway) {
  Operation op = resave_op();
  op.args.insert(op.args.begin(), {"++edrecover", "++edsettle"});
  const Outcome o = run_point(op, SysOp::read, 20, true);
  ASSERT_TRUE(o.probed) << ended(o.end);
  ASSERT_EQ(o.message, kNotReady);
  std::string shown = " \"" + o.message + "\"";
  for (const auto& m : o.more) shown += " \"" + m + "\"";
  EXPECT_EQ(o.after, "edit:") << "not back at the key wait after" << shown;
  // Each try's entry, in order: "r" for edrecover, "s" for edsettle.
  std::string tries;
  std::istringstream trace(o.end.file("trace"));
  for (std::string l; std::getline(trace, l);) {
    if (l.rfind("edrecover:", 0) == 0) tries += 'r';
    if (l.rfind("edsettle: (", 0) == 0) tries += 's';
  }
  EXPECT_EQ(tries, "rrrs") << "messages:" << shown;
  EXPECT_GE(o.more.size(), 3u) << "each try met the failing disk:" << shown;
  // Back at the key wait, the disk answers again: nothing was lost, and
  // typing lands on the line shown.
  EXPECT_EQ(first_of({ended(o.end), op.judge(o)}), "");
  remove_dir(o);
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  std::string s = info.param.make().name + "_" + sysop_name(info.param.kind);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Operations, Faults, ::testing::ValuesIn(kRows), row_name);
INSTANTIATE_TEST_SUITE_P(Lasting, Faults, ::testing::ValuesIn(kLastingRows), row_name);

class Summary : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("fault points: tried %ld, passed %ld\n", totals().tried, totals().passed);
  }
};
const auto* const kSummary = ::testing::AddGlobalTestEnvironment(new Summary);

}  // namespace
}  // namespace quen::test
