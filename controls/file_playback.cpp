#include "controls/file_playback.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "controls/model_files.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

using model_files::Rec;

constexpr std::string_view kFileRead = "FILEREAD    ";
constexpr std::int32_t kMaxValues = 11;
constexpr std::int32_t kReopen = 1;
constexpr std::int32_t kHeld = -1;
// Columns of the first record that FILEREAD_T checks.
constexpr std::size_t kFirstLineCols = 360;

// Scratch record for skipping and checking.
double g_skip[kMaxValues];

// Slots of the STORF slice.
enum Word { kPeriod = 0, kNextTime = 1, kPrev = 2, kNext = 13, kSaved = 24 };
// Slots of the STORI slice.
enum Int { kUnit = 0, kCount = 1, kFlag = 2 };

struct Call {
  std::string_view name;
  std::int32_t pathflag;
  std::int32_t n;
  std::int32_t mode;
  std::int32_t endmode;
  double fs;
  bool timed;  // FILEREAD_T
  std::int32_t before;
  double tstart;
};

std::string file_name(std::int32_t unit) {
  const std::string open = unit_file_name(unit);
  return open.empty() ? std::string(DATAFNAME.trimmed()) : open;
}

[[noreturn]] void stop_line(const std::string& line) {
  POSTMSG(MSGID1, MSGID2, 2, 1, line);
  ABORTRUN(kFileRead, 0);
}

[[noreturn]] void file_stop(std::string_view text, std::int32_t unit) {
  std::string line(text);
  line += file_name(unit);
  stop_line(line);
}

[[noreturn]] void read_error(std::int32_t unit) { file_stop("Error reading data from the file: ", unit); }

// A spacing kept for the whole file must be above 0, or the playback would
// never move on.
[[noreturn]] void time_error(std::int32_t unit) { file_stop("Time values in the file must increase: ", unit); }

// A time column may repeat a time (two records at one time are a step) but
// may not go back.
[[noreturn]] void falling_error(std::int32_t unit) {
  file_stop("Time values in the file must not decrease: ", unit);
}

// tn + D; a spacing above 0 must move tn on.
double advance(double tn, double d, std::int32_t unit) {
  const double t = tn + d;
  if (d > 0.0 && !(t > tn)) time_error(unit);
  return t;
}

void held(std::int32_t* iv) { iv[kFlag] = kHeld; }

// The first step of a run: opens the file and reads its first two records
// (a run from the case files) or skips what the saved run had read (a run
// from a snapshot).
void first_step(const Call& c, std::int32_t* iv, double* f) {
  const std::string built = model_files::build_name(c.name, c.pathflag, kFileRead, true);
  const std::int32_t unit = model_files::open(built);
  iv[kUnit] = unit;
  const std::int32_t n = c.n;

  if (c.timed) {
    // The first record, as one line, must hold N values.
    if (model_files::skip_line(unit) != Rec::Ok || model_files::skip_line(unit) != Rec::Ok) read_error(unit);
    const std::string& line = model_files::last_line();
    const std::string_view first = std::string_view(line).substr(0, std::min(line.size(), kFirstLineCols));
    const ListItem items[] = {ListItem(std::span<double>(g_skip, static_cast<std::size_t>(n)))};
    const ReadResult r = read_list(first, std::span<const ListItem>(items, 1));
    if (r.status == ReadStatus::EndOfFile)
      file_stop("Number of columns in the file is less than the specified value: ", unit);
    if (!r.ok()) read_error(unit);
    rewind_unit(unit);
  }

  if (STARTMODE.view() == "DATA") {
    double* prev = f + kPrev;
    double* next = f + kNext;
    if (model_files::skip_line(unit) != Rec::Ok) read_error(unit);
    if (model_files::read_record(unit, prev, n) != Rec::Ok) read_error(unit);
    std::copy(prev, prev + n, f + kSaved);
    const Rec second = model_files::read_record(unit, next, n);
    if (second == Rec::End) {
      // A single record: it is the output for the whole run.
      std::copy(prev, prev + n, next);
      held(iv);
    } else if (second != Rec::Ok) {
      read_error(unit);
    } else {
      double d = 0.0;
      if (c.mode == 1) {
        if (c.fs <= 1e-6) stop_line("Sampling Frequency too small");
        d = 1.0 / c.fs;
      } else {
        d = next[0] - prev[0];
      }
      if (c.mode == 0) {
        // Equal times: a step at the start, played by the loop of the
        // second call.
        if (!(d >= 0.0)) falling_error(unit);
      } else if (!(d > 0.0)) {
        time_error(unit);
      }
      f[kPeriod] = d;
      const bool in_force = c.timed && c.tstart > 1e-4 * DELT;
      f[kNextTime] = in_force ? d + c.tstart : d;
      iv[kFlag] = kReopen;
    }
    model_files::close(unit);
    iv[kCount] = 2;
  } else {
    // Positioned where the saved run stood: the next read gives the record
    // after the one held as the next record.
    if (iv[kFlag] == kReopen) iv[kFlag] = 0;
    if (iv[kFlag] != kHeld && model_files::skip_line(unit) == Rec::Ok) {
      for (std::int32_t k = 0; k < iv[kCount]; ++k) {
        const Rec r = model_files::read_record(unit, g_skip, n);
        if (r == Rec::End) break;  // the data had ended
        if (r != Rec::Ok) read_error(unit);
      }
    }
  }
}

