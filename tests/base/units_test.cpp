// Numbered units: open modes, lines with CR LF, end of file against read
// errors, stepping back, rewinding, closing, console redirection.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/units.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

class UnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "kalvo_units_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    close_all_units();
    restore_console();
    fs::remove_all(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  void put(const char* name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string get(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> all_lines(int unit) {
    std::vector<std::string> v;
    std::string line;
    while (read_line(unit, line) == IoStatus::Ok) v.push_back(line);
    return v;
  }

  fs::path dir_;
};

TEST_F(UnitsTest, OpenModesAndTheirFailures) {
  put("old.txt", "a\nb\n");
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* name;
    OpenMode mode;
    OpenStatus status;
  };
  const Case cases[] = {
      {"missing.txt", OpenMode::Read, OpenStatus::NotFound},
      {"old.txt", OpenMode::Read, OpenStatus::Ok},
      {"folder", OpenMode::Read, OpenStatus::IsDirectory},
      {"folder", OpenMode::Replace, OpenStatus::IsDirectory},
      {"old.txt", OpenMode::New, OpenStatus::Exists},
      {"fresh.txt", OpenMode::New, OpenStatus::Ok},
      {"nofolder/x.txt", OpenMode::Replace, OpenStatus::NotFound},
      {"", OpenMode::Read, OpenStatus::BadName},
  };
  for (const Case& c : cases) {
    const std::string p = c.name[0] ? path(c.name) : std::string("   ");
    EXPECT_EQ(open_unit(60, p, c.mode), c.status) << c.name;
    close_unit(60);
  }
  EXPECT_TRUE(fs::exists(dir_ / "fresh.txt"));
  EXPECT_EQ(open_unit(-1, path("old.txt"), OpenMode::Read), OpenStatus::BadUnit);
  EXPECT_STREQ(open_status_text(OpenStatus::NotFound), "file not found");
}

TEST_F(UnitsTest, NameWithTrailingBlanksAndBusyUnitsAndFiles) {
  put("case.map", "x\n");
  // A 72-column name buffer: blanks after the name are not part of it.
  FixedText<72> name(path("case.map"));
  ASSERT_EQ(open_unit(50, name.view(), OpenMode::Read), OpenStatus::Ok);
  EXPECT_EQ(unit_file_name(50), path("case.map"));
  EXPECT_EQ(unit_of_file(name.view()), 50);
  EXPECT_EQ(unit_of_file(path("other")), -1);
  // A second open on a busy unit is refused; the first file stays open.
  put("other.txt", "y\n");
  EXPECT_EQ(open_unit(50, path("other.txt"), OpenMode::Read), OpenStatus::UnitBusy);
  EXPECT_EQ(unit_file_name(50), path("case.map"));
  // Reading one file on two units is fine, writing it from another is not.
  EXPECT_EQ(open_unit(51, path("case.map"), OpenMode::Read), OpenStatus::Ok);
  EXPECT_EQ(open_unit(52, path("case.map"), OpenMode::Replace), OpenStatus::FileBusy);
  EXPECT_EQ(get("case.map"), "x\n");  // not emptied by the refused open
  std::string line;
  EXPECT_EQ(read_line(50, line), IoStatus::Ok);
  EXPECT_EQ(line, "x");
}

TEST_F(UnitsTest, ReplaceAppendAndUnknownWriting) {
  put("r.txt", "old1\nold2\n");
  ASSERT_EQ(open_unit(50, path("r.txt"), OpenMode::Replace), OpenStatus::Ok);
  EXPECT_EQ(write_line(50, "new"), IoStatus::Ok);
  EXPECT_EQ(close_unit(50), IoStatus::Ok);
  EXPECT_EQ(get("r.txt"), "new\n");

  put("a.txt", "old1\nold2\n");
  ASSERT_EQ(open_unit(50, path("a.txt"), OpenMode::Append), OpenStatus::Ok);
  write_line(50, "new");
  close_unit(50);
  EXPECT_EQ(get("a.txt"), "old1\nold2\nnew\n");

  ASSERT_EQ(open_unit(50, path("fresh.txt"), OpenMode::Append), OpenStatus::Ok);
  write_line(50, "first");
  close_unit(50);
  EXPECT_EQ(get("fresh.txt"), "first\n");

  // An existing file opened as Unknown is written over from its start; the
  // longer old contents leave no tail.
  put("u.txt", "a long old line\nb\nc\n");
  ASSERT_EQ(open_unit(50, path("u.txt"), OpenMode::Unknown), OpenStatus::Ok);
  write_line(50, "x");
  close_unit(50);
  EXPECT_EQ(get("u.txt"), "x\n");

  // Opened as Unknown and only read: nothing changes.
  put("k.txt", "keep\n");
  ASSERT_EQ(open_unit(50, path("k.txt"), OpenMode::Unknown), OpenStatus::Ok);
  close_unit(50);
  EXPECT_EQ(get("k.txt"), "keep\n");
}

TEST_F(UnitsTest, LinesLoseLineFeedAndCarriageReturn) {
  put("crlf.txt", "one\r\ntwo\n\n\r\nlast");
  ASSERT_EQ(open_unit(50, path("crlf.txt"), OpenMode::Read), OpenStatus::Ok);
  EXPECT_EQ(all_lines(50), (std::vector<std::string>{"one", "two", "", "", "last"}));
  std::string line = "stale";
  EXPECT_EQ(read_line(50, line), IoStatus::EndOfFile);
  EXPECT_EQ(line, "");
  EXPECT_EQ(read_line(50, line), IoStatus::EndOfFile);  // and stays there
}

TEST_F(UnitsTest, LongLinesAndCarriageReturnAcrossTheReadBuffer) {
  // The first line's CR is the last byte of the first 64 KiB block and its
  // LF the first byte of the next.
  const std::string first(65535, 'a');
  const std::string second(70000, 'b');
  put("long.txt", first + "\r\n" + second + "\nend\n");
  ASSERT_EQ(open_unit(50, path("long.txt"), OpenMode::Read), OpenStatus::Ok);
  std::string line;
  ASSERT_EQ(read_line(50, line), IoStatus::Ok);
  EXPECT_EQ(line, first);
  ASSERT_EQ(read_line(50, line), IoStatus::Ok);
  EXPECT_EQ(line, second);
  ASSERT_EQ(backspace_unit(50), IoStatus::Ok);
  ASSERT_EQ(read_line(50, line), IoStatus::Ok);
  EXPECT_EQ(line.size(), second.size());
  ASSERT_EQ(read_line(50, line), IoStatus::Ok);
  EXPECT_EQ(line, "end");
}

TEST_F(UnitsTest, FixedColumnLines) {
  put("d.txt", std::string(80, 'x') + "\nshort\n");
  ASSERT_EQ(open_unit(50, path("d.txt"), OpenMode::Read), OpenStatus::Ok);
  FixedText<72> line;
  ASSERT_EQ(read_line(50, line), IoStatus::Ok);
  EXPECT_EQ(line.view(), std::string(72, 'x'));
  ASSERT_EQ(read_line(50, line), IoStatus::Ok);
  EXPECT_EQ(line.view(), "short" + std::string(67, ' '));
}

TEST_F(UnitsTest, ReadErrorIsNotEndOfFile) {
  // Reading the process's own memory file from offset 0 fails with an I/O
  // error (address 0 is never mapped).
  if (open_unit(50, "/proc/self/mem", OpenMode::Read) != OpenStatus::Ok) {
    GTEST_SKIP() << "no /proc/self/mem";
  }
  std::string line;
  EXPECT_EQ(read_line(50, line), IoStatus::Error);
  EXPECT_EQ(read_line(77, line), IoStatus::NotOpen);
  EXPECT_EQ(write_line(77, "x"), IoStatus::NotOpen);
  EXPECT_EQ(write_line(50, "x"), IoStatus::Error);  // opened for reading only
}

TEST_F(UnitsTest, WriteFailureIsReportedAtFlushAndClose) {
  if (open_unit(50, "/dev/full", OpenMode::Replace) != OpenStatus::Ok) {
    GTEST_SKIP() << "no /dev/full";
  }
  EXPECT_EQ(write_line(50, "lost"), IoStatus::Ok);  // still in the buffer
  EXPECT_EQ(flush_unit(50), IoStatus::Error);
  EXPECT_EQ(write_line(50, "more"), IoStatus::Error);
  EXPECT_EQ(close_unit(50), IoStatus::Error);
  EXPECT_EQ(close_unit(50), IoStatus::NotOpen);
}

// The reason of a write that lost data is kept, and closing every unit
// names the files that lost data (only those).
TEST_F(UnitsTest, LostDataIsNamedWithItsReason) {
  if (open_unit(50, "/dev/full", OpenMode::Replace) != OpenStatus::Ok) {
    GTEST_SKIP() << "no /dev/full";
  }
  ASSERT_EQ(open_unit(51, path("fine.txt"), OpenMode::Replace), OpenStatus::Ok);
  EXPECT_EQ(write_line(50, "lost"), IoStatus::Ok);
  EXPECT_EQ(write_line(51, "kept"), IoStatus::Ok);
  EXPECT_EQ(flush_unit(50), IoStatus::Error);
  EXPECT_EQ(io_failure_text(), "no space left on the disk");
  std::vector<IoFailure> failed;
  EXPECT_FALSE(close_all_units(failed));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].file, "/dev/full");
  EXPECT_EQ(io_failure_text(failed[0]), "no space left on the disk");
  EXPECT_EQ(get("fine.txt"), "kept\n");
}

