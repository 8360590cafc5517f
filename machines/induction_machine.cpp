// Induction machine, variants A and B.
//
// Per unit: instantaneous voltages and currents on the RMS phase base, flux
// linkages in per-unit volt-seconds (an inductance is a reactance over wb),
// torque on the rating. The flux linkages of all circuits are integrated by
// an Euler-predicted trapezoidal step; the currents follow from the inverse
// inductance matrix, rebuilt only when the saturation factors move.

#include "machines/induction_machine.hpp"

#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "machines/component_branches.hpp"
#include "machines/machine_numerics.hpp"
#include "network/network.hpp"
#include "network/sources.hpp"
#include "base/freeformat.hpp"
#include "input/data_lines.hpp"
#include "input/section_io.hpp"
#include "run/arg_checks.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

// The name under which every check, message and stop of the machine runs.
constexpr const char* kName = "INDUCMC";
constexpr double kTwoPi = 6.283185307179586;
constexpr double kOneThird = 0.333333333333333;
constexpr double kRms = 0.707106781186548;
// Each machine takes 67 run-time constants; variants A and B take 77 and 78 STOR slots, B's extra
// slot holding the rotor saturation factor.
constexpr std::int32_t kRtcfCount = 67;
constexpr std::int32_t kStorA = 77;
constexpr std::int32_t kStorB = 78;
// Each curve is ten (x, y) pairs, so the magnetizing curve fills constants 23 to 42 and the
// leakage curve 43 to 62.
constexpr int kCurvePoints = 10;

// Run-time constants.
enum Rtc : int {
  kR = 0,  // R1..R5
  kP = 5,  // P1..P12
  kRating = 17,
  kVf = 18,
  kWb = 19,
  kJ = 20,
  kD = 21,
  kG2 = 22,
  kMagCurve = 23,
  kLeakCurve = 43,
  kTurns = 63,
  kGr = 64,
  kRdamp = 65,
  kKdamp = 66,
};

// The storage slice (slot k at STOR(NEXC + k)).
struct InductionMachineSlice {
  static constexpr int psid = 1;   // .. 5
  static constexpr int psiq = 6;   // .. 10
  static constexpr int psi0 = 11;
  static constexpr int id = 12;    // .. 16
  static constexpr int iq = 17;    // .. 21
  static constexpr int i0 = 22;
  static constexpr int speed = 23;
  static constexpr int angle = 24;
  static constexpr int fd = 25;    // .. 29
  static constexpr int fq = 30;    // .. 34
  static constexpr int f0 = 35;
  static constexpr int gamma = 35; // offset of the inverse, row by row from 36
  static constexpr int torque = 61;
  static constexpr int accel = 62;
  static constexpr int kmag = 63;
  static constexpr int vd = 64;
  static constexpr int vq = 65;
  static constexpr int v0 = 66;
  static constexpr int kleak = 67;
  static constexpr int vdr = 68;
  static constexpr int vqr = 69;
  static constexpr int tmech = 70;
  static constexpr int speed_copy = 71;
  static constexpr int krot = 78;  // variant B
};
using Slot = InductionMachineSlice;

std::string num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

// Posts the text as an error, then stops the run under kName.
[[noreturn]] void stop(const std::string& text) {
  POSTMSG(MSGID1, MSGID2, 2, 1, text);
  ABORTRUN(kName, 0);
}

// Stores the constants of one machine and advances NRTCI, NRTCF and, for B, NRTCL by what it took.
// Some constants are stored before the voltage, power and frequency checks, but a failed check
// stops the run.
void check_constants(bool b, std::int32_t rotsat, const std::int32_t& count, const double& s, const double& v,
                     const double& wb, const double& j, const double& d, const double& a, const double& rdamp,
                     const double& kdamp, const double* r, const double* p, const double* lx, const double* ly,
                     const double* mx, const double* my) {
  if (count < 0 || count > 3)
    stop("INDUCMC: the number of additional rotor circuits must be 0 to 3, not " + std::to_string(count));
  *stor_slice<StorFamily::RTCI>(1) = count + 2;
  if (b) *stor_slice<StorFamily::RTCL>(1) = rotsat == 2;
  double* rc = stor_slice<StorFamily::RTCF>(kRtcfCount);
  for (int k = 0; k < 5; ++k) rc[kR + k] = r[k];
  for (int k = 0; k < 12; ++k) rc[kP + k] = p[k];
  rc[kRating] = s;
  if (v < 0.001) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "Unrealistic rated voltage");
    POSTMSG(MSGID1, MSGID2, 0, 1, "INDUCMC: rated voltage V = " + num(v));
    ABORTRUN(kName, 0);
  }
  if (!(s > 0.0) || !(wb > 0.0)) {
    std::string text = "INDUCMC: rated power and base frequency must be positive (S = " + num(s);
    text += ", wb = " + num(wb);
    text += " rad/s)";
    stop(text);
  }
  // A scales voltages by sqrt(3) / V and B by 1 / V; zb is V^2 / S and 3 V^2 / S. The two agree
  // when A's V is sqrt(3) times B's.
  rc[kVf] = b ? 1.0 / v : 1.732050807568877 / v;
  rc[kWb] = wb;
  rc[kJ] = j;
  rc[kD] = d;
  const double zb = b ? 3.0 * v * v / s : v * v / s;
  const int n = count + 2;
  // Reactance of each circuit seen from the magnetizing branch: the
  // magnetizing reactance, then each rotor circuit's leakage with its
  // mutual leakage to the other rotor circuits.
  static constexpr int kPair[6][3] = {{2, 3, 7}, {2, 4, 8}, {2, 5, 9}, {3, 4, 10}, {3, 5, 11}, {4, 5, 12}};
  // kPair lists two circuits and the 1-based P number of their mutual leakage. For n = 3, circuit
  // 2 sums P3 + P7 and circuit 3 sums P4 + P7; pairs that name circuit 4 or 5 are left out.
  double sum = 1.0 / p[0];
  for (int c = 2; c <= n; ++c) {
    double y = p[c];
    for (const auto& q : kPair)
      if ((q[0] == c && q[1] <= n) || (q[1] == c && q[1] <= n)) y += p[q[2] - 1];
    sum += 1.0 / y;
  }
  // The stator companion conductance DELT wb / (2 zb X), X being the stator leakage P2 plus the
  // parallel combination of the magnetizing and rotor reactances.
  rc[kG2] = DELT * wb / (2.0 * zb * (p[1] + 1.0 / sum));
  for (int k = 0; k < kCurvePoints; ++k) {
    rc[kMagCurve + 2 * k] = mx[k];
    rc[kMagCurve + 2 * k + 1] = my[k];
    rc[kLeakCurve + 2 * k] = lx[k];
    rc[kLeakCurve + 2 * k + 1] = ly[k];
  }
  rc[kTurns] = a;
  // The rotor conductance uses the rotor's own base zb / a^2 and its leakage P3.
  rc[kGr] = DELT * wb / (2.0 * (zb / (a * a)) * p[2]);
  rc[kRdamp] = rdamp;
  rc[kKdamp] = kdamp;
  NRTCI += 1;
  NRTCF += kRtcfCount;
  if (b) NRTCL += 1;
}

