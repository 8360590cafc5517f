#include "controls/xy_tables.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/logical.hpp"
#include "base/nint.hpp"
#include "base/units.hpp"
#include "controls/model_files.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr std::int32_t kMaxPoints = 10;
constexpr std::int32_t kMaxColumns = 10;
constexpr std::int32_t kRows = 10;  // rows of the fixed table

void error_line(std::string_view text) { POSTMSG(MSGID1, MSGID2, 2, 1, text); }

// ---------------------------------------------------------------------------
// Tables in the run-time constants.

// A table of n points and m columns: outside what the slice holds, or too
// small to interpolate in.
bool bad_shape(std::int32_t n, std::int32_t m, bool packed) {
  if (n < 2 || m < 1) return true;
  return !packed && (n > kMaxPoints || m > kMaxColumns);
}

[[noreturn]] void shape_stop(std::string_view routine) {
  error_line("Table must have 2 to 10 points and 1 to 10 columns");
  ABORTRUN(routine, 0);
}

// Copies the x values and m columns (column c of the table at t + c
// tstride, row i at offset i - 1) into the slice (column c at s + c
// sstride) and checks the order of x.
void table_setup(std::int32_t n, std::int32_t m, const double* t, std::int32_t tstride, double* s,
                 std::int32_t sstride) {
  for (std::int32_t c = 0; c <= m; ++c) std::copy(t + c * tstride, t + c * tstride + n, s + c * sstride);
  for (std::int32_t i = 1; i < n; ++i) {
    if (!(s[i] > s[i - 1])) {
      error_line("Data in the table should be in ascending order");
      ABORTRUN("XY_TABLE_T", 0);
    }
  }
}

// y(1..m) at x from the slice (x values at s, column c at s + c stride).
void table_lookup(const double* s, std::int32_t n, std::int32_t m, std::int32_t stride, std::int32_t snap,
                  double x, double* y) {
  std::int32_t row = 0;  // zero-based row of the result when w is unused
  if (x <= s[0]) {
    row = 0;
  } else if (x >= s[n - 1]) {
    row = n - 1;
  } else {
    // First interval i, i+1 with x not above its upper point (a value that
    // is not a number falls through to the last interval).
    std::int32_t i = 0;
    while (i < n - 2 && !(x <= s[i + 1])) ++i;
    double w = (x - s[i]) / (s[i + 1] - s[i]);
    if (snap != 0) w = static_cast<double>(nint(w));
    for (std::int32_t c = 1; c <= m; ++c) {
      const double* col = s + c * stride;
      y[c - 1] = (1.0 - w) * col[i] + w * col[i + 1];
    }
    return;
  }
  for (std::int32_t c = 1; c <= m; ++c) y[c - 1] = s[c * stride + row];
}

// ---------------------------------------------------------------------------
// Tables from a file.

constexpr std::string_view kXyTable = "XYTABLE     ";

// Scratch row of the counting pass.
double g_row[kMaxColumns + 1];

std::string file_name(std::int32_t unit) {
  const std::string open = unit_file_name(unit);
  return open.empty() ? std::string(DATAFNAME.trimmed()) : open;
}

[[noreturn]] void file_stop(std::string_view text, std::int32_t unit) {
  std::string line(text);
  line += file_name(unit);
  error_line(line);
  ABORTRUN(kXyTable, 0);
}

void not_enough(std::int32_t unit) { file_stop("Not enough data in the file: ", unit); }
void read_error(std::int32_t unit) { file_stop("Error reading data from the file: ", unit); }

// The first record of the file as the upper and lower rows.
void first_record(std::int32_t unit, std::int32_t n, double* up, double* lo, std::int32_t* iv) {
  using model_files::Rec;
  if (model_files::read_record(unit, up, n + 1) != Rec::Ok) read_error(unit);
  iv[1] = 1;
  std::copy(up, up + n + 1, lo);
}

void to_start(std::int32_t unit) {
  using model_files::Rec;
  rewind_unit(unit);
  const Rec r = model_files::skip_comments(unit);
  if (r == Rec::End) not_enough(unit);
  if (r != Rec::Ok) read_error(unit);
}

// Opens the file, counts and checks its records on the first step of a
// run, and takes its first record.
void open_table(std::string_view name, std::int32_t pathflag, std::int32_t n, Logical* reopen,
                std::int32_t* iv, double* up, double* lo) {
  using model_files::Rec;
  const std::string built = model_files::build_name(name, pathflag, kXyTable, true);
  const std::int32_t unit = model_files::open(built);
  iv[0] = unit;
  to_start(unit);
  if (ISFIRSTSTEP) {
    std::int32_t count = 0;
    double last = 0.0;
    for (;;) {
      const Rec r = model_files::read_record(unit, g_row, n + 1);
      if (r == Rec::End) break;
      if (r != Rec::Ok) read_error(unit);
      if (count > 0 && !(g_row[0] > last)) file_stop("Data in the file should be in ascending order: ", unit);
      last = g_row[0];
      ++count;
    }
    if (count < 2) not_enough(unit);
    iv[2] = count;
    to_start(unit);
  }
  reopen[0] = ISINITSTEP ? true : false;
  first_record(unit, n, up, lo, iv);
}

