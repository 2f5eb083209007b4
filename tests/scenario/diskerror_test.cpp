// Disk errors through the whole editor: the message, a key, and the main
// loop again in edit mode, with the text whole. Faults come from the system
// layer's seam, armed at an exact point of the key script.

#include "system/system.h"
#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

const std::string kDiskFull = " Error:  Disk or directory full?";

// 2000 lines of 40 characters: about 80 blocks, far more than 10 slots.
std::vector<std::string> big_lines() {
  std::vector<std::string> v;
  for (int i = 1; i <= 2000; i++) {
    char b[48];
    std::snprintf(b, sizeof b, "line %04d ", i);
    v.push_back(b + std::string(30, 'a' + i % 26));
  }
  return v;
}

// Only 10 slots, so that moving through the text evicts dirty blocks.
void ten_slots() { sys_fail_nth(SysOp::alloc, 11); }
void next_write_fails(int) { sys_fail_nth(SysOp::write, 1); }

const Keys kWaitKey{key::F1};

TEST_F(ScenarioTest, WriteFailsWhileSwappingDuringAnEdit) {
  const auto lines = big_lines();
  // Line 1 changed and stored; the walk to the middle evicts its dirty block.
  const Keys edit = Keys{key::ctrl('n')} + text("EDIT") + Keys{key::Down, key::Wait} +
                    text("g1000") + Keys{key::Enter};
  Scenario s{.files = {{"big.txt", lf(lines)}},
             .args = {"big.txt"},
             .keys = edit,
             .before = ten_slots,
             .at_batch = next_write_fails};
  ScenarioResult r = run(s);
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), kDiskFull) << r.screen();

  s.keys = edit + kWaitKey;
  r = run(s);
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), "edit:") << "the main loop starts again in edit mode";

  // The fault was one write; the text goes on as if nothing had failed.
  s.keys = edit + kWaitKey + text("g1") + Keys{key::Enter};
  r = run(s);
  EXPECT_EQ(r.line(1), "EDIT" + lines[0]) << r.screen();
  EXPECT_EQ(line_field(r), "1");

  std::vector<std::string> want = lines;
  want[0] = "EDIT" + want[0];
  s.keys = edit + kWaitKey + text("g2000") + Keys{key::Enter, key::ctrl('n')} + text("!") +
           cmd("resave") + cmd("exit");
  want[1999] = "!" + want[1999];
  r = run(s);
  EXPECT_FALSE(r.starved) << r.screen();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(same_bytes(r.file("big.txt"), lf(want)));
  EXPECT_FALSE(r.has(kWork));
}

// The start-up load fails: the argument is forgotten, the buffer empty.
TEST_F(ScenarioTest, WriteFailsWhileLoadingTheFileArgument) {
  const std::string body = lf(big_lines());
  Scenario s{.files = {{"big.txt", body}}, .args = {"big.txt"}, .before = [] {
               sys_fail_nth(SysOp::write, 3);
             }};
  ScenarioResult r = run(s);
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), kDiskFull);

  s.keys = kWaitKey;
  r = run(s);
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), "edit:");
  EXPECT_EQ(name_field(r), "..no file..");
  expect_rows(r, {{1, ""}, {2, kEof}});
  EXPECT_EQ(r.file("big.txt"), body);
  EXPECT_FALSE(r.has(kWork));
}

// A load command that fails leaves an empty buffer; what follows must not
// take that empty text for the file's.
TEST_F(ScenarioTest, FailedLoadCommandCannotOverwriteTheFile) {
  const std::string body = lf(big_lines());
  Scenario s{.files = {{"big.txt", body}},
             .keys = Keys{key::Wait} + cmd("load big.txt"),
             .at_batch = next_write_fails};
  ScenarioResult r = run(s);
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), kDiskFull);

  const Keys load = s.keys + kWaitKey;
  s.keys = load;
  r = run(s);
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), "edit:");
  expect_rows(r, {{1, ""}, {2, kEof}});

  s.keys = load + cmd("resave") + kWaitKey + cmd("exit") + text("y");
  r = run(s);
  EXPECT_FALSE(r.starved) << r.screen();
  EXPECT_TRUE(same_bytes(r.file("big.txt"), body)) << "an empty text was written over the file";
}

// A failed save leaves the text unsaved and no part of a file: exit still
// asks, and a second attempt writes it whole.
TEST_F(ScenarioTest, FailedSaveKeepsTheTextUnsaved) {
  const Keys typed = Keys{key::ctrl('n')} + text("precious") + cmd("name s.txt") + Keys{key::Wait} +
                     cmd("save") + kWaitKey;
  Scenario s{.keys = typed, .at_batch = next_write_fails};
  s.keys.pop_back();
  ScenarioResult r = run(s);
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), kDiskFull);
  EXPECT_FALSE(r.has("s.txt"));

  s.keys = typed + cmd("exit");
  r = run(s);
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), "  Buffer not saved.  Proceed ?");

  s.keys = typed + cmd("save") + cmd("exit");
  r = run(s);
  EXPECT_FALSE(r.starved) << r.screen();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file("s.txt"), lf({"precious"}));
}

TEST_F(ScenarioTest, FailedResaveOfALargeTextCanBeRepeated) {
  auto lines = big_lines();
  const Keys failing = Keys{key::ctrl('n')} + text("X") + Keys{key::Wait} + cmd("resave");
  Scenario s{.files = {{"big.txt", lf(lines)}},
             .args = {"big.txt"},
             .keys = failing,
             .before = ten_slots,
             .at_batch = [](int) { sys_fail_nth(SysOp::write, 5); }};
  ScenarioResult r = run(s);
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), kDiskFull);

  s.keys = failing + kWaitKey + cmd("resave") + cmd("exit");
  r = run(s);
  EXPECT_FALSE(r.starved) << r.screen();
  EXPECT_EQ(r.status, 0);
  lines[0] = "X" + lines[0];
  EXPECT_TRUE(same_bytes(r.file("big.txt"), lf(lines)));
}

}  // namespace
}  // namespace quen::test