// Working copies and work areas of one variant.
struct Work {
  double r[5];
  double p[12];
  double lmat[25];
  double gam[25];
  double psid[5];
  double psiq[5];
  double id[5];
  double iq[5];
  double fd[5];
  double fq[5];
};
// Shared by every machine of one variant: run reloads r and p from the constants, and machine_step
// reloads the state from the slice on each call.
Work work[3];  // variant A, variant B, the older form

// Adds the branch in a row of kind 9 and then a row of kind 12 with R. L and -1 are written only
// when that append really added a row, so a skipped append leaves other rows alone.
void harmonic_pair(std::int32_t ss, std::int32_t br, double r_ohm, double l_henry) {
  HARMSOL_APPEND(9, br, 0, ss, 0.0);
  const std::int32_t before = NHARM;
  HARMSOL_APPEND(12, IEF(br, ss), IET(br, ss), ss, r_ohm);
  if (NHARM == before + 1) {
    RHARM(NHARM, 2) = l_henry;
    RHARM(NHARM, 3) = -1.0;
  }
}

// A model branch of fixed conductance G, with a change of branch kinds signalled.
void component_branch(std::int32_t ss, std::int32_t br, double g) {
  DEFRDBR(br, ss) = true;
  GEQ(br, ss) = g;
  BRKINDS_CHANGED(ss);
}

// Slot positions of the state in a machine's STOR slice.
struct Layout {
  // Slot positions, so that one step routine serves the new slices and the older 140-slot slice.
  int psid, psiq, psi0, id, iq, i0, speed, angle, fd, fq, f0, gamma, torque, accel, kmag, vd, vq, v0, kleak,
      vdr, vqr, tmech, speed_copy;
};
constexpr Layout kPairLayout{Slot::psid,  Slot::psiq,   Slot::psi0, Slot::id,     Slot::iq,    Slot::i0,
                             Slot::speed, Slot::angle,  Slot::fd,   Slot::fq,     Slot::f0,    Slot::gamma,
                             Slot::torque, Slot::accel, Slot::kmag, Slot::vd,     Slot::vq,    Slot::v0,
                             Slot::kleak, Slot::vdr,    Slot::vqr,  Slot::tmech,  Slot::speed_copy};

// Builds the inductance matrix from the working reactances, inverts it and
// keeps the inverse in the slice (NEXC at the machine's slice).
void new_inverse(Work& w, double wb, std::int32_t n, int gamma) {
  // Uses the working reactances, which may be scaled by saturation; with its last argument 1 the
  // inverse goes to the slice at GAMMA, and machine_step fetches it back with 0.
  INDUCMC_LMAT(w.p, wb, w.lmat, n);
  INDUCMC_INV(w.lmat, w.gam, n);
  STOR_MATRIX(w.gam, gamma, 1, n);
}

// What one step needs besides the slice: the per-unit stator phase
// voltages, the rotor voltages referred to the stator with their mean
// removed, the speed input and the machine's constants.
struct StepIn {
  double vabc[3] = {};
  double vr[3] = {};
  double win;
  std::int32_t mode;
  double tm;
  double wb, jm, dm;
  std::int32_t n;
  bool legacy_messages;
};

// The older form writes two console lines before stopping; the others post one error message.
[[noreturn]] void integration_error(bool legacy) {
  if (legacy) {
    console_free("Integration Error:");
    console_free("The values of winding parameters are: ", "  R - too large, L - too small.");
    ABORTRUN(kName, 0);
  }
  stop("Integration Error");
}

