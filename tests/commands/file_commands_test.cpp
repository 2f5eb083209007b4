// The file commands: load, name, save, resave, clear, inject and extract.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <functional>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

// The line limit these tests meet, lowered from the buffer's own so that
// a text of a few thousand lines reaches it.
constexpr int32_t kLineLimit = 32766;
const bool limit_lowered = (buf_maxlines = kLineLimit, true);

using FileCommands = CommandTest;

// --- load ---

TEST_F(FileCommands, LoadReplacesTheBufferAndNamesTheFile) {
  write_file_bytes("in.txt", "one\r\ntwo\nthree\r\n");
  numbered(50);
  run("g 30");
  s_active = 1;
  EXPECT_EQ(run("load in.txt"), M_EDIT);
  // Mixed line ends: said once, and the majority (CR LF) kept.
  EXPECT_EQ(waits, std::vector<std::string>{" Error:  Line ends made uniform."});
  EXPECT_EQ(text_crlf, 1);
  EXPECT_EQ(text(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_STREQ(filename, "in.txt");
  EXPECT_EQ(b_cflag, 0);
  EXPECT_EQ(s_active, 0) << "again is refused after a load";
  EXPECT_EQ(b_line, 1);
  EXPECT_EQ(scrrow, 1);
  EXPECT_EQ(row(1), "one");
  EXPECT_EQ(row(4), EOF_MARK);
  EXPECT_EQ(h.row(0).substr(25, 14), "in.txt        ");
  EXPECT_EQ(promptbuf, std::string("-- loading --"));
}

TEST_F(FileCommands, LoadAliases) {
  // The command word is taken in either case, and words after the file name are ignored.
  for (const char* line : {"quen in.txt", "l in.txt", "LOAD in.txt trailing words"}) {
    write_file_bytes("in.txt", "a\r\n");
    bufnew();
    // Buffer and name are emptied in each round, so that what is found afterwards cannot be left
    // from the alias before.
    filename[0] = '\0';
    run(line);
    EXPECT_EQ(text(), std::vector<std::string>{"a"}) << line;
    EXPECT_STREQ(filename, "in.txt") << line;
  }
}

TEST_F(FileCommands, LoadRefusals) {
  mkdir("adir", 0755);
  // A plain open for reading blocks on a FIFO without a writer, so a load that tried it would hang
  // here instead of failing a check.
  mkfifo("afifo", 0644);
  write_file_bytes("in.txt", "new\r\n");
  // The rows fix the order of the tests: a missing argument is reported without asking about the
  // unsaved buffer, the question comes next, and only a "y" goes on to the file. An "n" ends the
  // load with no further message.
  const struct {
    const char* line;
    bool changed;
    std::vector<int> answers;
    std::vector<std::string> waits;
  } cases[] = {
      {"load", true, {}, {"  No file argument."}},
      {"load missing.txt", false, {}, {"  File not found."}},
      {"load missing.txt", true, {'y'}, {"  Buffer not saved.  Proceed ?", "  File not found."}},
      {"load in.txt", true, {'n'}, {"  Buffer not saved.  Proceed ?"}},
      // Unopenable names count as absent.
      {"load adir", false, {}, {"  File not found."}},
      {"load afifo", false, {}, {"  File not found."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    set_text({"old"});
    std::strcpy(filename, "old.txt");
    // Set after set_text, which leaves the buffer counted as unchanged; the flag decides whether
    // the question is asked.
    b_cflag = c.changed;
    waits.clear();
    answers.assign(c.answers.begin(), c.answers.end());
    // A refusal returns 0, where a load that succeeds gives M_EDIT. Text and name must both be
    // those of before.
    EXPECT_EQ(load(c.line), 0);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(text(), std::vector<std::string>{"old"});
    EXPECT_STREQ(filename, "old.txt");
  }
}

// Read-only files are writable for root: as root, the case runs as nobody.
TEST_F(FileCommands, LoadTreatsAReadOnlyFileAsMissing) {
  write_file_bytes("ro.txt", "x\r\n");
  chmod("ro.txt", 0444);
  EXPECT_EQ(as_unprivileged([this] {
              return load("load ro.txt") == 0 &&
                             waits == std::vector<std::string>{"  File not found."}
                         ? 0
                         : 1;
            }),
            0);
}

TEST_F(FileCommands, AFailedLoadLeavesNoFileNamed) {
  const std::string original = crlf({"precious", "text"});
  std::string huge;
  for (int i = 0; i <= kLineLimit; i++) huge += "\r\n";  // one line too many
  // Too many lines are found before the load begins: the text stays.
  const struct {
    const char* what;
    std::string bytes;
    SysOp fail;  // SysOp::alloc: no fault armed
    std::vector<std::string> left;
  } cases[] = {
      {"a read error", original, SysOp::read, {}},
      {"too many lines", huge, SysOp::alloc, {"before"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes("in.txt", c.bytes);
    set_text({"before"});
    filename[0] = '\0';
    if (c.fail != SysOp::alloc) {
      sys_fail_nth(c.fail, 1);
      run_failing("load in.txt");
    } else {
      waits.clear();
      run("load in.txt");
      EXPECT_EQ(waits, std::vector<std::string>{" Error:  File too large."});
    }
    EXPECT_EQ(text(), c.left);
    EXPECT_STREQ(filename, "");
    // So a resave cannot write the empty buffer over the file.
    waits.clear();
    EXPECT_EQ(run("resave"), M_EDIT);
    EXPECT_EQ(waits, std::vector<std::string>{"  File not named."});
    EXPECT_EQ(read_file_bytes("in.txt"), c.bytes);
  }
}

// --- name, save, resave ---

TEST_F(FileCommands, NameSetsOrEmptiesTheFileName) {
  run("name first.txt more");
  EXPECT_STREQ(filename, "first.txt");
  statupd();  // as the main loop's next prompt does
  EXPECT_EQ(h.row(0).substr(25, 14), "first.txt     ");
  run("name");
  EXPECT_STREQ(filename, "");
  statupd();
  EXPECT_EQ(h.row(0).substr(25, 14), " ..no file..  ");
  EXPECT_TRUE(waits.empty());
  // A name that is too long is cut, not refused: of 250 characters the first 199 stay.
  name(("name " + std::string(250, 'n')).c_str());
  EXPECT_EQ(std::string(filename), std::string(199, 'n'));
}

TEST_F(FileCommands, SaveWritesOnlyANewFile) {
  numbered(30);
  run("g 20");
  EXPECT_EQ(save(), 0);
  EXPECT_EQ(waits, std::vector<std::string>{"  File not named."});

  write_file_bytes("there.txt", "keep\r\n");
  run("name there.txt");
  waits.clear();
  EXPECT_EQ(save(), 0);
  EXPECT_EQ(waits, std::vector<std::string>{"  File exists. (resave replaces it)"});
  EXPECT_EQ(read_file_bytes("there.txt"), "keep\r\n");

  run("name new.txt");
  b_cflag = 1;
  waits.clear();
  EXPECT_EQ(run("sv"), M_EDIT);
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(read_file_bytes("new.txt").substr(0, 9), "1\r\n2\r\n3\r\n");
  EXPECT_EQ(b_cflag, 0);
  EXPECT_EQ(b_line, 20) << "the current line is kept";
  EXPECT_EQ(promptbuf, std::string("-- saving --"));
}

TEST_F(FileCommands, ResaveWritesOnlyAnExistingFile) {
  numbered(3);
  EXPECT_EQ(resave(), 0);
  EXPECT_EQ(waits, std::vector<std::string>{"  File not named."});

  run("name gone.txt");
  waits.clear();
  EXPECT_EQ(resave(), 0);
  EXPECT_EQ(waits, std::vector<std::string>{"  File not found."});
  // The refused resave must not have created the file while looking for it.
  EXPECT_FALSE(file_exists("gone.txt"));

  // The same name now exists, so the same command goes through and replaces the contents.
  write_file_bytes("gone.txt", "old\r\n");
  b_cflag = 1;
  waits.clear();
  EXPECT_EQ(run("r"), M_EDIT);
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(read_file_bytes("gone.txt"), "1\r\n2\r\n3\r\n");
  EXPECT_EQ(b_cflag, 0);
  EXPECT_EQ(promptbuf, std::string("-- resaving --"));
}

// --- clear ---

TEST_F(FileCommands, ClearEmptiesBufferNameAndScreen) {
  numbered(40);
  run("name some.txt");
  run("g 17");
  EXPECT_EQ(run("clear"), M_EDIT);
  EXPECT_EQ(maxline, 0);
  EXPECT_STREQ(filename, "");
  EXPECT_EQ(row(1), "");
  // An empty buffer still shows one blank row for the cursor, with the end mark below it. Row 3
  // being blank shows that the old 40 lines are off the screen.
  EXPECT_EQ(row(2), EOF_MARK);
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(h.cursor_col(), 0);
  EXPECT_EQ(h.cursor_row(), 1);
  statupd();
  EXPECT_EQ(h.row(0).substr(25, 14), " ..no file..  ");
  // The old window is not taken for the new screen.
  EXPECT_TRUE(edtop == -1 || edtop == 1) << edtop;
}

TEST_F(FileCommands, ClearDeclinedChangesNothing) {
  numbered(3);
  run("name some.txt");
  // Without the changed flag clear would not ask, as in the test before, and the "n" would stay
  // unused.
  b_cflag = 1;
  answers = {'n'};
  run("clear");
  EXPECT_EQ(waits, std::vector<std::string>{"  Buffer not saved.  Proceed ?"});
  EXPECT_EQ(text(), nums({1, 2, 3}));
  EXPECT_STREQ(filename, "some.txt");
}

// --- inject ---

TEST_F(FileCommands, InjectInsertsAfterTheLine) {
  write_file_bytes("add.txt", "a\r\nb\r\n");
  const struct {
    const char* line;
    std::vector<std::string> text;
    int16_t cursor;
  } cases[] = {
      {"inject add.txt", {"1", "2", "3", "a", "b", "4", "5"}, 3},  // the current line
      {"inject add.txt 0", {"a", "b", "1", "2", "3", "4", "5"}, 1},
      {"inject add.txt 1", {"1", "a", "b", "2", "3", "4", "5"}, 1},
      {"inject add.txt 5", {"1", "2", "3", "4", "5", "a", "b"}, 5},
      {"inject add.txt 99", {"1", "2", "3", "4", "5", "a", "b"}, 7},
      {"inject add.txt x", {"1", "2", "3", "a", "b", "4", "5"}, 3},  // after Bad argument
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    numbered(5);
    run("g 3");
    run(c.line);
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(b_line, c.cursor);
    EXPECT_EQ(scrrow, b_line - edtop + 1);
    EXPECT_EQ(b_cflag, 1);
  }
}

TEST_F(FileCommands, InjectRefusals) {
  numbered(3);
  run("inject");
  run("inject missing.txt");
  // The waits are not cleared between the two commands, so one list checks both messages and their
  // order.
  EXPECT_EQ(waits,
            (std::vector<std::string>{"  usage: inject <filename> line", "  File not found."}));
  EXPECT_EQ(text(), nums({1, 2, 3}));
  EXPECT_EQ(b_cflag, 0);
}

TEST_F(FileCommands, InjectCutsLinesLongerThan200) {
  // The lengths lie on both sides of the limit: 200 stays whole, 201 and 300 are cut to 200. Each
  // cut line gives its own message, hence two.
  const std::string l200(200, 'a'), l201(201, 'b'), l300(300, 'c');
  write_file_bytes("long.txt", crlf({l200, "short", l201, l300}));
  run("inject long.txt");
  EXPECT_EQ(waits, (std::vector<std::string>{"  line truncated.", "  line truncated."}));
  EXPECT_EQ(text(),
            (std::vector<std::string>{l200, "short", l201.substr(0, 200), l300.substr(0, 200)}));
}

TEST_F(FileCommands, InjectStopsAtTheLineLimit) {
  set_text(std::vector<std::string>(kLineLimit - 1, ""));
  write_file_bytes("three.txt", "x\r\ny\r\nz\r\n");
  run("inject three.txt 0");
  EXPECT_EQ(waits, std::vector<std::string>{" Error:  Too many lines."});
  EXPECT_EQ(maxline, kLineLimit);
  bufgo(1);
  char buf[8];
  EXPECT_EQ(bufgetln(buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], 'x');
}

TEST_F(FileCommands, InjectTellsAReadErrorFromTheEnd) {
  const std::string five = crlf({"a", "b", "c", "d", "e"});
  const struct {
    const char* what;
    // Each line takes one read and the end another, so five lines need six. With the third
    // failing, "a" and "b" are already in and must be removed again.
    long nth;  // the read call that fails; 0: none
    std::vector<std::string> text, waits;
  } cases[] = {
      {"no error", 0, {"1", "2", "a", "b", "c", "d", "e", "3"}, {}},
      {"the first read", 1, {"1", "2", "3"}, {"  Can not read file."}},
      {"a middle read", 3, {"1", "2", "3"}, {"  Can not read file."}},
      // All five lines are in, but whether more would follow is not known.
      {"the read that would find the end", 6, {"1", "2", "3"}, {"  Can not read file."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes("five.txt", five);
    numbered(3);
    waits.clear();
    // Armed after numbered, which reads a file itself and would shift the count.
    if (c.nth != 0) sys_fail_nth(SysOp::read, c.nth);
    run("inject five.txt 2");
    sys_fault_reset();
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(b_line, 2);
  }
}

// --- extract ---

TEST_F(FileCommands, ExtractWritesARange) {
  // Without a last line only the first is written. A last line just before the first means an
  // empty range, so "5 4" writes nothing, but one further back means to the end, so "5 2" writes 5
  // to 10.
  const struct {
    const char* line;
    std::vector<std::string> lines;
  } cases[] = {
      {"extract out.txt", {"4"}},  // the current line
      {"extract out.txt 2", {"2"}},
      {"extract out.txt 2 5", {"2", "3", "4", "5"}},
      {"extract out.txt 5 4", {}},                               // last = first - 1
      {"extract out.txt 5 2", {"5", "6", "7", "8", "9", "10"}},  // to the end
      {"extract out.txt 8 20", {"8", "9", "10"}},
      {"extract out.txt 10", {"10"}},
      {"extract out.txt 0 2", {"1", "2"}},  // there is no line 0
      {"extract out.txt 20", {}},           // beyond the end: nothing
      {"extract out.txt 3 x", {"3"}},       // goes on after Bad argument
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The old contents show that an empty range still replaces the file and does not leave it as
    // it was.
    write_file_bytes("out.txt", "old contents\r\n");
    numbered(10);
    run("g 4");
    run(c.line);
    EXPECT_EQ(read_file_bytes("out.txt"), crlf(c.lines));
    // Extract walks through other lines to write them and must come back to the line where it
    // began.
    EXPECT_EQ(b_line, 4);
    EXPECT_EQ(b_cflag, 0);
  }
}

TEST_F(FileCommands, ExtractRefusals) {
  numbered(3);
  run("extract");
  run("extract nodir/out.txt 1 2");
  EXPECT_EQ(waits, (std::vector<std::string>{"  usage: extract <filename> first last",
                                             "  Can not open temporary file."}));
  EXPECT_FALSE(file_exists("nodir"));
}

TEST_F(FileCommands, ExtractSaysWhenItsFileIsNotWritten) {
  const struct {
    const char* what;
    long nth;      // the write call that fails; 0: none
    rlim_t limit;  // the largest file the process may write; 0: no limit
  } cases[] = {
      {"the first character", 1, 0},
      {"a line end", 3, 0},
      // Every character goes into the stream's buffer: only the close finds
      // that the file cannot take them.
      {"the close", 0, 10},
  };
  // The file size limit then fails the write instead of ending the process.
  auto* const old_handler = std::signal(SIGXFSZ, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    numbered(30);
    run("g 7");
    waits.clear();
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    if (c.limit != 0) {
      rlimit small = old;
      small.rlim_cur = c.limit;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    if (c.nth != 0) sys_fail_nth(SysOp::write, c.nth);
    run("extract out.txt 1 30");
    sys_fault_reset();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(waits, std::vector<std::string>{"  Disk or directory full?"});
    EXPECT_EQ(b_line, 7);
    // Not a line of it in place: the file got the lines only in part.
    EXPECT_FALSE(file_exists("out.txt"));
  }
  std::signal(SIGXFSZ, old_handler);
}

// Every command that writes a file refuses a FIFO, a socket or a device at
// once, and a FIFO planted as the temporary file of move and copy too; a
// FIFO's open would otherwise wait for a reader for good (the alarm ends a
// test that hangs).
TEST_F(FileCommands, WritingCommandsRefuseSpecialFilesAtOnce) {
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  ASSERT_EQ(mkfifo(TEMP_FILE, 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "sock");
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const struct {
    const char* name;  // for save and resave; "" leaves the name alone
    const char* line;
    std::string wait;
  } cases[] = {
      {"", "extract fifo 1 1", "  Can not write file."},
      {"", "extract sock 1 2", "  Can not write file."},
      {"", "extract /dev/null 1 1", "  Can not write file."},
      {"fifo", "save", "  Can not write file."},
      {"fifo", "resave", "  Can not write file."},
      {"sock", "resave", "  Can not write file."},
      {"", "copy 1 2 3", "  Can not open temporary file."},
      {"", "move 1 1 3", "  Can not open temporary file."},
  };
  ::alarm(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    set_text({"one", "two", "three"});
    if (c.name[0] != '\0') std::strcpy(filename, c.name);
    waits.clear();
    run(c.line);
    EXPECT_EQ(waits, std::vector<std::string>{c.wait});
    EXPECT_EQ(text(), (std::vector<std::string>{"one", "two", "three"}));
  }
  ::alarm(0);
  ::close(sock);
  struct stat st {};
  ASSERT_EQ(::lstat("fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A file changed behind the editor's back since it was loaded or saved (its
// size, modification time or identity) is not overwritten without asking;
// "no" leaves it as the other writer left it. Once written, the file is the
// text's own again.
TEST_F(FileCommands, ResaveAsksBeforeOverwritingAFileChangedOnDisk) {
  const std::string question = "  File changed on disk.  Overwrite ?";
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"longer", [] { write_file_bytes("a.txt", "theirs, longer\r\n"); }},
      {"same size, later time",
       [] {
         write_file_bytes("a.txt", "MINE\r\n");
         timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, "a.txt", later, 0), 0);
       }},
      {"another file renamed over it, size and time kept",
       [] {
         struct stat st {};
         ASSERT_EQ(::stat("a.txt", &st), 0);
         write_file_bytes("b.txt", "MiNe\r\n");
         timespec same[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, "b.txt", same, 0), 0);
         ASSERT_EQ(::rename("b.txt", "a.txt"), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes("a.txt", "theirs\r\n");
    ASSERT_EQ(run("load a.txt"), M_EDIT);
    set_text({"mine"});
    b_cflag = 1;
    // Unchanged: no question.
    waits.clear();
    ASSERT_EQ(resave(), 1);
    EXPECT_EQ(waits, std::vector<std::string>{});
    EXPECT_EQ(read_file_bytes("a.txt"), crlf({"mine"}));
    c.change();
    const std::string theirs = read_file_bytes("a.txt");
    b_cflag = 1;
    waits.clear();
    answers.assign({'n'});
    EXPECT_EQ(resave(), 0);
    EXPECT_EQ(waits, std::vector<std::string>{question});
    EXPECT_EQ(read_file_bytes("a.txt"), theirs);
    EXPECT_EQ(b_cflag, 1);
    waits.clear();
    answers.assign({'y'});
    EXPECT_EQ(resave(), 1);
    EXPECT_EQ(waits, std::vector<std::string>{question});
    EXPECT_EQ(read_file_bytes("a.txt"), crlf({"mine"}));
    waits.clear();
    EXPECT_EQ(resave(), 1);
    EXPECT_EQ(waits, std::vector<std::string>{}) << "saved: the file is the text's own";
  }
  // A name given without reading or writing the file asks nothing.
  write_file_bytes("c.txt", "other\r\n");
  run("name c.txt");
  waits.clear();
  EXPECT_EQ(resave(), 1);
  EXPECT_EQ(waits, std::vector<std::string>{});
}

// The work file holds the text; the buffer removes and recreates it at
// will, and move and copy remove the temporary file. No command may write
// either, or read one as a text, by whatever name reaches it.
TEST_F(FileCommands, TheEditorsOwnFilesAreRefused) {
  const std::string refused = "  File is the editor's work file.";
  // The directory must exist for the path "d/../" to resolve.
  ASSERT_EQ(mkdir("d", 0700), 0);
  const struct {
    const char* what;
    const char* name;  // for save and resave; "" leaves the name alone
    std::string line;
    bool work_file;  // the work file is open (the text came from a file)
  } cases[] = {
      {"save", WORK_FILE, "save", false},
      {"resave", WORK_FILE, "resave", true},
      {"resave by ./", "./@@DATA@@.TMP", "resave", true},
      {"resave through a link", "link.txt", "resave", true},
      {"extract", "", "extract @@DATA@@.TMP 1 2", true},
      {"extract by a longer way", "", "extract d/../@@DATA@@.TMP 1 2", true},
      {"extract through a link", "", "extract link.txt", true},
      {"extract the temporary file", "", "extract @@TEMP@@.TMP", false},
      {"load", "", "load @@DATA@@.TMP", true},
      {"inject", "", "inject ./@@DATA@@.TMP 1", true},
      // A file of that name where no work file is open yet: the first
      // block written out would replace it.
      {"save without a work file", "./@@DATA@@.TMP", "save", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // symlink fails on a name that exists, so the link of the round before has to go first.
    unlink("link.txt");
    unlink(WORK_FILE);
    unlink(TEMP_FILE);
    if (c.work_file) {
      numbered(5);
    } else {
      // Text put in by bufins stays in memory, so no work file is opened, whereas numbered reads a
      // file and opens one. bufsaved keeps the unsaved question out of the waits.
      run("clear");
      bufins("only", 4);
      bufsaved();
      write_file_bytes(TEMP_FILE, "temp\r\n");
    }
    // Checks the round's premise: with the work file in the other state the refusal would be
    // tested for the wrong case.
    ASSERT_EQ(data_fd != -1, c.work_file);
    ASSERT_EQ(symlink(WORK_FILE, "link.txt"), 0);
    const bool exists = file_exists(WORK_FILE);
    const std::string bytes = exists ? read_file_bytes(WORK_FILE) : "";
    const auto before = text();
    if (*c.name != '\0') run(std::string("name ") + c.name);
    // Cleared after name has run, so that only the refusal of the command under test is counted.
    waits.clear();
    run(c.line);
    EXPECT_EQ(waits, std::vector<std::string>{refused});
    EXPECT_EQ(text(), before);
    // Where there was no work file, the refused command must not have created one either.
    EXPECT_EQ(file_exists(WORK_FILE), exists);
    if (exists) {
      EXPECT_EQ(read_file_bytes(WORK_FILE), bytes);
    }
    if (!c.work_file) {
      EXPECT_EQ(read_file_bytes(TEMP_FILE), "temp\r\n");
    }
  }
  // The same name in another directory is another file.
  mkdir("sub", 0700);
  // The work file is open again here, so the extract is accepted because the path reaches a
  // different file, not because there is nothing to protect.
  numbered(5);
  waits.clear();
  run("extract sub/@@DATA@@.TMP 1 2");
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(read_file_bytes("sub/@@DATA@@.TMP"), "1\r\n2\r\n");
}

TEST_F(FileCommands, ExtractWritesLongLinesWholeAndInjectCutsThem) {
  // MAX_STORED is the longest line used here and passes through load and extract whole. The limit
  // of 200 is inject's own, so of the three lines only this one is cut, with one message.
  const std::string l150(150, 'p'), l1016(MAX_STORED, 'q');
  write_file_bytes("in.txt", crlf({"a\tb", l150, l1016}));
  run("load in.txt");
  waits.clear();
  run("extract out.txt 1 3");
  EXPECT_EQ(read_file_bytes("out.txt"), crlf({"a\tb", l150, l1016}));
  run("clear");
  run("inject out.txt");
  EXPECT_EQ(text(), (std::vector<std::string>{"a\tb", l150, l1016.substr(0, 200)}));
  EXPECT_EQ(waits, std::vector<std::string>{"  line truncated."});
}

}  // namespace
}  // namespace quen::test