// A failed read is told by its own reason, not by that of the last write
// that lost data on some other unit.
TEST_F(UnitsTest, FailedReadIsToldByItsOwnReason) {
  if (open_unit(50, "/dev/full", OpenMode::Replace) != OpenStatus::Ok) {
    GTEST_SKIP() << "no /dev/full";
  }
  if (open_unit(51, "/proc/self/mem", OpenMode::Read) != OpenStatus::Ok) {
    GTEST_SKIP() << "no /proc/self/mem";
  }
  EXPECT_EQ(write_line(50, "lost"), IoStatus::Ok);
  EXPECT_EQ(flush_unit(50), IoStatus::Error);
  std::string line;
  EXPECT_EQ(read_line(51, line), IoStatus::Error);
  EXPECT_EQ(read_failure_text(51), "Input/output error");
  EXPECT_EQ(io_failure_text(), "no space left on the disk");
  // The console output unit cannot be read; nothing is open on unit 52.
  EXPECT_EQ(read_line(kConsoleOutputUnit, line), IoStatus::Error);
  EXPECT_EQ(read_failure_text(kConsoleOutputUnit), "Bad file descriptor");
  EXPECT_EQ(read_failure_text(52), "nothing open to read");
}

// The byte position of the next line: what was written counts before it
// reaches the file; reading and rewinding move it.
TEST_F(UnitsTest, PositionOfTheNextLine) {
  EXPECT_EQ(unit_position(50), -1);
  ASSERT_EQ(open_unit(50, path("p.txt"), OpenMode::Replace), OpenStatus::Ok);
  EXPECT_EQ(unit_position(50), 0);
  write_line(50, "ab");
  write_line(50, "cde");
  EXPECT_EQ(unit_position(50), 7);
  rewind_unit(50);
  std::string line;
  ASSERT_EQ(read_line(50, line), IoStatus::Ok);
  EXPECT_EQ(unit_position(50), 3);
  close_unit(50);
  // Appending starts after the last of the file's 5 bytes.
  put("q.txt", "x\r\ny\n");
  ASSERT_EQ(open_unit(51, path("q.txt"), OpenMode::Append), OpenStatus::Ok);
  EXPECT_EQ(unit_position(51), 5);
}

