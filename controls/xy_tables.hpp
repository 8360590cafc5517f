#pragma once
// X-y tables: up to ten x points with up to ten y columns, looked up by
// linear interpolation between the points that bracket x and held at the
// first and last points beyond them; with SNAP non-zero the output jumps
// from point to point at the midpoints.
//
// In the run-time constants (check/run pair): XY_TABLE_T copies a table of
// 10 rows by 11 columns (column 1 the x values, columns 2..M+1 the y
// columns, N rows used) into its 110 RTCF words in the begin pass, checking
// that x rises strictly; XY_LOOKUP reads the same words every step.
// XY_TABLE_TN and XY_LOOKUPN do the same with the table packed, N by M+1,
// in N (M+1) words. Tables have 2 to 10 points and 1 to 10 columns (the
// packed form at least 2 points and 1 column).
//
// From a file: XYTABLE and XYTABLE_N read a text file of records of an x
// value followed by N y values (N 1..10), x rising strictly, comment lines
// (blank, or a first word beginning with "!" or "/") allowed before the
// first record, at least two records. They keep the two records that
// bracket x in STORF (2 + 2N words: the upper row, then the lower row) and
// read forward as x grows, going back to the start of the file when x falls
// below the lower row. STORL 1 word (open again at the next call), STORI 3
// (unit, number of the upper record, records in the file). The file is
// opened on the first step of every run (path flag 0: "../" before the
// name), closed again after the first step of a run from the case files and
// opened anew by the next call, and closed on the last step.

#include <cstdint>
#include <string_view>

namespace kalvo {

inline constexpr std::int32_t kXyTableWords = 110;

void XY_TABLE_T(const std::int32_t& N, const std::int32_t& M, const double* T);
void XY_TABLE_TN(const std::int32_t& N, const std::int32_t& M, const double* T);
// Y: 10 reals, Y(M+1..10) set to 0.
void XY_LOOKUP(const std::int32_t& N, const std::int32_t& M, const std::int32_t& SNAP, const double& X,
               double* Y);
// Y: M reals.
void XY_LOOKUPN(const std::int32_t& N, const std::int32_t& M, const std::int32_t& SNAP, const double& X,
                double* Y);

// Y: 10 reals, Y(N+1..10) set to 0.
void XYTABLE(std::string_view NAME, const std::int32_t& PATHFLAG, const std::int32_t& N,
             const std::int32_t& SNAP, const double& X, double* Y);
// Y: N reals.
void XYTABLE_N(std::string_view NAME, const std::int32_t& PATHFLAG, const std::int32_t& N,
               const std::int32_t& SNAP, const double& X, double* Y);

}  // namespace kalvo
