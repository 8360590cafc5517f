// A half-wave rectifier: a 60 Hz source of 1 kV peak behind 0.001 ohm feeds
// a 10 ohm load through a power-electronic switch, on one page of module
// "Rectifier". The device comes from the map file's presets: STOI 1 its kind;
// STOF 1 RON, 2 ROFF, 3 VF, 4 VFBO, 5 VRBD, 6 TOFF, 7 the firing angle in
// degrees after each positive-going zero of the source (a gate pulse with the
// exact offset once per cycle; a diode ignores it). STOF 8 receives the
// switch's conduction state. Output channels: the load voltage and the
// conduction state.
#include <cmath>

#include "controls/accessors.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "network/sources.hpp"
#include "power_electronics/peswitch.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Two page nodes: the source and the load, joined by the switch; a node-map
// block of four entries.
constexpr ModuleLayout kRectifier{"Rectifier", 0, 1, 8, 0, 2, 4};

constexpr double kFreq = 60.0;
constexpr double kTwoPi = 6.283185307179586;

void Rectifier_DSDYN() {
  const ModuleSlices m = DYN_ENTER(kRectifier);
  const std::int32_t ss = NODEMAP(m.node + 1);
  const std::int32_t source_br = 1;
  const std::int32_t switch_br = 2;
  const double tramp = 0.0;
  const Logical ac = true;
  const double mag = 1.0;
  const double w = kTwoPi * kFreq;
  const double phase = 0.0;
  PVSRC1(ss, source_br, tramp, ac, mag, w, phase);

  // Firing instants: the angle after every positive-going zero; the gate is
  // 1 in the step whose interval holds one, with the time it precedes TIME.
  const double period = 1.0 / kFreq;
  const double first = STOF(m.stof + 7) / 360.0 * period;
  const double since = TIME - (first + std::floor((TIME - first) / period) * period);
  std::int32_t gate = 0;
  double offset = 0.0;
  if (since > 0.0 && since <= DELT) {
    gate = 1;
    offset = since;
  }
  const std::int32_t nexc = NEXC;
  const std::int32_t permflag = 0;
  PESWITCH(ss, switch_br, STOF(m.stof + 1), STOF(m.stof + 2), gate, offset, STOI(m.stoi + 1), permflag,
           STOF(m.stof + 4), STOF(m.stof + 5), STOF(m.stof + 3), STOF(m.stof + 6));
  STOF(m.stof + 8) = STOR(nexc + 14);
  DYN_LEAVE(kRectifier);
}

void Rectifier_DSOUT() {
  const ModuleSlices m = OUT_ENTER(kRectifier);
  const std::int32_t ss = NODEMAP(m.node + 1);
  OGB(m.ogb + 1) = NODEVOLT(ss, NODEMAP(m.node + 2 + 2));
  OGB(m.ogb + 2) = STOF(m.stof + 8);
  OUT_LEAVE(kRectifier);
}

void Rectifier_BEGIN() { BEGIN_ENTER(kRectifier); }

const CaseModule kRectifierModule{"Rectifier", &Rectifier_DSDYN, &Rectifier_DSOUT, &Rectifier_BEGIN,
                                  &Rectifier_BEGIN};
const CaseModuleRegistration kRectifierRegistration(kRectifierModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