TEST_F(UnitsTest, BackspaceStepsBackOverLines) {
  put("b.txt", "a\nb\nc");
  ASSERT_EQ(open_unit(50, path("b.txt"), OpenMode::Read), OpenStatus::Ok);
  std::string line;
  EXPECT_EQ(backspace_unit(50), IoStatus::Ok);  // at the start: no effect
  read_line(50, line);
  read_line(50, line);
  EXPECT_EQ(unit_line_number(50), 2);
  EXPECT_EQ(backspace_unit(50), IoStatus::Ok);
  EXPECT_EQ(unit_line_number(50), 1);
  read_line(50, line);
  EXPECT_EQ(line, "b");
  backspace_unit(50);
  backspace_unit(50);
  read_line(50, line);
  EXPECT_EQ(line, "a");
  read_line(50, line);
  read_line(50, line);
  EXPECT_EQ(line, "c");  // last line without a line feed
  backspace_unit(50);
  read_line(50, line);
  EXPECT_EQ(line, "c");
  // After the end of file, one step back leaves the end state only.
  EXPECT_EQ(read_line(50, line), IoStatus::EndOfFile);
  backspace_unit(50);
  EXPECT_EQ(read_line(50, line), IoStatus::EndOfFile);
  backspace_unit(50);
  backspace_unit(50);
  EXPECT_EQ(read_line(50, line), IoStatus::Ok);
  EXPECT_EQ(line, "c");
}

