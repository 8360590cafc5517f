// Input units and data lines: the line reader, the word functions, sections
// and the opening and closing of input units.
#include "input/data_lines.hpp"

#include <string>

#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input/input_internal.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr int kCols = 72;
constexpr int kNoUnit = kFirstCaseUnit - 1;  // CURUNIT with no input file open

input::LineReaderMark g_mark;

// Word rules: skip characters come before a word; end characters end it.
bool is_skip(char c) { return c == ' ' || c == '#' || c == '\'' || c == '"'; }
bool is_end(char c) { return c == ' ' || c == '"' || c == '\'' || c == '='; }

// The word whose skip starts at column `from` (0-based): its first and last
// column. The start is the first column among from .. 70 that is not a skip
// character, else column 71; the character there always belongs to the
// word, which then runs to the column before the first end character.
void word_at(const Line72& line, int from, int& first, int& last) {
  first = kCols - 1;
  for (int c = from; c <= kCols - 2; ++c) {
    if (!is_skip(line[static_cast<std::size_t>(c)])) {
      first = c;
      break;
    }
  }
  int c = first + 1;
  while (c < kCols && !is_end(line[static_cast<std::size_t>(c)])) ++c;
  last = c - 1;
}

Line72 columns(const Line72& line, int first, int last) {
  return Line72(line.view().substr(static_cast<std::size_t>(first),
                                   static_cast<std::size_t>(last - first + 1)));
}

void mark(bool at_data) {
  g_mark.unit = CURUNIT;
  g_mark.line = unit_line_number(CURUNIT);
  g_mark.at_data = at_data;
}

// True when the file is already being read on one of the input units.
bool open_for_input(std::string_view name) {
  const int u = unit_of_file(trim_right(name));
  return u >= kFirstCaseUnit && u <= CURUNIT;
}

// Opens DATAFNAME on the next unit; false (with CURUNIT raised) on failure.
bool open_next(OpenMode mode) {
  ++CURUNIT;
  return open_unit(CURUNIT, DATAFNAME.trimmed(), mode) == OpenStatus::Ok;
}

constexpr std::string_view kRdcmnt = "RDCMNT      ";

}  // namespace

namespace input {

const LineReaderMark& last_rdcmnt() { return g_mark; }

void console(std::string_view text) { say(text); }

ReadResult include_name(const Line72& line, Line72& name) {
  name.clear();
  const std::size_t e = line.view().find('E');
  if (e == std::string_view::npos) return ReadResult{ReadStatus::EndOfFile, 1};
  const Line72 rest(line.view().substr(e + 1));
  return read_values(rest.view(), name);
}

void close_input_units() {
  while (CURUNIT >= kFirstCaseUnit) {
    close_unit(CURUNIT);
    --CURUNIT;
  }
  CURUNIT = kNoUnit;
}

void reset_line_reader() {
  close_input_units();
  SECTIONKEY.clear();
  LASTLINE.clear();
  DATAFNAME.clear();
  MAPSNAPFNAME.clear();
  ECHO_DATA = false;
  g_mark = LineReaderMark{};
}

}  // namespace input

// ---------------------------------------------------------------------------
// Word functions

Line72 FIRSTWORD(const Line72& LINE) {
  int first = 0;
  int last = 0;
  word_at(LINE, 0, first, last);
  return columns(LINE, first, last);
}

Line72 SECONDWORD(const Line72& LINE) {
  int first = 0;
  int last = 0;
  word_at(LINE, 0, first, last);
  // A first word that ends in one of the last two columns leaves no room.
  if (last >= kCols - 2) return columns(LINE, first, last);
  // The end character after the first word is not looked at.
  word_at(LINE, last + 2, first, last);
  return columns(LINE, first, last);
}

Line72 AFTEREQUAL(const Line72& LINE) {
  const std::size_t i = LINE.view().find('=');
  if (i == std::string_view::npos) return Line72();
  return Line72(LINE.view().substr(i + 1));
}

Logical ISKEYLINE(const Line72& WORD) {
  if (WORD[0] == '{' || WORD[0] == '}') return true;
  return WORD.view().find(':') != std::string_view::npos;
}

