// Text output files of a run, output-curve values, console plot and console
// progress.
#include "host/output_files.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/nint.hpp"
#include "base/units.hpp"
#include "host/outputs.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "input/data_lines.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kName = "OUTPUTFILE";
constexpr std::int32_t kMaxFiles = 999;
constexpr std::int32_t kPerFile = 10;
constexpr int kWidth = 23;   // columns of one number
constexpr int kDigits = 14;  // significant digits

// Largest magnitude written; keeps every exponent to two digits.
constexpr double kBig = 9.9999999999999e98;
constexpr double kTiny = 1e-99;

// One record under construction, kept for the whole process so that output
// steps do not allocate.
std::string& record_buffer() {
  static std::string r = [] {
    std::string s;
    s.reserve(static_cast<std::size_t>(kWidth + (kWidth + 1) * kPerFile + 8));
    return s;
  }();
  return r;
}

// The plot header is printed once per process; the progress line keeps the
// run it last saw and its next threshold.
bool g_plot_header_done = false;
std::int32_t g_percent_run = -1;
std::int32_t g_percent_step = 0;
std::int32_t g_percent_next = 0;

// Channels of the current run: all NOGBS on the last run, the NMOGBS of
// "MOGBS:" on the others.
std::int32_t channel_count() { return ISLASTRUN ? NOGBS : NMOGBS; }

// Channel number of list position k (from 1).
std::int32_t channel_at(std::int32_t k) { return ISLASTRUN ? IOGBS(k) : MOGBS(k); }

// The output time: re-labelled from 0 after a snapshot start when asked.
double output_time() {
  const std::int32_t s = RELABELTIME ? SNAP_IIISNP : 0;
  return static_cast<double>(CURSTEP - s) * DELT;
}

// The OGB values of every channel limited in place, so that every exponent
// written has two digits.
void limit_channel_values() {
  const std::int64_t n = std::min<std::int64_t>(NOGBS, static_cast<std::int64_t>(OGB.size()));
  double* v = OGB.data();
  for (std::int64_t i = 0; i < n; ++i) {
    if (std::fabs(v[i]) <= kTiny) v[i] = 0.0;
    else if (v[i] >= kBig) v[i] = kBig;
    else if (v[i] < -kBig) v[i] = -kBig;
  }
}

[[noreturn]] void stop(std::string_view text) {
  POSTMSG(0, 0, 2, 1, text);
  ABORTRUN(kName, 0);
}

// The channel list of the run must fit its arrays and name existing
// channels: a list that does not is a fault of the case.
void check_channel_list(std::int32_t channels) {
  const auto& list = ISLASTRUN ? IOGBS : MOGBS;
  const std::int64_t room = std::min<std::int64_t>(static_cast<std::int64_t>(list.size()),
                                                   static_cast<std::int64_t>(OGB.size()));
  if (channels > room || static_cast<std::int64_t>(OGBNAME.size()) < channels) {
    stop("Output channel list of " + std::to_string(channels) +
         " channels is longer than the output channels allocated (" + std::to_string(room) + ")");
  }
  const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(OGB.size()),
                                                static_cast<std::int64_t>(OGBNAME.size()));
  for (std::int32_t k = 1; k <= channels; ++k) {
    const std::int32_t c = channel_at(k);
    if (c < 1 || c > n) {
      stop(std::string(ISLASTRUN ? "IOGBS" : "MOGBS") + " entry " + std::to_string(k) +
           " names output channel " + std::to_string(c) + ", which the case does not have");
    }
  }
}

std::string info_record(std::int32_t k) {
  std::string r;
  if (ISLASTRUN) {
    r = OGBNAME(IOGBS(k)).view();
  } else {
    r = OGBNAME(k).view().substr(0, 15);
    r += OGBNAME(MOGBS(k)).view().substr(15);
  }
  r.erase(r.find_last_not_of(' ') + 1);
  return r;
}

