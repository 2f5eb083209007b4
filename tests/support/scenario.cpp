/*
 * Runs one editor session in a forked child and brings its final state back to the test through a
 * pipe. run_scenario prepares the directory and forks; child feeds the key script batch by batch,
 * runs quen_main and writes the screen, cursor, status and counters as length-prefixed fields. The
 * parent reads them back in the same order, so writer and reader must change together. A child
 * that fails, or a required field that is missing, marks the result as crashed.
 */
#include "tests/support/scenario.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"
#include "tests/support/support.h"
#include "tracing/trace.h"

namespace quen::test {

Keys text(const std::string& s) {
  Keys k;
  // The unsigned type keeps high bytes positive. Where char is signed, byte 0xFE would otherwise
  // become -2, which is key::Wait.
  for (unsigned char c : s) k.push_back(c);
  return k;
}

Keys cmd(const std::string& line) {
  Keys k{key::ctrl('c')};
  Keys t = text(line);
  k.insert(k.end(), t.begin(), t.end());
  k.push_back(key::Enter);
  return k;
}

Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string ScenarioResult::file(const std::string& name) const {
  return read_file_bytes(dir + "/" + name);
}

bool ScenarioResult::has(const std::string& name) const { return file_exists(dir + "/" + name); }

std::string ScenarioResult::line(int r) const {
  if (r < 0 || r >= static_cast<int>(rows.size())) return "";
  std::string s = rows[r];
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string ScenarioResult::screen() const {
  std::string out;
  for (int r = 0; r < static_cast<int>(rows.size()); r++) out += line(r) + "\n";
  return out;
}

namespace {

// The scenario directories of this test program, removed when it ends (a
// test may still read the files of a result until then).
struct Cleanup {
  std::vector<std::string> dirs;
  // The error_code overload is used because an exception leaving a destructor would end the
  // program.
  ~Cleanup() {
    for (const auto& d : dirs) {
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
  }
};
Cleanup& cleanup() {
  static Cleanup c;
  return c;
}

// The length in front lets a value hold colons or newlines: "abc" becomes "3:abc".
void put_field(std::string& out, const std::string& v) {
  out += std::to_string(v.size());
  out += ':';
  out += v;
}

// Reads the field at pos and moves pos past it. In "2:253:abc" the first call gives "25" and sets
// pos to 4, the second gives "abc" and sets it to 9. A missing colon or a cut value returns false
// and leaves pos and v as they were.
bool get_field(const std::string& in, size_t& pos, std::string& v) {
  size_t colon = in.find(':', pos);
  if (colon == std::string::npos) return false;
  size_t n = std::stoul(in.substr(pos, colon - pos));
  if (colon + 1 + n > in.size()) return false;
  v = in.substr(colon + 1, n);
  pos = colon + 1 + n;
  return true;
}

[[noreturn]] void child(const Scenario& s, const std::string& dir, int fd) {
  if (chdir(dir.c_str()) != 0) _exit(97);
  static Headless h;
  h.set_size(s.rows, s.cols);
  set_platform(&h);
  // The script in batches, split at key::Wait; each batch after the first is
  // delivered when the editor waits with the queue empty.
  static std::vector<Keys> batches;
  // Batch 0 is pushed before the editor starts, so the handler begins with batch 1.
  static size_t next_batch = 1;
  static bool hangup = false;
  batches.assign(1, Keys{});
  for (int k : s.keys) {
    if (k == key::Wait)
      batches.emplace_back();
    else
      batches.back().push_back(k);
  }
  hangup = s.hangup_at_end;
  static std::function<void(int)> at_batch;
  at_batch = s.at_batch;
  static std::vector<Scenario::Resize> resizes;
  resizes = s.resizes;
  h.push_keys(batches[0]);
  for (const auto& [ms, k] : s.timed_keys) h.push_key_at(ms, k);
  h.on_starve = [] {
    // Two Waits in a row make an empty batch. Its hook and resizes still run, but it brings no
    // key, so the loop goes on to the next batch rather than leave the editor waiting.
    while (next_batch < batches.size()) {
      if (at_batch) at_batch(static_cast<int>(next_batch));
      for (const auto& z : resizes)
        if (z.batch == static_cast<int>(next_batch)) h.resize(z.rows, z.cols);
      // The index moves on only here, after the hook and the resizes have been matched against it.
      const Keys& b = batches[next_batch++];
      h.push_keys(b);
      if (!b.empty()) return;
    }
    if (hangup) h.end_input();
  };
  std::vector<std::string> argstr{"quen"};
  const char* tr = std::getenv("QUEN_SCENARIO_TRACE");
  if (tr && std::strcmp(tr, "1") == 0) argstr.push_back("++*");
  for (const auto& a : s.args) argstr.push_back(a);
  static std::vector<char*> argv;
  // strdup gives quen_main writable strings. They are not freed, since the process ends with
  // _exit.
  for (auto& a : argstr) argv.push_back(strdup(a.c_str()));
  argv.push_back(nullptr);
  if (s.before) s.before();

  int status = 0;
  bool starved = false;
  try {
    status = quen_main(static_cast<int>(argstr.size()), argv.data());
    // Being inside the try, a HeadlessExit thrown from here would also become the status.
    wd_close();
  } catch (HeadlessExit& e) {
    status = e.status;
  } catch (HeadlessStarved&) {
    starved = true;
    wd_close();
  }
  std::string out;
  put_field(out, std::to_string(h.rows()));
  for (int r = 0; r < h.rows(); r++) put_field(out, h.row(r));
  put_field(out, std::to_string(h.cursor_col()));
  put_field(out, std::to_string(h.cursor_row()));
  put_field(out, std::to_string(status));
  put_field(out, starved ? "1" : "0");
  put_field(out, h.console_output());
  put_field(out, std::to_string(h.clock_ms()));
  put_field(out, std::to_string(h.timed_waits()));
  size_t done = 0;
  // A pipe may take fewer bytes than asked, so the rest is offered again until all is written or
  // an error stops it.
  while (done < out.size()) {
    ssize_t n = write(fd, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  flush_coverage();
  // _exit skips the static destructors. The child inherits the parent's Cleanup list, and a normal
  // exit would delete directories the tests still read.
  _exit(0);
}

}  // namespace

ScenarioResult run_scenario(const Scenario& s) {
  ScenarioResult res;
  std::string dir = s.dir;
  if (dir.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quen-scn-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      res.crashed = true;
      return res;
    }
    dir = tmpl;
    // Only directories made here are listed for removal; one passed in s.dir is not added again.
    cleanup().dirs.push_back(dir);
  }
  res.dir = dir;
  for (const auto& [name, bytes] : s.files) write_file_bytes(dir + "/" + name, bytes);

  int p[2];
  if (pipe(p) != 0) {
    res.crashed = true;
    return res;
  }
  // Output still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    child(s, dir, p[1]);
  }
  // While the parent holds a write end open, read would never report the end of the data.
  close(p[1]);
  std::string in;
  char buf[4096];
  // The pipe is drained before waitpid, because a child blocked on a full pipe would never exit.
  for (;;) {
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  close(p[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0 || in.empty()) {
    res.crashed = true;
    return res;
  }
  size_t pos = 0;
  std::string v;
  if (!get_field(in, pos, v)) return res.crashed = true, res;
  const int nrows = std::stoi(v);
  for (int r = 0; r < nrows; r++) {
    if (!get_field(in, pos, v)) {
      res.crashed = true;
      return res;
    }
    res.rows.push_back(v);
  }
  if (!get_field(in, pos, v)) return res.crashed = true, res;
  res.col = std::stoi(v);
  if (!get_field(in, pos, v)) return res.crashed = true, res;
  res.row = std::stoi(v);
  if (!get_field(in, pos, v)) return res.crashed = true, res;
  res.status = std::stoi(v);
  if (!get_field(in, pos, v)) return res.crashed = true, res;
  res.starved = v == "1";
  // The last three fields are optional: if one is missing, its default stays and the run does not
  // count as crashed.
  if (get_field(in, pos, v)) res.console = v;
  if (get_field(in, pos, v)) res.clock_ms = std::stol(v);
  if (get_field(in, pos, v)) res.timed_waits = std::stol(v);
  return res;
}

}  // namespace quen::test
