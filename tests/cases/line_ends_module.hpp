// The one page module of the line cases: two electrical subsystems joined
// only by lines, a source behind a resistance at the sending end in
// subsystem 1, the receiving end open in subsystem 2. Two page nodes (a
// node-map block of four entries); output channels: the voltages of the two
// line ends. Each case names its module.
#pragma once

#include "controls/accessors.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

template <const ModuleLayout& Layout>
struct LineEndsModule {
  static void Dsdyn() {
    DYN_ENTER(Layout);
    DYN_LEAVE(Layout);
  }

  static void Dsout() {
    const ModuleSlices s = OUT_ENTER(Layout);
    OGB(s.ogb + 1) = NODEVOLT(1, NODEMAP(s.node + 2 + 1));
    OGB(s.ogb + 2) = NODEVOLT(2, NODEMAP(s.node + 2 + 2));
    OUT_LEAVE(Layout);
  }

  static void Begin() { BEGIN_ENTER(Layout); }

  static constexpr CaseModule Module() { return CaseModule{Layout.name, &Dsdyn, &Dsout, &Begin, &Begin}; }
};

}  // namespace kalvo
