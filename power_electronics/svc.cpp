// The static var compensator, current form: the set-up SVC of the begin
// pass and the every-step SVC_RUN on three terminal branches.

#include "power_electronics/svc.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "controls/accessors.hpp"
#include "controls/sources.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "machines/component_branches.hpp"
#include "network/network.hpp"
#include "network/sources.hpp"
#include "network/switching.hpp"
#include "power_electronics/matrix.hpp"
#include "power_electronics/svc_core.hpp"
#include "run/arg_checks.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

// Name reported by the branch checks and by the run stop of the set-up pass; SVC_RUN reports under
// kRunName instead.
constexpr std::string_view kName = "SVC";
constexpr std::string_view kRunName = "SVC_RUN";
constexpr double kTwoPi = 6.283185307179586;
// One over the square root of 3, used to turn the line voltages V1 and V2 into phase voltages.
constexpr double kInvSqrt3 = 0.577350269189626;

// Slots of the RTCF slice, numbered from 1.
namespace rtcf {
// These numbers index rf, which both SVC and SVC_RUN shift down by one, so slot 1 is the first
// stored value; the last slot, FREQ = 131, equals kSvcRtcf.
constexpr std::int32_t LTCR = 1;
constexpr std::int32_t RSNUB = 2;
constexpr std::int32_t CSNUB = 3;
constexpr std::int32_t RON = 4;
constexpr std::int32_t ROFF = 5;
constexpr std::int32_t CST = 6;
constexpr std::int32_t CMIN = 7;
constexpr std::int32_t RDIS = 8;
// Blocks: GAMMA fills 9..72 (8 by 8), G fills 73..78 (3 by 2), D fills 79..110 (8 by 4) and F
// fills 113..120, each written by rows in SVC and read back by rows in SVC_RUN.
constexpr std::int32_t GAMMA = 9;  // 64, by rows
constexpr std::int32_t G = 73;     // 6, by rows
constexpr std::int32_t D = 79;     // 32, by rows
constexpr std::int32_t F = 113;    // 8
constexpr std::int32_t ISB = 121;
constexpr std::int32_t NPAR = 122;
constexpr std::int32_t GSH = 123;
constexpr std::int32_t GC = 124;
constexpr std::int32_t KP = 125;
constexpr std::int32_t KI = 126;
constexpr std::int32_t PSIK = 127;
constexpr std::int32_t TFLX = 128;
constexpr std::int32_t XAIR = 129;
constexpr std::int32_t V1 = 130;
constexpr std::int32_t FREQ = 131;
}  // namespace rtcf

// Slots of the RTCI slice, numbered from 0.
namespace rtci {
// ri is not shifted, so these start at 0.
constexpr std::int32_t NCAP = 0;
constexpr std::int32_t NC0 = 1;
constexpr std::int32_t NSUB = 2;
constexpr std::int32_t NFINE = 3;
}  // namespace rtci

// Saturation slots of the STOR slice: phase k (1..3) at 232 + 2k and 233 + 2k.
constexpr std::int32_t kSatSlot = 232;

// Six significant digits, so a value such as -0.000123456789 prints as -0.000123457.
std::string value_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// A rating that must be positive: the fault, when it is not, is reported.
bool positive(std::string_view what, double v) {
  // A NaN also fails this comparison, so it is reported like a value of zero or below.
  if (v > 0.0) return true;
  std::string text(what);
  text += " must be greater than zero (given ";
  text += value_text(v);
  text += ")";
  POSTMSG(MSGID1, MSGID2, 2, 1, text);
  return false;
}

// Ends the run under kName; called only after every fault found so far has been posted.
void stop() { ABORTRUN(kName, 0); }

}  // namespace

