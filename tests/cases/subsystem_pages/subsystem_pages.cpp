// A case of two electrical subsystems on two pages, each page lying in one
// of them. Page "Feeder" of module "Feeder", in subsystem 1: a 100 V source
// behind 1 ohm at node 1, 10 ohm from node 1 to node 2, 5 ohm from node 2
// to ground. Page "Tank", in subsystem 2, has no routines: a 100 V source
// behind 10 ohm charging 50 uF. The feeder's output routine takes its
// subsystem from its block of the node map, as generated routines of a
// page in one subsystem do, and reads the two node voltages, the current
// and the voltage of the 10 ohm branch (branch 2 of its subsystem).
#include "controls/accessors.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Two page nodes: a node-map block of four entries.
constexpr ModuleLayout kFeeder{"Feeder", 0, 0, 0, 0, 4, 4};

void Feeder_DSDYN() {
  DYN_ENTER(kFeeder);
  DYN_LEAVE(kFeeder);
}

void Feeder_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kFeeder);
  const std::int32_t ss = NODEMAP(s.node + 1);
  const std::int32_t n1 = NODEMAP(s.node + 2 + 1);
  const std::int32_t n2 = NODEMAP(s.node + 2 + 2);
  OGB(s.ogb + 1) = NODEVOLT(ss, n1);
  OGB(s.ogb + 2) = NODEVOLT(ss, n2);
  OGB(s.ogb + 3) = BRCUR(ss, 2);
  OGB(s.ogb + 4) = BRVOLT(ss, 2);
  OUT_LEAVE(kFeeder);
}

void Feeder_BEGIN() { BEGIN_ENTER(kFeeder); }

const CaseModule kFeederModule{"Feeder", &Feeder_DSDYN, &Feeder_DSOUT, &Feeder_BEGIN, &Feeder_BEGIN};
const CaseModuleRegistration kFeederRegistration(kFeederModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
