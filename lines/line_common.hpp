#pragma once
// What the line scan and the line input share: the model keyword and option
// lines of the line-constants data, the per-run name of a line-constants
// file, the quoted line name of the messages and the short-travel-time
// report.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.hpp"

namespace kalvo::lines {

using Line200 = FixedText<200>;

// Model codes of the line entry table (column 1).
enum ModelCode : std::int32_t {
  kClientEnd = -1,
  kBergeron = 0,
  kFreDep = 1,
  kFrePhase = 2,
  kMfdtd = 3,
};

// The model code that the model keyword line selects.
ModelCode model_code(std::string_view keyword_line);
// Option lines of the line-constants data.
bool is_noint(std::string_view line);
bool is_inflength(std::string_view line);

// "ORVEN Line Constants" in columns 1 to 20.
bool is_header_line(std::string_view line);
// The name of record 6 ("TLINE-OUTPUT-DATA" in columns 1 to 17): columns 19
// to 200; false when the record is not that line.
bool output_name_of(const Line200& record, Line200& name);

// The per-run name of a line-constants file: when run suffixes are asked
// for (LCVARY) and the name's base (the part before its first ".", or the
// whole name without one) equals LCVARYNAME1 or LCVARYNAME2, "_" and three
// digits (the rank, the run number or "001", by LCVARYMODE) follow the base.
// False when the result does not fit the 72-character data-file name
// through which the file is opened.
bool with_run_suffix(Line200& name);

// The line's name as the messages show it: the file name up to its first
// "." in apostrophes; LINENAME holds it without them.
std::string line_name_of(const Line200& file_name);
inline std::string quoted(std::string_view name) {
  std::string q(1, '\'');
  q.append(name);
  q.push_back('\'');
  return q;
}

// A travel time in microseconds as the reports write it: general real
// editing, 23 columns and 16 significant digits, without its blanks.
std::string microseconds_text(double us);

// The report of a mode whose travel time t (in time steps) is below one
// step; the caller then uses one step. The summary follows the last such
// mode of the case, and stops the run under ROUTINE when a travel time was
// below 0.8 step. A phase-domain line's summary words its first two lines
// slightly differently (`phase_domain`).
void short_travel_time(double t, std::string_view quoted_name, std::string_view routine, bool phase_domain = false);
// The number of such travel times that the last dimension scan found: a
// later run that is not scanned again reports the same lines.
inline std::int32_t scanned_short_times = 0;

// Data errors of an entry's header, each stopping the run under ROUTINE.
// An end type other than 0 (both ends here), 1 (server end) or 2 (client
// end), named by the output file name or else by the input-data record.
[[noreturn]] void bad_end_type(std::int32_t end_type, const Line200& file_name, const Line200& input_record,
                               std::string_view routine);
// An entry with model data whose record 6 is not "TLINE-OUTPUT-DATA".
[[noreturn]] void no_output_data(const Line200& input_record, std::string_view routine);
// A file name that the run suffix makes longer than its buffer.
[[noreturn]] void name_too_long(const Line200& file_name, std::string_view routine);

}  // namespace kalvo::lines
