// The trace lines of the system layer: the key's codes, results, and the
// end of text input.
#include <gtest/gtest.h>

#include <string>

#include "system/system.h"
#include "tests/system/fixture.h"
#include "tracing/trace.h"

namespace quen::test {
namespace {

class SystemTrace : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    wd_reset();  // a fresh "trace" in this test's directory
    WD_ON("sys*");
  }
  void TearDown() override {
    WD_OFF("sys*");
    wd_close();
    SystemTest::TearDown();
  }
  std::string trace() {
    wd_close();
    return read_file_bytes("trace");
  }
  bool has(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
  }
};

TEST_F(SystemTrace, KeyCodesAreTracedBeforeTranslation) {
  // 225 means nothing (it is no 'a'), yet it is traced as it came.
  screen_.push_keys({(72 << 8) | 0, (30 << 8) | 225, 'b'});
  EXPECT_EQ(syscin(), 21);
  EXPECT_EQ(syscin(), 'b');
  std::string t = trace();
  EXPECT_TRUE(has(t, "\nsyscin:  main: 0 aux: 72\n")) << t;
  EXPECT_TRUE(has(t, "\nsyscin:  main: 225 aux: 30\n")) << t;
}

TEST_F(SystemTrace, FileCallsReportTheirResults) {
  int16_t fd = syscreat("w.dat");
  ASSERT_GE(fd, 0);
  // sysread may fill a 1024-byte block and puts a 26 after a short one, so the buffer is larger
  // than the ten bytes used here.
  unsigned char buf[1030] = {};
  syswrite(fd, buf, 10);
  EXPECT_EQ(sysseek(fd, 40), 0);
  sysseek(fd, 0);
  sysread(fd, buf);
  sysclose(fd);
  write_file_bytes("t.txt", "ab\n");
  sysstream s = sysfopen("t.txt");
  ASSERT_NE(s, nullptr);
  char line[200];
  sysfgets(s, line, 200);
  sysfgets(s, line, 200);
  sysfclose(s);
  const std::string h = std::to_string(fd);
  std::string t = trace();
  EXPECT_TRUE(has(t, "\nsyscreat: (w.dat) returns " + h + "\n")) << t;
  // The trace gives the byte position, 40 * 1024 = 40960, although sysseek itself returns 0.
  EXPECT_TRUE(has(t, "\nsysseek: (" + h + ", 40) returns (long) 40960\n")) << t;
  EXPECT_TRUE(has(t, ") returns 10\n")) << t;  // the write and the read
  EXPECT_TRUE(has(t, "\nsysclose: (" + h + ")\n")) << t;
  // The line "ab" counts 2 without its newline; the second sysfgets meets the end of the file and
  // is traced as ERROR.
  EXPECT_TRUE(has(t, ", 200) returns 2\n")) << t;
  EXPECT_TRUE(has(t, ", 200) returns ERROR\n")) << t;
}

TEST_F(SystemTrace, EnteredOperationsCloseTheirEntries) {
  char buf[10];
  int32_t v = 0;
  number("12", &v);
  itoc(-45, buf, 10);
  sysexists("missing");
  EXPECT_EQ(wd_depth, 0) << "every entry popped by its exit";
}

}  // namespace
}  // namespace quen::test
