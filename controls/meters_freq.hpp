#pragma once
// Frequency and voltage monitor of a three-phase bus: times the six
// half-wave states of the phases in positive-sequence order (one sixth of a
// cycle apart), takes the angular frequency from the last six intervals,
// smooths it, and measures the line-to-line voltage from the spread of the
// phase voltages, with a warning while the phases do not sum to nearly 0.
// FWAV22 keeps everything in 22 STOR slots; FWAV22_SET (begin pass, 7 RTCF
// words) and FWAV22_RUN (15 STORF and 7 STORI words) are the newer pair.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kFwav22Slots = 22;
inline constexpr std::int32_t kFwav22Constants = 7;  // RTCF
inline constexpr std::int32_t kFwav22Words = 15;     // STORF
inline constexpr std::int32_t kFwav22Ints = 7;       // STORI

// VR: rated line-to-line voltage; WO: rated angular frequency; TS: time
// constant of the deviation output DEV.
void FWAV22(const double& VA, const double& VB, const double& VC, const double& VR, const double& WO,
            const double& TS, double& FOUT, double& WOUT, double& DEV, double& VOUT);
// F in Hz; returns max(DELT, 0.001)/TS.
double FWAV22_SET(const double& VR, const double& F, const double& TS);
// V: the three phase voltages. Returns VPU (the voltage on base VR).
double FWAV22_RUN(const double* V, double& WOUT, double& DEV, double& VPU);

}  // namespace kalvo
