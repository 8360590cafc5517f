// A case whose dynamics routine calls a transformer model with the faulty
// data that its integer signal 1 chooses (0: valid data for every model).
#include <string_view>

#include "controls/accessors.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"
#include "transformers/nameplate.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kFaults{"NameplateFaults", 0, 1, 0, 0, 1, 6};

void call_model(std::int32_t fault) {
  const std::int32_t two = 1, three = 2, four = 3;
  switch (fault) {
    case 1:  // one loss above half the sum of the three
      TF_3WDG_CU3(three, 1, 100.0, 60.0, 0.1, 0.2, 0.15, 0.01, 0.01, 0.03, 10.0, 5.0, 2.0, 1.0);
      break;
    case 2:  // no MVA rating and a zero leakage: only the first is reported
      TF_4WDG_NI(four, 0.0, 60.0, 0.1, 0.1, 0.0, 0.1, 0.1, 0.1, 0.0, 10.0, 5.0, 2.0, 1.0, 1.0);
      break;
    case 3:  // inductances all zero
      TF_3WDG_RL(three, 2, 0.0, 0.0, 0.0, 0.0);
      break;
    case 4:  // not one of the case's transformers
      TF_2WDG(4, 1, 100.0, 60.0, 0.1, 0.0, 4.0, 1.0, 1.0);
      break;
    case 5:  // a three-winding model on the two-winding transformer
      TF_3WDG(two, 1, 100.0, 60.0, 0.1, 0.2, 0.15, 0.0, 10.0, 5.0, 2.0, 1.0);
      break;
    case 6: {  // a configuration file with a malformed number
      const double v[2] = {4.0, 1.0};
      N_WDG_TF_CFG(two, 0, 0, 1, 2, 60.0, 100.0, v, std::string_view("bad.cfg"));
      break;
    }
    default:
      TF_2WDG(two, 1, 100.0, 60.0, 0.1, 0.0, 4.0, 1.0, 1.0);
      TF_3WDG_CU3(three, 1, 100.0, 60.0, 0.1, 0.2, 0.15, 0.01, 0.01, 0.01, 10.0, 5.0, 2.0, 1.0);
      TF_4WDG(four, 1, 100.0, 60.0, 0.1, 0.12, 0.14, 0.08, 0.11, 0.09, 0.0, 10.0, 5.0, 2.0, 1.0, 1.0);
      break;
  }
}

void NameplateFaults_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kFaults);
  call_model(STOI(s.stoi + 1));
  DYN_LEAVE(kFaults);
}

void NameplateFaults_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kFaults);
  const std::int32_t ss = NODEMAP(s.node + 1);
  OGB(s.ogb + 1) = NODEVOLT(ss, NODEMAP(s.node + 2 + 1));
  OUT_LEAVE(kFaults);
}

void NameplateFaults_BEGIN() { BEGIN_ENTER(kFaults); }

const CaseModule kFaultsModule{"NameplateFaults", &NameplateFaults_DSDYN, &NameplateFaults_DSOUT,
                               &NameplateFaults_BEGIN, &NameplateFaults_BEGIN};
const CaseModuleRegistration kFaultsRegistration(kFaultsModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
