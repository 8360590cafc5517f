// The reading rules of the case files: comment, key and control lines,
// stepping back, INCLUDE, pages, sections, free-format value lists, end of
// file against bad values; every file once with LF and once with CR LF line
// ends, with the same results.
#include "input/data_lines.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input_test_util.hpp"

namespace kalvo::test {
namespace {

// Names each read status the way the expected traces spell it; a status outside the four listed
// cases gives "?".
std::string Status(const ReadResult& r) {
  switch (r.status) {
    case ReadStatus::Ok:
      return "Ok";
    case ReadStatus::EndOfFile:
      return "EndOfFile";
    case ReadStatus::BadValue:
      return "BadValue";
    case ReadStatus::ReadError:
      return "ReadError";
  }
  return "?";
}

// "%g" drops trailing zeros and switches to exponent form only for very large or small values, so
// 1.5D-3 prints as 0.0015, 2E2 as 200 and the preset as -7.
std::string Num(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}

// Runs a script of operations on the input units and returns their trace.
//   R   RDCMNT, traced "R <key>@<unit>"      K   trace "K <key>@<unit>"
//   L   trace LASTLINE                       D   trace DATAFNAME
//   O   OPENFILE                             C   CLOSEUNIT
//   N   NEXTKEY                              G:<key>  GOTOSECTION to it
//   S   SKIPCMNT on CURUNIT                  X   read one line (72 columns)
//   In / Fn / Tn / Zn   read n integers / reals / texts / complex values from
//       CURUNIT as a value list, every item preset (-7, "-")
std::string RunScript(const std::string& script) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // The "<=" lets the last operation end without a ';'. For "R;L", the first pass takes "R" and
  // sets pos to 2; the second finds no ';', takes "L" up to the end, sets pos to 4, and the loop
  // stops.
  while (pos <= script.size()) {
    std::size_t end = script.find(';', pos);
    if (end == std::string::npos) end = script.size();
    const std::string op = script.substr(pos, end - pos);
    pos = end + 1;
    // Doubled or trailing ';' give empty operations, which are skipped.
    if (op.empty()) continue;
    // Reads SECTIONKEY and CURUNIT when called, so each trace entry shows the key and unit after
    // the operation just run.
    const auto at = [] {
      return std::string(SECTIONKEY.trimmed()) + "@" + std::to_string(CURUNIT);
    };
    const char c = op[0];
    // Only G is excluded, because its rest is ":<key>" and std::stoi would throw on it. Operations
    // without digits get 0. "I3" gives 3.
    const int n = op.size() > 1 && c != 'G' ? std::stoi(op.substr(1)) : 0;
    if (c == 'R') {
      RDCMNT();
      out.push_back("R " + at());
    } else if (c == 'K') {
      out.push_back("K " + at());
    } else if (c == 'L') {
      out.push_back("last=" + std::string(LASTLINE.trimmed()));
    } else if (c == 'D') {
      out.push_back("file=" + std::string(DATAFNAME.trimmed()));
    } else if (c == 'O') {
      OPENFILE();
      out.push_back("O@" + std::to_string(CURUNIT));
    } else if (c == 'C') {
      CLOSEUNIT();
    } else if (c == 'N') {
      NEXTKEY();
      out.push_back("N " + at());
    } else if (c == 'G') {
      // substr(2) drops "G:", so "G:DATADSO:" sets the wanted key to "DATADSO:".
      SECTIONKEY = op.substr(2);
      GOTOSECTION();
      out.push_back("G " + at());
    } else if (c == 'S') {
      SKIPCMNT(CURUNIT);
    } else if (c == 'X') {
      Line72 line;
      read_line(CURUNIT, line);
      out.push_back("x=" + std::string(line.trimmed()));
    } else if (c == 'I') {
      // Each item starts at -7, so items the read leaves alone show as -7. The line "1 2 / free
      // text 3 4" read into five items traces as "i=1,2,-7,-7,-7".
      std::vector<std::int32_t> v(static_cast<std::size_t>(n), -7);
      const ReadResult r = read_values_unit(CURUNIT, std::span<std::int32_t>(v));
      std::string s = "i=";
      for (std::size_t k = 0; k < v.size(); ++k) s += (k ? "," : "") + std::to_string(v[k]);
      out.push_back(s + " " + Status(r));
    } else if (c == 'F') {
      std::vector<double> v(static_cast<std::size_t>(n), -7.0);
      const ReadResult r = read_values_unit(CURUNIT, std::span<double>(v));
      std::string s = "f=";
      for (std::size_t k = 0; k < v.size(); ++k) s += (k ? "," : "") + Num(v[k]);
      out.push_back(s + " " + Status(r));
    } else if (c == 'T') {
      // Texts start as "-", so an item the list does not reach shows as "[-]", as after "plain/x".
      std::vector<FixedText<8>> v(static_cast<std::size_t>(n), FixedText<8>("-"));
      const ReadResult r = read_values_unit(CURUNIT, std::span<FixedText<8>>(v));
      std::string s = "t=";
      for (std::size_t k = 0; k < v.size(); ++k) s += (k ? "," : "") + ("[" + v[k].str() + "]");
      out.push_back(s + " " + Status(r));
    } else if (c == 'Z') {
      // Both parts start at -7, so an untouched pair traces as "(-7,-7)".
      std::vector<std::complex<double>> v(static_cast<std::size_t>(n), {-7.0, -7.0});
      const ReadResult r = read_values_unit(CURUNIT, std::span<std::complex<double>>(v));
      std::string s = "z=";
      for (std::size_t k = 0; k < v.size(); ++k)
        s += (k ? "," : "") + ("(" + Num(v[k].real()) + "," + Num(v[k].imag()) + ")");
      out.push_back(s + " " + Status(r));
    } else {
      // An unknown letter fails the test but lets the script go on, so the trace still shows what
      // ran.
      ADD_FAILURE() << "unknown operation " << op;
    }
  }
  std::string trace;
  // Entries are joined with " | ", the separator the expected strings use.
  for (std::size_t k = 0; k < out.size(); ++k) trace += (k ? " | " : "") + out[k];
  return trace;
}

// One table case: name labels the failure trace, script is run by RunScript, and expected is its
// whole joined trace.
struct Row {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // the first is opened on unit 50
  const char* script;
  const char* expected;
};

// "DATA" plus 70 blanks puts "X:" in columns 75 and 76, past column 72. The line is therefore data
// and not a key, and LASTLINE shows only "DATA".
const std::string kBlank70(70, ' ');

const std::vector<Row>& Rows() {
  // A function-local static, built on the first call and reused by every instantiation of the
  // suite.
  static const std::vector<Row> rows = {
      {"comment lines",
       {{"main.dta",
         "C a comment with C in column 1\n"
         "c a lower-case c in column 1\n"
         "   ! an indented comment\n"
         "/ a slash comment\n"
         "\n"
         "   \n"
         "!*** stars and text\n"
         "/* slashed words\n"
         "FIRST:\n"}},
       "R;L",
       "R FIRST:@50 | last=FIRST:"},
      {"key lines are recognised before comments",
       {{"main.dta",
         "CX:\n"
         "CXMAP: 12 words after the key\n"
         "!STOL:\n"
         "VOLTAGES: more words\n"
         "VOLTAGES:X\n"
         "#HASHED:\n"
         "'QUOTED:' rest\n"
         "{\n"
         "}\n"
         "ENDPAGE:MORE\n"
         "INCLUDE: not a file\n"}},
       "R;R;R;R;R;R;R;R;R;R;R",
       "R CX:@50 | R CXMAP:@50 | R !STOL:@50 | R VOLTAGES:@50 | R VOLTAGES:X@50 | R HASHED:@50 | "
       "R QUOTED:@50 | R {@50 | R }@50 | R ENDPAGE:MORE@50 | R INCLUDE:@50"},
      {"a c after a blank is data",
       {{"main.dta",
         "K:\n"
         " c 1 2\n"}},
       "R;R;X",
       "R K:@50 | R K:@50 | x= c 1 2"},
      {"a data line is stepped back and met again",
       {{"main.dta",
         "DATA:\n"
         "  1 2 3 / the rest is free text\n"}},
       "R;R;R;L;I3",
       "R DATA:@50 | R DATA:@50 | R DATA:@50 | last=  1 2 3 / the rest is free text | i=1,2,3 Ok"},
      {"the colon of a key must lie within 72 columns",
       {{"main.dta", "K:\nDATA" + kBlank70 + "X:\n"}},
       "R;R;L",
       "R K:@50 | R K:@50 | last=DATA"},
      {"INCLUDE opens the named file on the next unit until its ENDPAGE",
       {{"main.dta",
         "A:\n"
         "INCLUDE 'inc file.dta' / a name with a blank\n"
         "B:\n"},
        {"inc file.dta",
         "! first line of the included file\n"
         "X:\n"
         "5 6\n"
         "ENDPAGE\n"}},
       "R;R;D;R;I2;R;D",
       "R A:@50 | R INCLUDE:@51 | file=inc file.dta | R X:@51 | i=5,6 Ok | R B:@50 | "
       "file=inc file.dta"},
      {"INCLUDE is ignored while skipping to the next key",
       {{"main.dta",
         "A:\n"
         "1\n"
         "INCLUDE missing.dta\n"
         "2\n"
         "B:\n"}},
       "R;N;D",
       "R A:@50 | N B:@50 | file=main.dta"},
      {"GOTOSECTION skips a section and stops after the wanted key",
       {{"main.dta",
         "DATADSD:\n"
         "1 2\n"
         "! a comment\n"
         "3 4\n"
         "DATADSO:\n"
         "7 8\n"}},
       "G:DATADSO:;I2",
       "G DATADSO:@50 | i=7,8 Ok"},
      {"a page's ENDPAGE returns to the map file and its next MAP line",
       {{"main.dta",
         "MAP: page1.dta\n"
         "MAP: \"page2.dta\"\n"},
        {"page1.dta",
         "P:\n"
         "ENDPAGE:\n"}},
       "R;D;O;R;R;D",
       "R MAP:@50 | file=page1.dta | O@51 | R P:@51 | R MAP:@50 | file=page2.dta"},
      {"ENDPAGE without colon, ENDFILE with more letters, ENDCASE",
       {{"main.dta",
         "MAP: p.dta\n"
         "ENDFILE_OF_SECTION\n"
         "ENDCASE\n"},
        {"p.dta", "ENDPAGE\n"}},
       "R;O;R;R",
       "R MAP:@50 | O@51 | R ENDFILE:@50 | R ENDCASE:@50"},
      {"after ENDPAGE a data line of the unit below keeps the key ENDPAGE:",
       {{"main.dta",
         "MAP: p.dta\n"
         "1 1 2\n"},
        {"p.dta", "ENDPAGE\n"}},
       "R;O;R;I3",
       "R MAP:@50 | O@51 | R ENDPAGE:@50 | i=1,1,2 Ok"},
      {"slash ends a value list",
       {{"main.dta", "1 2 / free text 3 4\n9\n"}},
       "I5;I1",
       "i=1,2,-7,-7,-7 Ok | i=9 Ok"},
      {"empty values leave their items",
       {{"main.dta", "4,,6\n, 5\n"}},
       "I3;I2",
       "i=4,-7,6 Ok | i=-7,5 Ok"},
      {"repeat counts", {{"main.dta", "3*9 2\n2*, 5\n"}}, "I4;I3", "i=9,9,9,2 Ok | i=-7,-7,5 Ok"},
      {"quoted and plain texts",
       {{"main.dta", "'a b', 'it''s' plain/x\n"}},
       "T4",
       "t=[a b],[it's],[plain],[-] Ok"},
      {"complex pairs and real forms",
       {{"main.dta", "(1.5, -2) (3,4)\n1.5D-3, 2E2 7\n"}},
       "Z2;F3",
       "z=(1.5,-2),(3,4) Ok | f=0.0015,200,7 Ok"},
      {"a list continues on the next line, comments included",
       {{"main.dta", "1 2\n3\n1 2\n! note\n"}},
       "I3;I3",
       "i=1,2,3 Ok | i=1,2,-7 BadValue"},
      {"end of file is not a bad value",
       {{"main.dta", "1 x 3\n1 2\n"}},
       "I3;I3",
       "i=1,-7,-7 BadValue | i=1,2,-7 EndOfFile"},
      {"SKIPCMNT passes over blank and exclamation lines only",
       {{"main.dta",
         "! comment\n"
         "   \n"
         "C is no comment here\n"
         "! comment\n"
         "/ nor is a slash\n"}},
       "S;X;S;X",
       "x=C is no comment here | x=/ nor is a slash"},
  };
  return rows;
}

class ReadingRules : public InputFileTest {};

// Runs every row in one test. The failure message names the row through SCOPED_TRACE. A stop
// caught by Capture fails the row and prints everything captured.
TEST_P(ReadingRules, Table) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    // The reader's position, key and last line are global. Without this reset a row would start
    // where the previous row left off.
    input::reset_line_reader();
    for (const auto& [name, text] : row.files) Write(name, text);
    // OPENFILE opens the file DATAFNAME names, so the name is set first. The first listed file is
    // always the one opened.
    DATAFNAME = row.files.front().first;
    OPENFILE();
    std::string trace;
    const Captured c = Capture([&] { trace = RunScript(row.script); });
    EXPECT_FALSE(c.stopped) << c.all();
    EXPECT_EQ(trace, row.expected);
  }
}

// Echoed lines: every line the line reader reads, once per read.
TEST_P(ReadingRules, EchoShowsEveryLineRead) {
  Write("main.dta", "! note\nK:\n1 2\n");
  DATAFNAME = "main.dta";
  OPENFILE();
  // Echo is switched on only after OPENFILE and before the reads that are checked.
  ECHO_DATA = true;
  const Captured c = Capture([] {
    RDCMNT();
    RDCMNT();
    std::int32_t a = 0, b = 0;
    read_values_unit(CURUNIT, a, b);  // a section reader's own read: not echoed
  });
  // Each echoed line gets a leading blank. The first RDCMNT echoes "! note" and "K:". The second
  // echoes "1 2" when it meets it as data and steps it back. The value read that takes it again
  // adds no echo, so "1 2" appears once.
  const std::vector<std::string> want = {" ! note", " K:", " 1 2"};
  EXPECT_EQ(c.lines, want);
}

// Every ReadingRules test runs twice, once for each line end, and LineEndName names the two
// instances.
INSTANTIATE_TEST_SUITE_P(LineEnds, ReadingRules, ::testing::Values(LineEnd::LF, LineEnd::CRLF),
                         LineEndName);

}  // namespace
}  // namespace kalvo::test