void xytable(std::string_view NAME, std::int32_t pathflag, std::int32_t n, std::int32_t snap, double x,
             double* y, std::int32_t ylen) {
  using model_files::Rec;
  if (n < 1 || n > kMaxColumns) {
    // The rows and the output hold ten columns.
    std::string line = "Number of y columns must lie between 1 and 10: ";
    line += trim_right(NAME);
    error_line(line);
    ABORTRUN(kXyTable, 0);
  }
  Logical* reopen = stor_take<StorFamily::STORL>(1);
  std::int32_t* iv = stor_take<StorFamily::STORI>(3);
  double* up = stor_take<StorFamily::STORF>(2 + 2 * n);
  double* lo = up + n + 1;

  if (ISFIRSTSTEP || reopen[0]) open_table(NAME, pathflag, n, reopen, iv, up, lo);
  const std::int32_t unit = iv[0];

  double w = 1.0;
  for (int pass = 0; pass < 2; ++pass) {
    while (x > up[0] && iv[1] < iv[2]) {
      std::copy(up, up + n + 1, lo);
      if (model_files::read_record(unit, up, n + 1) != Rec::Ok) read_error(unit);
      iv[1] += 1;
    }
    w = 1.0;
    if (x <= up[0] && iv[1] != 1) {
      if (lo[0] <= x) {
        w = (x - lo[0]) / (up[0] - lo[0]);
        if (snap != 0) w = static_cast<double>(nint(w));
      } else {
        // Below the lower row: from the start of the file again.
        to_start(unit);
        first_record(unit, n, up, lo, iv);
        continue;
      }
    }
    break;
  }
  std::fill(y, y + ylen, 0.0);
  for (std::int32_t c = 1; c <= n; ++c) y[c - 1] = (1.0 - w) * lo[c] + w * up[c];

  if (ISINITSTEP && ISFIRSTSTEP) {
    // The next call opens the file again and starts from its first record.
    model_files::close(unit);
    iv[1] = 1;
  }
  if (ISLASTSTEP) model_files::close(unit);
}

}  // namespace

void XY_TABLE_T(const std::int32_t& N, const std::int32_t& M, const double* T) {
  const std::int32_t n = N, m = M;
  if (bad_shape(n, m, false)) shape_stop("XY_TABLE_T");
  double* s = stor_slice<StorFamily::RTCF>(kXyTableWords);
  table_setup(n, m, T, kRows, s, kRows);
  NRTCF += kXyTableWords;
}

void XY_TABLE_TN(const std::int32_t& N, const std::int32_t& M, const double* T) {
  const std::int32_t n = N, m = M;
  if (bad_shape(n, m, true)) shape_stop("XY_TABLE_T");
  const std::int32_t words = n * (m + 1);
  double* s = stor_slice<StorFamily::RTCF>(words);
  table_setup(n, m, T, n, s, n);
  NRTCF += words;
}

void XY_LOOKUP(const std::int32_t& N, const std::int32_t& M, const std::int32_t& SNAP, const double& X,
               double* Y) {
  const std::int32_t n = N, m = M;
  if (bad_shape(n, m, false)) shape_stop("XY_LOOKUP");
  const double* s = stor_take<StorFamily::RTCF>(kXyTableWords);
  std::fill(Y, Y + kMaxColumns, 0.0);
  table_lookup(s, n, m, kRows, SNAP, X, Y);
}

void XY_LOOKUPN(const std::int32_t& N, const std::int32_t& M, const std::int32_t& SNAP, const double& X,
                double* Y) {
  const std::int32_t n = N, m = M;
  if (bad_shape(n, m, true)) shape_stop("XY_LOOKUPN");
  const double* s = stor_take<StorFamily::RTCF>(n * (m + 1));
  std::fill(Y, Y + m, 0.0);
  table_lookup(s, n, m, n, SNAP, X, Y);
}

void XYTABLE(std::string_view NAME, const std::int32_t& PATHFLAG, const std::int32_t& N,
             const std::int32_t& SNAP, const double& X, double* Y) {
  xytable(NAME, PATHFLAG, N, SNAP, X, Y, kMaxColumns);
}

void XYTABLE_N(std::string_view NAME, const std::int32_t& PATHFLAG, const std::int32_t& N,
               const std::int32_t& SNAP, const double& X, double* Y) {
  xytable(NAME, PATHFLAG, N, SNAP, X, Y, N);
}

}  // namespace kalvo
