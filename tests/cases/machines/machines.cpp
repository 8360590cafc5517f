// Rotating machines on page "Machines": a stiff 60 Hz source (0.001 ohm)
// at nodes 1..3 with six switched branches there (4..6 stator or Norton
// branches, 7..9 damping branches), and a second set of switched branches
// at nodes 4..6 (Norton 10..12, damping 13..15) that 1 Mohm branches 16..18
// tie to ground. STOF 1 and 2 hold Rdamp (per unit) and Tdamp (steps) of the
// PM machine's damping branches, STOF 3 its Rn (ohms; the second pair takes
// 1 pu). STOI 1 chooses the machine and its data:
//   0  PM machine, first pair, on the source at speed 1 (Ra 0.02)
//   1  induction machine, variant A, on the source, speed imposed at 1
//   2  PM machine, first pair, Xd equal to Xl
//   3  PM machine, second pair, both axes below the leakage reactance
//   4  induction machine, variant A, rated voltage 0.0005 kV
//   5  induction machine, variant A, magnetizing curve from (0, 0.1)
//   6  older induction machine, data lines from the page
//   7  induction machine, variant A, four additional rotor circuits
//   8  older PM machine, data lines from the page
//   9  PM machine, first pair, Ra making I - M singular at 50 us
//   10 PM machine, first pair, Norton branches 16..18 (not switched)
//   11 PM machine, first pair, at nodes 4..6 with open terminals (Ra 0)
// The source is the rated phase voltage of the induction machine (4.16 kV
// line to line) in phase with cos(wb t), and for the PM machine 1.2 times
// its rated voltage (10 kV) in phase with cos(wb t - pi/2).
// Output channels: the voltage of node 4 (PM terminal a), the source
// current of phase a (into the machine), the PM machine's torque.
#include <array>
#include <cmath>

#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "machines/induction_machine.hpp"
#include "machines/pm_machine.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Six page nodes: a node-map block of eight entries.
constexpr ModuleLayout kMachines{"Machines", 0, 1, 3, 0, 3, 8};

constexpr double kWb = 376.99111843077515;
double g_te = 0.0;

// Induction machine: S 1 MVA, V 4.16 kV, R1 0.01, R2 0.02, P1 3.0, P2 0.1,
// P3 0.1, unsaturated curves.
constexpr std::array<double, 5> kImR{0.01, 0.02, 0.0, 0.0, 0.0};
constexpr std::array<double, 12> kImP{3.0, 0.1, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<double, 10> kLineX{0.0, 1.0, -1.0};
constexpr std::array<double, 10> kLineY{0.0, 1.0, -1.0};
constexpr std::array<double, 10> kOffsetY{0.1, 1.0, -1.0};

// PM machine: V 10 kV, S 10 MVA, Xd = Xq = 1.0, Xkd = Xkq = 1.05, Xl 0.1,
// Rkd = Rkq = 0.02, E0 1.0.
struct Pm {
  double xd = 1.0, xq = 1.0, xl = 0.1, ra = 0.0;
};
Pm pm_data(std::int32_t which) {
  Pm p;
  if (which == 2) p.xd = 0.1;
  if (which == 3) p.xd = p.xq = 0.05;
  if (which == 0) p.ra = 0.02;
  if (which == 9) p.ra = -10.610329539459689;  // 1 + (wb DELT / 2) Ra / Xl is 0
  return p;
}

void Machines_DSDYN() {
  const ModuleSlices m = DYN_ENTER(kMachines);
  const std::int32_t ss = NODEMAP(m.node + 1);
  const std::int32_t which = STOI(m.stoi + 1);
  const bool pm_on_source = which == 0;
  const double amplitude = pm_on_source ? 9.797958971132712   // 1.2 sqrt(2) 10 / sqrt(3)
                                        : 3.3965275408915717;  // sqrt(2) 4.16 / sqrt(3)
  const double alpha = pm_on_source ? -1.5707963267948966 : 0.0;
  for (std::int32_t k = 0; k < 3; ++k)
    EBR(k + 1, ss) = amplitude * std::cos(kWb * TIME + alpha - k * 2.0943951023931955);
  const double speed = 1.0;
  switch (which) {
    case 0:
      PM_MACHINE_RUN(ss, 4, 5, 6, 7, 8, 9, speed, g_te);
      break;
    case 2:
    case 9:
    case 11:
      PM_MACHINE_RUN(ss, 10, 11, 12, 13, 14, 15, speed, g_te);
      break;
    case 10:
      PM_MACHINE_RUN(ss, 16, 17, 18, 13, 14, 15, speed, g_te);
      break;
    case 3:
      PM_MACHINE2_RUN(ss, 10, 11, 12, 13, 14, 15, 1, speed, 0.0);
      break;
    case 1:
    case 4:
    case 5:
    case 7:
      INDUCMC_RUN(ss, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, speed, 1, 0.0);
      break;
    case 6:
      INDUCMC(ss, NODEMAP(m.node + 3), NODEMAP(m.node + 4), NODEMAP(m.node + 5), 0, 0, 0, 0, speed, 1, 0.0, 0);
      break;
    case 8: {
      const std::int32_t nodes[3] = {NODEMAP(m.node + 6), NODEMAP(m.node + 7), NODEMAP(m.node + 8)};
      PM_MACHINE(ss, nodes, 13, 14, 15, speed, g_te);
      break;
    }
    default:
      break;
  }
  DYN_LEAVE(kMachines);
}

void Machines_DSOUT() {
  const ModuleSlices m = OUT_ENTER(kMachines);
  const std::int32_t ss = NODEMAP(m.node + 1);
  OGB(m.ogb + 1) = NODEVOLT(ss, NODEMAP(m.node + 2 + 4));
  OGB(m.ogb + 2) = CBR(1, ss);
  OGB(m.ogb + 3) = g_te;
  OUT_LEAVE(kMachines);
}

void Machines_BEGIN1() {
  BEGIN_ENTER(kMachines);
  const std::int32_t which = STOI(1);  // the only module: its slice starts at 1
  const double v = 10.0, s = 10.0, f = 60.0, xk = 1.05, rk = 0.02, e0 = 1.0;
  const double rdamp = STOF(1), tdamp = STOF(2), rn = STOF(3);
  const Pm p = pm_data(which);
  switch (which) {
    case 0:
    case 2:
    case 9:
    case 10:
    case 11:
      PM_MACHINE_CHK(v, s, f, p.xd, p.xq, xk, xk, p.xl, p.ra, rk, rk, e0, rn, rdamp, tdamp);
      break;
    case 3:
      PM_MACHINE2_CHK(v, s, f, p.xd, p.xq, xk, xk, p.xl, p.ra, rk, rk, e0, 1.0, rdamp, tdamp, 0.0, 1.0);
      break;
    case 1:
    case 4:
    case 5:
    case 7: {
      const std::int32_t count = which == 7 ? 4 : 0;
      const double volts = which == 4 ? 0.0005 : 4.16;
      const double* my = which == 5 ? kOffsetY.data() : kLineY.data();
      INDUCMC_CHK(count, 1.0, volts, kWb, 0.5, 0.0, 1.0, 0.0, 0.0, kImR.data(), kImP.data(), kLineX.data(),
                  kLineY.data(), kLineX.data(), my);
      break;
    }
    default:
      break;
  }
}

void Machines_BEGIN2() { BEGIN_ENTER(kMachines); }

const CaseModule kMachinesModule{"Machines", &Machines_DSDYN, &Machines_DSOUT, &Machines_BEGIN1,
                                 &Machines_BEGIN2};
const CaseModuleRegistration kMachinesRegistration(kMachinesModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