// Begin pass: checks every rating and reports each fault before one stop, then builds the
// transformer's inductance model, inverts its reduced 8 by 8 form and stores all step constants in
// the RTCF and RTCI slices that SVC_RUN reads back at the same slots. NCAP and NC0 are references
// and may be clamped for the caller.
void SVC(const std::int32_t& SS, const std::int32_t& BR1, const std::int32_t& BR2, const std::int32_t& BR3,
         const std::int32_t& RCBR1, const std::int32_t& RCBR2, const std::int32_t& RCBR3, const double& SMVA,
         const double& V1, const double& V2, const double& IM1, const double& IM2, const double& IM3,
         const double& FREQ, const double& X12, const double& X13, const double& X23, const double& QL,
         const double& QC, const double& QC0, const double& RSNUB, const double& CSNUB, const double& RON,
         const double& ROFF, const double& RDIS, std::int32_t& NCAP, std::int32_t& NC0, const double& KP,
         const double& KI, const std::int32_t& NSUB, const std::int32_t& NFINE, const double& XAIR,
         const double& PSIK, const double& GSH, const double& TFLX, const double& NPAR) {
  const std::int32_t ss = SS;
  const std::int32_t br[3] = {BR1, BR2, BR3};
  const std::int32_t rcbr[3] = {RCBR1, RCBR2, RCBR3};
  // Only the three terminal branches are checked here; the damping branches RCBR1..3 go straight
  // to RC_BRANCH.
  for (std::int32_t b : br) CHKBRANCH(kName, b, ss);

  // Data that would give infinite or undefined constants, and terminal
  // branches whose conductance could never reach the network matrix.
  bool ok = true;
  // positive() is called before the && so it runs, and reports, even when an earlier check already
  // failed; written the other way round the short-circuit would hide later faults.
  ok = positive("Transformer rating SMVA", SMVA) && ok;
  ok = positive("Primary voltage V1", V1) && ok;
  ok = positive("Secondary voltage V2", V2) && ok;
  ok = positive("Magnetising current IM1", IM1) && ok;
  ok = positive("Magnetising current IM2", IM2) && ok;
  ok = positive("Magnetising current IM3", IM3) && ok;
  ok = positive("Frequency FREQ", FREQ) && ok;
  ok = positive("Reactor rating QL", QL) && ok;
  ok = positive("Capacitor rating QC", QC) && ok;
  ok = positive("Snubber capacitance CSNUB", CSNUB) && ok;
  ok = positive("Valve on resistance RON", RON) && ok;
  ok = positive("Discharge resistance RDIS", RDIS) && ok;
  if (NCAP < 1) {
    POSTMSG(MSGID1, MSGID2, 2, 1,
            "Number of capacitor stages NCAP must be at least 1 (given " + std::to_string(NCAP) + ")");
    ok = false;
  }
  if (NC0 < 0) {
    POSTMSG(MSGID1, MSGID2, 2, 1,
            "Initial number of capacitor stages NC0 must not be negative (given " + std::to_string(NC0) + ")");
    ok = false;
  }
  if (NSUB < 1) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "Number of sub-steps NSUB must be at least 1 (given " + std::to_string(NSUB) + ")");
    ok = false;
  }
  // A terminal branch must pass SWITCH; each one that does not is reported by number, and the run
  // stops below.
  for (std::int32_t b : br) {
    if (SWITCH(b, ss)) continue;
    std::string text = "Terminal branch ";
    text += std::to_string(b);
    text += " of subsystem ";
    text += std::to_string(ss);
    text += " must be a switched branch (code D) to carry the compensator's conductance";
    POSTMSG(MSGID1, MSGID2, 2, 1, text);
    ok = false;
  }
  if (!ok) stop();

  // Shifted down by one so the rtcf numbers, which start at 1, index it directly.
  double* rf = stor_slice<StorFamily::RTCF>(kSvcRtcf) - 1;  // rf[1] is slot 1
  std::int32_t* ri = stor_slice<StorFamily::RTCI>(kSvcRtci);

  // 1. Derived quantities.
  const double w = kTwoPi * FREQ;
  const double sph = SMVA / 3.0;
  const double vp1 = V1 * kInvSqrt3;
  const double vp2 = V2 * kInvSqrt3;
  // Magnetising inductance from the magnetising current in percent: with V1 = 230, SMVA = 300 and
  // w = 376.99, sph = 100, vp1² = 17633, and IM1 = 1 gives 17633 / 377 = 46.77.
  const double lm1 = vp1 * vp1 / (0.01 * IM1 * w * sph);
  const double lm2 = vp2 * vp2 / (0.01 * IM2 * w * sph);
  // Uses the full line voltage V2, not a phase voltage, since the delta tertiary winding sits
  // across line voltage.
  const double lm3 = V2 * V2 / (0.01 * IM3 * w * sph);
  const double zb1 = vp1 * vp1 / sph;
  const double zb2 = vp2 * vp2 / sph;
  const double zb = V1 * V1 / SMVA;
  // Each mutual is the geometric mean of the two self inductances times a coupling factor reduced
  // by the leakage reactance in per unit: X12 = 0.1 with zb1 = 176.3 and lm1 = 46.77 gives 1 -
  // 17.63 / 35263, about 0.9995.
  const double m12 = (1.0 - X12 * zb1 / (2.0 * w * lm1)) * std::sqrt(lm1 * lm2);
  const double m13 = (1.0 - X13 * zb1 / (2.0 * w * lm1)) * std::sqrt(lm1 * lm3);
  const double m23 = (1.0 - X23 * zb2 / (2.0 * w * lm2)) * std::sqrt(lm2 * lm3);
  // QL is split over six reactor branches, three per low-voltage winding, each across V2, giving
  // 6·V2²/(w·QL); the X12/SMVA term takes the transformer leakage off the reactor's share.
  const double ltcr = (1.0 / QL - X12 / SMVA) * (6.0 * V2 * V2 / w);
  // Capacitance of one stage in microfarads (the 6e-6), stored later times 1e-6; the whole branch
  // rating QC, less leakage, is split over NCAP stages.
  const double cst = 1.0 / (6e-6 * V2 * V2 * w * NCAP * (X12 / SMVA + 1.0 / QC));
  const double c0 = 1.0 / (6e-6 * V2 * V2 * w * NCAP * (X12 / SMVA + 1.0 / QC0));
  double cmin = c0;
  // The floor applies only when c0 is positive: cst = 20 and c0 = 0.5 give cmin = 1.0, while c0 =
  // 2 stays as it is.
  if (c0 > 0.0 && 0.05 * cst > c0) cmin = 0.05 * cst;
  // Fixed conductance added to each terminal branch below; SVC_RUN's current sources carry a
  // matching npar·gc·vr term.
  const double gc = 5.0 * w * DELT / zb;
  const double rdamp = 7.0 * zb;
  // The product rdamp·cdamp is 1e7·DELT whatever the ratings.
  const double cdamp = 1e7 * DELT / rdamp;
  // Scale of the saturation current in SVC_RUN: SMVA = 300 and V1 = 230 give 2.259.
  const double isb = 1.732050807568877 * SMVA / V1;

  // 2. Damping branches.
  for (std::int32_t b : rcbr) RC_BRANCH(ss, b, rdamp, cdamp);

  // 3. Terminal branches: a fixed conductance, the model's current sources.
  for (std::int32_t b : br) {
    DEFRDBR(b, ss) = true;
    // Scaled by NPAR, as the current sources written in SVC_RUN are.
    GEQ(b, ss) = (GSH + gc) * NPAR;
    MXINV_LOWER(ss, IEF(b, ss), IET(b, ss));
  }
  // Called once, after all three terminal branches have been changed.
  BRKINDS_CHANGED(ss);

  // 4. Inductance model.
  double L[9][9] = {};
  // Rows 0..2 are the primary, 3..5 the tertiary and 6..8 the secondary; mutuals couple only the
  // three windings of the same phase k.
  for (int k = 0; k < 3; ++k) {
    L[k][k] = lm1;
    L[k + 3][k + 3] = lm3;
    L[k + 6][k + 6] = lm2;
    L[k][k + 3] = L[k + 3][k] = m13;
    L[k][k + 6] = L[k + 6][k] = m12;
    L[k + 3][k + 6] = L[k + 6][k + 3] = m23;
  }
  // Primary-to-tertiary leakage, referred to the primary; it goes into the harmonic table divided
  // by NPAR.
  const double llk = 2.0 * lm1 * (1.0 - m13 / std::sqrt(lm3 * lm1));
  double t[64], gam[64], work[64], e[32], d[32], f[8];
  std::int32_t ip[8], jp[8];
  // t is the 8 by 8 matrix left after row and column 8 are eliminated, stored by columns; f is the
  // eliminated row; e maps the four capacitor voltages into the eight equations.
  svc::reduce_inductances(L, t, f);
  svc::low_voltage_map(e);

  // 5. The inverse; a singular matrix is refused.
  const std::int32_t n8 = 8, n64 = 64, n4 = 4;
  MATINV(t, gam, n8, n64, work, ip, jp);
  // The run stops here, before any RTCF slot has been written.
  if (MATDET == 0.0) {
    POSTMSG(MSGID1, MSGID2, 2, 1,
            "The transformer's inductance matrix is singular: check the magnetising currents and leakage "
            "reactances");
    stop();
  }
  // 6. D = inverse times E.
  const double one = 1.0;
  // gam (8 by 8) times e (8 by 4) gives d (8 by 4), all stored by columns.
  MATMULT(gam, e, n8, n8, n4, d, one);

  // 7. Constants of the step.
  rf[rtcf::LTCR] = ltcr;
  rf[rtcf::RSNUB] = RSNUB;
  rf[rtcf::CSNUB] = CSNUB * 1e-6;
  if (ROFF <= RON) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "On resistance must be less than Off resistance");
    stop();
  }
  rf[rtcf::RON] = RON;
  rf[rtcf::ROFF] = ROFF;
  // gam is stored by columns (row i, column j at j·8 + i), so this loop turns it into rows, the
  // order SVC_RUN reads into W.gam[i][j].
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) rf[rtcf::GAMMA + 8 * i + j] = gam[j * 8 + i];
  // G as 3 rows of 2: rows (1/ltcr, 0), (0, 1/ltcr) and (-1/ltcr, -1/ltcr) give each reactor's
  // current slope from the two capacitor voltages of its delta, the third branch taking minus
  // their sum.
  const double gl[6] = {1.0 / ltcr, 0.0, 0.0, 1.0 / ltcr, -1.0 / ltcr, -1.0 / ltcr};
  for (int k = 0; k < 6; ++k) rf[rtcf::G + k] = gl[k];
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 4; ++c) rf[rtcf::D + 4 * i + c] = d[c * 8 + i];
  for (int j = 0; j < 8; ++j) rf[rtcf::F + j] = f[j];
  rf[rtcf::CST] = cst * 1e-6;
  rf[rtcf::CMIN] = cmin * 1e-6;
  rf[rtcf::RDIS] = RDIS;

  // 8. Stage counts.
  if (NCAP > 10) {
    NCAP = 10;
    POSTWARN(MSGID1, MSGID2, 1, "The maximum number of capacitor stages is reset to 10");
  }
  // Compared with the NCAP already clamped to 10.
  if (NC0 > NCAP) {
    NC0 = NCAP;
    POSTWARN(MSGID1, MSGID2, 1, "The initial number of capacitor stages entered reset to the maximum");
  }
  // 9, 10.
  ri[rtci::NCAP] = NCAP;
  ri[rtci::NC0] = NC0;
  ri[rtci::NSUB] = NSUB;
  ri[rtci::NFINE] = NFINE;
  rf[rtcf::ISB] = isb;
  rf[rtcf::NPAR] = NPAR;
  rf[rtcf::GSH] = GSH;
  rf[rtcf::GC] = gc;
  rf[rtcf::KP] = KP;
  rf[rtcf::KI] = KI;
  rf[rtcf::PSIK] = PSIK;
  rf[rtcf::TFLX] = TFLX;
  rf[rtcf::XAIR] = XAIR;
  rf[rtcf::V1] = V1;
  rf[rtcf::FREQ] = FREQ;

  // 11. Harmonic-solution rows: the three-phase shunt, then the terminals.
  const std::int32_t before = NHARM;
  HARMSOL_APPEND(6, IEF(br[0], ss) + IET(br[0], ss), IEF(br[1], ss) + IET(br[1], ss), ss, llk / NPAR);
  // Only when HARMSOL_APPEND actually added a row is that row completed with the third terminal;
  // with GSH below 1e-10 the RHARM entry is left alone rather than set to a huge value.
  if (NHARM > before) {
    IHARM(NHARM, 4) = IEF(br[2], ss) + IET(br[2], ss);
    if (GSH >= 1e-10) RHARM(NHARM, 2) = 1.0 / (GSH * NPAR);
  }
  // One code-9 row for each terminal branch.
  for (std::int32_t b : br) HARMSOL_APPEND(9, b, 0, ss, 0.0);

  // 12.
  NRTCI += kSvcRtci;
  NRTCF += kSvcRtcf;
}

