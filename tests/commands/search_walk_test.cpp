// The range walk of the searches in both directions: the lines it visits and
// in which order, where it turns back at the ends of the buffer, where it
// wraps, and where again goes on after find and findr.
#include <string>
#include <vector>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

class SearchWalk : public CommandTest {
 protected:
  // Runs a search command with the mask typed at "Search mask? ".
  void with_mask(const std::string& line, const std::string& mask) {
    answers.clear();
    for (char c : mask) answers.push_back(c);
    answers.push_back(13);
    run(line);
  }
};

// search asks at each occurrence: with "^" once on every line it visits.
TEST_F(SearchWalk, VisitsTheRangeInItsDirection) {
  const struct {
    const char* line;
    std::vector<int> visited;
  } cases[] = {
      {"search 2 4", {2, 3, 4}}, {"search 4 2", {4, 3, 2}},
      {"search 3 3", {3}},       {"search 5 9", {5, 6}},  // no wrap: the walk ends at the last line
      {"search 9 5", {6, 5}},     // a start beyond the end begins on the last line
      {"search 3 0", {3, 2, 1}},  // an end below 1 is raised to 1
      {"search 0 2", {1, 2}},    {"search", {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    numbered(6);
    std::vector<int> visited;
    h.on_starve = [&] {
      if (visited.size() > 20) return;
      if (rtrim(h.row(0).substr(41)) == "next, exit?") visited.push_back(b_line);
      h.push_key(answers.empty() ? 'n' : answers.front());
      if (!answers.empty()) answers.pop_front();
    };
    with_mask(c.line, "^");
    EXPECT_EQ(visited, c.visited);
  }
}

// find and findr stop at the first occurrence and wrap once; again steps on
// from the line found, down after find and up after findr.
TEST_F(SearchWalk, FindFindrAndAgainWrapAtTheEnds) {
  // Lines 1..6: x y x y x z
  const struct {
    const char* what;
    int from;          // the cursor's line before the first command
    const char* line;  // find or findr with its arguments
    const char* mask;
    std::vector<int> lines;  // the cursor's line after it, then after each again
  } cases[] = {
      {"find goes down, again wraps to the top", 1, "find", "x", {3, 5, 1, 3}},
      {"find on the last line wraps to line 1", 6, "find", "x", {1}},
      {"find finds the cursor's line last", 2, "find", "y", {4, 2}},
      {"find that finds nothing stays", 3, "find", "q", {3}},
      {"findr goes up, again follows up", 6, "findr", "x", {5, 3, 1}},
      {"findr from below the start wraps to the end", 5, "findr", "z", {6}},
      {"findr on line 2 searches line 1 only", 2, "findr", "y", {2}},
      {"findr on line 1 does not wrap", 1, "findr", "z", {1}},
      {"findr with a start line", 1, "findr 4", "y", {4, 2}},
      {"findr with a start below 1", 4, "findr 0", "x", {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_text({"x", "y", "x", "y", "x", "z"});
    s_active = 0;
    run("g " + std::to_string(c.from));
    with_mask(c.line, c.mask);
    std::vector<int> got = {b_line};
    for (size_t i = 1; i < c.lines.size(); i++) {
      run("again");
      got.push_back(b_line);
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(scrcol, 0);
  }
}

// A control key stops the walk before the next line, in either direction:
// the cursor goes back to the line where the command began.
TEST_F(SearchWalk, AControlKeyStopsEitherWalk) {
  for (const char* line : {"find", "findr", "search 5 1", "search 2 6"}) {
    SCOPED_TRACE(line);
    set_text({"1", "2", "3", "4", "5", "6"});
    run("g 3");
    answers = {'^', 13};
    h.on_starve = [&] {
      if (answers.empty()) return;
      h.push_key(answers.front());
      answers.pop_front();
      // Waiting behind the mask's Enter: taken by the walk's stop test.
      if (answers.empty()) h.push_key(key::Esc);
    };
    run(line);
    EXPECT_EQ(b_line, 3);
    EXPECT_EQ(h.pending_keys(), 0);
  }
}

}  // namespace
}  // namespace quen::test
