// A case of one module, "Cosim", that exchanges values with another
// simulator at every step: it sends 2 TIME on co-simulation channel 1 to the
// simulator of bus id 7 and takes that simulator's answer for TIME as its
// output channel.
#include "host/cosim.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kCosim{"Cosim", 0, 0, 0, 0, 1, 2};

void Cosim_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kCosim);
  const std::int32_t peer = 7;
  const std::int32_t channel = 1;
  const std::int32_t one = 1;
  const std::int32_t first = 0;
  COSIM_OPEN(peer, channel, one, one);
  const double sent = 2.0 * TIME;
  COSIM_SET(channel, first, sent);
  COSIM_SEND(channel, TIME);
  double answer = 0.0;
  COSIM_GET(channel, TIME, first, answer);
  OGB(s.ogb + 1) = answer;
  DYN_LEAVE(kCosim);
}

void Cosim_DSOUT() {
  OUT_ENTER(kCosim);
  OUT_LEAVE(kCosim);
}

void Cosim_BEGIN() { BEGIN_ENTER(kCosim); }

const CaseModule kCosimModule{"Cosim", &Cosim_DSDYN, &Cosim_DSOUT, &Cosim_BEGIN, &Cosim_BEGIN};
const CaseModuleRegistration kCosimRegistration(kCosimModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
