#pragma once
// Text files that component models read while a run goes on (x-y table
// files, sampled-data files): the file name with its path flag, opening on
// the next input unit, the unit kept by the model between steps, records
// read in the free-form way of the data files, and the closing of every
// such unit at the end of a run.
//
// Units. A model opens its file on the unit above CURUNIT (raising CURUNIT)
// and keeps it in its storage. A model that closes its unit brings CURUNIT
// down past every unit at the top of the stack that is no longer open, so
// that once all the models' files are closed the counter is back where it
// was before they were opened. Two models may read the same file, each on
// its own unit. CLOSE_MODEL_FILES closes what is still open at the end of a
// run (a run stopped early, or a model not called on the last step).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/freeformat.hpp"

namespace kalvo {

// Closes every unit a model opened and still holds; CURUNIT as above.
void CLOSE_MODEL_FILES();

namespace model_files {

// The file name of a model: "../" before NAME for path flag 0 (NAME at
// most 69 characters), NAME itself otherwise (at most 72); trailing blanks
// do not count. A longer name is reported ("Name of the file is too long")
// and stops the run under ROUTINE. Without the length check (CHECK false)
// a long name is cut to 72 characters.
std::string build_name(std::string_view NAME, std::int32_t pathflag, std::string_view routine, bool check);

// Sets DATAFNAME to the first word of the built name and opens it for
// reading on the next input unit (a file that cannot be opened stops the
// run); returns the unit.
std::int32_t open(const std::string& built);

// Closes a unit a model opened (nothing when it is not one of them).
void close(std::int32_t unit);

// True when the unit is open and was opened by a model.
bool holds(std::int32_t unit);

// Number of model units open now.
int open_count();

enum class Rec {
  Ok,         // every value read, or the record ended with "/"
  End,        // end of the file before the first value of the record
  Short,      // end of the file within the record
  Bad,        // a value that is not a number
  ReadError,  // the file could not be read
};

// Reads one record of COUNT reals from the unit: values separated by blanks
// or commas, continued on the following lines while values are missing,
// "/" ending it early (the values not given keep their contents), blank
// lines passed over. Allocates nothing once its line buffer has grown to
// the longest line.
Rec read_record(std::int32_t unit, double* values, std::int32_t count);

// Reads one line of the unit, whatever it holds (a header line).
Rec skip_line(std::int32_t unit);

// Passes over the comment lines of an x-y table file (blank, or a first
// word beginning with "!" or "/", the line taken as 72 columns) and steps
// back before the first other line. End when the file ends first.
Rec skip_comments(std::int32_t unit);

// The last line read by read_record, skip_line or skip_comments.
const std::string& last_line();

}  // namespace model_files
}  // namespace kalvo