Line72 INCLUDENAME(const Line72& LINE) {
  Line72 name;
  input::include_name(LINE, name);
  return name;
}

// ---------------------------------------------------------------------------
// Units

void OPENFILE() {
  if (open_for_input(DATAFNAME.view())) {
    // A page entry that names the map file or a page being read would open
    // unit after unit until the system refuses.
    input::say("ERROR: Opening a file that is being read already: ", input::shown(DATAFNAME));
    ABORTRUN("OPENFILE    ", 1);
  }
  if (open_next(OpenMode::Read)) return;
  POSTMSG(
      MSGID1, MSGID2, 2, 1,
      std::string("KALVO: Error while opening file for read: ") + std::string(DATAFNAME.trimmed()));
  ABORTRUN("OPENFILE    ", 0);
}

void OPENFIL1(const std::int32_t& MODE) {
  const std::int32_t mode = MODE;
  const OpenMode how = mode == 1 ? OpenMode::Read : mode == 2 ? OpenMode::New : OpenMode::Unknown;
  if (open_next(how)) return;
  const std::string name(DATAFNAME.trimmed());
  if (mode == 1) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "KALVO: Error while opening file for read: " + name);
    // A line-constants file (".tlo" overhead line, ".clo" cable) that is
    // missing was never made: tell how to make it.
    const std::string_view f = DATAFNAME.view();
    for (int i = kCols - 4; i >= 0; --i) {  // the dot at a column below 70
      const std::string_view ext = f.substr(static_cast<std::size_t>(i), 4);
      if (ext != ".tlo" && ext != ".clo") continue;
      const std::string_view base = f.substr(0, static_cast<std::size_t>(i));
      input::say("KALVO: Line/Cable Constants has not been");
      input::say("       solved for Line/Cable:", trim_right(base));
      input::say("From ORVEN:");
      input::say("  - Edit the Transmission Line or Cable.");
      input::say("  - Edit the sub-page.");
      input::say("  - Confirm Line Model Selection and Data.");
      input::say("  - Use the right button menu:");
      input::say("     - Create Input File");
      input::say("     - Solve Constants");
      input::say("     - Check for and Correct Errors.");
      break;
    }
  } else if (mode == 2) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "KALVO: Error while opening file for write: " + name);
  } else {
    POSTMSG(MSGID1, MSGID2, 2, 1, "KALVO: Error while opening file: " + name);
  }
  ABORTRUN("OPENFIL1    ", 0);
}

void CLOSEUNIT() {
  if (CURUNIT < kFirstCaseUnit) {
    CURUNIT = kNoUnit;
    return;
  }
  close_unit(CURUNIT);
  --CURUNIT;
}

// ---------------------------------------------------------------------------
// The line reader

void RDCMNT() {
  for (;;) {
    Line72 line;
    const IoStatus st = read_line(CURUNIT, line);
    if (st == IoStatus::EndOfFile) {
      input::say("End_Of_File while reading data file ", input::shown(DATAFNAME));
      ABORTRUN(kRdcmnt, 1);
    }
    if (st != IoStatus::Ok) {  // a failed read, or no file open on the unit
      input::say("Error Reading Unit# ", CURUNIT);
      input::say("Likely file names are: ", input::shown(DATAFNAME), "  ",
                 input::shown(MAPSNAPFNAME));
      ABORTRUN(kRdcmnt, 1);
    }
    if (ECHO_DATA) input::say(line.trimmed());
    LASTLINE = line;

    const Line72 word = FIRSTWORD(line);
    if (word == "ENDPAGE" || word == "ENDPAGE:") {
      SECTIONKEY = "ENDPAGE:";
      CLOSEUNIT();
      continue;
    }
    if (word == "ENDCASE" || word == "ENDCASE:") {
      SECTIONKEY = "ENDCASE:";
      mark(false);
      return;
    }
    if (word.view().substr(0, 7) == "ENDFILE") {
      SECTIONKEY = "ENDFILE:";
      mark(false);
      return;
    }
    if (word == "INCLUDE") {
      if (SECTIONKEY == "NEXTKEY:") continue;  // skipping: the file is not read
      SECTIONKEY = "INCLUDE:";
      Line72 name;
      const ReadResult r = input::include_name(line, name);
      if (!r.ok() || name.blank()) {
        input::say("ERROR: No file name after INCLUDE");
        ABORTRUN(kRdcmnt, 1);
      }
      if (open_for_input(name.view())) {
        // A file that includes itself, directly or through others, would
        // open unit after unit until the system refuses.
        input::say("ERROR: INCLUDE of a file that is being read already: ", input::shown(name));
        ABORTRUN(kRdcmnt, 1);
      }
      DATAFNAME = name;
      OPENFILE();
      mark(false);
      return;
    }
    if (word == "MAP:") {
      SECTIONKEY = "MAP:";
      DATAFNAME = SECONDWORD(line);
      mark(false);
      return;
    }
    if (ISKEYLINE(word)) {
      SECTIONKEY = word;
      mark(false);
      return;
    }
    if (line[0] == 'C' || line[0] == 'c') continue;
    if (word[0] == '!' || word[0] == '/' || word[0] == ' ') continue;
    // A data line: the caller reads it.
    backspace_unit(CURUNIT);
    mark(true);
    return;
  }
}

