#pragma once
// Model data blocks in braces: a table of a component model written in its
// page file between a line "{" and a line "}", with comment lines allowed
// between the block's lines. Both readers expect the current unit to stand
// just before the "{" line and leave it after the "}" line; data lines beyond
// the rows asked for are skipped. A missing brace, too few rows, a bad value
// or an end of file stops the run (context code 1).

#include <cstdint>
#include <span>

namespace kalvo {

// Reads N pairs (x, y) into X(1 .. N) and Y(1 .. N) (X[0], Y[0] in C++
// terms); a pair line that ends after x gives y = 0. X and Y must hold at
// least N values.
void READXY(const std::int32_t& N, std::span<double> X, std::span<double> Y);

// Reads NROWS rows of NCOLS values into the matrix A stored by columns of 100
// entries: entry (i, j) at A[(i - 1) + 100 (j - 1)]. A row that ends early
// is padded with zeros. NROWS may not exceed 100, and A must hold the
// entries (NROWS, NCOLS).
void READMATX(const std::int32_t& NROWS, const std::int32_t& NCOLS, std::span<double> A);

// Rows of the column layout of READMATX.
inline constexpr std::int32_t READMATX_ROWS = 100;

}  // namespace kalvo
