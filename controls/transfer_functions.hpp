#pragma once
// First-order transfer-function blocks with a reset input and a call
// interval. The case calls a block on every step and sets its enable input
// on the steps on which it is to be evaluated; the block counts the calls in
// between and integrates an enabled call over h = b DELT, b being the calls
// since the last enabled one plus one. Coefficients are recomputed when the
// time constant moves by 1e-10 or more or when b changes.
//
// Older form: 8 STOR slots at NEXC (9 for TF_PI and TF_PI_AW); reset and
// enable are tested for the value 1.
// Newer form: STORF words at NSTORF (5, 6 for TFF_LEADLAG) and 2 STORI words
// at NSTORI (calls since the last enabled call; b of the coefficients);
// reset, enable and limit are tested for non-zero. The state is the output
// divided by the gain G. TFF_PID takes 5 STORF words and is evaluated on
// every call.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kTfSlots = 8;
inline constexpr std::int32_t kTfPiSlots = 9;
inline constexpr std::int32_t kTffWords = 5;         // TFF_POLE, TFF_WASHOUT
inline constexpr std::int32_t kTffLeadLagWords = 6;  // TFF_LEADLAG
inline constexpr std::int32_t kTffIntWords = 2;      // STORI words of TFF_POLE..TFF_LEADLAG
inline constexpr std::int32_t kTffPidWords = 5;

double TF_POLE(const double& G, const double& T, const double& X, const double& Y0, const std::int32_t& RESET,
               const std::int32_t& ENABLE);
double TF_WASHOUT(const double& G, const double& T, const double& X, const double& Y0,
                  const std::int32_t& RESET, const std::int32_t& ENABLE);
double TF_LEADLAG(const double& T1, const double& T2, const double& G, const double& X, const double& Y0,
                  const std::int32_t& RESET, const std::int32_t& ENABLE);
double TF_INTEG(const double& Y0, const double& LO, const double& HI, const double& T, const double& X,
                const std::int32_t& RESET, const std::int32_t& ENABLE);
double TF_PI(const double& KP, const double& T, const double& LO, const double& HI, const double& Y0,
             const double& X, const std::int32_t& RESET, const std::int32_t& ENABLE);
// TF_PI with anti-wind-up: a call that would take the output to a limit
// leaves the integral as it was.
double TF_PI_AW(const double& KP, const double& T, const double& LO, const double& HI, const double& Y0,
                const double& X, const std::int32_t& RESET, const std::int32_t& ENABLE);

double TFF_POLE(const std::int32_t& RESET, const std::int32_t& ENABLE, const std::int32_t& LIMIT,
                const double& G, const double& T, const double& X, const double& Y0, const double& LO,
                const double& HI);
double TFF_WASHOUT(const std::int32_t& RESET, const std::int32_t& ENABLE, const std::int32_t& LIMIT,
                   const double& G, const double& T, const double& X, const double& Y0, const double& LO,
                   const double& HI);
double TFF_LEADLAG(const std::int32_t& RESET, const std::int32_t& ENABLE, const std::int32_t& LIMIT,
                   const double& T1, const double& T2, const double& G, const double& X, const double& Y0,
                   const double& LO, const double& HI);
// Proportional, integral (trapezoidal, not advanced while the output is at
// a limit) and filtered derivative of time constant TD. A reset value
// outside LO..HI is replaced by the nearer limit, with a warning.
double TFF_PID(const double& KP, const double& KI, const double& KD, const double& TD, const double& LO,
               const double& HI, const double& Y0, const double& X, const std::int32_t& RESET);

}  // namespace kalvo
