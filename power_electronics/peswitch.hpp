#pragma once
// The power-electronic switch: one switched branch of an electrical
// subsystem behaving as a diode, thyristor, GTO, IGBT, MOSFET or transistor.
// Called once per step by the case's dynamics routine, it decides from the
// latest solution whether the branch must change state and changes it
// through the switch commands (network/switching.hpp), at once or, with
// interpolation on, by handing the network a criterion so that it switches
// at the interpolated instant. It models forward break-over, reverse
// break-down, re-conduction within the minimum off time and a safety turn-off
// when the interpolation missed the current falling below the holding level.
//
// Device kinds: 0 diode, 1 thyristor, 2 GTO, 3 IGBT, 4 MOSFET, 5 transistor,
// any other value a generic switch. Gate: 1 turn on, -1 turn off, 2 forced
// off, other values no command; offset: seconds by which a gate command of
// this step precedes TIME (0 when not timed).
//
// Storage per call: STORI 8 (the owner record), STORL 2, STORF 7, STOR 25;
// the run form of the check/run pair also RTCL 1, RTCI 1, RTCF 6. The
// conduction state (1.0 conducting, 0.0 blocking) is STOR slot 14 of the
// call, STOR(NEXC + 14) at entry.

#include <cstdint>
#include <string_view>

#include "base/fixed_text.hpp"
#include "base/logical.hpp"
#include "run/arg_checks.hpp"

namespace kalvo {

// Owner record of a power-electronic switch: 8 words of STORI at
// THISBR(br, ss), given here as offsets from its first word. The network's
// switch update reads KIND, NSTORF and NEXC.
struct PeSwitchRecord {
  static constexpr std::int32_t KIND = 0;    // 10 + device kind
  static constexpr std::int32_t NSTORL = 1;  // start of the logical slice
  static constexpr std::int32_t NSTORF = 2;  // start of the real slice
  static constexpr std::int32_t SS = 4;
  static constexpr std::int32_t BR = 5;
  static constexpr std::int32_t GATE = 6;    // effective gate of the latest call
  static constexpr std::int32_t NEXC = 7;    // start of the STOR slice (offset)
  static constexpr std::int32_t WORDS = 8;
  static constexpr std::int32_t FIRST_KIND = 10;
  static constexpr std::int32_t LAST_KIND = 19;
};

// Full form. KIND is written back (gate 2 on a diode makes it 2), so it must
// be a variable of the caller.
void PESWITCH(const std::int32_t& SS, const std::int32_t& BR, const double& RON, const double& ROFF,
              const std::int32_t& GATE, const double& OFFSET, std::int32_t& KIND, const std::int32_t& PERMFLAG,
              const double& VFBO, const double& VRBD, const double& VF, const double& TOFF);
// Older form: VBO is both the forward break-over and the reverse break-down
// voltage, and every forward break-over is permanent.
void PESWITCH_1V(const std::int32_t& SS, const std::int32_t& BR, const double& RON, const double& ROFF,
                 const std::int32_t& GATE, const double& OFFSET, std::int32_t& KIND, const double& VBO,
                 const double& VF, const double& TOFF);
// Check/run pair: the constants routine stores the device data in RTCL (1),
// RTCI (1), RTCF (6) in the begin pass; the run routine reads them back.
void PESWITCH_CHK(const std::int32_t& KIND, const std::int32_t& PERMFLAG, const double& RON, const double& ROFF,
                  const double& VFBO, const double& VRBD, const double& VF, const double& TOFF);
void PESWITCH_RUN(const std::int32_t& SS, const std::int32_t& BR, const std::int32_t& GATE,
                  const double& OFFSET);
// Repeats the switching decision of the switch whose owner record NSTORIREC
// names, with its latest gate, for a command at INSTANT (timed when TIMED).
void PESW_REEVAL(const double& INSTANT, const Logical& TIMED);
// Safety turn-off report: at most two per switch (COUNT is its STOR slot 1).
void PESW_SAFETY(double& COUNT, const std::int32_t& KIND, const std::int32_t& BR, const std::int32_t& SS);
// Device label of KIND, blank-padded to 12 characters.
void PESW_LABEL(const std::int32_t& KIND, FixedText<12>& LABEL);

// Discontinued thyristor component: stops the run.
template <class... A>
[[noreturn]] void THYR25(const A&...) {
  DISCONTINUED("THYR25");
}

}  // namespace kalvo
