// The headless screen for tests, and the platform in use.
#include <time.h>

#include "platform/platform.h"

namespace quen {

// Not owned: set_platform() replaces the pointer without deleting the old object, so an installed
// platform must outlive its use.
Platform* plat_current = nullptr;

Platform& plat_fallback() {
  // A layer tested without a platform installed still has a screen to draw on.
  static Headless fallback;
  return fallback;
}

void set_platform(Platform* p) { plat_current = p; }

long Platform::mono_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Resets a global, so constructing another instance, even through the first plat_fallback() call,
// clears a pending hangup.
Headless::Headless() { plat_hangup = 0; }

void Headless::push_key(int key) { keys_.push_back(key); }

void Headless::push_keys(const std::vector<int>& keys) {
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void Headless::push_text(const std::string& text) {
  // Without the cast a byte of 128 or more could become negative and look like key_peek()'s "no
  // key".
  for (char c : text) keys_.push_back(static_cast<unsigned char>(c));
}

std::string Headless::row(int r) const {
  if (r < 0 || r >= grid_.rows()) return std::string();
  return grid_.row_text(r);
}

void Headless::set_cursor(int col, int row) { grid_.set_cursor(col, row); }

void Headless::put_char(int c) {
  cells_++;
  chars_++;
  scrolls_ += grid_.put_char(c);
}

void Headless::put_cell(int cp, int width) {
  // A zero-width mark counts as a character but adds no cells.
  cells_ += width;
  chars_++;
  scrolls_ += grid_.put_cell(cp, width);
}

void Headless::blank(int col, int row, int n) { cells_ += grid_.blank(col, row, n); }

void Headless::scroll_up(int top) {
  scrolls_++;
  grid_.scroll_up(top);
}

void Headless::scroll_down(int top) {
  scrolls_++;
  grid_.scroll_down(top);
}

void Headless::clear() {
  clears_++;
  grid_.clear();
}

// Keeps the list sorted by time, which release_due() and key_wait_for() rely on; keys with equal
// times stay in the order pushed.
void Headless::push_key_at(long ms, int key) {
  auto at = timed_keys_.begin();
  while (at != timed_keys_.end() && at->first <= ms) ++at;
  timed_keys_.insert(at, {ms, key});
}

void Headless::release_due() {
  size_t n = 0;
  while (n < timed_keys_.size() && timed_keys_[n].first <= clock_)
    keys_.push_back(timed_keys_[n++].second);
  timed_keys_.erase(timed_keys_.begin(), timed_keys_.begin() + static_cast<long>(n));
}

// Returns the next key without consuming it, or -1. Timed keys that are due join the queue first.
int Headless::key_peek() {
  if (!timed_keys_.empty()) release_due();
  return next_ < keys_.size() ? keys_[next_] : -1;
}

void Headless::key_remove() {
  if (next_ >= keys_.size()) return;
  if (++next_ == keys_.size()) {
    keys_.clear();
    next_ = 0;
  }
}

int Headless::key_wait() {
  if (plat_hangup) return -1;
  if (key_peek() >= 0) return 0;
  if (ended_) return -1;
  // The callback may push keys, end the input or raise a hangup, so all three are tested again
  // before the wait gives up by throwing.
  if (on_starve) on_starve();
  if (plat_hangup) return -1;
  if (key_peek() >= 0) return 0;
  if (ended_) return -1;
  // A resize wakes the wait as a key does, as on a terminal.
  if (resized_) return 0;
  throw HeadlessStarved{};
}

// Never starves: the time runs out instead, at once in real time.
int Headless::key_wait_for(int ms) {
  timed_waits_++;
  if (plat_hangup) return -1;
  if (key_peek() >= 0) return 0;
  if (ended_) return -1;
  // Time here is the simulated clock_. From 1000 with ms 500, a key timed at 1200 moves it to 1200
  // and returns 0; with none it moves to 1500 and returns 1.
  const long until = clock_ + (ms > 0 ? ms : 0);
  if (!timed_keys_.empty() && timed_keys_.front().first <= until) {
    if (timed_keys_.front().first > clock_) clock_ = timed_keys_.front().first;
    release_due();
    return 0;
  }
  clock_ = until;
  return 1;
}

// Returns 1 at once when there is no key, leaving clock_ alone.
int Headless::key_wait_idle(int) {
  if (plat_hangup) return -1;
  if (key_peek() >= 0) return 0;
  if (ended_) return -1;
  return 1;
}

void Headless::console_write(const char* s, size_t n) {
  console_.append(s, n);
  scrolls_ += grid_.console_write(s, n);
}

// Throws, so control leaves the caller as a real exit would, with the status carried in the
// exception.
void Headless::exit_program(int status) { throw HeadlessExit{status}; }

}  // namespace quen
