#pragma once
// Firing controls of six-pulse converters: six angles 60 degrees apart, a
// firing request blocked for a time after each pulse (with a limit on a
// count, given directly or as a run-time constant), six valves fired one
// step after their angles cross a common order angle, the angle between a
// falling zero crossing of one signal and a rising one of another, and two
// characteristics that cap a ratio by a voltage-dependent bound.
//
// Crossings follow the crossing rule of the event blocks (none on the
// first step of a run from the data files). Slices: STOR at NEXC (slot 1 is
// STOR(NEXC + 1)), STORF, STORI and RTCI at their pointers, advanced
// before the block returns.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kFireBlockSlots = 3;      // STOR, and one STORI word
inline constexpr std::int32_t kValveCount = 6;          // STOR, STORF and STORI of VALVE_ANGLES6
inline constexpr std::int32_t kZcAngleSlots = 2;        // STOR; STORF 2; STORI 4
inline constexpr std::int32_t kZcAngleWords = 2;
inline constexpr std::int32_t kZcAngleFlags = 4;
inline constexpr std::int32_t kLimitCharCosSlots = 3;

// ANG(2..6) from ANG(1), 60 degrees apart and falling, within one turn;
// DEG non-zero converts ANG(1) from radians to degrees first and works in
// degrees, DEG = 0 in radians.
void SIX_ANGLES(const std::int32_t& DEG, double* ANG);
// 1 when REQUEST >= 1 and COUNT < LIMIT, -1 when forced (FORCE >= 1 and
// COUNT >= 1), 0 otherwise; after a pulse the block stays blocked until
// TBLOCK has passed from the step of the pulse.
std::int32_t FIRE_BLOCK(const std::int32_t& REQUEST, const std::int32_t& FORCE, const std::int32_t& LIMIT,
                        const std::int32_t& COUNT, const double& TBLOCK);
// Stores the count limit of FIRE_LIMIT_RUN as a run-time constant.
std::int32_t FIRE_LIMIT_CHK(const std::int32_t& LIMIT);
// FIRE_BLOCK with the limit of FIRE_LIMIT_CHK; the result into FIRE.
void FIRE_LIMIT_RUN(const std::int32_t& REQUEST, const std::int32_t& FORCE, const std::int32_t& COUNT,
                    std::int32_t& FIRE, const double& TBLOCK);
// Six valves: valve j fires one step after THETA(j) - ALPHA rises through
// 0, and the valve that fired alone is latched. D(j) are durations in
// seconds, taken as angles G(j) = D(j) F 360 degrees: LAST = G of the
// latched valve, MEAN their mean, LEAST the smallest.
void VALVE_ANGLES6(const double* THETA, const double* D, const double& ALPHA, const double& F, double& LAST,
                   double& MEAN, double& LEAST);
// Once armed by TRIGGER > 0: the angle in degrees at F Hz from a falling
// crossing of A to a rising crossing of B (negative when B came first),
// NEW = 1 in the step that completes it; the block then waits for the next
// trigger. The instants are those of the steps.
void ZC_ANGLE(const double& A, const double& B, double& ANGLE, const std::int32_t& TRIGGER, const double& F,
              std::int32_t& NEW);
// Ratio limit characteristic: C and R from the six parameters.
void LIMIT_CHAR(const double& P1, const double& P2, const double& P3, const double& P4, const double& P5,
                const double& P6, double& C, double& R);
// The same with angles A4, A5, A6 (radians) and its segment kept in STOR.
void LIMIT_CHAR_COS(const double& P1, const double& P2, const double& P3, const double& A4, const double& A5,
                    const double& A6, const double& P7, const double& P8, const double& P9, const double& P10,
                    double& C, double& R);

}  // namespace kalvo
