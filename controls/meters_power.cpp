/*
 * Computes three-phase real and reactive power from instantaneous network values and smooths the
 * results. branch_phases or node_phases gather three voltages and currents into Phases, real_power
 * or reactive_sum combine them, and REAL_POLE filters the sum. The branch meters then store the
 * unfiltered value in the slot after the pole's slots. PQVI1PH chains two RMSLAG calls, XOR_SIGN
 * and two REAL_POLE calls before its STORF words, while PFANG3 keeps no state.
 */
#include "controls/meters_power.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "controls/accessors.hpp"
#include "controls/blocks.hpp"
#include "controls/logic.hpp"
#include "controls/meter_support.hpp"
#include "controls/meters_rms.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/arg_checks.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr double kInvSqrt3 = 0.577350269189626;
constexpr double kInvSqrt3Short = 0.57735;  // the older pair's constant
constexpr int kMsgQ3ph2Ground = 420;
constexpr int kMsgP3ph2Ground = 421;

struct Phases {
  double va, vb, vc, ia, ib, ic;
};

// Voltages at the measuring ends and currents of the three branches.
Phases branch_phases(std::string_view name, std::int32_t ss, std::int32_t bra, std::int32_t brb,
                     std::int32_t brc, std::int32_t side) {
  const std::int32_t a = std::abs(bra), b = std::abs(brb), c = std::abs(brc);
  if (ISINITSTEP) {
    CHKBRANCH(name, a, ss);
    CHKBRANCH(name, b, ss);
    CHKBRANCH(name, c, ss);
  }
  check_subsystem(name, ss);
  // Only BRA's sign picks the end: SIDE 0 with BRA 5 uses from-nodes, SIDE 0 with BRA -5 uses
  // to-nodes, and SIDE 1 with BRA -5 uses from-nodes again.
  const bool from = (side == 0) != (bra < 0);
  auto end = [&](std::int32_t br) { return from ? IEF(br, ss) : IET(br, ss); };
  Phases p;
  p.va = meters::node_voltage(end(a), ss);
  p.vb = meters::node_voltage(end(b), ss);
  p.vc = meters::node_voltage(end(c), ss);
  // Currents keep their own sign here; the callers negate the whole result when BRA is negative.
  p.ia = CBR(a, ss);
  p.ib = CBR(b, ss);
  p.ic = CBR(c, ss);
  return p;
}

inline double real_power(const Phases& p) { return p.va * p.ia + p.vb * p.ib + p.vc * p.ic; }
inline double reactive_sum(const Phases& p) {
  // Each current is multiplied by the difference of the other two phase voltages in cyclic order;
  // the reactive meters scale this sum.
  return p.ia * (p.vb - p.vc) + p.ib * (p.vc - p.va) + p.ic * (p.va - p.vb);
}

// The real pole of the three-branch meters, then the unfiltered value.
double smooth_and_keep(double value, double T) {
  // REAL_POLE runs first, so it takes the first slots; the raw value then fills the next one,
  // giving the three slots of kP3ph3Slots.
  const double y = REAL_POLE(1.0, T, value);
  double* s = stor_take<StorFamily::STOR>(1);
  s[0] = value;
  return y;
}

// Phases of the node-pair meters; a ground node among na, nb, nc stops the
// run, on whatever step it is met, with catalogue message MSG.
Phases node_phases(std::string_view name, int msg, std::int32_t ss, std::int32_t na, std::int32_t nb,
                   std::int32_t nc, std::int32_t ma, std::int32_t mb, std::int32_t mc, double T) {
  // Ground has no voltage to measure, so it is refused on every step, not
  // only the first: a node map taken back from a snapshot without its map
  // file can hand ground to a later step too, and ground is never looked up.
  if (na == 0 || nb == 0 || nc == 0) [[unlikely]]
    OUTMSG(msg, 0, 0, 0, T, T, "");
  check_subsystem(name, ss);
  Phases p;
  p.va = VNODE(na, ss);
  p.vb = VNODE(nb, ss);
  p.vc = VNODE(nc, ss);
  // When all partners are given, the currents run from each node to its partner; otherwise the
  // negated current from each node to ground is used.
  if (ma != 0 && mb != 0 && mc != 0) {
    p.ia = CDC(na, ma, ss);
    p.ib = CDC(nb, mb, ss);
    p.ic = CDC(nc, mc, ss);
  } else {
    p.ia = -CDC(na, na, ss);
    p.ib = -CDC(nb, nb, ss);
    p.ic = -CDC(nc, nc, ss);
  }
  return p;
}

}  // namespace

