// Model data blocks in braces.
#include "input/model_data.hpp"

#include <algorithm>
#include <vector>

#include "include/s0.hpp"
#include "input/section_io.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kReadxy = "READXY      ";
constexpr std::string_view kReadmatx = "READMATX    ";

// Reads past comment lines to the next line and stops the run unless that line is the "{" key
// line, so the data lines that follow belong to this block.
void begin_block(std::string_view routine) {
  RDCMNT();
  if (SECTIONKEY != "{") input::stop_with(routine, 1, "Model data is missing begin bracket, {");
}

// True when the next line of the block is a data line.
bool next_data_line() {
  // True only while the key stays "{" and the current line is a data line; the "}" line or any
  // other key line makes it false and ends the caller's row loop.
  RDCMNT();
  return SECTIONKEY == "{" && input::at_data_line();
}

// NEXTKEY moves on to the next key line, so any data lines beyond the rows asked for are passed
// over before the "}" check.
void end_block(std::string_view routine) {
  NEXTKEY();
  if (SECTIONKEY != "}") input::stop_with(routine, 1, "Model data is missing end bracket, }");
}

}  // namespace

void READXY(const std::int32_t& N, std::span<double> X, std::span<double> Y) {
  const std::int32_t n = N;
  // Room is checked before anything is read; N of 0 or below skips this check and reads no pairs,
  // but the braces are still required.
  if (n > 0 && (static_cast<std::size_t>(n) > X.size() || static_cast<std::size_t>(n) > Y.size()))
    input::stop_with(kReadxy, 1, "READXY: ", n, " pairs asked for, room for only ",
                     static_cast<long long>(std::min(X.size(), Y.size())));
  begin_block(kReadxy);
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!next_data_line()) {
      input::say("Unexpected end of data encountered by READXY");
      input::stop_with(kReadxy, 1, "Expecting ", n, " pairs but found only ", i - 1);
    }
    // Pair i goes to the 0-based slot i - 1, e.g. the third pair lands in X[2] and Y[2].
    const auto k = static_cast<std::size_t>(i - 1);
    // Preset so that a line giving only x leaves y at 0.
    Y[k] = 0.0;
    const ReadResult r = read_values_unit(CURUNIT, X[k], Y[k]);
    if (!r.ok()) input::read_failed(r, kReadxy, 1, "Error while reading data");
  }
  end_block(kReadxy);
}

void READMATX(const std::int32_t& NROWS, const std::int32_t& NCOLS, std::span<double> A) {
  const std::int32_t rows = NROWS;
  const std::int32_t cols = NCOLS;
  // More than 100 rows would run into the next column of the fixed 100-entry column layout.
  if (rows > READMATX_ROWS)
    input::stop_with(kReadmatx, 1, "READMATX: ", rows, " rows asked for, at most ", READMATX_ROWS);
  // The largest index written is (rows - 1) + 100 (cols - 1); e.g. 3 rows by 2 columns reach index
  // 2 + 100 = 102, so A needs at least 103 entries.
  if (rows > 0 && cols > 0 &&
      static_cast<long long>(rows - 1) + static_cast<long long>(READMATX_ROWS) * (cols - 1) >=
          static_cast<long long>(A.size()))
    input::stop_with(kReadmatx, 1, "READMATX: a matrix of ", rows, " by ", cols, " does not fit its ",
                     static_cast<long long>(A.size()), " entries");
  begin_block(kReadmatx);
  std::vector<ListItem> row;
  for (std::int32_t i = 1; i <= rows; ++i) {
    if (!next_data_line()) input::stop_with(kReadmatx, 1, "Expecting ", rows, " rows but found only ", i - 1);
    // The list is rebuilt for each row because it binds that row's entries of A.
    row.clear();
    for (std::int32_t j = 1; j <= cols; ++j) {
      // Each entry is zeroed, then bound into the list, so the list read fills A in place and a
      // row that ends early keeps zeros in its later entries.
      double& a = A[static_cast<std::size_t>((i - 1) + READMATX_ROWS * (j - 1))];
      a = 0.0;
      row.emplace_back(a);
    }
    const ReadResult r = read_list_unit(CURUNIT, std::span<const ListItem>(row));
    if (!r.ok()) input::read_failed(r, kReadmatx, 1, "Error while reading data");
  }
  end_block(kReadmatx);
}

}  // namespace kalvo