// ---------------------------------------------------------------------------
// Sections

namespace {

// The skip of NEXTKEY: returns at the next key or control line, or after
// a console line when a skipped line cannot be read.
void skip_to_next_key() {
  SECTIONKEY = "NEXTKEY:";
  RDCMNT();
  while (SECTIONKEY == "NEXTKEY:") {
    Line72 line;
    const IoStatus st = read_line(CURUNIT, line);
    if (st == IoStatus::EndOfFile) {
      input::say("NEXTKEY: Unexpected End_Of_File");
      return;
    }
    if (st != IoStatus::Ok) {
      input::say("NEXTKEY: Error while reading data");
      return;
    }
    RDCMNT();
  }
}

}  // namespace

void NEXTKEY() { skip_to_next_key(); }

void GOTOSECTION() {
  const Line72 wanted = SECTIONKEY;
  SECTIONKEY.clear();
  RDCMNT();
  for (;;) {
    if (SECTIONKEY == "ENDPAGE:") {
      input::say("ERROR: Could not find section: ", input::shown(wanted));
      ABORTRUN("GOTOSECTION ", 1);
    }
    if (SECTIONKEY == wanted) return;
    skip_to_next_key();
  }
}

void SKIPCMNT(const std::int32_t& UNIT) {
  const std::int32_t unit = UNIT;
  for (;;) {
    Line72 line;
    const IoStatus st = read_line(unit, line);
    if (st == IoStatus::EndOfFile) {
      input::say("SKIPCMNT: Unexpected End_Of_File");
      return;
    }
    if (st != IoStatus::Ok) {
      input::say("SKIPCMNT: Error while reading data");
      return;
    }
    // The first-word rule, except that a line of skip characters only has
    // its word start at column 65.
    bool all_skip = true;
    for (int c = 0; c < kCols && all_skip; ++c)
      all_skip = is_skip(line[static_cast<std::size_t>(c)]);
    const char first = all_skip ? line[64] : FIRSTWORD(line)[0];
    if (first == '!' || first == ' ') continue;
    backspace_unit(unit);
    return;
  }
}

void GET_FNAME(const Line72& LINE, Line72& NAME) {
  const std::string_view v = LINE.view();
  const std::size_t open = v.substr(0, kCols - 1).find_first_of("'\"");
  if (open == std::string_view::npos) {
    input::say("GET_FNAME 01: Cannot extract filename from ", LINE.trimmed());
    return;
  }
  const std::size_t close = v.find_first_of("'\"", open + 1);
  if (close == std::string_view::npos) {
    input::say("GET_FNAME 02: Cannot extract filename from ", LINE.trimmed());
    return;
  }
  NAME = v.substr(open + 1, close - open - 1);
}

ReadResult READ2INT(const FixedText<255>& TEXT, std::int32_t& I1, std::int32_t& I2) {
  return read_values(TEXT.view(), I1, I2);
}

}  // namespace kalvo
