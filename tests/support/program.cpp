// The helpers of support.h that use the program's own layers (support.cpp
// alone also serves the tracing library's tests, which link nothing else).
#include <unistd.h>

#include <string>

#include "buffer/buffer.h"
#include "tests/support/support.h"
#include "tracing/trace.h"

namespace quen::test {

std::string prompt_text(const std::string& row0) {
  // The prompt field starts at index 41. substr throws when its start lies past the end, so a
  // shorter row gives an empty text instead.
  std::string s = row0.size() > 41 ? row0.substr(41) : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string prompt_text(const Headless& h) { return prompt_text(h.row(0)); }

void answer_waits(Headless& h, std::vector<std::string>& shown, size_t limit,
                  std::deque<int>* answers) {
  // The handler keeps references to h and shown and the answers pointer, so all three must outlive
  // the last key wait.
  h.on_starve = [&h, &shown, limit, answers] {
    // Returning without a key lets the run starve. With a limit of 2, three prompts are recorded
    // and answered and the fourth wait gets nothing.
    if (shown.size() > limit) return;
    shown.push_back(prompt_text(h));
    int k = ' ';
    if (answers != nullptr && !answers->empty()) {
      k = answers->front();
      answers->pop_front();
    }
    h.push_key(k);
  };
}

bool disk_error_in(const std::function<void()>& op) {
  const int depth = wd_depth;
  try {
    op();
  } catch (DiskErrorJump&) {
    // The jump can leave wd_depth as it stood at the throw, so the depth on entry is put back.
    wd_depth = depth;
    return true;
  }
  return false;
}

int start_status(const std::function<void()>& start) {
  int status = -1;
  try {
    start();
  } catch (HeadlessExit& e) {
    status = e.status;
  } catch (DiskErrorJump&) {
    status = 1;
  }
  // -1 means that start returned normally, and the depth is then left alone.
  if (status != -1) wd_depth = 0;
  return status;
}

void fresh_buffer_run() {
  buffer_reset();
  wd_reset();
}

}  // namespace quen::test
