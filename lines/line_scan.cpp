// The dimension scan of the line sections: every entry of a "TLINES:" or
// "GLOBAL_TLINES:" section and the line-constants file it names are read
// only as far as the counts of the line arrays need, and those counts are
// written into ND before anything is allocated.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s2.hpp"
#include "input/data_lines.hpp"
#include "lines/line_common.hpp"
#include "lines/line_files.hpp"
#include "lines/line_scan.hpp"
#include "lines/mfdtd.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

using lines::Line200;

constexpr std::string_view kName = "SCTLINE";
// Delay groups of one phase-domain entry that the scan keeps.
constexpr std::int32_t kMaxDelayGroups = 200;

bool line_key() { return SECTIONKEY == "TLINES:" || SECTIONKEY == "GLOBAL_TLINES:"; }

// What the scan keeps of the entry being read.
struct Entry {
  std::int32_t n = 0;
  std::int32_t end_type = 0;
  bool header = false;
  bool file_open = false;
  bool interpolate = true;
  bool infinite = false;
  Line200 file;  // line-constants file name, for the messages
};

Entry g_entry;
// The option lines of the entry ended at a key line (the line reader has
// consumed it): the entry and the section end there.
bool g_key_met = false;
Line72 g_section;

// The line reader met a key line (or left the unit at "ENDPAGE"): the
// entry's data end.
bool key_met() { return !input::last_rdcmnt().at_data || SECTIONKEY != g_section; }

[[noreturn]] void stop(std::string_view first, std::string_view second) {
  POSTMSG(0, 0, 2, 2, first);
  POSTMSG(0, 0, 2, -1, second);
  ABORTRUN(kName, 0);
}

[[noreturn]] void read_fault(bool end_of_file) {
  const std::string file(g_entry.file.trimmed());
  stop("Transmission Line/Cable error: ", end_of_file ? "End of file reached while reading data in " + file
                                                      : "Invalid data line in " + file);
}

void line_read(Line200& line) {
  const IoStatus st = read_line(CURUNIT, line);
  if (st == IoStatus::EndOfFile) read_fault(true);
  if (st != IoStatus::Ok) read_fault(false);
}

template <class... T>
void record_read(T&&... items) {
  const ReadResult r = read_values_unit(CURUNIT, std::forward<T>(items)...);
  if (r.status == ReadStatus::EndOfFile) read_fault(true);
  if (!r.ok()) read_fault(false);
}

// The next data line of the entry: a key line there means its data ended.
void entry_line() {
  RDCMNT();
  if (key_met()) read_fault(true);
}

void pass_over(std::int64_t records = 1) {
  for (std::int64_t k = 0; k < records; ++k) record_read();
}

void step_back() { backspace_unit(CURUNIT); }

// A count added to a counter that must stay a 32-bit value.
void add_to(std::int32_t& counter, std::int64_t add) {
  const std::int64_t v = static_cast<std::int64_t>(counter) + add;
  if (v > std::numeric_limits<std::int32_t>::max())
    stop("Transmission Line/Cable error: ",
         "The line data of " + std::string(g_entry.file.trimmed()) + " need more storage than can be counted");
  counter = static_cast<std::int32_t>(v);
}

void raise(std::int32_t& value, std::int32_t to) { value = std::max(value, to); }
std::int32_t& run(int k) { return SCTLINE_RUN[static_cast<std::size_t>(k)]; }

std::int64_t ceil6(std::int32_t n) { return n < 1 ? 0 : (static_cast<std::int64_t>(n) + 5) / 6; }

// Option lines: "NOINT" and "INFLENGTH" in any order and number.
void option_lines() {
  for (;;) {
    RDCMNT();
    if (key_met()) {
      g_key_met = true;
      return;
    }
    Line200 line;
    line_read(line);
    if (lines::is_noint(line.view())) {
      g_entry.interpolate = false;
    } else if (lines::is_inflength(line.view())) {
      g_entry.infinite = true;
    } else {
      step_back();
      return;
    }
  }
}

