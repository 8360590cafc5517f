// The keyword and option lines of the line-constants data, the per-run
// file names and the short-travel-time report.
#include "lines/line_common.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "controls/text_utils.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "include/s2.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo::lines {

namespace {

// Prefixes are matched case-sensitively, so only the spellings listed by the caller match; for
// example "Fre-dep" matches none of the model keywords.
bool starts_with_any(std::string_view line, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return line.starts_with(w); });
}

}  // namespace

// A line that matches no keyword, including an empty one, selects the Bergeron model.
ModelCode model_code(std::string_view line) {
  if (starts_with_any(line, {"FRE-DEP", "Fre-Dep", "fre-dep"})) return kFreDep;
  if (starts_with_any(line, {"FRE-PHASE", "Fre-Phase", "fre-phase"})) return kFrePhase;
  if (starts_with_any(line, {"MFDTD", "mfdtd"})) return kMfdtd;
  return kBergeron;
}

bool is_noint(std::string_view line) { return starts_with_any(line, {"NOINT", "noint", "NoInt", "Noint"}); }

bool is_inflength(std::string_view line) {
  return starts_with_any(line, {"INFLENGTH", "inflength", "InfLength", "Inflength"});
}

bool is_header_line(std::string_view line) { return line.starts_with("ORVEN Line Constants"); }

// The name is taken from column 18 on, past the 17-character keyword and one separator; when the
// keyword is missing, name is left unchanged.
bool output_name_of(const Line200& record, Line200& name) {
  if (!record.view().starts_with("TLINE-OUTPUT-DATA")) return false;
  name = record.view().substr(18);
  return true;
}

// A suffix is added only when LCVARY is set and the part before the first dot equals one of the
// two configured names. The number is the process rank in mode 1, the run number in mode -1, and
// otherwise 1. It is inserted as "_" plus the first three characters of INT2TXTZ(3, number),
// before any extension. False means the result would not fit DATAFNAME, and name is then left as
// it was.
bool with_run_suffix(Line200& name) {
  if (!LCVARY) return true;
  const std::string full(name.trimmed());
  const std::size_t dot = full.find('.');
  const std::string base = full.substr(0, dot);
  const auto names = [&](const FixedText<26>& configured) {
    return !configured.blank() && configured.trimmed() == base;
  };
  if (!names(LCVARYNAME1) && !names(LCVARYNAME2)) return true;
  std::int32_t number = 1;
  if (LCVARYMODE == 1) number = PROCRANK;
  if (LCVARYMODE == -1) number = CURRUN;
  const std::string digits = std::string(INT2TXTZ(3, number).view().substr(0, 3));
  const std::string rest = dot == std::string::npos ? std::string() : full.substr(dot);
  const std::string result = base + "_" + digits + rest;
  if (result.size() > DATAFNAME.size()) return false;  // opened through DATAFNAME
  name = result;
  return true;
}

// Only the first 182 columns are read, cut at the first dot and right-trimmed; for example
// "cable.out" gives "cable".
std::string line_name_of(const Line200& file_name) {
  const std::string_view cols = file_name.view().substr(0, 182);
  const std::size_t dot = cols.find('.');
  return std::string(trim_right(cols.substr(0, dot == std::string_view::npos ? cols.size() : dot)));
}

// The fmt_g text is stripped of leading and trailing blanks; an all-blank result gives an empty
// string.
std::string microseconds_text(double us) {
  const std::string s = fmt_g(us, 23, 16);
  const std::size_t b = s.find_first_not_of(' ');
  const std::size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The travel time t is in steps, so t = 0.5 with DELT = 50e-6 gives 25 us. Each call warns and
// keeps the smallest time seen in MINTRAVELUS. The summary is posted only by the call that brings
// NTAUSHORT down to zero.
void short_travel_time(double t, std::string_view quoted_name, std::string_view routine, bool phase_domain) {
  const double us = t * DELT * 1000000.0;
  MINTRAVELUS = std::min(MINTRAVELUS, us);
  --NTAUSHORT;
  POSTWARN(0, 0, 2, "Time step is too large for the tline/cable " + std::string(quoted_name) + ". ");
  POSTWARN(0, 0, -1, "Reduce the time step to " + microseconds_text(us) + " [us] or less, or Use pi section models.");
  if (NTAUSHORT != 0) return;
  // With TAUABORT set, the summary is fatal and the run stops; otherwise it is a warning and the
  // run goes on.
  const int sev = TAUABORT ? 2 : 1;
  POSTMSG(0, 0, sev, 3,
          phase_domain ? "For better accuracy, make time step less than " : "For better accuracy, make time step less than");
  std::string second(phase_domain ? "" : " ");
  second.append("1/10th of the shortest travel time which is ");
  second.append(microseconds_text(MINTRAVELUS));
  second.append(" [us].");
  POSTMSG(0, 0, sev, 0, second);
  if (TAUABORT) {
    POSTMSG(0, 0, sev, -1, " Aborting due to time step being too large.");
    ABORTRUN(routine, 0);
  }
  POSTMSG(0, 0, sev, -1, " Continuing with travel time(s) adjusted to one time step.");
}

namespace {

// How a header names its line before the output file is known: the
// input-data name of record 5, or the data file.
std::string header_label(const Line200& input_record) {
  // The data-file name is used when record 5 has no input-data keyword or its name is blank.
  if (input_record.view().starts_with("TLINE-INPUT-DATA")) {
    const Line200 name(input_record.view().substr(18));
    if (!name.blank()) return quoted(line_name_of(name));
  }
  return "in " + std::string(DATAFNAME.trimmed());
}

}  // namespace

void bad_end_type(std::int32_t end_type, const Line200& file_name, const Line200& input_record,
                  std::string_view routine) {
  // The output file name is preferred when it is known; otherwise the header label is used.
  const std::string label = file_name.blank() ? header_label(input_record) : quoted(line_name_of(file_name));
  POSTMSG(0, 0, 2, 2, "Invalid end type " + std::to_string(end_type) + " of Line/Cable " + label + ": ");
  POSTMSG(0, 0, 2, -1, "0 (both ends in this case), 1 (KNI server end) or 2 (KNI client end) expected.");
  ABORTRUN(routine, 0);
}

void no_output_data(const Line200& input_record, std::string_view routine) {
  POSTMSG(0, 0, 2, 2, "Line/Cable " + header_label(input_record) + " names no line constants file: ");
  POSTMSG(0, 0, 2, -1, "the line after its input data name must begin with TLINE-OUTPUT-DATA.");
  ABORTRUN(routine, 0);
}

void name_too_long(const Line200& file_name, std::string_view routine) {
  POSTMSG(0, 0, 2, 2, "Line/Cable constants file name too long for its run suffix: ");
  POSTMSG(0, 0, 2, -1, std::string(file_name.trimmed()));
  ABORTRUN(routine, 0);
}

}  // namespace kalvo::lines
