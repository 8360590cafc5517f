#pragma once
// Logic and timing blocks on integer logic levels (0 and 1): a monostable
// started by a rising edge, a clocked set-reset flip-flop with asynchronous
// set and clear, an on-delay timer, a first-order lag with output limits,
// an on/off delay, an up/down integrating timer with hysteresis and a sign
// detector telling which of two signals changed sign first.
//
// Edges of a logic input are crossings of the input less 0.5 (the crossing
// rule of the event blocks, so no edge on the first step of a run from the
// data files). Slices: STOR at NEXC (slot 1 is STOR(NEXC + 1)), STORF and
// STORI at their pointers, advanced before the block returns.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kEdgeMonostableSlots = 3;
inline constexpr std::int32_t kFlipflopSlots = 2;
inline constexpr std::int32_t kOnDelaySlots = 1;
inline constexpr std::int32_t kLagLimitedSlots = 2;
inline constexpr std::int32_t kOnoffDelayWords = 1;  // STORF, and one STORI word
inline constexpr std::int32_t kUpdownTimerSlots = 3;
inline constexpr std::int32_t kXorSignSlots = 3;

// 1 for DURATION seconds from the step of a rising edge of IN.
std::int32_t EDGE_MONOSTABLE(const std::int32_t& IN, const double& DURATION);
// Set-reset flip-flop clocked by rising edges of CLOCK (S = R = 1 holds),
// with asynchronous SET and CLEAR; SET and CLEAR both on hold the state.
void FLIPFLOP_SR(const std::int32_t& S, const std::int32_t& R, const std::int32_t& SET, const std::int32_t& CLEAR,
                 const std::int32_t& CLOCK, std::int32_t& Q, std::int32_t& QB);
// 1 once ENABLE has been on for DELAY seconds (with DELAY = k DELT, on the
// k-th step with ENABLE on), 0 while it is off.
std::int32_t ON_DELAY(const std::int32_t& ENABLE, const double& DELAY);
// 1/(1 + sT) by the trapezoidal rule, its output held within LO..HI;
// starts from output 0 and input 0.
double LAG_LIMITED(const double& X, const double& T, const double& LO, const double& HI);
// OUT turns on TON after ON is seen and off TOFF after OFF is seen; a delay
// once started runs to its end. INITIAL 0 or 1 sets the first state.
void ONOFF_DELAY(const std::int32_t& ON, const std::int32_t& OFF, const double& TON, const double& TOFF,
                 const std::int32_t& INITIAL, std::int32_t& OUT);
// A level between -8 and 11 rising at UP 16/TUP and falling at DOWN
// 16/TDOWN per second; 1 while it is at least 8. INITIAL > 0 starts at 11.
std::int32_t UPDOWN_TIMER(const std::int32_t& UP, const std::int32_t& DOWN, const double& TUP, const double& TDOWN,
                          const std::int32_t& INITIAL);
// Y = 0 while A and B have the same sign, otherwise +1 when the difference
// began with a change of A's sign, -1 when it began with B's.
void XOR_SIGN(const double& A, const double& B, double& Y);

}  // namespace kalvo
