#pragma once
// The three-phase ladder of the network benchmark, in one electrical
// subsystem: a three-phase source behind its resistance, sections of series
// R-L per phase, at every node triple a shunt capacitor per phase to ground
// and a coupling capacitor between each pair of phases, a resistive load at
// the far end and a fault breaker from phase a to ground in the middle.
// Nodes 3k+1 .. 3k+3 are the three phases of node triple k (k = 0 at the
// source); branches 1..3 are the sources, then nine per section: series and
// shunt of phase a, of b, of c, then the three couplings.

#include <cstdint>

#include "net_case.hpp"

namespace kalvo::nettest {

inline constexpr double kDelt = 50e-6;
inline constexpr double kOmega = 2.0 * 3.141592653589793 * 50.0;
inline constexpr double kBreakerOn = 10.0;   // 0.1 ohm fault
inline constexpr double kBreakerOff = 1e-6;  // 1 Mohm open

// Ladder data, the same as the case benchmark's generator writes.
inline constexpr double kSourceR = 0.5;
inline constexpr double kSeriesR = 0.05;
inline constexpr double kSeriesL = 1e-3;
inline constexpr double kShuntCuF = 0.5;
inline constexpr double kCouplingCuF = 0.15;
inline constexpr double kLoadR = 100.0;

struct Ladder {
  int sections = -1;
  std::int32_t nodes = 0;
  std::int32_t branches = 0;
  std::int32_t breaker = 0;  // branch number
};
inline Ladder g_ladder;

// Nodes and branches of the ladder of SECTIONS sections without its fault
// breaker.
inline constexpr std::int32_t ladder_nodes(int sections) { return 3 * (sections + 1); }
inline constexpr std::int32_t ladder_branches(int sections) { return 3 + 9 * sections + 3; }

// Adds the sources, the SECTIONS sections and the load of the ladder to
// subsystem 1 of the case being built (between begin_case and end_case).
inline void add_ladder(int sections) {
  for (std::int32_t p = 1; p <= 3; ++p) add_branch(1, {.from = 0, .to = p, .r = kSourceR, .source = true});
  for (int k = 0; k < sections; ++k) {
    const std::int32_t base = 3 * k;
    for (std::int32_t p = 1; p <= 3; ++p) {
      const std::int32_t a = base + p;
      add_branch(1, {.from = a, .to = a + 3, .r = kSeriesR, .l = kSeriesL});
      add_branch(1, {.from = a + 3, .to = 0, .c_uf = kShuntCuF});
    }
    add_branch(1, {.from = base + 4, .to = base + 5, .c_uf = kCouplingCuF});
    add_branch(1, {.from = base + 5, .to = base + 6, .c_uf = kCouplingCuF});
    add_branch(1, {.from = base + 6, .to = base + 4, .c_uf = kCouplingCuF});
  }
  for (std::int32_t p = 1; p <= 3; ++p) add_branch(1, {.from = 3 * sections + p, .to = 0, .r = kLoadR});
}

// Builds the ladder of SECTIONS sections with its fault breaker.
inline void build(int sections, std::int32_t stor = 64) {
  const std::int32_t nodes = ladder_nodes(sections);
  const std::int32_t branches = ladder_branches(sections) + 1;
  Dimensions d;
  d.nodes = nodes;
  d.branches = branches;
  d.sparsity = 1;
  d.stor = stor;  // the dense factor pattern is not used on the sparse path
  begin_case(d, kDelt);
  add_ladder(sections);
  const std::int32_t fault_node = 3 * (sections / 2) + 1;
  g_ladder.breaker = add_branch(1, {.from = fault_node, .to = 0, .r = 1.0 / kBreakerOn, .switched = true});
  GON(g_ladder.breaker, 1) = kBreakerOn;
  GOFF(g_ladder.breaker, 1) = kBreakerOff;
  GEQ(g_ladder.breaker, 1) = GEQD(g_ladder.breaker, 1) = kBreakerOff;
  end_case();
  USE_SPARSE = true;
  SPARSE_LIMIT = 0;
  g_ladder.sections = sections;
  g_ladder.nodes = nodes;
  g_ladder.branches = branches;
}

}  // namespace kalvo::nettest