// The second call of a run from the case files: the file opened anew past
// the header and the two records read on the first step.
void open_again(const Call& c, std::int32_t* iv) {
  const std::string built = model_files::build_name(c.name, c.pathflag, kFileRead, false);
  const std::int32_t unit = model_files::open(built);
  iv[kUnit] = unit;
  iv[kFlag] = 0;
  if (model_files::skip_line(unit) != Rec::Ok) read_error(unit);
  const Rec r1 = model_files::read_record(unit, g_skip, c.n);
  if (r1 != Rec::Ok) read_error(unit);
  const Rec r2 = model_files::read_record(unit, g_skip, c.n);
  if (r2 == Rec::End) {
    held(iv);
  } else if (r2 != Rec::Ok) {
    read_error(unit);
  }
}

void fileread(const Call& c, double* y) {
  const std::int32_t n = c.n;
  if (n < 1 || n > kMaxValues) {
    // The record slots hold eleven values.
    std::string line = "Number of values in a record must lie between 1 and 11: ";
    line += trim_right(c.name);
    stop_line(line);
  }
  std::int32_t* iv = stor_take<StorFamily::STORI>(kFileReadInts);
  double* f = stor_take<StorFamily::STORF>(kFileReadWords);
  double* prev = f + kPrev;
  double* next = f + kNext;
  double* saved = f + kSaved;

  if (ISFIRSTSTEP) {
    first_step(c, iv, f);
  } else if (iv[kFlag] == kReopen) {
    open_again(c, iv);
  }
  const std::int32_t unit = iv[kUnit];
  double& d = f[kPeriod];
  double& tn = f[kNextTime];

  // Records up to the present time; records whose time has come are read
  // on, so of two records at one time (a step) the second is played from
  // that time. On the first step of a run from the case files the file is
  // closed until the next call, which reads on from where tn stands.
  bool wrapped = false;
  double wrapped_at = 0.0;
  while (iv[kFlag] != kHeld && iv[kFlag] != kReopen && time_reached(tn)) {
    std::copy(next, next + n, saved);
    const Rec r = model_files::read_record(unit, next, n);
    if (r == Rec::Ok) {
      iv[kCount] += 1;
      std::copy(saved, saved + n, prev);
      if (c.mode == 0) {
        d = next[0] - prev[0];
        if (!(d >= 0.0)) falling_error(unit);
      }
      tn = advance(tn, d, unit);
      continue;
    }
    if (r != Rec::End) read_error(unit);
    // The data have ended.
    if (c.endmode == 0) {
      held(iv);
    } else if (c.endmode == 1) {
      // From the last record back to the first over one period, then the
      // file again. A whole pass through the file that left tn where it was
      // means all its times are one: the playback would go round for ever.
      if (wrapped && tn == wrapped_at) file_stop("Time values in the file must not all be equal: ", unit);
      wrapped = true;
      wrapped_at = tn;
      rewind_unit(unit);
      std::copy(next, next + n, prev);
      if (model_files::skip_line(unit) != Rec::Ok) read_error(unit);
      if (model_files::read_record(unit, next, n) != Rec::Ok) read_error(unit);
      iv[kCount] = 1;
      tn = advance(tn, d, unit);
      continue;
    } else if (c.endmode == 2) {
      // tn stays: the weight grows beyond 1 along the last two records,
      // which a step (no spacing) gives no slope for.
      if (!(d > 0.0)) file_stop("Last two records of the file have equal times and cannot be extrapolated: ", unit);
      std::copy(saved, saved + n, next);
    } else {
      read_error(unit);
    }
    break;
  }

  const bool in_force = c.timed && c.tstart > 1e-4 * DELT;
  if (in_force && time_before(c.tstart)) {
    const double factor = c.before != 0 ? 1.0 : 0.0;
    for (std::int32_t k = 0; k < n; ++k) y[k] = prev[k] * factor;
  } else if (iv[kFlag] == kHeld) {
    std::copy(next, next + n, y);
  } else {
    const double w = ISINITSTEP ? 0.0 : 1.0 - (tn - TIME) / d;
    for (std::int32_t k = 0; k < n; ++k) y[k] = (1.0 - w) * prev[k] + w * next[k];
  }

  if (ISLASTSTEP) model_files::close(unit);
}

}  // namespace

void FILEREAD(std::string_view NAME, const std::int32_t& PATHFLAG, const std::int32_t& N,
              const std::int32_t& MODE, const std::int32_t& ENDMODE, const double& FS, double* Y) {
  const Call c{NAME, PATHFLAG, N, MODE, ENDMODE, FS, false, 0, 0.0};
  fileread(c, Y);
}

void FILEREAD_T(std::string_view NAME, const std::int32_t& PATHFLAG, const std::int32_t& N,
                const std::int32_t& MODE, const std::int32_t& ENDMODE, const std::int32_t& BEFORE,
                const double& FS, const double& TSTART, double* Y) {
  const Call c{NAME, PATHFLAG, N, MODE, ENDMODE, FS, true, BEFORE, TSTART};
  fileread(c, Y);
}

}  // namespace kalvo
