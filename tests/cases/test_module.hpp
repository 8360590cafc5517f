// A module of a test case (no network of its own): its dynamics routine
// calls Dynamics with the instance's slices between entry and exit, its
// output routine only enters and leaves, and its first begin pass calls
// Check when one is given. Each case names its module in its layout.
#pragma once

#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

template <const ModuleLayout& Layout, void (*Dynamics)(const ModuleSlices&), void (*Check)() = nullptr>
struct TestModule {
  static void Dsdyn() {
    const ModuleSlices s = DYN_ENTER(Layout);
    Dynamics(s);
    DYN_LEAVE(Layout);
  }

  static void Dsout() {
    OUT_ENTER(Layout);
    OUT_LEAVE(Layout);
  }

  static void Begin1() {
    BEGIN_ENTER(Layout);
    if constexpr (Check != nullptr) Check();
  }

  static void Begin2() { BEGIN_ENTER(Layout); }

  static constexpr CaseModule Module() { return CaseModule{Layout.name, &Dsdyn, &Dsout, &Begin1, &Begin2}; }
};

}  // namespace kalvo