double Q3PH3(const std::int32_t& SS, const std::int32_t& BRA, const std::int32_t& BRB, const std::int32_t& BRC,
             const double& T, const std::int32_t& SIDE) {
  const Phases p = branch_phases("Q3PH3", SS, BRA, BRB, BRC, SIDE);
  double q = reactive_sum(p) * kInvSqrt3;
  if (BRA < 0) q = -q;
  return smooth_and_keep(q, T);
}

double P3PH3(const std::int32_t& SS, const std::int32_t& BRA, const std::int32_t& BRB, const std::int32_t& BRC,
             const double& T, const std::int32_t& SIDE) {
  const Phases p = branch_phases("P3PH3", SS, BRA, BRB, BRC, SIDE);
  double w = real_power(p);
  if (BRA < 0) w = -w;
  return smooth_and_keep(w, T);
}

double Q3PH2(const std::int32_t& SS, const std::int32_t& NA, const std::int32_t& NB, const std::int32_t& NC,
             const std::int32_t& MA, const std::int32_t& MB, const std::int32_t& MC, const double& T) {
  const Phases p = node_phases("Q3PH2", kMsgQ3ph2Ground, SS, NA, NB, NC, MA, MB, MC, T);
  // The node-pair meters keep no raw copy, so their slice holds only the pole's slots.
  return REAL_POLE(1.0, T, reactive_sum(p) * kInvSqrt3Short);
}

double P3PH2(const std::int32_t& SS, const std::int32_t& NA, const std::int32_t& NB, const std::int32_t& NC,
             const std::int32_t& MA, const std::int32_t& MB, const std::int32_t& MC, const double& T) {
  const Phases p = node_phases("P3PH2", kMsgP3ph2Ground, SS, NA, NB, NC, MA, MB, MC, T);
  return REAL_POLE(1.0, T, real_power(p));
}

void PQVI1PH(const std::int32_t& SS, const std::int32_t& NODE, const std::int32_t& BR, const double& T) {
  const std::int32_t br = std::abs(BR);
  if (ISINITSTEP) CHKBRANCH("PQVI1PH", br, SS);
  check_subsystem("PQVI1PH", SS);
  const double v = meters::node_voltage(NODE, SS);
  const double i = BR < 0 ? -CBR(br, SS) : CBR(br, SS);
  const double vrms = RMSLAG(v, T);  // slots 1-3
  const double irms = RMSLAG(i, T);  // slots 4-6
  double sign = 0.0;
  XOR_SIGN(v, i, sign);  // slots 7-9
  // The smoothed sign product serves as the angle, and Q below is vrms irms sin of it.
  const double angle = REAL_POLE(3.141592653589793, T, sign);
  const double p = REAL_POLE(1.0, T, v * i);
  // Taken after all STOR users; word 0 holds P and word 1 holds Q.
  double* f = stor_take<StorFamily::STORF>(kPqvi1phWords);
  f[0] = p;
  f[1] = vrms * irms * std::sin(angle);
}

double PFANG3(const double& VA, const double& VB, const double& VC, const double& IA, const double& IB,
              const double& IC, double& VRMS, double& IRMS) {
  constexpr double k = kInvSqrt3;
  VRMS = std::sqrt((VA * VA + VB * VB + VC * VC) * 0.333333333333333);
  IRMS = std::sqrt((IA * IA + IB * IB + IC * IC) * 0.333333333333333);
  // When either RMS is 1e-4 or less, the angle is 0 instead of atan2 of near-zero sums.
  if (VRMS <= 1e-4 || IRMS <= 1e-4) return 0.0;
  // ja..jc and ua..uc are quadrature forms built from the other two phases; atan2 then takes the
  // reactive sum over the real sum.
  const double ja = (IC - IB) * k, jb = (IA - IC) * k, jc = (IB - IA) * k;
  const double ua = (VC - VB) * k, ub = (VA - VC) * k, uc = (VB - VA) * k;
  return std::atan2(VA * ja + VB * jb + VC * jc - IA * ua - IB * ub - IC * uc,
                    VA * IA + VB * IB + VC * IC + ua * ja + ub * jb + uc * jc);
}

}  // namespace kalvo
