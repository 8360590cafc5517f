#pragma once
// Text output files, output-curve values, the console plot and the console
// progress line of a run. OUTPUTFILE itself is declared in host/outputs.hpp.
//
// Text output files of a run (OUTTYPE 0), named from OUTFNAME up to its
// first blank or ".", with "_r" and the run number in five digits when the
// case has several runs and channels listed for every run ("MOGBS:"):
//   BASE.inf        one record per channel: its description
//   BASE_NN.out     ten channels each (NN two digits, three from 100 on, at
//                   most 999 files): the title record, then one record per
//                   output step: the time and one blank and the value of
//                   each channel, every number in 23 columns with 14
//                   significant digits (fixed notation in 19 columns and 4
//                   blanks for 0.1 <= |x| < 1e14 and for 0, otherwise
//                   0.dddddddddddddddE+xx).
// The last run writes all NOGBS channels in IOGBS order, other runs the
// NMOGBS channels of MOGBS.

#include <cstdint>
#include <string>

namespace kalvo {

// OUTPUTFILE modes.
inline constexpr std::int32_t kOutputList = 0;   // list the data files (message 236)
inline constexpr std::int32_t kOutputOpen = 1;   // open, write descriptions and titles
inline constexpr std::int32_t kOutputClose = 2;  // close the data files
inline constexpr std::int32_t kOutputWrite = 3;  // one record of the output step

// MODE 3: the output channels at the current output time to the output-curve
// file (through CURVE_VALUE); any other mode does nothing.
void OUTPUT_CURVE(const std::int32_t& MODE);
// Stores trace TRACE's value at time TIME when the output-curve file is open.
void CURVE_VALUE(const std::int32_t& TRACE, const double& VALUE, const double& TIME);

// One row of the console plot of the first ten channels between SCREEN_PMIN
// and SCREEN_PMAX; its header on the first call of the process.
void SCREEN_PLOT();
// Unconnected: the progress line (message 219) at the first output steps at
// or past each tenth of the run. Does nothing when CONNECT is true.
void RUN_PERCENT(const std::int8_t& CONNECT);

// Name of the information file (n = 0) or of data file n of the current run.
std::string OUTPUT_FILE_NAME(std::int32_t n);
// Number of data files of the current run (0 without channels).
std::int32_t OUTPUT_FILE_COUNT();

// The plot header and the progress thresholds as at program start.
void RESET_OUTPUT_STATE();

}  // namespace kalvo