// One step of the machine on its slice (slot k at sp[k - 1]): speed and
// angle, the flux step, saturation through SAT (which returns whether the
// factors changed, having scaled the working reactances), the new currents
// and the torques. Leaves the per-unit phase currents in IABC and returns
// the start-up ramp factor.
template <class Sat>
double machine_step(Work& w, double* sp, const Layout& L, const StepIn& in, Sat&& sat, double* iabc) {
  // 1-based view of the slice.
  auto S = [sp](int k) -> double& { return sp[k - 1]; };
  const std::int32_t n = in.n;
  const double wb = in.wb;
  const double h = DELT;
  for (int k = 0; k < n; ++k) {
    w.psid[k] = S(L.psid + k);
    w.psiq[k] = S(L.psiq + k);
    w.id[k] = S(L.id + k);
    w.iq[k] = S(L.iq + k);
  }
  double psi0 = S(L.psi0);
  const double i0_old = S(L.i0);
  const double speed = S(L.speed);
  const double angle = S(L.angle);
  STOR_MATRIX(w.gam, L.gamma, 0, n);

  // Speed and angle.
  double speed_new = in.win;
  // In mode 0 the speed is integrated by the trapezoid from the acceleration (Te - Tm - D w) / J,
  // Te being last step's torque. For example, h = 0.001 with accelerations 0 and 2 adds 0.001. Any
  // other mode takes the speed from WIN.
  if (in.mode == 0) {
    const double acc_old = S(L.accel);
    const double acc = (S(L.torque) - in.tm - in.dm * speed) / in.jm;
    S(L.accel) = acc;
    speed_new = speed + h / 2.0 * (acc_old + acc);
  }
  // The angle uses the trapezoid of the speeds and is wrapped once into (-2 pi, 2 pi).
  double th = angle + h / 2.0 * wb * (speed_new + speed);
  if (th >= kTwoPi) th -= kTwoPi;
  if (th <= -kTwoPi) th += kTwoPi;
  S(L.speed) = speed_new;
  S(L.angle) = th;

  // Stator voltages in the rotor frame; rotor voltages at angle 0.
  double vabc[3] = {in.vabc[0], in.vabc[1], in.vabc[2]};
  double vdq0[3];
  PARK_DQ0(vabc, vdq0, th, 1);
  S(L.vd) = vdq0[0];
  S(L.vq) = vdq0[1];
  S(L.v0) = vdq0[2];
  // Rotor voltages are taken in the rotor frame at angle 0: va = 1 and vb = vc = -0.5 give vdr = 1
  // and vqr = 0.
  const double vdr = kOneThird * (2.0 * in.vr[0] - in.vr[1] - in.vr[2]);
  const double vqr = 0.577350269189626 * (in.vr[2] - in.vr[1]);
  S(L.vdr) = vdr;
  S(L.vqr) = vqr;

  // Derivatives at the start of the step.
  for (int k = 0; k < n; ++k) {
    // Each derivative is the voltage minus R i, with the speed terms on the stator only.
    w.fd[k] = -w.r[k] * w.id[k];
    w.fq[k] = -w.r[k] * w.iq[k];
  }
  w.fd[0] += vdq0[0] - wb * w.psiq[0] * speed;
  w.fd[1] += vdr;
  // Only the rotor circuits' d derivatives are checked.
  for (int k = 1; k < n; ++k)
    if (w.fd[k] > 1e10) integration_error(in.legacy_messages);
  w.fq[0] += vdq0[1] + wb * w.psid[0] * speed;
  w.fq[1] += vqr;
  const double f0 = vdq0[2] - w.r[0] * i0_old;

  // The voltages one step ahead, and the flux step.
  const double th2 = th + h / 2.0 * wb * (speed_new + speed);
  double vahead[3];
  PARK_DQ0(vabc, vahead, th2, 1);
  INDUCMC_INTEG(w.r, w.p[1], w.gam, w.psid, w.psiq, psi0, w.fd, w.fq, f0, speed_new, vahead, wb, vdr, vqr, n);

  // Saturation from the previous step's currents, ramped in over three
  // periods.
  const double tramp = 18.84955592153876 / wb;
  const double ramp = time_reached(tramp) ? 1.0 : TIME / tramp;
  double sd = 0.0, sq = 0.0;
  for (int k = 0; k < n; ++k) {
    sd += w.id[k];
    sq += w.iq[k];
  }
  // The magnetizing current is the RMS magnitude of the sums over all circuits; the stator leakage
  // current adds the old zero-sequence current.
  const double xm = std::sqrt(sd * sd + sq * sq) * kRms * ramp;
  const double xs = (std::sqrt(w.id[0] * w.id[0] + w.iq[0] * w.iq[0]) * kRms + i0_old) * ramp;
  const double xr = std::sqrt(w.id[1] * w.id[1] + w.iq[1] * w.iq[1]) * kRms * ramp;
  // The inverse is rebuilt and stored only when SAT reports a change; otherwise the fetched
  // inverse stands.
  if (sat(xm, xs, xr)) new_inverse(w, wb, n, L.gamma);

  // New currents.
  for (int i = 0; i < n; ++i) {
    double cd = 0.0, cq = 0.0;
    for (int j = 0; j < n; ++j) {
      cd += w.gam[j * kMachLd + i] * w.psid[j];
      cq += w.gam[j * kMachLd + i] * w.psiq[j];
    }
    w.id[i] = cd;
    w.iq[i] = cq;
  }
  // The zero-sequence current comes from its flux over the stator leakage P2.
  const double i0 = wb * psi0 / w.p[1];
  double dq0[3] = {w.id[0], w.iq[0], i0};
  // The stator currents go back to phases at the step's angle.
  PARK_DQ0(iabc, dq0, th, 0);

  for (int k = 0; k < n; ++k) {
    S(L.psid + k) = w.psid[k];
    S(L.psiq + k) = w.psiq[k];
    S(L.id + k) = w.id[k];
    S(L.iq + k) = w.iq[k];
    S(L.fd + k) = w.fd[k];
    S(L.fq + k) = w.fq[k];
  }
  S(L.psi0) = psi0;
  S(L.i0) = i0;
  S(L.f0) = f0;

  // Torques.
  const double te = 0.5 * wb * (w.psiq[0] * w.id[0] - w.psid[0] * w.iq[0]);
  S(L.torque) = te;
  // In mode 1 the mechanical torque is worked back from Te, damping and the speed change; in mode
  // 0 it is the input.
  S(L.tmech) = in.mode == 1 ? te - speed_new * in.dm - in.jm * (speed_new - speed) / h : in.tm;
  S(L.speed_copy) = speed_new;
  return ramp;
}