// The buffer length of a travel time of r steps (the delay of a mode, or of
// a phase-domain delay group when `group`). A short travel time is counted
// when the line input will report it. Whole steps, and the thresholds of
// one and 0.8 step, are taken on the step grid, as the line input takes
// them, so that both count the same.
std::int32_t buffer_length(double tau, double r, bool group, bool counts_short) {
  if (!group && tau >= 1000.0) POSTWARN(0, 0, 1, "Very large travel time observed in " + std::string(DATAFNAME.trimmed()));
  if (steps_above(r, 1000000.0)) {
    POSTWARN(0, 0, 3, "Very large travelling wave buffer requested by " + std::string(DATAFNAME.trimmed()));
    POSTWARN(0, 0, 0, ". This can lead to memory allocation problems and can be ");
    POSTWARN(0, 0, -1, "mitigated by increasing the time step");
  }
  if (!(r < 2.0e9))
    stop("Transmission Line/Cable error: ",
         "Travel time too long for the time step in " + std::string(g_entry.file.trimmed()));
  const bool short_time = steps_below(r, 1.0);
  if (short_time && counts_short) {
    ++NTAUSHORT;
    if (steps_below(r, 0.8)) TAUABORT = LTRUE;
  }
  if (g_entry.infinite || short_time) return 1;
  return g_entry.interpolate ? static_cast<std::int32_t>(steps_on_grid(r)) : nearest_steps(r);
}

void mode_travel_time() {
  std::int32_t n1 = 0, n2 = 0;
  double tau = 0.0;
  entry_line();
  record_read(n1, n2, tau);
  add_to(NTRAVWAVES, buffer_length(tau, 0.001 * tau / DELT, false, true));
}

void travelling_wave(std::int32_t& n) {
  step_back();
  std::int32_t i1 = 0, i2 = 0, i3 = 0, i4 = 0;
  double r[5] = {};
  if (g_entry.header) {
    record_read(i1, i2, i3, i4, r[0], r[1], r[2], r[3], r[4]);
  } else {
    record_read(n, i2, i3, i4, r[0], r[1], r[2], r[3], r[4]);
  }
  option_lines();
  if (g_key_met && n > 0) read_fault(true);
  for (std::int32_t k = 1; k <= n; ++k) {
    add_to(NNUMMODES, 1);
    mode_travel_time();
    add_to(NTRANSFORMS, n);
  }
}

// One fitted-function record of a frequency-dependent mode and the lines
// of its poles and zeroes; the pole count.
std::int32_t fitted_function() {
  entry_line();
  std::int32_t z = 0, p = 0;
  double x = 0.0, y = 0.0;
  if (g_entry.header) {
    record_read(p, x, y);
    pass_over(4 * ceil6(p));
  } else {
    record_read(z, p, x);
    pass_over(ceil6(z) + ceil6(p));
  }
  p = std::max(p, 0);
  raise(run(nd::MAXPOLES), p);
  return p;
}

void frequency_dependent(std::int32_t& n) {
  step_back();
  FixedText<8> keyword;
  std::int32_t i1 = 0, i2 = 0, ss = 0, sr = 0;
  if (g_entry.header) {
    record_read(keyword, i1, i2, ss, sr);
  } else {
    record_read(keyword, n, i1, ss, sr);
    if (ss < 0) stop("Invalid subsystem number on sending end of Line/Cable ", g_entry.file.trimmed());
    if (sr < 0) stop("Invalid subsystem number on receiving end of Line/Cable ", g_entry.file.trimmed());
  }
  option_lines();
  if (g_key_met && n > 0) read_fault(true);
  for (std::int32_t k = 1; k <= n; ++k) {
    add_to(NNUMMODES, 1);
    mode_travel_time();
    add_to(NSURGEPOLES, fitted_function());
    add_to(NATTPOLES, fitted_function());
    for (std::int32_t c = 1; c <= n; ++c) fitted_function();
    add_to(NTRANSFORMS, n);
  }
}

