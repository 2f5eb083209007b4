// Whole-editor scenarios: each test runs the editor from a key script in a
// directory of its own, inside the test's temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scenario.h"
#include "tests/support/support.h"

namespace quen::test {

using Files = std::vector<std::pair<std::string, std::string>>;
using Rows = std::vector<std::pair<int, std::string>>;  // row, text without trailing blanks

inline const std::string kBanner1 = "Quen v7.0 January 18, 1990.";
inline const std::string kBanner2 = "Type ^c help to print a help message.";
inline const std::string kEof = "---------------- End of file. ----------------";
inline const std::string kWork = "@@DATA@@.TMP";

// Lines "1" .. "n" ended by LF.
inline std::string numbered(int n) {
  std::string s;
  for (int i = 1; i <= n; i++) s += std::to_string(i) + "\n";
  return s;
}

// Equal bytes, or where they first differ (whole files are too long to print).
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  size_t from = i < 20 ? 0 : i - 20;
  return ::testing::AssertionFailure()
         << "sizes " << got.size() << " and " << want.size() << ", first difference at byte " << i
         << ": got \"" << got.substr(from, 40) << "\", want \"" << want.substr(from, 40) << "\"";
}

// Row 0 from column 41: the prompt or message.
inline std::string prompt_of(const ScenarioResult& r) { return prompt_text(r.line(0)); }

// Row 0, columns 6 to 10: the line number shown.
inline std::string line_field(const ScenarioResult& r) {
  std::string s = r.rows.empty() ? "" : r.rows[0].substr(6, 5);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Row 0, columns 25 to 38 (and on, for a long name): the file name shown.
inline std::string name_field(const ScenarioResult& r) {
  std::string s = r.line(0);
  if (s.size() <= 25) return "";
  s = s.substr(25, 16);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

class ScenarioTest : public TempDirTest {
 protected:
  // A new, empty directory for one run (removed with the test's own).
  std::string fresh_dir() {
    std::string d = dir_ + "/run" + std::to_string(++runs_);
    std::filesystem::create_directory(d);
    return d;
  }

  ScenarioResult run(Scenario s) {
    if (s.dir.empty()) s.dir = fresh_dir();
    ScenarioResult r = run_scenario(s);
    EXPECT_FALSE(r.crashed) << "the editor died";
    if (r.crashed) r.rows.assign(25, std::string(80, ' '));
    return r;
  }

  static void expect_rows(const ScenarioResult& r, const Rows& rows) {
    for (const auto& [row, text] : rows)
      EXPECT_EQ(r.line(row), text) << "row " << row << " of\n" << r.screen();
  }

 private:
  int runs_ = 0;
};

}  // namespace quen::test
