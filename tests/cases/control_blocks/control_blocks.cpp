// A case of one module, "Blocks", without network: control blocks of the
// library called as the generated code calls them, with their check
// routines in the begin pass and their run routines every step. Output
// channels: a triangle wave, a wrapping counter, a real pole driven by a
// unit step and a three-step delay of 1000 TIME.
#include "controls/blocks.hpp"
#include "controls/delays.hpp"
#include "controls/function_blocks.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kBlocks{"Blocks", 0, 0, 0, 0, 4, 2};

void Blocks_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kBlocks);
  const double x = TIME > 0.0 ? 1.0 : 0.0;
  double saw = 0.0;
  SAWTOOTH_RUN(50.0, saw);
  std::int32_t count = 0;
  COUNTER_RUN(1, 0, 0, count);
  const double pole = REAL_POLE(1.0, 0.01, x);
  double delayed = 0.0;
  DELAY2_RUN(1000.0 * TIME, delayed);
  OGB(s.ogb + 1) = saw;
  OGB(s.ogb + 2) = count;
  OGB(s.ogb + 3) = pole;
  OGB(s.ogb + 4) = delayed;
  DYN_LEAVE(kBlocks);
}

void Blocks_DSOUT() {
  OUT_ENTER(kBlocks);
  OUT_LEAVE(kBlocks);
}

void Blocks_BEGIN1() {
  BEGIN_ENTER(kBlocks);
  SAWTOOTH(1.0, -1.0);
  COUNTER(0, 3, 1);
  DELAY2_CHK(0, 10, 0, 0.003, 0.0);
}

void Blocks_BEGIN2() { BEGIN_ENTER(kBlocks); }

const CaseModule kBlocksModule{"Blocks", &Blocks_DSDYN, &Blocks_DSOUT, &Blocks_BEGIN1, &Blocks_BEGIN2};
const CaseModuleRegistration kBlocksRegistration(kBlocksModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
