// Every editor operation, with every trace point on: each entry must be
// closed by its own exit (a mismatch ends the program with status 1), the
// call stack must end empty, and each operation must have reported.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/editor/fixture.h"

namespace quen::test {
namespace {

// Runs in a fresh process of its own: the tracing state is static and each
// trace point is cached at its use site, so it must start from zero.
[[noreturn]] void traced_session() {
  std::string dir = (std::filesystem::temp_directory_path() / "quen-trace-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::_Exit(5);
  wd_init(WD_VERSION);
  WD_ON("*");
  Headless h;
  set_platform(&h);
  h.on_starve = [&h] { h.push_key(' '); };
  buf_maxslots = MIN_SLOTS;
  if (!start_up({.keep_text = false, .edit_line = false, .banner = false})) std::_Exit(7);
  holdstat(1);
  bufgo(1);
  for (int i = 0; i < 60; i++) bufins("alpha beta\tgamma", 16);
  edclr();
  edgo(30, 2);
  edfinish();
  edins('x');
  edchng('y');
  eddel();
  ed2del();
  edkill('g');
  edsrch('a');
  edleft();
  edright();
  edbword();
  edfword();
  edend();
  edbegin();
  edsplit();
  edjoin();
  ednewup();
  ednewdn();
  edzap();
  edabt();
  for (int i = 0; i < 14; i++) eddn();  // past row 24: ed_sup
  for (int i = 0; i < 26; i++) edup();  // past row 1: ed_sdn
  (void)edscan(5);
  edadj();
  edredraw();
  edgetln();
  edrepl();
  wrapon = 1;
  edend();
  for (int i = 0; i < 70; i++) edins('w');  // wraps at column 79
  edrepl();
  edclr();
  edgo(1, 0);
  edins('r');
  edrecover();  // a changed line written back, the window rebuilt
  edrecover();  // nothing to write
  if (wd_depth != 0) std::_Exit(3);
  wd_close();
  const std::string trace = read_file_bytes("trace");
  const char* ops[] = {"edgo",    "edins",   "edchng",   "eddel",   "ed2del",   "edkill",
                       "edsrch",  "edleft",  "edright",  "edbword", "edfword",  "edend",
                       "edbegin", "edsplit", "edjoin",   "ednewup", "ednewdn",  "edzap",
                       "edabt",   "eddn",    "edup",     "ed_sup",  "ed_sdn",   "ed_ind",
                       "ed_inu",  "ed_del",  "edscan",   "edadj",   "edredraw", "edgetln",
                       "edrepl",  "edclr",   "edrecover"};
  for (const char* op : ops) {
    const std::string exits = std::string(op) + ": exits\n";
    const std::string returns = std::string(op) + ": returns ";
    if (trace.find(exits) == std::string::npos && trace.find(returns) == std::string::npos) {
      std::fprintf(stderr, "no exit of %s\n", op);
      std::_Exit(4);
    }
  }
  // The fill operations carry no trace point.
  for (const char* quiet : {"edfill", "edshowln", "setpend", "edfinish"}) {
    if (trace.find(std::string(quiet) + ":") != std::string::npos) std::_Exit(6);
  }
  std::filesystem::remove_all(dir);
  std::_Exit(0);
}

TEST(EditorTrace, EveryOperationClosesItsEntry) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(traced_session(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quen::test