// Rotor phase currents of circuit 2 at the rotor terminals.
void rotor_currents(const Work& w, double ib, double a, double* ir) {
  ir[0] = ib * a * w.id[1];
  ir[1] = ib * a * 0.5 * (-w.id[1] - 1.732050807568877 * w.iq[1]);
  ir[2] = ib * a * 0.5 * (1.732050807568877 * w.iq[1] - w.id[1]);
}

// The run of variants A and B: constants from the RTCF slice, the branches defined on the initial
// step, one machine step, then the sources. At the end the counters advance past the slices taken
// here.
void run(bool b, std::int32_t ss, const std::int32_t* st, const std::int32_t* dmp, const std::int32_t* rot,
         const std::int32_t* rdmp, double win, std::int32_t mode, double tm, std::int32_t zseq) {
  Work& w = work[b ? 1 : 0];
  const std::int32_t n = *stor_slice<StorFamily::RTCI>(1);
  const bool rotsat = b && *stor_slice<StorFamily::RTCL>(1);
  const double* rc = stor_slice<StorFamily::RTCF>(kRtcfCount);
  const std::int32_t nslots = b ? kStorB : kStorA;
  double* sp = stor_slice<StorFamily::STOR>(nslots);
  auto S = [sp](int k) -> double& { return sp[k - 1]; };

  for (int k = 0; k < 5; ++k) w.r[k] = rc[kR + k];
  for (int k = 0; k < 12; ++k) w.p[k] = rc[kP + k];
  const double rating = rc[kRating];
  const double vf = rc[kVf];
  const double wb = rc[kWb];
  const double jm = rc[kJ];
  const double dm = rc[kD];
  const double g2 = rc[kG2];
  const double a = rc[kTurns];
  const double gr = rc[kGr];
  // The base current, rating vf / 3; then vf ib equals 1 / zb.
  const double ib = rating * kOneThird * vf;
  const double h = DELT;

  for (int k = 0; k < 3; ++k) {
    CHKBRANCH(kName, st[k], ss);
    CHKBRANCH(kName, dmp[k], ss);
    if (rot[k] != 0) CHKBRANCH(kName, rot[k], ss);
    if (rdmp[k] != 0) CHKBRANCH(kName, rdmp[k], ss);
  }
  // Mode 0 divides by J.
  if (mode == 0 && !(jm > 0.0)) stop("INDUCMC: the inertia J must be positive for a speed from the torques, not " + num(jm));

  if (ISINITSTEP) {
    // Every branch the machine defines gets its conductance through the
    // switched branches' path.
    for (int k = 0; k < 3; ++k) {
      REQUIRE_SWITCHED(kName, "stator", ss, st[k]);
      REQUIRE_SWITCHED(kName, "damping", ss, dmp[k]);
      if (rot[k] != 0) REQUIRE_SWITCHED(kName, "rotor", ss, rot[k]);
      if (rdmp[k] != 0) REQUIRE_SWITCHED(kName, "rotor damping", ss, rdmp[k]);
    }
    // Mode 1 seeds the speed before the first step.
    if (mode == 1) S(Slot::speed) = win;
    new_inverse(w, wb, n, Slot::gamma);
    // zr is 3 / (vf^2 rating), which equals the zb of check_constants for either variant.
    const double zr = 3.0 / (vf * vf * rating);
    // h / (2 g2) is the inductance whose trapezoidal companion conductance is g2.
    for (int k = 0; k < 3; ++k) harmonic_pair(ss, st[k], zr * w.r[0], h / (2.0 * g2));
    for (int k = 0; k < 3; ++k)
      if (rot[k] != 0) harmonic_pair(ss, rot[k], zr * w.r[1], w.p[2] / (wb * vf * ib));
    for (int k = 0; k < 3; ++k) component_branch(ss, st[k], g2);
    // rd = Rdamp zb in ohms, and cd in microfarads gives rd C = h Kdamp: the damping time constant
    // is Kdamp steps.
    const double rd = rc[kRdamp] / (vf * ib);
    const double cd = h * 1000000.0 * rc[kKdamp] / rd;
    for (int k = 0; k < 3; ++k) RC_BRANCH(ss, dmp[k], rd, cd);
    for (int k = 0; k < 3; ++k)
      if (rot[k] != 0) component_branch(ss, rot[k], gr);
    // Rotor damping on the rotor base zb / a^2. Where the rotor branch is absent, R = -1 makes
    // RC_BRANCH give a model branch without conductance.
    const double rr = rd / (a * a);
    const double cr = h * 1000000.0 * rc[kKdamp] / rr;
    const double none = -1.0;
    for (int k = 0; k < 3; ++k)
      if (rdmp[k] != 0) RC_BRANCH(ss, rdmp[k], rot[k] != 0 ? rr : none, cr);
  }

  StepIn in{.win = win, .mode = mode, .tm = tm, .wb = wb, .jm = jm, .dm = dm, .n = n, .legacy_messages = false};
  for (int k = 0; k < 3; ++k) in.vabc[k] = BRVOLT(ss, st[k]) * vf;
  // Rotor voltages are referred to the stator by the turns ratio a; absent rotor branches count as
  // 0.
  for (int k = 0; k < 3; ++k) in.vr[k] = rot[k] > 0 ? BRVOLT(ss, rot[k]) * vf * a : 0.0;
  // The mean is removed from the rotor voltages, except in B with ZSEQ = 1.
  const double vmean = (b && zseq == 1) ? 0.0 : kOneThird * (in.vr[0] + in.vr[1] + in.vr[2]);
  for (double& x : in.vr) x -= vmean;

  // New factors come from the curves. A change beyond 1e-6 stores them and scales the magnetizing
  // and leakage reactances. In B, the rotor factor counts only with rotor saturation set.
  auto sat = [&](double xm, double xs, double xr) {
    double kd = 1.0, kl = 1.0, kr = 1.0;
    INDUCMC_SAT(xm, kd, kMagCurve);
    INDUCMC_SAT(xs, kl, kLeakCurve);
    bool changed;
    if (b) {
      INDUCMC_SAT(xr, kr, kLeakCurve);
      changed = std::fabs(kd - S(Slot::kmag)) > 1e-6 || std::fabs(kl - S(Slot::kleak)) > 1e-6 ||
                (std::fabs(kr - S(Slot::krot)) > 1e-6 && rotsat);
    } else {
      changed = std::fabs(kd - S(Slot::kmag)) > 1e-6 || std::fabs(kl - S(Slot::kleak)) >= 1e-6;
    }
    if (changed) {
      S(Slot::kmag) = kd;
      S(Slot::kleak) = kl;
      // w.p was reloaded unsaturated at the top of run, so the factors do not compound from step
      // to step.
      w.p[0] *= kd;
      w.p[1] *= kl;
      if (b) {
        S(Slot::krot) = kr;
        if (rotsat) w.p[2] *= kr;
      }
    }
    return changed;
  };
  double iabc[3];
  const double ramp = machine_step(w, sp, kPairLayout, in, sat, iabc);

  // Network current sources.
  for (int k = 0; k < 3; ++k) CCBR(st[k], ss) = iabc[k] * ib * ramp - BRVOLT(ss, st[k]) * g2;
  // The rotor sources get gr V - ir, then the mean over the present rotor branches, unless B with
  // ZSEQ = 1.
  if (rot[0] != 0 || rot[1] != 0 || rot[2] != 0) {
    double ir[3];
    rotor_currents(w, ib, a, ir);
    double x[3] = {0.0, 0.0, 0.0};
    double sum = 0.0;
    for (int k = 0; k < 3; ++k)
      if (rot[k] != 0) {
        x[k] = gr * BRVOLT(ss, rot[k]) - ir[k];
        sum += x[k];
      }
    const double m = (b && zseq == 1) ? 0.0 : kOneThird * sum;
    for (int k = 0; k < 3; ++k)
      if (rot[k] != 0) CCBR(rot[k], ss) = m - x[k];
  }

  // Moves past this machine's slices so that the next machine's call finds its own.
  NEXC += nslots;
  NRTCI += 1;
  NRTCF += kRtcfCount;
  if (b) NRTCL += 1;
}

