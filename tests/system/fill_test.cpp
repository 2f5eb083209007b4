// The key wait spends idle polls drawing the pending window rows, one row
// per poll, and never delays a waiting key.
#include <gtest/gtest.h>

#include <vector>

#include "buffer/buffer.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tests/system/fixture.h"

namespace quen::test {
namespace {

// Hides the queued keys for the first `hold` polls, as if they were typed
// later, and notes the pending row count at every poll.
class SlowKeyboard : public Headless {
 public:
  int hold = 0;
  std::vector<int> seen;
  int key_peek() override {
    seen.push_back(pendcount);
    if (hold > 0) {
      hold--;
      return -1;
    }
    return Headless::key_peek();
  }
};

class PendingFill : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    set_platform(&keys_);
    ASSERT_TRUE(start_up({.keep_text = false, .edit_line = false, .banner = false}));
    lazyfill = 1;
    setpend(2, 2, 23);  // rows 2..24 still to draw
    keys_.reset_counts();
  }
  SlowKeyboard keys_;
};

TEST_F(PendingFill, AWaitingKeyIsReturnedWithoutDrawing) {
  keys_.push_key('a');
  EXPECT_EQ(syscin(), 'a');
  EXPECT_EQ(keys_.seen, (std::vector<int>{23}));
  EXPECT_EQ(pendcount, 23);
  EXPECT_EQ(keys_.cells_written(), 0);
}

TEST_F(PendingFill, OneRowIsDrawnPerEmptyPollUntilTheKeyComes) {
  keys_.push_key('a');
  keys_.hold = 5;
  EXPECT_EQ(syscin(), 'a');
  EXPECT_EQ(keys_.seen, (std::vector<int>{23, 22, 21, 20, 19, 18}));
  EXPECT_EQ(pendcount, 18);  // the rest waits for the next key wait
  EXPECT_EQ(pendline, 7);
  EXPECT_EQ(pendrow, 7);
}

TEST_F(PendingFill, TheWholeFillIsDoneBeforeTheWaitSleeps) {
  int pending_at_wait = -1;
  keys_.on_starve = [&] {
    pending_at_wait = pendcount;
    keys_.push_key('b');
  };
  EXPECT_EQ(syscin(), 'b');
  EXPECT_EQ(pending_at_wait, 0);
  // 23 polls that each found no key and drew a row, then only empty ones.
  ASSERT_GE(keys_.seen.size(), 25u);
  for (size_t i = 0; i < keys_.seen.size(); i++)
    EXPECT_EQ(keys_.seen[i], i < 23 ? 23 - static_cast<int>(i) : 0) << "poll " << i;
}

TEST_F(PendingFill, NoDrawingWhenTheFillIsNotLazy) {
  lazyfill = 0;
  keys_.on_starve = [&] { keys_.push_key('c'); };
  EXPECT_EQ(syscin(), 'c');
  EXPECT_EQ(pendcount, 23);
  EXPECT_EQ(keys_.cells_written(), 0);
}

}  // namespace
}  // namespace quen::test
