#pragma once
// Small transformer cases written into a scratch folder and read through
// READDATA, then stepped by the network solution as the run loop does.

#include <gtest/gtest.h>

#include <string>

#include "include/s0.hpp"
#include "include/s4.hpp"
#include "tests/input/case_read_util.hpp"
#include "tests/network/net_case.hpp"

namespace kalvo::trafotest {

constexpr double kDelt = 50e-6;

// A map file of one page "page.dta" in subsystem 1 with `nodes` nodes.
inline std::string OneSubsystemMap(int nodes, int branches, int windings, int trafos,
                                   const std::string& finish = "0.1") {
  std::string nodelist;
  for (int k = 1; k <= nodes; ++k) {
    nodelist += ' ';
    nodelist += std::to_string(k);
  }
  return std::string("DIMENSIONS:\n"
                     " NODES = ") +
         std::to_string(nodes) + "\n"
         " SUBSYS = 1\n"
         " BRANCHES = " + std::to_string(branches) + "\n"
         " NNODES = " + std::to_string(nodes + 4) + "\n"
         " WINDINGS = " + std::to_string(windings) + "\n"
         " TRAFOS = " + std::to_string(trafos) + "\n"
         " STOR = 32\n STORI = 8\n STORF = 8\n RTCF = 8\n"
         "PARAMETERS:\n"
         " TIME_STEP = 50.0E-6\n"
         " PRINT_STEP = 1.0E-3\n"
         " FINISH_TIME = " + finish + "\n"
         " REMOVE_CHATTER = NO\n"
         "SUBSYSDIM:\n"
         " 1 " + std::to_string(nodes) + "\n"
         "MAP: page.dta\n"
         " 1 " + std::to_string(nodes) + nodelist + "\n"
         " 0 0\n"
         "ENDCASE:\n";
}

// One page over two subsystems: page nodes 1 and 2 are nodes 1 and 2 of
// subsystem 1, page nodes 3 and 4 nodes 1 and 2 of subsystem 2.
inline std::string TwoSubsystemMap(int windings, int trafos) {
  return "DIMENSIONS:\n"
         " NODES = 2\n"
         " SUBSYS = 2\n"
         " BRANCHES = 4\n"
         " NPAGES = 1\n"
         " NNODES = 10\n"
         " SUBSYSPAGE = 4\n"
         " WINDINGS = " + std::to_string(windings) + "\n"
         " TRAFOS = " + std::to_string(trafos) + "\n"
         "PARAMETERS:\n"
         " TIME_STEP = 50.0E-6\n"
         " PRINT_STEP = 1.0E-3\n"
         " FINISH_TIME = 0.01\n"
         "SUBSYSDIM:\n"
         " 2  2 2\n"
         "SUBS:\n"
         " 2  1 2\n"
         "MAP: page.dta\n"
         " 0 4   1 2 1 2\n"
         " 0 2   1 1 2 2\n"
         " 0 0\n"
         "ENDCASE:\n";
}

// Inverse inductance matrix of a core of configuration 3 with unit turns,
// worked by hand: wound limbs 1 (node 1 -> 2) and 2 (2 -> 0) of permeances
// limb1 and limb2, leakage paths (2 -> 1) and (0 -> 2) of permeance leak,
// the yoke (0 -> 1). The nodal permeance matrix E = A C A' of the magnetic
// nodes 1 and 2, the wound-limb block of M = C - C A' E^-1 A C, and
// Gamma = M_ww^-1.
struct Gamma2 {
  double g11, g12, g22;
};
inline Gamma2 ConfigThreeGamma(double limb1, double limb2, double leak, double yoke) {
  const double e11 = limb1 + leak + yoke;
  const double e22 = limb1 + limb2 + leak + leak;
  const double e12 = -limb1 - leak;
  const double det = e11 * e22 - e12 * e12;
  const double i11 = e22 / det, i12 = -e12 / det, i22 = e11 / det;
  // Wound-limb columns of the incidence matrix: a1 = (1, -1), a2 = (0, 1).
  const double q11 = i11 - 2.0 * i12 + i22;  // a1' E^-1 a1
  const double q12 = i12 - i22;              // a1' E^-1 a2
  const double q22 = i22;                    // a2' E^-1 a2
  const double m11 = limb1 - limb1 * q11 * limb1;
  const double m12 = -limb1 * q12 * limb2;
  const double m22 = limb2 - limb2 * q22 * limb2;
  const double dm = m11 * m22 - m12 * m12;
  return {m22 / dm, -m12 / dm, m11 / dm};
}

// Test base: a scratch working folder, the engine state as at program
// start, the case written as "case.map" and "page.dta".
class TrafoCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::reset_network_state();
    input::reset_case_input();
  }
  void TearDown() override {
    nettest::reset_network_state();
    input::reset_case_input();
  }
  test::Captured Read(const std::string& map, const std::string& page) {
    test::WriteFile(folder_.path() / "case.map", map);
    test::WriteFile(folder_.path() / "page.dta", page);
    NTRAFOS = 0;
    return test::ReadCase("case.map");
  }
  test::ScratchFolder folder_;
};

}  // namespace kalvo::trafotest