// The file that lost data, named in full with the system's reason (the
// catalogue message shows 15 characters of its name).
std::string lost_file_line(const std::string& file) {
  return "File: " + file + " (" + io_failure_text() + ")";
}

[[noreturn]] void write_problem(const std::string& file, std::int32_t number) {
  POSTMSG(0, 0, 2, 1, lost_file_line(file));
  LASTLINE = file;
  OUTMSG(20, number, 0, 0, 0.0, 0.0, LASTLINE.view());
  ABORTRUN(kName, 0);
}

void open_files(std::int32_t channels, std::int32_t files) {
  if (OUTBASEUNIT != 0) stop("Multiple attempts to open output files");
  check_channel_list(channels);
  OUTBASEUNIT = CURUNIT;

  // The information file, written and closed at once.
  const std::string inf = OUTPUT_FILE_NAME(0);
  DATAFNAME = inf;
  OPENFIL1(0);
  for (std::int32_t k = 1; k <= channels; ++k)
    if (write_line(CURUNIT, info_record(k)) != IoStatus::Ok) write_problem(inf, k);
  if (close_unit(CURUNIT) != IoStatus::Ok) write_problem(inf, channels);
  CURUNIT -= 1;

  // The data files, each with its title record, open until the end of the run.
  for (std::int32_t n = 1; n <= files; ++n) {
    const std::string name = OUTPUT_FILE_NAME(n);
    DATAFNAME = name;
    OPENFIL1(0);
    if (write_line(OUTBASEUNIT + n, TITLE.view()) != IoStatus::Ok) write_problem(name, n);
  }
  record_buffer();
}

// A data file that lost records: the message names it and the run stops, so
// that the file is never taken for the output of a finished run.
[[noreturn]] void lost_data(const std::string& file) {
  POSTMSG(0, 0, 2, 2, "Error occurred while writing output file");
  POSTMSG(0, 0, 2, -1, lost_file_line(file));
  ABORTRUN(kName, 0);
}

void write_records(std::int32_t channels, std::int32_t files) {
  const double t = output_time();
  limit_channel_values();
  if (OUTBASEUNIT == 0) return;
  std::string& r = record_buffer();
  for (std::int32_t n = 1; n <= files; ++n) {
    r.clear();
    put_g(r, t, kWidth, kDigits);
    const std::int32_t last = std::min(n * kPerFile, channels);
    for (std::int32_t k = (n - 1) * kPerFile + 1; k <= last; ++k) {
      r.push_back(' ');
      put_g(r, OGB(channel_at(k)), kWidth, kDigits);
    }
    if (write_line(OUTBASEUNIT + n, r) != IoStatus::Ok) [[unlikely]]
      lost_data(OUTPUT_FILE_NAME(n));
  }
}

void close_files(std::int32_t files) {
  std::string lost;
  for (std::int32_t n = 1; n <= files; ++n) {
    // Closing writes out what the unit still holds: a failure there loses
    // the end of the file.
    if (close_unit(OUTBASEUNIT + n) == IoStatus::Error && lost.empty()) lost = OUTPUT_FILE_NAME(n);
  }
  if (!lost.empty()) lost_data(lost);
}

void list_files(std::int32_t files) {
  for (std::int32_t n = 1; n <= files; ++n) {
    const std::string name = OUTPUT_FILE_NAME(n);
    OUTMSG(236, n, 0, 0, 0.0, 0.0, name);
  }
}

}  // namespace

std::string OUTPUT_FILE_NAME(std::int32_t n) {
  const std::string_view all = OUTFNAME.view();
  std::string name(all.substr(0, std::min(all.find(' '), all.find('.'))));
  if (NRUNS > 1 && NMOGBS > 0) {
    name += "_r";
    name += fmt_i(CURRUN, 5, 5);
  }
  if (n == 0) return name + ".inf";
  name += '_';
  name += fmt_i(n, n <= 99 ? 2 : 3, n <= 99 ? 2 : 3);
  return name + ".out";
}

std::int32_t OUTPUT_FILE_COUNT() {
  const std::int32_t channels = channel_count();
  if (channels <= 0) return 0;
  return std::min((channels - 1) / kPerFile + 1, kMaxFiles);
}

