// The trace switches on arbitrary argument lists (the input's NUL bytes
// separate the arguments). Each input starts the facility afresh; a model of
// the switch rules predicts the kept arguments, the trace output, the
// settings and whether the facility must stop.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/fuzz/harness.h"
#include "tracing/trace.h"

namespace {

// Thrown by the stop hook, so that a fatal end of the facility unwinds to the target, which
// records it, instead of ending the process.
struct TraceStop {};

char* out_buf = nullptr;
size_t out_len = 0;
FILE* out_file = nullptr;

FILE* trace_to_memory(const char*) {
  out_file = open_memstream(&out_buf, &out_len);
  return out_file;
}
void no_trace(const char*) {}
[[noreturn]] void stop(int) { throw TraceStop{}; }

// The facility's state as a new process has it.
void fresh_facility() {
  wd_reset();
  // No use site here keeps a point: the table may go too.
  wd_points = WdPoints{};
  out_file = nullptr;  // closed with the facility's file, if one was made
  std::free(out_buf);
  out_buf = nullptr;
  out_len = 0;
}

// A '*' accepts whatever is left of the name, so pattern text after it is not looked at: "a*b"
// matches "ac". A '?' needs one character to be there: "a?" matches "ab" but not "a". Without a
// '*' both lengths must agree.
bool model_match(const std::string& p, const std::string& n) {
  size_t i = 0;
  for (; i < p.size(); i++) {
    if (p[i] == '*') return true;
    if (i >= n.size()) return false;
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return i == n.size();
}

bool model_name_ok(const std::string& s) {
  if (s.empty() || s.size() > 30) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '*' || c == '?'))
      return false;
  return true;
}

struct Model {
  bool fatal = false;
  std::string out;  // the banner comes with the first line, and the file with it
  std::vector<std::string> kept;
  int records = 0;
  std::map<std::string, std::pair<int, int32_t>> names;  // enabled, disable
  int alloff = 0;
  int32_t skip = 0;

  // Here t is the switch without its two-character prefix. Leading digits are taken as a count and
  // the remainder as a name or pattern, so "12ab" is count 12 for "ab".
  void apply(const std::string& t, int enable) {
    if (t == "trace") {
      out += enable ? "Enabling ALL tracing...\n" : "Disabling ALL tracing...\n";
      alloff = enable ? 0 : 1;
      return;
    }
    out += (enable ? "Enabling trace of " : "Disabling trace of ") + t + "\n";
    int32_t count = 0;
    size_t i = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; i++) {
      int d = t[i] - '0';
      // Testing before multiplying keeps the count from overflowing; it sticks at INT32_MAX. With
      // count 214748364, a digit 7 still gives 2147483647, while a digit 8 lowers the limit to
      // 214748363 and saturates.
      count = count > (INT32_MAX - d) / 10 ? INT32_MAX : count * 10 + d;
    }
    std::string rest = t.substr(i);
    if (rest.empty()) {
      // Digits alone set the global skip count, and the prefix makes no difference: "++25" and
      // "--25" both give 25.
      skip = count;
      return;
    }
    if (!model_name_ok(rest)) {
      fatal = true;
      return;
    }
    if (rest.find_first_of("*?") == std::string::npos) {
      auto it = names.find(rest);
      // Only a new name takes a record and stores its count. A repeated one keeps the first count,
      // so "++5ab" and then "++9ab" leaves 5, and it is accepted even when the table is full.
      if (it == names.end()) {
        if (records >= WD_TABLE) {
          fatal = true;
          return;
        }
        records++;
        it = names.emplace(rest, std::make_pair(0, count)).first;
      }
      it->second.first = enable;
      // This covers a count given with the off switch itself ("--5ab") as well as one kept from an
      // earlier on switch.
      if (enable == 0 && it->second.second != 0) {
        it->second.second = 0;
        out += "disable count ignored after off prefix\n";
      }
    } else {
      // A pattern changes only names already registered, and leaves their counts alone; a name
      // added later takes its state from its own switch. Each pattern uses up a record, even a
      // repeated one.
      for (auto& [n, st] : names)
        if (model_match(rest, n)) st.first = enable;
      if (records >= WD_TABLE) {
        fatal = true;
        return;
      }
      records++;
      if (count != 0) out += "disable count ignored in wildcard\n";
    }
  }

  void run(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size() && !fatal; i++) {
      const std::string& a = args[i];
      if (a.rfind("++", 0) == 0 || a.rfind("--", 0) == 0) {
        const int enable = a[0] == '+';
        if (a.size() == 2) {
          fatal = true;
          return;
        }
        apply(a.substr(2), enable);
      } else {
        kept.push_back(a);
      }
    }
    if (!out.empty()) out = "Wendal support routines version " WD_VERSION "\n" + out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"quen"};
  std::string cur;
  // Every NUL ends an argument, and what follows the last one is an argument too: "a", NUL gives
  // "a" and an empty string. Empty input leaves just the program name.
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) args.push_back(cur);

  // The names are not copied by the facility: the strings stay put until
  // the next input has reset it.
  static std::vector<std::string> store;
  fresh_facility();
  store = args;
  // The pointers are taken once store has its final size. The model reads args instead, so a parse
  // that wrote to its strings could not change the prediction.
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(store.size());

  Model m;
  m.run(args);

  wd_set_hooks(trace_to_memory, no_trace, stop);
  bool stopped = false;
  try {
    wd_init(WD_VERSION);
    WD_PARSE(&argc, argv.data(), "++", "--");
  } catch (TraceStop&) {
    stopped = true;
  }
  // A memory stream brings out_buf and out_len up to date only on a flush or close.
  if (out_file != nullptr) std::fflush(out_file);
  const std::string out(out_buf ? out_buf : "", out_len);

  if (stopped != m.fatal)
    quen::fuzz::finding(stopped ? "the switches stopped the facility unexpectedly"
                                : "the switches should have stopped the facility");
  // After an expected stop there is nothing more to compare, since the model broke off at the same
  // switch with its state incomplete.
  if (stopped) return 0;
  if (argc != static_cast<int>(m.kept.size()) + 1) quen::fuzz::finding("argument count");
  for (size_t i = 0; i < m.kept.size(); i++)
    if (m.kept[i] != argv[i + 1]) quen::fuzz::finding("kept arguments out of order");
  if (out != m.out) quen::fuzz::finding("trace output:\n" + out + "\nexpected:\n" + m.out);
  if (wd_alloff != m.alloff || wd_skip != m.skip || wd_pending != 0)
    quen::fuzz::finding("global settings");
  if (wd_used != m.records) quen::fuzz::finding("record count");
  for (const auto& [n, st] : m.names) {
    tracepoint* r = nullptr;
    for (tracepoint* p = wd_buckets[wd_hash(n.c_str())]; p != nullptr; p = p->link)
      if (n == p->name) r = p;
    // The use of r below relies on finding not returning.
    if (r == nullptr) quen::fuzz::finding("name not registered: " + n);
    if (r->enabled != st.first || r->disable != st.second) quen::fuzz::finding("setting of " + n);
  }
  return 0;
}
