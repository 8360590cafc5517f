#pragma once
// Numbered units: a table from unit number to an open text file, read and
// written one line (record) at a time.
//
// Unit 5 is the console input and unit 6 the console output; both are
// always open (on standard input and output unless something else is
// attached). Case files are opened from unit 50 on by their readers. A
// unit is opened on a file with open_unit and released with close_unit;
// close_all_units flushes and closes every file on every exit path.
//
// Failures are results, never exceptions: a missing file is a normal outcome
// for which the caller prints its own message.
//
// Lines: read_line strips the line feed and a carriage return before it
// (files written on other systems may carry CR LF). A last line without a
// line feed is still a line. write_line adds a line feed.
//
// Positioning follows sequential record files:
// - backspace_unit steps back over the line just read or written, so that
//   the next read returns it again (any number of times on a file; one line
//   on an attached stream). After end of file was reported, the first step
//   back only leaves the end-of-file state: the next read reports the end
//   again, a second step back reaches the last line.
// - A write to a file that was opened with OpenMode::Unknown, rewound or
//   stepped back cuts the file at that place first, so the line written
//   becomes the file's last line (an old, longer file is not left with a
//   tail).
//
// Tests and tools may attach their own streams to any unit (attach_input,
// attach_output, ConsoleRedirect) to feed console answers and capture
// console output.

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.hpp"
#include "base/format.hpp"

namespace kalvo {

inline constexpr int kConsoleInputUnit = 5;
inline constexpr int kConsoleOutputUnit = 6;
inline constexpr int kFirstCaseUnit = 50;

enum class OpenMode {
  Read,     // an existing file, for reading only
  New,      // a file that must not exist yet; written, may be read back
  Replace,  // created, or emptied when it exists; written, may be read back
  Append,   // created when missing, positioned after its last line
  Unknown,  // created when missing, positioned at its start; a first write
            // there replaces the old contents
};

enum class OpenStatus {
  Ok,
  NotFound,     // the file (or a folder on its path) does not exist
  Exists,       // OpenMode::New and the file exists
  NoAccess,     // permission denied or read-only file system
  IsDirectory,  // the name is a folder
  UnitBusy,     // the unit is already open on another file
  FileBusy,     // the file is open on another unit and one of them writes
  BadUnit,      // negative unit number
  BadName,      // blank name, or a NUL character in it
  Failed,       // any other failure of the system
};

enum class IoStatus {
  Ok,
  EndOfFile,  // no further line
  Error,      // a failed read or write, or an operation the unit cannot do
  NotOpen,    // nothing is open on the unit
};

// Opens the file `path` (trailing blanks ignored) on `unit`. Units 5 and 6
// may be opened on files; closing them returns them to the console.
OpenStatus open_unit(int unit, std::string_view path, OpenMode mode);
// A short English description of an open failure ("file not found", ...).
const char* open_status_text(OpenStatus s);

// Flushes and closes the unit. Ok when everything written reached the file;
// Error when a write failed; NotOpen when nothing was open. Closing unit 5 or
// 6 returns it to the console.
IoStatus close_unit(int unit);

// Reads the next line into `line` (without its line end).
IoStatus read_line(int unit, std::string& line);
// The same, cut or blank-padded to N characters (a 72-column data line).
template <std::size_t N>
IoStatus read_line(int unit, FixedText<N>& line);

IoStatus write_line(int unit, std::string_view text);
IoStatus rewind_unit(int unit);
IoStatus backspace_unit(int unit);
IoStatus flush_unit(int unit);

bool unit_is_open(int unit);
// Name of the file open on the unit as given to open_unit (without trailing
// blanks); empty when not open or on the console.
std::string unit_file_name(int unit);
// Lines read or written since the file was opened or rewound, less the
// lines stepped back: while reading, the number of the line read last.
long long unit_line_number(int unit);
// The byte offset in the file at which the next line is read or written
// (what was written so far counted, whether it reached the file or not);
// -1 when nothing is open or the unit is not on a file that can be
// positioned.
long long unit_position(int unit);
// The unit on which a file of this name is open, or -1.
int unit_of_file(std::string_view path);

// Flushes and closes every open file on every unit, flushes the console and
// detaches streams attached to units other than 5 and 6. Safe to call more
// than once. Returns false when a write to some file failed.
bool close_all_units();

// A write, flush or close that lost data: the file's name and the system's
// error number (EFBIG for a file size limit, ENOSPC for a full disk ...).
struct IoFailure {
  std::string file;
  int error = 0;
};
// close_all_units, adding each file whose data did not all reach it.
bool close_all_units(std::vector<IoFailure>& failed);
// The reason of a failure in words ("file size limit exceeded", ...); without
// an argument, of the last failure that lost data on any unit.
std::string io_failure_text(const IoFailure& f);
std::string io_failure_text();
// The reason of the last read on the unit that failed ("Input/output error",
// ...): a read's own reason, whatever writes failed since.
std::string read_failure_text(int unit);

// Attaches a caller's stream to a unit (closing what was open there). The
// stream must outlive the attachment; ConsoleRedirect undoes it.
void attach_input(int unit, std::istream& in, std::string_view name = {});
void attach_output(int unit, std::ostream& out, std::string_view name = {});
// Units 5 and 6 back on standard input and output.
void restore_console();

// Attaches streams to the console units for the lifetime of the object (a
// null pointer leaves that unit as it is); the destructor flushes them and
// puts standard input and output back.
class ConsoleRedirect {
 public:
  ConsoleRedirect(std::istream* in, std::ostream* out);
  ~ConsoleRedirect();
  ConsoleRedirect(const ConsoleRedirect&) = delete;
  ConsoleRedirect& operator=(const ConsoleRedirect&) = delete;
};

// Writes one free-format line (see base/format.hpp) made of the pieces.
template <class... P>
IoStatus write_free(int unit, const P&... pieces) {
  return write_line(unit, free_line(pieces...));
}
// A free-format line on the console output unit.
template <class... P>
IoStatus console_line(const P&... pieces) {
  return write_line(kConsoleOutputUnit, free_line(pieces...));
}

template <std::size_t N>
IoStatus read_line(int unit, FixedText<N>& line) {
  std::string text;
  IoStatus s = read_line(unit, text);
  if (s == IoStatus::Ok) line.assign(text);
  return s;
}

}  // namespace kalvo
