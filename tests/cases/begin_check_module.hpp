// The one module of a case whose begin pass calls a check routine with bad
// data (Check): the run stops in the begin pass of the first step, before
// any output. Output channel: the time. Each case names its module.
#pragma once

#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

template <const ModuleLayout& Layout, void (*Check)()>
struct BeginCheckModule {
  static void Dsdyn() {
    const ModuleSlices s = DYN_ENTER(Layout);
    OGB(s.ogb + 1) = TIME;
    DYN_LEAVE(Layout);
  }

  static void Dsout() {
    OUT_ENTER(Layout);
    OUT_LEAVE(Layout);
  }

  static void Begin1() {
    BEGIN_ENTER(Layout);
    Check();
  }

  static void Begin2() { BEGIN_ENTER(Layout); }

  static constexpr CaseModule Module() { return CaseModule{Layout.name, &Dsdyn, &Dsout, &Begin1, &Begin2}; }
};

}  // namespace kalvo