void phase_domain() {
  option_lines();
  if (g_key_met) read_fault(true);
  std::int32_t n = 0;
  pass_over(2);
  record_read(n);
  n = std::max(n, 0);
  raise(run(nd::MAXMODES_PH), n);
  add_to(ND(nd::NUMMODES_PH), n);
  pass_over();
  for (std::int32_t i = 1; i <= n; ++i) {
    std::int32_t p = 0;
    record_read(p);
    p = std::max(p, 0);
    raise(run(nd::MAXPOLES_PH), p);
    for (std::int32_t q = 1; q <= p; ++q) {
      pass_over(2);
      for (std::int32_t j = 1; j <= n; ++j) {
        pass_over(2);
        add_to(run(nd::YCSERC_PH), 1);
      }
    }
  }
  pass_over(static_cast<std::int64_t>(n) * n);

  std::int32_t groups = 0;
  pass_over(2);
  record_read(groups);
  groups = std::max(groups, 0);
  if (groups > kMaxDelayGroups)
    stop("Dimension exceeded: Line/Cable " + std::string(g_entry.file.trimmed()) + " has more than ",
         std::to_string(kMaxDelayGroups) + " delay groups");
  double delay[kMaxDelayGroups] = {};
  std::int32_t poles[kMaxDelayGroups] = {};
  pass_over();
  for (std::int32_t g = 0; g < groups; ++g) {
    record_read(delay[g]);
    if (delay[g] >= 1.0) POSTWARN(0, 0, 1, "Very large travel time observed in " + std::string(DATAFNAME.trimmed()));
  }
  pass_over();
  for (std::int32_t g = 0; g < groups; ++g) {
    record_read(poles[g]);
    poles[g] = std::max(poles[g], 0);
    raise(run(nd::MAXPOLES_PH), poles[g]);
    for (std::int32_t q = 1; q <= poles[g]; ++q) {
      pass_over(2);
      add_to(run(nd::XHK_PH), n);
    }
  }
  pass_over();
  for (std::int32_t g = 0; g < groups; ++g)
    for (std::int64_t ab = 0; ab < static_cast<std::int64_t>(n) * n; ++ab)
      for (std::int32_t q = 1; q <= poles[g]; ++q) {
        pass_over(2);
        add_to(run(nd::HSERC_PH), 1);
      }
  // The line input takes a line of infinite length as one step whatever
  // its delays, and reports none of them as short.
  std::int32_t longest = 0;
  for (std::int32_t g = 0; g < groups; ++g) {
    longest = std::max(longest, buffer_length(delay[g], delay[g] / DELT, true, !g_entry.infinite));
    add_to(run(nd::PROP_PH), static_cast<std::int64_t>(n) * n);
  }
  add_to(run(nd::TRAVWAVES_PH), (static_cast<std::int64_t>(longest) + 1) * n);
}

void mfdtd(const Line200& keyword_line) {
  std::int32_t n = 0, p = 0;
  read_values(keyword_line.view().substr(6, 2), n);
  read_values(keyword_line.view().substr(9, 2), p);
  n = std::max(n, 0);
  p = std::max(p, 0);
  raise(ND(nd::MAXPOLES_MFDTD), p);
  raise(run(nd::MAXMODES_MFDTD), n);
  add_to(ND(nd::NUMMODES_MFDTD), n);
  option_lines();
  if (g_key_met) read_fault(true);
  double v = 0.0, length = 0.0;
  record_read(v);
  record_read(length);
  // A velocity step v DELT that is not above 0 is stopped by the line input.
  const double step = v * DELT;
  const double segments = step > 0.0 ? lines::mfdtd_segments(length, step) : 0.0;
  if (segments >= 0.0 && segments < 2.0e9) raise(ND(nd::MAXINC_MFDTD), static_cast<std::int32_t>(segments) + 1);
}

