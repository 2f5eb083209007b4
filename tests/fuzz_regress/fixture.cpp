/*
 * Gives the regression tests the buffer checks and direct access to fields of the work file,
 * bypassing the buffer's slots.
 */
#include "tests/fuzz_regress/fixture.h"

#include "buffer/block.h"
#include "tests/buffer/invariants.h"

namespace quen::test {

std::string violation() { return buffer_violation(); }
std::vector<std::string> lines() { return buffer_text(); }

// Records lie end to end: with 1024-byte blocks, offset 2 of record 3 is byte 3074.
int16_t FuzzRegress::record_field(int d, int offset) {
  uint8_t b[2] = {0, 0};
  int fd = ::open(WORK_FILE, O_RDONLY);
  EXPECT_EQ(::pread(fd, b, 2, static_cast<off_t>(d) * BLOCK_SIZE + offset), 2);
  ::close(fd);
  return get16(b);
}

void FuzzRegress::set_record_field(int d, int offset, int v) {
  uint8_t b[2];
  put16(b, v);
  int fd = ::open(WORK_FILE, O_WRONLY);
  EXPECT_EQ(::pwrite(fd, b, 2, static_cast<off_t>(d) * BLOCK_SIZE + offset), 2);
  ::close(fd);
}

}  // namespace quen::test