// The saturation factor of the curve held as ten (x, y) pairs at XY for
// the current X: the curve over its initial straight line. On the first
// step the curve is checked; returns false when it fails.
bool saturation_factor(const double* xy, double X, double& K) {
  double xs[kCurvePoints];
  double ys[kCurvePoints];
  int npts = 0;
  while (npts < kCurvePoints) {
    const double x = xy[2 * npts];
    if (x < -1e-20) break;
    xs[npts] = x;
    ys[npts] = xy[2 * npts + 1];
    ++npts;
  }
  if (ISINITSTEP) {
    // The initial-step check needs a first point at (0,0) and x and y both strictly increasing.
    bool bad = npts == 0 || std::fabs(ys[0]) > 1e-20 || std::fabs(xs[0]) > 1e-20;
    for (int k = 0; k + 1 < npts && !bad; ++k)
      if (xs[k + 1] - xs[k] < 1e-20 || ys[k + 1] - ys[k] < 1e-20) bad = true;
    if (bad) return false;
  }
  const double x = X;
  K = 1.0;
  // Fewer than three points, or x within the first segment, leaves K = 1.
  if (npts < 3 || x <= xs[1]) return true;
  auto slope = [&](int k) { return (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]); };
  double y = ys[npts - 2] + (x - xs[npts - 2]) * slope(npts - 2);
  for (int k = 1; k <= npts - 2; ++k)
    if (x <= xs[k + 1]) {
      y = ys[k] + (x - xs[k]) * slope(k);
      break;
    }
  K = y / (slope(0) * x);
  return true;
}