// Every step: copies the constants that SVC stored into the shared work area W, predicts the
// terminal voltages, runs the internal circuit in sub-steps, then integrates each phase's core
// flux and writes the terminal branches' current sources.
void SVC_RUN(const std::int32_t& SS, const std::int32_t& BR1, const std::int32_t& BR2, const std::int32_t& BR3,
             const double& ALPHA, std::int32_t& CMD, const std::int32_t& ENABLE, std::int32_t& DIR,
             std::int32_t& TARGET, const std::int32_t& FMODE) {
  using svc::W;
  const std::int32_t ss = SS;
  const std::int32_t br[3] = {BR1, BR2, BR3};
  for (std::int32_t b : br) CHKBRANCH(kRunName, b, ss);
  // 1. Constants.
  const double* rf = stor_slice<StorFamily::RTCF>(kSvcRtcf) - 1;
  const std::int32_t* ri = stor_slice<StorFamily::RTCI>(kSvcRtci);
  // W is shared by every compensator, so all of it is refilled from this compensator's slices
  // before any stepping.
  W.ltcr = rf[rtcf::LTCR];
  W.rsnub = rf[rtcf::RSNUB];
  W.csnub = rf[rtcf::CSNUB];
  W.ron = rf[rtcf::RON];
  W.roff = rf[rtcf::ROFF];
  W.cst = rf[rtcf::CST];
  W.cmin = rf[rtcf::CMIN];
  W.rdis = rf[rtcf::RDIS];
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) W.gam[i][j] = rf[rtcf::GAMMA + 8 * i + j];
    for (int c = 0; c < 4; ++c) W.d[i][c] = rf[rtcf::D + 4 * i + c];
    W.f[i] = rf[rtcf::F + i];
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) W.g[r][c] = rf[rtcf::G + 2 * r + c];
  W.ncap = ri[rtci::NCAP];
  const double npar = rf[rtcf::NPAR];
  const double gc = rf[rtcf::GC];
  const double freq = rf[rtcf::FREQ];
  const double v1 = rf[rtcf::V1];
  const double tflx = rf[rtcf::TFLX];
  const double psik = rf[rtcf::PSIK];
  const double xair = rf[rtcf::XAIR];
  const double isb = rf[rtcf::ISB];

  // 2. Terminal voltages, predicted one step ahead.
  double vt[3];
  for (int k = 0; k < 3; ++k) vt[k] = -BRVOLT(ss, br[k]);
  // The predicted voltages go into W.vr, which the firing, the derivatives and the current sources
  // all read.
  ROT3PH(vt[0], vt[1], vt[2], W.vr[0], W.vr[1], W.vr[2], freq);

  // 3. The slice and the stage data.
  W.s = stor_slice<StorFamily::STOR>(kSvcSlots) - 1;
  W.lay = &svc::kCurrentLayout;
  W.init = ISINITSTEP;
  // begin_step reads W.s, W.lay, W.init, W.cst, W.cmin and W.roff, so these must be set before it
  // is called.
  svc::begin_step(ri[rtci::NC0]);

  // 4. Sub-steps.
  const svc::StepArgs args{ALPHA, rf[rtcf::KP], rf[rtcf::KI], ENABLE, FMODE, ri[rtci::NSUB], ri[rtci::NFINE], &CMD};
  svc::run_substeps(args);
  DIR = W.dir;
  TARGET = W.target;

  // 5. Saturation and 6. the terminal current sources.
  double* s = W.s;
  for (int k = 0; k < 3; ++k) {
    // Two slots per phase: phase 1 uses 234 and 235, phase 3 uses 238 and 239, the last slot of
    // the kSvcSlots slice.
    double& a_last = s[kSatSlot + 2 * (k + 1)];
    double& psi = s[kSatSlot + 2 * (k + 1) + 1];
    // Flux derivative: a term proportional to the predicted phase voltage over V1, less a decay
    // psi/tflx.
    const double a = freq * 7.696902001294994 * W.vr[k] / v1 - psi / tflx;
    // Trapezoidal step using last step's derivative, which is then replaced by a.
    psi = psi + DELT * 0.5 * (a_last + a);
    double isat = 0.0;
    // Zero inside ±psik, proportional to the excess outside it: psik = 1.1, psi = 1.2 and xair =
    // 0.25 give -(4 - 0.001)·0.1 = -0.3999, then times isb.
    if (psi > psik)
      isat = -(1.0 / xair - 0.001) * (psi - psik);
    else if (psi < -psik)
      isat = -(1.0 / xair - 0.001) * (psi + psik);
    isat = isat * isb;
    a_last = a;
    // With ENABLE below 1 only the gc term is injected, although the sub-steps above still ran.
    CCBR(br[k], ss) = ENABLE >= 1 ? npar * (gc * W.vr[k] + isat - svc::primary_current(k)) : npar * gc * W.vr[k];
  }

  // 7.
  NEXC += kSvcSlots;
  NRTCI += kSvcRtci;
  NRTCF += kSvcRtcf;
}

}  // namespace kalvo
