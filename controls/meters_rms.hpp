#pragma once
// Magnitude meters: the RMS value of the fundamental by correlation with a
// unit sine restarted at the signal's zero crossings (RMSFUND_V, RMSFUND_I,
// RMSFUND_X, CRMS11), the line-to-line RMS voltage from the spread of three
// phase voltages (VLLRMS3), a smoothed RMS (RMSLAG), the RMS of three values
// (RMS3), a peak detector (PEAKHOLD) and a filtered per-unit magnitude of a
// three-phase voltage (VMAGPU3). Slices of STOR at NEXC, slot 1 first.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kRmsFundSlots = 10;
inline constexpr std::int32_t kCrms11Slots = 11;
inline constexpr std::int32_t kVllrms3Slots = 2;
inline constexpr std::int32_t kRmsLagSlots = 3;
inline constexpr std::int32_t kPeakHoldSlots = 4;
inline constexpr std::int32_t kVmagpu3Slots = 35;

// RMS of the fundamental (frequency F Hz) of the voltage NODE1 - NODE2, the
// current from NODE2 towards NODE1, a value X, or the current of branch BR;
// T smooths the output, TIN the input used for the crossing detection.
double RMSFUND_V(const std::int32_t& SS, const std::int32_t& NODE1, const std::int32_t& NODE2, const double& T,
                 const double& F, const double& TIN);
double RMSFUND_I(const std::int32_t& SS, const std::int32_t& NODE1, const std::int32_t& NODE2, const double& T,
                 const double& F, const double& TIN);
double RMSFUND_X(const double& X, const double& T, const double& F, const double& TIN);
double CRMS11(const std::int32_t& SS, const std::int32_t& BR, const double& T, const double& F, const double& TIN);

// 0.7407 times the spread of the three node voltages, smoothed by REAL_POLE.
double VLLRMS3(const std::int32_t& SS, const std::int32_t& NA, const std::int32_t& NB, const std::int32_t& NC,
               const double& T);
// RMS of X smoothed with time constant T, rising from 0.
double RMSLAG(const double& X, const double& T);
double RMS3(const double& A, const double& B, const double& C);
// The latest peak of |X|, starting at INIT.
double PEAKHOLD(const double& X, const double& INIT);
// Per-unit magnitude of the voltages of three nodes on base VBASE (line to
// line), filtered at the harmonics of W rad/s; SELECTOR >= 1.75 skips the
// input band-stop filters (their slots are still taken).
double VMAGPU3(const std::int32_t& NODE1, const std::int32_t& NODE2, const std::int32_t& NODE3,
               const std::int32_t& SS, const double& SELECTOR, const double& VBASE, const double& W, double& OUT);

}  // namespace kalvo
