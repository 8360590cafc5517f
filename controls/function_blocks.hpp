#pragma once
// Function blocks in the check/run style: the check routine, called once in
// the begin pass of the first step, validates the parameters (a bad one is
// reported and stops the run under the routine's name) and stores derived
// constants in the run-time constants; the run routine, called every step,
// reads the same slice back. State, where a block has any, is in STORI and
// STORF and is advanced by the run routine only.
//
//   pair                          run-time constants          state
//   COUNTER / COUNTER_RUN         RTCI 3                      STORI 1
//   RAMP / RAMP_RUN               RTCF 5
//   SURGE / SURGE_RUN             RTCL 3, RTCF 9
//   SAWTOOTH / SAWTOOTH_RUN       RTCF 2                      STORF 1, STORI 1
//   TXFER_FUNC / TXFER_FUNC_RUN   RTCF 7
//   SURGE_IEEE1 / _RUN            RTCF 5
//   LIGHTNING_CHK / _RUN          RTCF 9
//   CONVERTSCALE / _RUN           RTCF 2
//   CONVERTSCALE_I / _I_RUN       RTCF 2, RTCI 2
//   SORT_INDEX (one routine)                                  STORI n
//
// The surge waveforms measure time in microseconds from their start time T0
// (seconds); their shape parameters are per microsecond or in microseconds.

#include <cstdint>

namespace kalvo {

// Up/down counter between LOWER and UPPER; WRAP non-zero wraps round at the
// ends, otherwise the count stays there.
void COUNTER(const std::int32_t& LOWER, const std::int32_t& UPPER, const std::int32_t& WRAP);
// DIRECTION >= 1 counts up, < 0 down, 0 holds; RESET non-zero sets the count
// to INITIAL brought into range. The first step starts from INITIAL.
void COUNTER_RUN(const std::int32_t& DIRECTION, const std::int32_t& RESET, const std::int32_t& INITIAL,
                 std::int32_t& COUNT);

// Y1 up to X1, a straight line to Y2 at X2, Y2 above.
void RAMP(const double& X1, const double& X2, const double& Y1, const double& Y2);
void RAMP_RUN(const double& X, double& Y);

// Trapezoid: 0 up to X1, rising to Y at X2, flat to X3, falling to 0 at X4.
void SURGE(const double& X1, const double& X2, const double& X3, const double& X4, const double& Y);
void SURGE_RUN(const double& X, double& Y);

// Triangle wave between MIN and MAX, starting rising from the middle.
void SAWTOOTH(const double& MAX, const double& MIN);
void SAWTOOTH_RUN(const double& F, double& Y);

// Three segments: slope K1 below X1 (through X1, Y1), the line from (X1, Y1)
// to (X2, Y2), slope K3 above X2.
void TXFER_FUNC(const double& X1, const double& Y1, const double& X2, const double& Y2, const double& K1,
                const double& K3);
void TXFER_FUNC_RUN(const double& X, double& Y);

// Double-exponential surge of peak A from T0: SHAPE 1..7 built-in shapes,
// -1 alpha = P1 and beta = P2 per microsecond, -2 front time P1 and time to
// half value P2 in microseconds (FRONT non-zero: the steeper front factor);
// any other shape gives 0.
void SURGE_IEEE1(const std::int32_t& SHAPE, const std::int32_t& FRONT, const double& P1, const double& P2,
                 const double& A, const double& T0);
void SURGE_IEEE1_RUN(double& Y);

// Lightning current with a concave front of maximum steepness SM (per
// microsecond) up to tn and a double-exponential tail with time to half
// value TH; front time TF (microseconds), peak IP, start time T0 (seconds).
void LIGHTNING_CHK(const double& SM, const double& TH, const double& TF, const double& IP, const double& T0);
void LIGHTNING_RUN(double& Y);

// The line through (X1, Y1) and (X2, Y2), applied to N values.
void CONVERTSCALE(const double& X1, const double& Y1, const double& X2, const double& Y2);
void CONVERTSCALE_RUN(const std::int32_t& N, const double* IN, double* OUT);
// The same to integers held within Y1 .. Y2, nearest integer between.
void CONVERTSCALE_I(const double& X1, const std::int32_t& Y1, const double& X2, const std::int32_t& Y2);
void CONVERTSCALE_I_RUN(const std::int32_t& N, const double* IN, std::int32_t* OUT);

// Index sort of VALUES(1..N) into IDX(1..N), continuing from the order kept
// from earlier steps: K > 0 sorts the first K positions, K < 0 the last |K|,
// ORDER 1 ascending, -1 descending; ENABLE 0 only gives the kept order.
void SORT_INDEX(const std::int32_t& N, const std::int32_t& K, const std::int32_t& ENABLE,
                const std::int32_t& ORDER, const double* VALUES, std::int32_t* IDX);

}  // namespace kalvo
