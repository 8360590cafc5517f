// A small multiple-run study of one module, "Study": four runs asked by the
// multiple-run component with seed 7, one real variable x varied in
// sequence (1, 2, 3, 4), and its value at the end of each run recorded as
// the output y in the multiple-run file study.out.
#include <complex>
#include <cstdint>

#include "base/logical.hpp"
#include "run/case_routines.hpp"
#include "run/multirun.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kStudy{"Study", 0, 0, 0, 0, 0, 2};

void Study_DSDYN() {
  DYN_ENTER(kStudy);
  const std::int32_t runs = 4, enable = 1, seed = 7;
  MRUNVINI(runs, enable, seed);

  const std::int32_t opt = 0, optout = 1, optmax = 0, k = 1, nvar = 1, nout = 1, ndiv = 3;
  const std::int32_t nstep = 4, nevery = 1, sequential = 0;
  const double a = 1.0, b = 1.0, clip = 3.0;
  double x = 0.0;
  MRUNVR(opt, optout, optmax, k, nvar, nout, ndiv, nstep, nevery, sequential, a, b, clip, x, "x");

  MRUNOINI(nvar, nout, ndiv, "study");
  const std::int32_t at_end = 0, enabled = 1;
  MRUNOR(opt, optout, optmax, k, nvar, nout, ndiv, at_end, enabled, x, "y");
  DYN_LEAVE(kStudy);
}

void Study_DSOUT() {
  OUT_ENTER(kStudy);
  OUT_LEAVE(kStudy);
}

void Study_BEGIN() { BEGIN_ENTER(kStudy); }

const CaseModule kStudyModule{"Study", &Study_DSDYN, &Study_DSOUT, &Study_BEGIN, &Study_BEGIN};
const CaseModuleRegistration kStudyRegistration(kStudyModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
