#pragma once
// Input units and data lines: the stack of open input files, the shared line
// reader RDCMNT with its comment, key and control lines, the word functions
// applied to a line, moving to a section, and opening and closing units.
//
// Every case file is read through these routines: the map file (unit 50),
// the page files and included files (one unit above the file that named
// them), line-constants and transformer files, snapshot files. The line
// reader never hands a data line to its caller: it passes over comment
// lines, stores a new SECTIONKEY at a key line, or steps the unit back one
// line at a data line so that the caller reads it in its own form (a
// free-format value list, base/freeformat.hpp).
//
// State (program-wide): CURUNIT, LASTLINE, DATAFNAME, MAPSNAPFNAME
// (include/s0.hpp, include/fnames.hpp), SECTIONKEY and ECHO_DATA
// (include/s0.hpp). Lines are 72 columns: longer lines are cut, shorter
// padded; a carriage return before the line end is dropped.

#include <cstdint>
#include <string_view>

#include "base/fixed_text.hpp"
#include "base/freeformat.hpp"
#include "base/logical.hpp"

namespace kalvo {

using Line72 = FixedText<72>;

// Reads lines of unit CURUNIT up to the first line that is not a comment.
// Control lines: "ENDPAGE"/"ENDPAGE:" closes the unit and reads on in the
// unit below (key "ENDPAGE:"); "ENDCASE"/"ENDCASE:" gives "ENDCASE:"; a first
// word beginning with "ENDFILE" gives "ENDFILE:"; "INCLUDE" opens the named
// file on the next unit (key "INCLUDE:"; ignored while the key is
// "NEXTKEY:"); "MAP:" sets DATAFNAME to the page file name. Any other first
// word holding ":" (or beginning with a brace) is a key line. Comments: "C"
// or "c" in column 1, a blank line, a first word beginning with "!" or "/".
// A data line is stepped back and SECTIONKEY is left as it was. End of file
// and read errors stop the run.
void RDCMNT();

// CURUNIT + 1, then DATAFNAME opened on it for reading; a failure stops the
// run, and so does a file that is open on an input unit already (a page
// entry naming the map file or a page being read).
void OPENFILE();
// CURUNIT + 1, then DATAFNAME opened on it: MODE 1 an existing file for
// reading (a missing line-constants file gets the help text on how to
// create it), MODE 2 a new file for writing, any other MODE a file that may
// or may not exist. A failure stops the run.
void OPENFIL1(const std::int32_t& MODE);
// Closes unit CURUNIT and takes 1 off CURUNIT. With no input file open
// (CURUNIT 49) nothing is closed and CURUNIT stays 49.
void CLOSEUNIT();

// Word functions of a 72-column line.
Line72 FIRSTWORD(const Line72& LINE);
Line72 SECONDWORD(const Line72& LINE);
// Columns after the first "=" (blank when there is none).
Line72 AFTEREQUAL(const Line72& LINE);
// True when the word begins with a brace or holds a colon.
Logical ISKEYLINE(const Line72& WORD);
// File name of an "INCLUDE" line: the free-format text value after the
// line's first letter "E" (blank when there is none).
Line72 INCLUDENAME(const Line72& LINE);

// Skips the data lines of the current unit up to the next key or control
// line.
void NEXTKEY();
// Reads forward in the current unit to the key line equal to SECTIONKEY at
// the call; stops the run when the page ends first.
void GOTOSECTION();
// Passes over the comment lines of UNIT (first word blank or beginning with
// "!") and steps back before the first other line.
void SKIPCMNT(const std::int32_t& UNIT);
// NAME receives the text between the first two quotes of LINE; without them
// a console line and NAME unchanged.
void GET_FNAME(const Line72& LINE, Line72& NAME);
// Two integers read from TEXT as a free-format value list.
ReadResult READ2INT(const FixedText<255>& TEXT, std::int32_t& I1, std::int32_t& I2);

namespace input {

// Where the last call of RDCMNT left the input: the unit it ended on, that
// unit's line count after the call (unit_line_number), and whether it ended
// at a data line (stepped back) rather than at a key or control line.
struct LineReaderMark {
  std::int32_t unit = 0;
  long long line = 0;
  bool at_data = false;
};
const LineReaderMark& last_rdcmnt();

// The INCLUDE file name with the outcome of its free-format read.
ReadResult include_name(const Line72& line, Line72& name);

// One free-format console line on CONSOLEUNIT.
void console(std::string_view text);

// Closes every open input unit (units 50 to CURUNIT); CURUNIT back to 49.
void close_input_units();
// The line reader's state as at program start (units closed, CURUNIT 49,
// SECTIONKEY, LASTLINE, DATAFNAME and MAPSNAPFNAME blank, echo off).
void reset_line_reader();

}  // namespace input
}  // namespace kalvo