void store_counts() {
  ND(nd::MAXMODES) = run(nd::MAXMODES);
  ND(nd::TLINES) = NTLINES;
  ND(nd::MAXPOLES) = run(nd::MAXPOLES);
  ND(nd::TRAVWAVES) = NTRAVWAVES;
  ND(nd::TRANSFORMS) = NTRANSFORMS;
  ND(nd::TRANSPOLES) = NTRANSPOLES;
  ND(nd::ATTPOLES) = NATTPOLES;
  ND(nd::SURGEPOLES) = NSURGEPOLES;
  ND(nd::NUMMODES) = NNUMMODES;
  ND(nd::TLINES_PH) = NTLINES_PH;
  for (int k : {nd::MAXMODES_PH, nd::TRAVWAVES_PH, nd::PROP_PH, nd::HSERC_PH, nd::YCSERC_PH, nd::XHK_PH,
                nd::MAXPOLES_PH, nd::MAXMODES_MFDTD})
    ND(k) = run(k);
  ND(nd::TLINES_MFDTD) = NTLINES_MF;
  ND(nd::TLINES_TOTAL) = NTLINES + NTLINES_PH + NTLINES_MF + NKNI_CLI;
  ND(nd::KNI_SERVERS) = NKNI_SRV;
  ND(nd::KNI_CLIENTS) = NKNI_CLI;
}

// One entry; false when the line reader met a key of another section.
bool scan_entry() {
  g_entry = Entry{};
  if (!g_key_met) RDCMNT();
  g_key_met = false;
  if (SECTIONKEY != g_section) return false;
  Line200 line;
  line_read(line);
  if (lines::is_header_line(line.view())) {
    g_entry.header = true;
    entry_line();
    record_read(g_entry.n, g_entry.end_type);
    Line200 record;
    entry_line();
    line_read(record);
    const std::int32_t e = g_entry.end_type;
    if (e == 0) {
      entry_line();
      line_read(record);
    } else if (e == 1) {
      add_to(NKNI_SRV, 1);
    } else if (e == 2) {
      add_to(NKNI_CLI, 1);
    }
    Line200 input_record, output_record;
    entry_line();
    line_read(input_record);
    entry_line();
    line_read(output_record);
    const bool named = lines::output_name_of(output_record, g_entry.file);
    if (named && !lines::with_run_suffix(g_entry.file)) lines::name_too_long(g_entry.file, kName);
    if (e < 0 || e > 2) lines::bad_end_type(e, g_entry.file, input_record, kName);
    if (!named && e != 2) lines::no_output_data(input_record, kName);
    if (e != 2) {
      DATAFNAME = g_entry.file.view().substr(0, 72);
      OPENFIL1(1);
      g_entry.file_open = true;
      entry_line();
      line_read(line);
    }
    if (g_entry.n < 0)
      stop("Dimension exceeded: Line/Cable " + std::string(g_entry.file.trimmed()) + " has more than ",
           std::to_string(NDAVAIL(nd::MAXMODES)) + " conducting mediums");
  }
  if (g_entry.end_type != 2) {
    switch (lines::model_code(line.view())) {
      case lines::kFreDep:
        add_to(NTLINES, 1);
        frequency_dependent(g_entry.n);
        break;
      case lines::kFrePhase:
        add_to(NTLINES_PH, 1);
        phase_domain();
        break;
      case lines::kMfdtd:
        add_to(NTLINES_MF, 1);
        mfdtd(line);
        break;
      default:
        add_to(NTLINES, 1);
        travelling_wave(g_entry.n);
        break;
    }
    if (g_entry.file_open) CLOSEUNIT();
  }
  raise(run(nd::MAXMODES), g_entry.n);
  return true;
}

}  // namespace

void SCTLINE() {
  RDCMNT();
  if (!line_key()) return;
  g_section = SECTIONKEY;
  if (NTLINES + NTLINES_PH == 0) {
    NTAUSHORT = 0;
    TAUABORT = LFALSE;
  }
  LASTLINE.clear();
  g_key_met = false;
  while (scan_entry()) {
  }
  // The key line that ended the section is read again by the caller.
  step_back();
  store_counts();
  lines::scanned_short_times = NTAUSHORT;
}

void TLINE_CLR() {
  NTLINES = NTRAVWAVES = NTRANSFORMS = NNUMMODES = 0;
  NTLINES_PH = NPHSIZE = NTLINES_MF = NMFSIZE = 0;
  NKNI_SRV = NKNI_CLI = 0;
}

void TLSUFX_RESET() {
  LCVARY = LFALSE;
  LCVARYMODE = 0;
  LCVARYNAME1.clear();
  LCVARYNAME2.clear();
}

}  // namespace kalvo