void OUTPUTFILE(std::int32_t MODE) {
  LASTLINE.clear();
  MSGID1 = 0;
  MSGID2 = 0;
  if (MODE < kOutputList || MODE > kOutputWrite) {
    POSTWARN(0, 0, 1, "OUTPUTFILE:Unknown output file mode!");
    return;
  }
  const std::int32_t channels = channel_count();
  if (channels <= 0) return;
  const std::int32_t files = OUTPUT_FILE_COUNT();
  // At most 999 files: the channels beyond them are not written.
  const std::int32_t written = std::min(channels, files * kPerFile);
  switch (MODE) {
    case kOutputList: list_files(files); break;
    case kOutputOpen: open_files(written, files); break;
    case kOutputClose: close_files(files); break;
    case kOutputWrite: write_records(written, files); break;
    default: break;
  }
}

void OUTPUT_CURVE(const std::int32_t& MODE) {
  if (MODE != kOutputWrite) return;
  const double t = output_time();
  if (NOGBS < 1) return;
  limit_channel_values();
  const std::int64_t room = std::min(static_cast<std::int64_t>(IOGBS.size()),
                                     static_cast<std::int64_t>(OGB.size()));
  const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(NOGBS, room));
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t c = IOGBS(i);
    if (c < 1 || c > static_cast<std::int64_t>(OGB.size())) [[unlikely]]
      stop("IOGBS entry " + std::to_string(i) + " names output channel " + std::to_string(c) +
           ", which the case does not have");
    CURVE_VALUE(i, OGB(c), t);
  }
}

void SCREEN_PLOT() {
  if (!g_plot_header_done) {
    g_plot_header_done = true;
    OUTMSG(215, 0, 0, 0, 0.0, 0.0, TITLE.view());
    if (DELT < 1e-6) OUTMSG(216, 0, 0, 0, 0.0, 0.0, TITLE.view());
    OUTMSG(220, 0, 0, 0, SCREEN_PMIN, SCREEN_PMAX, TITLE.view());
    OUTMSG(217, 0, 0, 0, 0.0, 0.0, "I" + std::string(51, '-') + "I");
  }
  char row[51];
  std::fill(row, row + 51, ' ');
  const std::int64_t n = std::min<std::int64_t>({NOGBS, 10, static_cast<std::int64_t>(OGB.size())});
  for (std::int64_t k = 1; k <= n; ++k) {
    double x = (OGB(k) - SCREEN_PMIN) * 50.0 / (SCREEN_PMAX - SCREEN_PMIN);
    if (std::isnan(x)) continue;  // no place for a value that is not a number
    x = std::clamp(x, -60.0, 60.0);
    const int column = std::clamp(static_cast<int>(x + 0.5) + 1, 1, 51);
    row[column - 1] = "1234567890"[k - 1];
  }
  std::string text = "I";
  text.append(row, 51);
  text += 'I';
  OUTMSG(218, 0, 0, 0, TIME, 0.0, text);
}

void RUN_PERCENT(const std::int8_t& CONNECT) {
  if (CONNECT & 1) return;
  if (CURRUN != g_percent_run) {
    g_percent_run = CURRUN;
    g_percent_step = nint(0.1 * NSTEPS);
    g_percent_next = g_percent_step;
  }
  if (CURSTEP < g_percent_next + SNAP_IIISNP) return;
  // A run of a single step is complete with it.
  const std::int32_t percent =
      NSTEPS > 0 ? nint(100.0 * static_cast<double>(CURSTEP - SNAP_IIISNP) / NSTEPS) : 100;
  OUTMSG(219, percent, 0, 0, 0.0, 0.0, "");
  g_percent_next += g_percent_step;
}

void RESET_OUTPUT_STATE() {
  g_plot_header_done = false;
  g_percent_run = -1;
  g_percent_step = 0;
  g_percent_next = 0;
}

}  // namespace kalvo