// The older form: its slice of 140 STOR and 11 STORF.
constexpr std::int32_t kStorLegacy = 140;
constexpr std::int32_t kStorfLegacy = 11;
// Slot positions in the older 140-slot slice; as in the new layout, the inverse's offset equals
// the zero-sequence derivative's slot.
constexpr Layout kLegacyLayout{21, 26, 31, 32, 37, 42, 43, 44, 45, 50, 55, 55, 81, 84, 106, 107, 108, 109, 130,
                               132, 133, 136, 137};
// 1-based slots of the older form's data and constants.
enum LegacySlot : int {
  kLR = 1,   // R1..R5
  kLP = 6,   // P1..P12
  kLS = 18,
  kLV = 19,
  kLWb = 20,
  kLG2 = 85,
  kLJ = 82,
  kLD = 83,
  kLMag = 86,
  kLLeak = 110,
  kLTurns = 131,
  kLGr = 134,
  kLInvZb = 135,
};
// Damping elements in STORF.
enum LegacyDamp : int { kGs = 0, kGs2 = 1, kHist = 2, kHs = 3, kGq = 6, kGq2 = 7, kHr = 8 };

// One data line of the older form into COUNT slots from FIRST.
void legacy_line(int line, double* first, int count) {
  // Reads COUNT values from the current unit after the comment lines. A missing line, an end of
  // file or a read error stops with code 1.
  RDCMNT();
  std::string where = "INDUCMC: data line " + std::to_string(line);
  where += " of 6";
  if (!input::at_data_line()) {
    console_free(where, " is missing");
    ABORTRUN(kName, 1);
  }
  const ReadResult r = read_values_unit(CURUNIT, std::span<double>(first, static_cast<std::size_t>(count)));
  if (!r.ok()) {
    console_free(where, r.status == ReadStatus::EndOfFile ? ": Unexpected End_Of_File" : ": Error while reading data");
    ABORTRUN(kName, 1);
  }
}

}  // namespace

// OFFSET is relative to NRTCF, which still points at the calling machine's constants because run
// advances it only after the step.
void INDUCMC_SAT(const double& X, double& K, const std::int32_t& OFFSET) {
  const std::int32_t base = NRTCF + OFFSET;
  const double* xy = stor_slice_at<StorFamily::RTCF>(base, 2 * kCurvePoints);
  if (!saturation_factor(xy, X, K)) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "ERROR in saturation data");
    std::string where = "INDUCMC: curve at run-time constant " + std::to_string(base);
    POSTMSG(MSGID1, MSGID2, 0, 1, where);
    ABORTRUN(kName, 0);
  }
}

// Curve 1 is the magnetizing curve and any other value the leakage curve, both in the older slice
// at NEXC.
void INDUCMC_SATCHK(const double& X, double& K, const std::int32_t& CURVE) {
  const double* xy = stor_slice_at<StorFamily::STOR>(NEXC + (CURVE == 1 ? kLMag : kLLeak), 2 * kCurvePoints);
  if (!saturation_factor(xy, X, K)) {
    console_free("ERROR in saturation data");
    console_free("First point need to be 0,0 and Second point");
    console_free("should be in the unsaturated region");
    console_free("Points should be entered in ascending order.");
    ABORTRUN(kName, 0);
  }
}

void INDUCMC_CHK(const std::int32_t& COUNT, const double& S, const double& V, const double& WB, const double& J,
                 const double& D, const double& A, const double& RDAMP, const double& KDAMP, const double* R,
                 const double* P, const double* LX, const double* LY, const double* MX, const double* MY) {
  check_constants(false, 0, COUNT, S, V, WB, J, D, A, RDAMP, KDAMP, R, P, LX, LY, MX, MY);
}

void INDUCMC2_CHK(const std::int32_t& COUNT, const std::int32_t& ROTSAT, const double& S, const double& V,
                  const double& WB, const double& J, const double& D, const double& A, const double& RDAMP,
                  const double& KDAMP, const double* R, const double* P, const double* LX, const double* LY,
                  const double* MX, const double* MY) {
  check_constants(true, ROTSAT, COUNT, S, V, WB, J, D, A, RDAMP, KDAMP, R, P, LX, LY, MX, MY);
}

// Variant A; no ZSEQ is passed, so the rotor voltage mean is always removed.
void INDUCMC_RUN(const std::int32_t& SS, const std::int32_t& SA, const std::int32_t& SB, const std::int32_t& SC,
                 const std::int32_t& DA, const std::int32_t& DB, const std::int32_t& DC, const std::int32_t& RA,
                 const std::int32_t& RB, const std::int32_t& RC, const std::int32_t& QA, const std::int32_t& QB,
                 const std::int32_t& QC, const double& WIN, const std::int32_t& MODE, const double& TM) {
  const std::int32_t st[3] = {SA, SB, SC}, dmp[3] = {DA, DB, DC}, rot[3] = {RA, RB, RC}, rdmp[3] = {QA, QB, QC};
  run(false, SS, st, dmp, rot, rdmp, WIN, MODE, TM, 0);
}

void INDUCMC2_RUN(const std::int32_t& SS, const std::int32_t& SA, const std::int32_t& SB, const std::int32_t& SC,
                  const std::int32_t& DA, const std::int32_t& DB, const std::int32_t& DC, const std::int32_t& RA,
                  const std::int32_t& RB, const std::int32_t& RC, const std::int32_t& QA, const std::int32_t& QB,
                  const std::int32_t& QC, const double& WIN, const std::int32_t& MODE, const double& TM,
                  const std::int32_t& ZSEQ) {
  const std::int32_t st[3] = {SA, SB, SC}, dmp[3] = {DA, DB, DC}, rot[3] = {RA, RB, RC}, rdmp[3] = {QA, QB, QC};
  run(true, SS, st, dmp, rot, rdmp, WIN, MODE, TM, ZSEQ);
}

