// A case whose dynamics routine calls the two-winding nameplate model at
// every step: ideal, 100 MVA, 60 Hz, XL 0.1 pu, no copper losses, 4 kV : 1 kV
// (2 kV : 1 kV from 0.2 s). Output channels: the two node voltages, the
// factorisation count of the subsystem, and 1 while the conductance matrix
// is bitwise what it was after the first step.
#include <cstring>
#include <vector>

#include "controls/accessors.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"
#include "transformers/nameplate.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kRatio{"NameplateRatio", 0, 0, 0, 0, 4, 4};

std::vector<double> g_first;  // GM after the first step, by columns

void NameplateRatio_DSDYN() {
  DYN_ENTER(kRatio);
  const std::int32_t itf = 1, ideal = 1;
  const double v1 = TIME >= 0.2 - 0.5 * DELT ? 2.0 : 4.0;
  TF_2WDG(itf, ideal, 100.0, 60.0, 0.1, 0.0, v1, 1.0, 1.0);
  DYN_LEAVE(kRatio);
}

void NameplateRatio_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kRatio);
  const std::int32_t ss = NODEMAP(s.node + 1);
  OGB(s.ogb + 1) = NODEVOLT(ss, NODEMAP(s.node + 2 + 1));
  OGB(s.ogb + 2) = NODEVOLT(ss, NODEMAP(s.node + 2 + 2));
  OGB(s.ogb + 3) = NFACTOR(ss);
  const GmView gm = GETGM(ss);
  std::vector<double> now;
  for (std::int32_t j = 1; j <= NBUS(ss); ++j)
    for (std::int32_t i = 1; i <= NBUS(ss); ++i) now.push_back(gm(i, j));
  if (ISFIRSTSTEP) g_first = now;
  OGB(s.ogb + 4) =
      now.size() == g_first.size() && std::memcmp(now.data(), g_first.data(), now.size() * sizeof(double)) == 0;
  OUT_LEAVE(kRatio);
}

void NameplateRatio_BEGIN() { BEGIN_ENTER(kRatio); }

const CaseModule kRatioModule{"NameplateRatio", &NameplateRatio_DSDYN, &NameplateRatio_DSOUT,
                              &NameplateRatio_BEGIN, &NameplateRatio_BEGIN};
const CaseModuleRegistration kRatioRegistration(kRatioModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