TEST_F(UnitsTest, BackspaceOverManyWindowsOfLines) {
  // Lines of many lengths, empty ones among them, over several 64 KiB read
  // windows: each line read, stepped back over and read again, and every
  // seventh time stepped back over two lines, gives the lines of the file.
  std::vector<std::string> lines;
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    const int len = (i * 37) % 101 == 0 ? 0 : (i * 37) % 101;
    lines.push_back(std::string(static_cast<std::size_t>(len), static_cast<char>('a' + i % 26)));
    text += lines.back() + "\n";
  }
  ASSERT_GT(text.size(), 4 * 65536u);
  put("many.txt", text);
  ASSERT_EQ(open_unit(50, path("many.txt"), OpenMode::Read), OpenStatus::Ok);
  std::string line;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(read_line(50, line), IoStatus::Ok);
    ASSERT_EQ(line, lines[i]) << "line " << i + 1;
    ASSERT_EQ(backspace_unit(50), IoStatus::Ok);
    ASSERT_EQ(unit_line_number(50), static_cast<long long>(i));
    if (i >= 1 && i % 7 == 0) {
      ASSERT_EQ(backspace_unit(50), IoStatus::Ok);
      ASSERT_EQ(read_line(50, line), IoStatus::Ok);
      ASSERT_EQ(line, lines[i - 1]) << "line " << i;
    }
    ASSERT_EQ(read_line(50, line), IoStatus::Ok);
    ASSERT_EQ(line, lines[i]) << "line " << i + 1;
  }
  EXPECT_EQ(read_line(50, line), IoStatus::EndOfFile);
}

TEST_F(UnitsTest, WriteRewindReadAndWriteAfterStepBack) {
  ASSERT_EQ(open_unit(44, path("m.out"), OpenMode::Unknown), OpenStatus::Ok);
  write_line(44, "x");
  write_line(44, "y");
  write_line(44, "z");
  EXPECT_EQ(backspace_unit(44), IoStatus::Ok);
  write_line(44, "w");  // replaces z, the file ends after it
  EXPECT_EQ(rewind_unit(44), IoStatus::Ok);
  EXPECT_EQ(unit_line_number(44), 0);
  EXPECT_EQ(all_lines(44), (std::vector<std::string>{"x", "y", "w"}));
  // Read to the end, then go on writing: the statistics follow the records.
  write_line(44, "stats");
  rewind_unit(44);
  std::string line;
  read_line(44, line);
  write_line(44, "cut");  // written after line 1: the rest is gone
  EXPECT_EQ(close_unit(44), IoStatus::Ok);
  EXPECT_EQ(get("m.out"), "x\ncut\n");
}

