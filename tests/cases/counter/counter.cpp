// A small case of one module, "Counter": an integer signal counted up by a
// user routine at every step, and twice its value as the output channel.
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

// The case's own routine: N + 1.
void COUNTUP(std::int32_t& N) { N += 1; }

namespace {

constexpr ModuleLayout kCounter{"Counter", 0, 1, 0, 0, 1, 2};

void Counter_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kCounter);
  std::int32_t n = STOI(s.stoi + 1);
  COUNTUP(n);
  OGB(s.ogb + 1) = 2 * n;
  STOI(s.stoi + 1) = n;
  DYN_LEAVE(kCounter);
}

void Counter_DSOUT() {
  OUT_ENTER(kCounter);
  OUT_LEAVE(kCounter);
}

void Counter_BEGIN() { BEGIN_ENTER(kCounter); }

const CaseModule kCounterModule{"Counter", &Counter_DSDYN, &Counter_DSOUT, &Counter_BEGIN,
                                &Counter_BEGIN};
const CaseModuleRegistration kCounterRegistration(kCounterModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