// The older form works on nodes, with NN an optional neutral. On the initial step it reads its six
// data lines and stamps conductances straight into the subsystem's matrix; on each step it adds
// Norton quantities.
void INDUCMC(const std::int32_t& SS, const std::int32_t& NA, const std::int32_t& NB, const std::int32_t& NC,
             const std::int32_t& NN, const std::int32_t& RA, const std::int32_t& RB, const std::int32_t& RC,
             const double& WIN, const std::int32_t& MODE, const double& TM, const std::int32_t& COUNT) {
  Work& w = work[2];
  const std::int32_t ss = SS;
  const std::int32_t st[3] = {NA, NB, NC};
  const std::int32_t rot[3] = {RA, RB, RC};
  const std::int32_t nn = NN;
  CHKSUBSYS(kName, ss);
  for (int k = 0; k < 3; ++k) {
    if (st[k] != 0) CHKNODE(kName, st[k], ss);
    if (rot[k] != 0) CHKNODE(kName, rot[k], ss);
  }
  if (nn != 0) CHKNODE(kName, nn, ss);
  if (COUNT < 0 || COUNT > 3)
    stop("INDUCMC: the number of additional rotor circuits must be 0 to 3, not " + std::to_string(COUNT));
  const std::int32_t n = COUNT + 2;
  double* sp = stor_slice<StorFamily::STOR>(kStorLegacy);
  double* sf = stor_slice<StorFamily::STORF>(kStorfLegacy);
  auto S = [sp](int k) -> double& { return sp[k - 1]; };
  const bool wound = rot[0] != 0 || rot[1] != 0 || rot[2] != 0;

  if (ISINITSTEP) {
    legacy_line(1, &S(kLR), 5);
    legacy_line(2, &S(kLP), 12);
    legacy_line(3, &S(kLS), 3);
    double jda[3] = {0.0, 0.0, 0.0};
    legacy_line(4, jda, 3);
    S(kLJ) = jda[0];
    S(kLD) = jda[1];
    S(kLTurns) = jda[2];
    legacy_line(5, &S(kLMag), 20);
    legacy_line(6, &S(kLLeak), 20);
    // Values that no formula here could use.
    if (!(S(kLS) > 0.0) || !(S(kLV) > 0.0) || !(S(kLWb) > 0.0)) {
      std::string text = "INDUCMC: S, V and wb must be positive (S = " + num(S(kLS));
      text += ", V = " + num(S(kLV));
      text += ", wb = " + num(S(kLWb));
      text += ")";
      console_free(text);
      ABORTRUN(kName, 1);
    }
    // The rotor base divides by a^2, and gr divides by P3.
    if (wound && (!(S(kLTurns) > 0.0) || !(S(kLP + 2) > 0.0))) {
      std::string text = "INDUCMC: a wound rotor needs a positive turns ratio and rotor leakage (a = " +
                         num(S(kLTurns));
      text += ", P3 = " + num(S(kLP + 2));
      text += ")";
      console_free(text);
      ABORTRUN(kName, 1);
    }
    for (int k = 0; k < 12; ++k) w.p[k] = S(kLP + k);
    const double wb = S(kLWb);
    new_inverse(w, wb, n, kLegacyLayout.gamma);
    // Clears the state after the inverse is stored; the inverse lies above slot 55, so it is not
    // touched.
    for (int k = 21; k <= 55; ++k) S(k) = 0.0;
    if (MODE == 1) S(43) = WIN;
    for (int k : {81, 84, 106, 107, 108, 109, 130, 132, 133}) S(k) = 0.0;
    const double vph = S(kLV) * 0.577350269189626;
    // With vph = V / sqrt(3), zb = 3 vph^2 / S = V^2 / S.
    const double zb = 3.0 * vph * vph / S(kLS);
    const double a = S(kLTurns);
    const double zr = zb / (a * a);
    double sum = 1.0 / w.p[0];
    // Each rotor reactance is wb times the diagonal of the inductance matrix less the magnetizing
    // reactance.
    for (int k = 2; k <= n; ++k) sum += 1.0 / (wb * w.lmat[(k - 1) * kMachLd + (k - 1)] - w.p[0]);
    const double x2 = w.p[1] + 1.0 / sum;
    S(kLG2) = DELT * wb / (2.0 * zb * x2);
    S(kLGr) = DELT * wb / (2.0 * zr * w.p[2]);
    S(kLInvZb) = 1.0 / zb;
    // Damping conductance 1 / (21 zb), with a history factor of 0.9047619 (19 / 21 exactly).
    sf[kGs] = 1.0 / (21.0 * zb);
    sf[kGs2] = 2.0 * sf[kGs] / 21.0;
    sf[kHist] = 0.9047619047619048;
    sf[kGq] = wound ? 1.0 / (21.0 * zr) : 0.0;
    sf[kGq2] = 2.0 * sf[kGq] / 21.0;
    for (int k = 0; k < 3; ++k)
      if (st[k] != 0) HARMSOL_APPEND(1, st[k], 0, ss, zb * x2 / wb);
    for (int k = 0; k < 3; ++k)
      if (rot[k] != 0) HARMSOL_APPEND(1, rot[k], 0, ss, w.p[2] * zb / wb);
    if (nn != 0) HARMSOL_APPEND(0, nn, 0, ss, zb);
    for (int k = 0; k < 3; ++k) {
      if (st[k] != 0) ISNORTON(st[k], ss) = true;
      if (rot[k] != 0) ISNORTON(rot[k], ss) = true;
    }
    if (nn != 0) ISNORTON(nn, ss) = true;
    // With a neutral, the stator damping goes only into the two off-diagonal entries; otherwise it
    // goes onto the diagonal.
    const GmView gm = GETGM(ss);
    const MapView map = GETGMMAP(ss);
    for (int k = 0; k < 3; ++k) {
      const std::int32_t i = st[k];
      if (i == 0) continue;
      if (nn == 0) {
        gm(i, i) = gm(i, i) + sf[kGs];
        map(i, i) = 255;
      } else {
        gm(i, nn) = gm(i, nn) + sf[kGs];
        gm(nn, i) = gm(nn, i) + sf[kGs];
        map(i, nn) = 255;
        map(nn, i) = 255;
      }
    }
    for (int k = 0; k < 3; ++k) {
      const std::int32_t r = rot[k];
      if (r == 0) continue;
      gm(r, r) = gm(r, r) + sf[kGq];
      map(r, r) = 255;
    }
  }

  for (int k = 0; k < 5; ++k) w.r[k] = S(kLR + k);
  for (int k = 0; k < 12; ++k) w.p[k] = S(kLP + k);
  const double wb = S(kLWb);
  const double jm = S(kLJ);
  const double a = S(kLTurns);
  const double vph = S(kLV) * 0.577350269189626;
  // The base current S / (3 vph).
  const double ib = S(kLS) / (3.0 * vph);
  if (MODE == 0 && !(jm > 0.0))
    stop("INDUCMC: the inertia J must be positive for a speed from the torques, not " + num(jm));

  StepIn in{.win = WIN, .mode = MODE, .tm = TM, .wb = wb, .jm = jm, .dm = S(kLD), .n = n, .legacy_messages = true};
  const double vn = nn != 0 ? VNODE(nn, ss) : 0.0;
  // Stator voltages relative to the neutral; an absent stator node counts as -vn.
  for (int k = 0; k < 3; ++k) in.vabc[k] = st[k] != 0 ? (VNODE(st[k], ss) - vn) / vph : -vn / vph;
  for (int k = 0; k < 3; ++k) in.vr[k] = rot[k] != 0 ? VNODE(rot[k], ss) * a / vph : 0.0;
  const double vmean = kOneThird * (in.vr[0] + in.vr[1] + in.vr[2]);
  for (double& x : in.vr) x -= vmean;
  auto sat = [&](double xm, double xs, double) {
    double kd = 1.0, kl = 1.0;
    INDUCMC_SATCHK(xm, kd, 1);
    INDUCMC_SATCHK(xs, kl, 0);
    // Slots 106 and 130 are the older layout's magnetizing and leakage factors.
    const bool changed = std::fabs(kd - S(106)) > 1e-6 || std::fabs(kl - S(130)) >= 1e-6;
    if (changed) {
      S(106) = kd;
      S(130) = kl;
      w.p[0] *= kd;
      w.p[1] *= kl;
    }
    return changed;
  };
  double iabc[3];
  const double ramp = machine_step(w, sp, kLegacyLayout, in, sat, iabc);

  // Node-level Norton quantities.
  const double g2 = S(kLG2);
  const double gr = S(kLGr);
  const double invzb = S(kLInvZb);
  // These conductances are added on every step, not only the first.
  for (int k = 0; k < 3; ++k)
    if (st[k] != 0) GNORTON(st[k], ss) += g2;
  if (nn != 0) GNORTON(nn, ss) += invzb;
  for (int k = 0; k < 3; ++k)
    if (rot[k] != 0) GNORTON(rot[k], ss) += gr;
  for (int k = 0; k < 3; ++k) {
    // Each damping history decays by 19 / 21 and takes -gs2 times the voltage.
    if (st[k] != 0) sf[kHs + k] = sf[kHs + k] * sf[kHist] - (VNODE(st[k], ss) - vn) * sf[kGs2];
    if (rot[k] != 0) sf[kHr + k] = sf[kHr + k] * sf[kHist] - VNODE(rot[k], ss) * sf[kGq2];
  }
  const double ibr = ib * ramp;
  for (int k = 0; k < 3; ++k)
    if (st[k] != 0) CNORTON(st[k], ss) += g2 * VNODE(st[k], ss) - sf[kHs + k] - iabc[k] * ibr;
  if (nn != 0)
    CNORTON(nn, ss) += sf[kHs] + sf[kHs + 1] + sf[kHs + 2] + VNODE(nn, ss) * invzb + 3.0 * S(42) * ibr;
  if (wound) {
    double ir[3];
    rotor_currents(w, ib, a, ir);
    double x[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k)
      if (rot[k] != 0) x[k] = gr * VNODE(rot[k], ss) - ir[k] - sf[kHr + k];
    // The rotor mean is always removed in the older form.
    const double m = (x[0] + x[1] + x[2]) / 3.0;
    for (int k = 0; k < 3; ++k)
      if (rot[k] != 0) CNORTON(rot[k], ss) += x[k] - m;
  }
  NEXC += kStorLegacy;
  NSTORF += kStorfLegacy;
}

}  // namespace kalvo
