// The legacy static var compensator: the same circuit and step as the
// current form, its transformer given as a 9 x 9 coil inductance matrix and
// its branch data on eleven lines of the current data file, read on the
// first step; it injects at node level and keeps everything in its STOR
// slice.

#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "base/freeformat.hpp"
#include "base/nint.hpp"
#include "controls/sources.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/data_lines.hpp"
#include "input/section_io.hpp"
#include "network/sources.hpp"
#include "power_electronics/matrix.hpp"
#include "power_electronics/svc.hpp"
#include "power_electronics/svc_core.hpp"
#include "run/arg_checks.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"

namespace kalvo {

namespace {

// Name passed to every ABORTRUN and subsystem check of this model.
constexpr std::string_view kName = "SVC_LEGACY";
constexpr double kTwoPi = 6.283185307179586;

// Slots of the slice (after the voltage prediction's two), from 1.
namespace slot {
constexpr std::int32_t LTCR = 56;  // then RSNUB, CSNUB, RON, ROFF, CST, CMIN, RDIS
constexpr std::int32_t GAMMA = 64;
constexpr std::int32_t G = 128;
constexpr std::int32_t D = 134;
constexpr std::int32_t TAU = 252;  // CST RDIS
constexpr std::int32_t F = 365;
constexpr std::int32_t GCL = 373;
constexpr std::int32_t NCAP = 374;
constexpr std::int32_t ISBL = 375;  // the saturation slices follow: 376 .. 381
constexpr std::int32_t GD = 382;
constexpr std::int32_t GD_HIST = 383;  // 2 GD / 21
constexpr std::int32_t DECAY = 384;    // 19 / 21
constexpr std::int32_t HIST = 385;     // 385 .. 387
}  // namespace slot

// Prints the message in free form and then stops the run with the given code; it never returns, so
// callers need no path after it.
[[noreturn]] void legacy_stop(const std::string& text, int code) {
  console_free(text);
  ABORTRUN(kName, code);
}

// One data line: comment lines skipped, then the values in free form.
template <class... T>
void data_line(int line, T&&... values) {
  RDCMNT();
  std::string where = "SVC_LEGACY: data line ";
  where += std::to_string(line);
  where += " of 11";
  if (!input::at_data_line()) legacy_stop(where + " is missing", 1);
  const ReadResult r = read_values_unit(CURUNIT, values...);
  if (r.status == ReadStatus::EndOfFile) legacy_stop(where + ": Unexpected End_Of_File", 1);
  if (!r.ok()) legacy_stop(where + ": Error while reading data", 1);
}

void box(std::initializer_list<std::string_view> lines) {
  for (std::string_view l : lines) console_free(l);
}

void box_ncap() {
  box({"***************************************************",
       "* WARNING   WARNING   WARNING   WARNING   WARNING *",
       "* ------------------------------------------------*",
       "* The maximum number of capacitor stages entered  *",
       "* in the eleventh line of SVC data in DATAFILE    *",
       "* cannot be greater then 10. Thus, NCAP=10 is set.*",
       "***************************************************"});
}

void box_nc0() {
  box({"***************************************************",
       "* WARNING   WARNING   WARNING   WARNING   WARNING *",
       "* ------------------------------------------------*",
       "* The initial number of capacitor stages entered  *",
       "* in the eleventh line of SVC data in DATAFILE    *",
       "* can not be greater then the number of capacitor *",
       "* stages NCAP, thus NC0=NCAP is set.              *",
       "***************************************************"});
}

// Ground, node 0, reads as zero volts instead of being looked up in VNODE.
double node_voltage(std::int32_t node, std::int32_t ss) { return node == 0 ? 0.0 : VNODE(node, ss); }

// The first step: the data lines, the inverse of the inductance model and
// every constant into the slice; the stages started.
void first_step(double* s, std::int32_t ss, const std::int32_t* nodes, double smva, double v1, double freq,
                double gsh, double npar) {
  double L[9][9] = {};
  for (int r = 0; r < 9; ++r) data_line(r + 1, std::span<double>(L[r], 9));
  for (int r = 0; r < 9; ++r)
    for (int c = r + 1; c < 9; ++c) L[r][c] = L[c][r];
  // With L[0][0]=1, L[3][0]=0.9 and L[3][3]=1, llk = 2 × 1 × (1 − 0.9) = 0.2, which is appended
  // divided by NPAR.
  const double llk = 2.0 * L[0][0] * (1.0 - L[3][0] / std::sqrt(L[0][0] * L[3][3]));
  // NHARM is compared before and after the append, so the extra fields are written only into an
  // entry the append actually added.
  const std::int32_t before = NHARM;
  HARMSOL_APPEND(6, nodes[0], nodes[1], ss, llk / npar);
  if (NHARM > before) {
    IHARM(NHARM, 4) = nodes[2];
    // A GSH below 1e-10 leaves that field untouched, which also avoids dividing by zero.
    if (gsh >= 1e-10) RHARM(NHARM, 2) = 1.0 / (gsh * npar);
  }
  double t[64], f[8];
  svc::reduce_inductances(L, t, f);

  double ltcr = 0, rsnub = 0, csnub = 0, ron = 0, roff = 0, cst = 0, rdis = 0, c0 = 0;
  std::int32_t ncap = 0, nc0 = 0;
  data_line(10, ltcr, rsnub, csnub, ron, roff);
  data_line(11, cst, rdis, ncap, nc0, c0);
  // Values the step would divide by.
  if (!(ltcr > 0.0) || !(csnub > 0.0) || !(ron > 0.0) || !(roff > ron))
    legacy_stop("SVC_LEGACY: data line 10 needs LTCR, CSNUB and RON greater than zero and ROFF greater than RON", 1);
  if (!(cst > 0.0) || !(rdis > 0.0) || ncap < 1 || nc0 < 0)
    legacy_stop("SVC_LEGACY: data line 11 needs CST and RDIS greater than zero, NCAP at least 1 and NC0 not negative",
                1);
  if (ncap > 10) {
    ncap = 10;
    box_ncap();
  }
  // NC0 is compared with the already clamped NCAP: NCAP 12 with NC0 11 becomes 10 and 10, and both
  // warnings are printed.
  if (nc0 > ncap) {
    nc0 = ncap;
    box_nc0();
  }
  // CMIN is C0 raised to 5 % of CST when C0 is positive but smaller: CST 100 and C0 2 give 5,
  // while a C0 of 0 or less stays as entered.
  double cmin = c0;
  if (c0 > 0.0 && 0.05 * cst > c0) cmin = 0.05 * cst;

  svc::Work& w = svc::W;
  w.ltcr = ltcr;
  w.rsnub = rsnub;
  // CSNUB, CST and CMIN are scaled by 1e-6 once here. The slice stores the scaled values, so later
  // steps reload them without scaling.
  w.csnub = csnub * 1e-6;
  w.ron = ron;
  w.roff = roff;
  w.cst = cst * 1e-6;
  w.cmin = cmin * 1e-6;
  w.rdis = rdis;
  w.ncap = ncap;
  // Called only after every constant is in W, since it loads the stages from them. NC0 counts on
  // this step only.
  svc::begin_step(nc0);
  const double consts[8] = {w.ltcr, w.rsnub, w.csnub, w.ron, w.roff, w.cst, w.cmin, w.rdis};
  for (int k = 0; k < 8; ++k) s[slot::LTCR + k] = consts[k];
  s[slot::TAU] = w.cst * w.rdis;
  s[slot::NCAP] = ncap;
  // G is stored by rows, 3 × 2: an LTCR of 0.5 gives 2, 0 / 0, 2 / −2, −2, and the reload reads it
  // back in the same order.
  const double gl[6] = {1.0 / ltcr, 0.0, 0.0, 1.0 / ltcr, -1.0 / ltcr, -1.0 / ltcr};
  for (int k = 0; k < 6; ++k) s[slot::G + k] = gl[k];
  s[slot::ISBL] = 1.732 * smva / v1;

  // Ground is skipped; every other node is marked to take Norton injections.
  for (std::int32_t k = 0; k < 3; ++k)
    if (nodes[k] != 0) ISNORTON(nodes[k], ss) = true;

  double e[32], gam[64], work[64], d[32];
  std::int32_t ip[8], jp[8];
  svc::low_voltage_map(e);
  const std::int32_t n8 = 8, n64 = 64, n4 = 4;
  // A zero determinant stops the run with code 0 before anything reads GAMMA.
  MATINV(t, gam, n8, n64, work, ip, jp);
  if (MATDET == 0.0)
    legacy_stop("SVC_LEGACY: the coil inductance matrix of the data lines is singular", 0);
  const double one = 1.0;
  // D = GAMMA × E, an 8 × 8 matrix times an 8 × 4 one, with the result still by columns.
  MATMULT(gam, e, n8, n8, n4, d, one);
  // Computed once from DELT, V1, FREQ and SMVA; later steps only read it back.
  s[slot::GCL] = 0.5 * DELT / (0.1 * (0.5 * v1 * v1 / 3.14) / freq / smva);
  for (int i = 0; i < 8; ++i) {
    // GAMMA and D come out of MATINV and MATMULT by columns and are stored transposed, so the
    // slice holds them by rows, as the per-step reload expects.
    for (int j = 0; j < 8; ++j) s[slot::GAMMA + 8 * i + j] = gam[j * 8 + i];
    for (int c = 0; c < 4; ++c) s[slot::D + 4 * i + c] = d[c * 8 + i];
    s[slot::F + i] = f[i];
  }
}

}  // namespace

// Each call takes the next two STOR slots, so the three calls per step give each phase its own
// pair. The flux is integrated by the trapezoid rule from the previous and the new derivative.
// Beyond ±PSIK the current grows with slope 1/XAIR − 0.001 against the excess; inside that band it
// is zero. With PSIK 1, XAIR 0.5 and a flux of 1.2, the result is −0.2 × 1.999 × ISB.
double SVC_SATURATION(const double& V, const double& XAIR, const double& PSIK, const double& VBASE,
                      const double& ISB, const double& FREQ, const double& TFLX, double& PSI) {
  double* s = stor_take<StorFamily::STOR>(2);  // last flux derivative, flux
  const double psi_old = s[1];
  const double a = kTwoPi * FREQ * (V / VBASE * 1.225) - psi_old / TFLX;
  const double psi = (s[0] + a) * 0.5 * DELT + psi_old;
  double isat = 0.0;
  if (psi > PSIK)
    isat = -(psi - PSIK) * (1.0 / XAIR - 0.001);
  else if (psi < -PSIK)
    isat = -(PSIK + psi) * (1.0 / XAIR - 0.001);
  s[0] = a;
  s[1] = psi;
  // PSI reports only this call's flux, so a loop over phases keeps the last one.
  PSI = psi;
  return isat * ISB;
}

// Steps one compensator. It checks the subsystem and nodes, predicts the node voltages, builds or
// reloads its slice and copies it into the shared work copies. It then runs the sub-steps and adds
// saturation and Norton injections at the three nodes.
void SVC_LEGACY(const std::int32_t& SS, const std::int32_t& NODEA, const std::int32_t& NODEB,
                const std::int32_t& NODEC, const double& ALPHA, std::int32_t& CMD, const std::int32_t& ENABLE,
                std::int32_t& DIR, std::int32_t& TARGET, const std::int32_t& FMODE, const double& KP,
                const double& KI, const std::int32_t& NSUB, const std::int32_t& NFINE, const double& SMVA,
                const double& V1, const double& FREQ, const double& XAIR, const double& PSIK, const double& GSH,
                const double& TFLX, const double& NPAR) {
  using svc::W;
  const std::int32_t ss = SS;
  const std::int32_t nodes[3] = {NODEA, NODEB, NODEC};
  // Checked first, because NBUS(ss) below is indexed by the subsystem.
  check_subsystem(kName, ss);
  for (std::int32_t n : nodes) {
    // Node 0, ground, passes; any number above the subsystem's node count stops the run with code
    // 0.
    if (n < 0 || n > NBUS(ss)) {
      std::string text = "SVC_LEGACY: node ";
      text += std::to_string(n);
      text += " is not a node of subsystem ";
      text += std::to_string(ss);
      legacy_stop(text, 0);
    }
  }

  // 2. The node voltages predicted one step ahead, at 60 Hz whatever FREQ.
  const double f60 = 60.0;
  ROT3PH(node_voltage(nodes[0], ss), node_voltage(nodes[1], ss), node_voltage(nodes[2], ss), W.vr[0], W.vr[1],
         W.vr[2], f60);
  // Offset by one so that s[1] is slot 1, matching the slot numbers and Work::s.
  double* s = stor_slice<StorFamily::STOR>(kSvcLegacySlots) - 1;
  // 1. The damping branches' constants.
  if (ISINITSTEP) {
    const double gd = 20.0 / (147.0 * V1 * V1 / SMVA);
    s[slot::GD] = gd;
    s[slot::GD_HIST] = 2.0 * gd / 21.0;
    s[slot::DECAY] = 0.9047619047619048;
  }

  // 3, 4. The slice; on the first step the data lines.
  W.s = s;
  // Set before first_step, since begin_step reads W.s and W.lay.
  W.lay = &svc::kLegacyLayout;
  W.init = ISINITSTEP;
  if (ISINITSTEP) {
    first_step(s, ss, nodes, SMVA, V1, FREQ, GSH, NPAR);
  } else {
    W.ltcr = s[slot::LTCR];
    W.rsnub = s[slot::LTCR + 1];
    W.csnub = s[slot::LTCR + 2];
    W.ron = s[slot::LTCR + 3];
    W.roff = s[slot::LTCR + 4];
    W.cst = s[slot::LTCR + 5];
    W.cmin = s[slot::LTCR + 6];
    W.rdis = s[slot::LTCR + 7];
    // NCAP is kept as a double in the slice and rounded back here.
    W.ncap = nint(s[slot::NCAP]);
    // NC0 counts only on the first step, so 0 is passed.
    svc::begin_step(0);
  }
  // Reloaded on every call because W is one shared set of work copies, overwritten by whichever
  // compensator was stepped last.
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) W.gam[i][j] = s[slot::GAMMA + 8 * i + j];
    for (int c = 0; c < 4; ++c) W.d[i][c] = s[slot::D + 4 * i + c];
    W.f[i] = s[slot::F + i];
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) W.g[r][c] = s[slot::G + 2 * r + c];

  // 5. Sub-steps.
  const svc::StepArgs args{ALPHA, KP, KI, ENABLE, FMODE, NSUB, NFINE, &CMD};
  // CMD is passed by address, so the sub-steps may change the caller's command.
  svc::run_substeps(args);
  DIR = W.dir;
  TARGET = W.target;

  // 6. Saturation.
  NEXC += 375;
  double isat[3], psi = 0.0;
  const double isbl = s[slot::ISBL];
  // Each call takes its own slots in phase order, so the order of these calls must stay fixed.
  for (int k = 0; k < 3; ++k) isat[k] = SVC_SATURATION(W.vr[k], XAIR, PSIK, V1, isbl, FREQ, TFLX, psi);

  // 7. Node injections.
  const double gcl = s[slot::GCL];
  const double gd = s[slot::GD];
  for (int k = 0; k < 3; ++k) {
    // The history is updated even for a grounded phase, before the continue, so it stays current.
    double& hk = s[slot::HIST + k];
    hk = s[slot::DECAY] * hk - s[slot::GD_HIST] * W.vr[k];
    const std::int32_t n = nodes[k];
    if (n == 0) continue;
    GNORTON(n, ss) += (gcl + GSH) * NPAR + gd;
    // When enabled, the injection is the saturation current minus the last sub-step's primary
    // current plus the conductance term, all scaled by NPAR, less the history. When disabled, only
    // the conductance term is injected, while the conductance itself is always added.
    if (ENABLE >= 1)
      CNORTON(n, ss) += (isat[k] - svc::primary_current(k) + gcl * W.vr[k]) * NPAR - hk;
    else
      CNORTON(n, ss) += gcl * W.vr[k] * NPAR;
  }
  // 8.
  NEXC += 6;
}

}  // namespace kalvo