TEST_F(UnitsTest, ConsoleRedirectFeedsAnswersAndCapturesOutput) {
  std::istringstream in("0\r\n  case.map\n");
  std::ostringstream out;
  {
    ConsoleRedirect redirect(&in, &out);
    std::string line;
    EXPECT_EQ(read_line(kConsoleInputUnit, line), IoStatus::Ok);
    EXPECT_EQ(line, "0");
    EXPECT_EQ(backspace_unit(kConsoleInputUnit), IoStatus::Ok);
    EXPECT_EQ(read_line(kConsoleInputUnit, line), IoStatus::Ok);
    EXPECT_EQ(line, "0");
    EXPECT_EQ(read_line(kConsoleInputUnit, line), IoStatus::Ok);
    EXPECT_EQ(line, "  case.map");
    EXPECT_EQ(read_line(kConsoleInputUnit, line), IoStatus::EndOfFile);
    EXPECT_EQ(write_line(kConsoleOutputUnit, "plain"), IoStatus::Ok);
    EXPECT_EQ(console_line("Required Dimension:", 7), IoStatus::Ok);
    EXPECT_EQ(write_line(kConsoleInputUnit, "x"), IoStatus::Error);
  }
  EXPECT_EQ(out.str(), "plain\n Required Dimension:           7\n");
  EXPECT_TRUE(unit_is_open(kConsoleInputUnit));
  EXPECT_TRUE(unit_is_open(kConsoleOutputUnit));
}

TEST_F(UnitsTest, ConsoleUnitOnAFileReturnsToTheConsoleWhenClosed) {
  ASSERT_EQ(open_unit(kConsoleOutputUnit, path("console.txt"), OpenMode::Replace), OpenStatus::Ok);
  write_line(kConsoleOutputUnit, "to the file");
  EXPECT_EQ(unit_file_name(kConsoleOutputUnit), path("console.txt"));
  EXPECT_EQ(close_unit(kConsoleOutputUnit), IoStatus::Ok);
  EXPECT_TRUE(unit_is_open(kConsoleOutputUnit));
  EXPECT_EQ(unit_file_name(kConsoleOutputUnit), "");
  EXPECT_EQ(get("console.txt"), "to the file\n");
}

TEST_F(UnitsTest, CloseAllFlushesFilesAndKeepsTheConsoleAttached) {
  std::ostringstream out;
  ConsoleRedirect redirect(nullptr, &out);
  std::istringstream data("1 2 3\n");
  attach_input(53, data, "data");
  ASSERT_EQ(open_unit(50, path("one.out"), OpenMode::Replace), OpenStatus::Ok);
  ASSERT_EQ(open_unit(51, path("two.out"), OpenMode::New), OpenStatus::Ok);
  write_line(50, "1");
  write_line(51, "2");
  console_line("before");
  EXPECT_TRUE(close_all_units());
  EXPECT_FALSE(unit_is_open(50));
  EXPECT_FALSE(unit_is_open(51));
  EXPECT_FALSE(unit_is_open(53));
  EXPECT_EQ(get("one.out"), "1\n");
  EXPECT_EQ(get("two.out"), "2\n");
  console_line("after");  // the fatal stop's last lines still reach the capture
  EXPECT_EQ(out.str(), " before\n after\n");
  EXPECT_TRUE(close_all_units());  // a second call is harmless
}

}  // namespace
}  // namespace kalvo
