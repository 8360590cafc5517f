// Permanent-magnet synchronous machine, both check/run pairs.
//
// Per unit on the machine's own bases: phase voltage Vb = V / sqrt 3 (kV),
// current Ib = S / (sqrt 3 V) (kA), angular frequency wb. The state is the
// currents x = (id, iq, i0, ikd, ikq), integrated by the trapezoidal rule:
// (I - M) x_new = (I + M) x_old + C u_avg, M = (wb DELT / 2) times the
// current-derivative matrix (its speed terms scaled by the present speed
// every call), C = wb DELT times the inverse reactance matrix.

#include "machines/pm_machine.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "machines/component_branches.hpp"
#include "machines/machine_numerics.hpp"
#include "machines/machine_support.hpp"
#include "network/sources.hpp"
#include "power_electronics/matrix.hpp"
#include "base/freeformat.hpp"
#include "input/data_lines.hpp"
#include "input/section_io.hpp"
#include "run/arg_checks.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr const char* kName = "PM_MACHINE";
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.570796326794896;
constexpr std::int32_t kRtcf1 = 37;
constexpr std::int32_t kRtcf2 = 39;
constexpr std::int32_t kStorf1 = 10;
constexpr std::int32_t kStorf2 = 13;

// Run-time constants.
enum Rtc : int {
  kInvVb = 0,
  kIb = 1,
  kWb = 2,
  kXd = 3,
  kXq = 4,
  kXmd = 5,
  kXmq = 6,
  kE = 7,
  kRn = 8,
  kRdamp = 9,
  kCdamp = 10,
  kMFirst = 11,  // 17 entries of M
  kCFirst = 28,  // 9 entries of C
  kInvTj = 37,
  kDamp = 38,
};

// State.
enum Stf : int {
  kTheta = 0,
  kUdOld = 1,
  kUqOld = 2,
  kU0Old = 3,
  kX = 4,  // x0 .. x4 at 4 .. 8
  kSpeed = 10,
  kAccel = 11,
  kTorque = 12,
};

// Position of one non-zero entry of M or C (row = equation, column = state,
// from 0) and whether it is scaled by the speed.
struct Entry {
  int row;
  int col;
  bool by_speed;
};
constexpr Entry kMEntries[17] = {
    {0, 0, false}, {0, 1, true},  {0, 3, false}, {0, 4, true},  {1, 0, true},  {1, 1, false},
    {1, 3, true},  {1, 4, false}, {2, 2, false}, {3, 0, false}, {3, 1, true},  {3, 3, false},
    {3, 4, true},  {4, 0, true},  {4, 1, false}, {4, 3, true},  {4, 4, false},
};
constexpr Entry kCEntries[9] = {{0, 0, false}, {0, 3, false}, {1, 1, false}, {1, 4, false}, {2, 2, false},
                                {3, 0, false}, {3, 3, false}, {4, 1, false}, {4, 4, false}};

constexpr int at(int row, int col) { return col * kMachLd + row; }

std::string num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

// The data checks of both pairs: the first reports its first failure as a
// warning and stops; the second reports every failure of a stage as an
// error and stops after the stage.
class Checker {
 public:
  explicit Checker(bool second) : second_(second), where_(NRTCF) {}
  void fail(const char* text, const std::string& values) {
    if (second_) {
      POSTMSG(MSGID1, MSGID2, 2, 1, text);
    } else {
      POSTWARN(MSGID1, MSGID2, 1, text);
    }
    std::string detail = kName;
    detail += " with run-time constants from ";
    detail += std::to_string(where_);
    detail += ": ";
    detail += values;
    POSTMSG(MSGID1, MSGID2, 0, 1, detail);
    failed_ = true;
    if (!second_) ABORTRUN(kName, 0);
  }
  void end_stage() {
    if (failed_) ABORTRUN(kName, 0);
  }

 private:
  bool second_;
  std::int32_t where_;
  bool failed_ = false;
};

struct Data {
  double v, s, f, xd, xq, xkd, xkq, xl, ra, rkd, rkq, e0, rn_ohm, rdamp, tdamp;
};

// Checks the data and fills the first 37 constants; returns the slice.
double* check_common(const Data& d, bool second, std::int32_t count) {
  Checker chk(second);
  const double vb = 0.577350269189626 * d.v;
  const double ib = d.s / (1.732050807568877 * d.v);
  const double wb = 6.283185307179586 * d.f;
  const double m = wb * DELT;
  const double b = m / 2.0;
  const double xmd = d.xd - d.xl;
  const double xmq = d.xq - d.xl;

  if (xmd <= 0.0)
    chk.fail("Xd must be greater than leakage reactance", "Xd = " + num(d.xd) + ", Xl = " + num(d.xl));
  if (xmq <= 0.0)
    chk.fail("Xq must be greater than leakage reactance", "Xq = " + num(d.xq) + ", Xl = " + num(d.xl));
  chk.end_stage();
  // Values that no formula here could use.
  if (!(d.v > 0.0) || !(d.s > 0.0) || !(d.f > 0.0)) {
    std::string values = "V = " + num(d.v);
    values += " kV, S = " + num(d.s);
    values += " MVA, f = " + num(d.f);
    values += " Hz";
    chk.fail("Rated voltage, power and frequency must be positive", values);
    chk.end_stage();
  }
  if (!(d.xl > 0.0)) {
    chk.fail("Leakage reactance must be positive", "Xl = " + num(d.xl));
    chk.end_stage();
  }

  double* rc = stor_take<StorFamily::RTCF>(count);
  rc[kInvVb] = 1.0 / vb;
  rc[kIb] = ib;
  rc[kWb] = wb;
  rc[kXd] = d.xd;
  rc[kXq] = d.xq;
  rc[kXmd] = xmd;
  rc[kXmq] = xmq;
  rc[kE] = 1.414213562373095 * d.e0;

  const double dd = d.xd * d.xkd - xmd * xmd;
  const double dq = d.xq * d.xkq - xmq * xmq;
  if (!(dd > 1e-10))
    chk.fail("Unrealistic D axis data", "Xd Xkd - Xmd^2 = " + num(dd) + " (Xkd = " + num(d.xkd) + ")");
  if (!(dq > 1e-10))
    chk.fail("Unrealistic Q axis data", "Xq Xkq - Xmq^2 = " + num(dq) + " (Xkq = " + num(d.xkq) + ")");
  chk.end_stage();
  const double kd = 1.0 / dd;
  const double kq = 1.0 / dq;

  rc[kRn] = d.rn_ohm;
  rc[kRdamp] = 0.577350269189626 * d.v * d.rdamp / ib;
  // Without a damping resistance the branches carry no R-C part and the
  // capacitance is not used.
  rc[kCdamp] = rc[kRdamp] > 0.0 ? 1e6 * DELT * d.tdamp / rc[kRdamp] : 0.0;
  const double mv[17] = {
      -b * d.ra * d.xkd * kd, b * d.xq * d.xkd * kd,  b * d.rkd * xmd * kd,   b * xmq * d.xkd * kd,
      -b * d.xd * d.xkq * kq, -b * d.ra * d.xkq * kq, -b * xmd * d.xkq * kq,  b * d.rkq * xmq * kq,
      -b * d.ra / d.xl,       b * d.ra * xmd * kd,    -b * d.xq * xmd * kd,   -b * d.rkd * d.xd * kd,
      -b * xmd * xmq * kd,    b * d.xd * xmq * kq,    b * d.ra * xmq * kq,    b * xmd * xmq * kq,
      -b * d.rkq * d.xq * kq,
  };
  for (int k = 0; k < 17; ++k) rc[kMFirst + k] = mv[k];
  const double cv[9] = {m * d.xkd * kd, -m * xmd * kd, m * d.xkq * kq, -m * xmq * kq, m / d.xl,
                        -m * xmd * kd,  m * d.xd * kd, -m * xmq * kq,  m * d.xq * kq};
  for (int k = 0; k < 9; ++k) rc[kCFirst + k] = cv[k];
  return rc;
}

// Adds the change of a Norton branch's conductance to the subsystem's
// conductance matrix.
void stamp_change(std::int32_t ss, std::int32_t br, double delta) {
  const std::int32_t i = IEF(br, ss);
  const std::int32_t j = IET(br, ss);
  if (i == 0 && j == 0) {
    std::string text = "Norton branch " + std::to_string(br);
    text += " of subsystem " + std::to_string(ss);
    text += " has both ends grounded";
    POSTMSG(MSGID1, MSGID2, 2, 1, text);
    ABORTRUN(kName, 0);
  }
  const GmView gm = GETGM(ss);
  const MapView map = GETGMMAP(ss);
  if (i != 0 && j != 0) {
    gm(i, j) = gm(i, j) + delta;
    gm(j, i) = gm(j, i) + delta;
    map(i, j) = 255;
    map(j, i) = 255;
  } else {
    const std::int32_t n = i != 0 ? i : j;
    gm(n, n) = gm(n, n) + delta;
    map(n, n) = 255;
  }
}

void harmonic_row(std::int32_t ss, std::int32_t br, const double* rc) {
  HARMSOL_APPEND(1, IEF(br, ss), IET(br, ss), ss,
                 1.732050807568877 * rc[kXd] / (rc[kInvVb] * rc[kIb] * rc[kWb]));
}

void define_branches(bool second, std::int32_t ss, const std::int32_t* br, const std::int32_t* dmp,
                     const double* rc) {
  // The first pair's Norton branches and every damping branch get their
  // conductance through the switched branches' path; the second pair
  // stamps the change of its Norton branches itself.
  for (int k = 0; k < 3; ++k) {
    if (!second) REQUIRE_SWITCHED(kName, "Norton", ss, br[k]);
    REQUIRE_SWITCHED(kName, "damping", ss, dmp[k]);
  }
  if (!second) {
    for (int k = 0; k < 3; ++k) R_BRANCH(ss, br[k], rc[kRn]);
    for (int k = 0; k < 3; ++k) RC_BRANCH(ss, dmp[k], rc[kRdamp], rc[kCdamp]);
    for (int k = 0; k < 3; ++k) harmonic_row(ss, br[k], rc);
    return;
  }
  for (int k = 0; k < 3; ++k) RC_BRANCH(ss, dmp[k], rc[kRdamp], rc[kCdamp]);
  for (int k = 0; k < 3; ++k) {
    const double old = GEQ(br[k], ss);
    R_BRANCH(ss, br[k], rc[kRn]);
    if (!SWITCH(br[k], ss)) stamp_change(ss, br[k], GEQ(br[k], ss) - old);
    harmonic_row(ss, br[k], rc);
  }
}

double wrap(double a) {
  if (a > kTwoPi) a -= kTwoPi;
  if (a < 0.0) a += kTwoPi;
  return a;
}

// Work areas of the step.
struct Work {
  double m[25];
  double a1[25];
  double a2[25];
  double a1inv[25];
  double c[25];
  double p1[25];
  double p2[25];
  double w[25];
  std::int32_t ip[5];
  std::int32_t jp[5];
};
Work work;

// One step of the machine at speed w from the per-unit terminal voltages
// va, vb, vc: st points at the rotor angle, followed by the three previous
// inputs and the five currents. Returns the electrical torque; iabc
// receives the per-unit phase currents, vpred the predicted voltages.
double step(const double* rc, double* st, double va, double vb, double vc, double w, bool inverse_by_park,
            double* iabc, double* vpred) {
  Work& k = work;
  for (double& e : k.m) e = 0.0;
  for (double& e : k.c) e = 0.0;
  for (int n = 0; n < 17; ++n) {
    const Entry& en = kMEntries[n];
    k.m[at(en.row, en.col)] = en.by_speed ? rc[kMFirst + n] * w : rc[kMFirst + n];
  }
  for (int n = 0; n < 9; ++n) k.c[at(kCEntries[n].row, kCEntries[n].col)] = rc[kCFirst + n];
  for (int n = 0; n < 25; ++n) {
    const double id = (n % 6 == 0) ? 1.0 : 0.0;
    k.a1[n] = id - k.m[n];
    k.a2[n] = id + k.m[n];
  }
  MATINV(k.a1, k.a1inv, 5, 25, k.w, k.ip, k.jp);
  // An exactly singular I - M leaves the inverse only partly reduced: no
  // step can be taken with it.
  if (MATDET == 0.0) {
    POSTMSG(MSGID1, MSGID2, 2, 1,
            "PM_MACHINE: the step matrix I - M is singular at speed " + num(w) + "; the machine cannot be stepped");
    ABORTRUN(kName, 0);
  }
  MATMULT(k.a1inv, k.a2, 5, 5, 5, k.p1, 1.0);
  MATMULT(k.a1inv, k.c, 5, 5, 5, k.p2, 1.0);

  const double dth = DELT * w * rc[kWb];
  vpred[0] = va + dth * (vc - vb);
  vpred[1] = vb + dth * (va - vc);
  vpred[2] = vc + dth * (vb - va);

  const double theta = wrap(st[0] + dth);
  st[0] = theta;
  const double phi = wrap(theta - kHalfPi);
  double p = 0.0, q = 0.0, z = 0.0;
  PARK(vpred[0], vpred[1], vpred[2], p, q, z, phi, 1);

  const double ud = q;
  const double uq = p - w * rc[kE];
  const double u0 = z;
  const double u[5] = {(ud + st[1]) / 2.0, (uq + st[2]) / 2.0, (u0 + st[3]) / 2.0, 0.0, 0.0};
  st[1] = ud;
  st[2] = uq;
  st[3] = u0;

  double* xs = st + 4;
  double x[5];
  for (int r = 0; r < 5; ++r) {
    double s = 0.0;
    for (int c = 0; c < 5; ++c) s += k.p1[at(r, c)] * xs[c];
    for (int c = 0; c < 5; ++c) s += k.p2[at(r, c)] * u[c];
    x[r] = s;
  }
  for (int r = 0; r < 5; ++r) xs[r] = x[r];

  if (inverse_by_park) {
    double d = x[1], qq = x[0], zz = x[2];
    PARK(iabc[0], iabc[1], iabc[2], d, qq, zz, phi, -1);
  } else {
    double dq0[3] = {x[1], x[0], x[2]};
    PARK_DQ0(iabc, dq0, phi, 0);
  }
  return 0.5 * ((rc[kXd] * x[0] + rc[kXmd] * x[3] + rc[kE]) * x[1] - (rc[kXq] * x[1] + rc[kXmq] * x[4]) * x[0]);
}

// The step of a check/run pair: branch voltages in, Norton currents out.
double pair_step(std::int32_t ss, const std::int32_t* br, const double* rc, double* sf, double w) {
  double iabc[3];
  double vpred[3];
  const double te = step(rc, sf + kTheta, BRVOLT(ss, br[0]) * rc[kInvVb], BRVOLT(ss, br[1]) * rc[kInvVb],
                         BRVOLT(ss, br[2]) * rc[kInvVb], w, false, iabc, vpred);
  for (int n = 0; n < 3; ++n) CCBR(br[n], ss) = iabc[n] * rc[kIb] - GEQ(br[n], ss) * BRVOLT(ss, br[n]);
  return te;
}

// The older form with its own data lines: the state slice of 30 STORF.
constexpr std::int32_t kStorfLegacy = 30;
enum Legacy : int {
  kLVb = 0,
  kLIb = 1,
  kLWb = 2,
  kLXd = 4,
  kLXq = 5,
  kLXmd = 6,
  kLXmq = 7,
  kLXkd = 8,
  kLXkq = 9,
  kLXl = 10,
  kLRa = 11,
  kLRkd = 12,
  kLRkq = 13,
  kLE = 14,
  kLKd = 15,
  kLKq = 16,
  kLTheta = 17,  // then the inputs 18..20 and the currents 21..25
  kLGn = 26,
};

// A plain console line, then the stop (context 1: the data line and file).
[[noreturn]] void legacy_stop(const std::string& text, int code = 0) {
  console_free(text);
  ABORTRUN(kName, code);
}

// One data line of the legacy machine: comment lines skipped, then the
// values read in free form.
template <class... T>
void legacy_line(int line, T&... values) {
  RDCMNT();
  std::string where = "PM_MACHINE: data line " + std::to_string(line);
  where += " of 6";
  if (!input::at_data_line()) legacy_stop(where + " is missing", 1);
  const ReadResult r = read_values_unit(CURUNIT, values...);
  if (r.status == ReadStatus::EndOfFile) legacy_stop(where + ": Unexpected End_Of_File", 1);
  if (!r.ok()) legacy_stop(where + ": Error while reading data", 1);
}

// Reads the data lines and stores the parameters.
void legacy_setup(std::int32_t ss, const std::int32_t* nodes, const std::int32_t* dmp, double* sf) {
  double v = 0, ib = 0, wb = 0, xd = 0, xq = 0, xmd = 0, xmq = 0, xkd = 0, xkq = 0, xl = 0;
  double ra = 0, rkd = 0, rkq = 0, e = 0, rn = 0, rdamp = 0, tdamp = 0;
  legacy_line(1, v, ib, wb);
  legacy_line(2, xd, xq, xmd, xmq, xkd, xkq, xl);
  legacy_line(3, ra, rkd, rkq);
  legacy_line(4, e);
  legacy_line(5, rn);
  legacy_line(6, rdamp, tdamp);
  sf[kLVb] = 0.577350269189626 * v;
  sf[kLIb] = ib;
  sf[kLWb] = wb;
  const double par[] = {xd, xq, xmd, xmq, xkd, xkq, xl, ra, rkd, rkq, e};
  for (int k = 0; k < 11; ++k) sf[kLXd + k] = par[k];
  const double dd = xd * xkd - xmd * xmd;
  const double dq = xq * xkq - xmq * xmq;
  if (!(dd > 1e-10)) legacy_stop("Unrealistic D axis data");
  if (!(dq > 1e-10)) legacy_stop("Unrealistic Q axis data");
  // Values that no formula here could use.
  if (!(v > 0.0) || !(ib > 0.0) || !(wb > 0.0)) {
    std::string text = "PM_MACHINE: V, Ib and wb must be positive (V = " + num(v);
    text += ", Ib = " + num(ib);
    text += ", wb = " + num(wb);
    text += ")";
    legacy_stop(text);
  }
  if (!(xl > 0.0)) legacy_stop("PM_MACHINE: leakage reactance must be positive, Xl = " + num(xl));
  // A conductance 1 / Rn to ground at each terminal: Rn must be positive.
  if (!(rn > 0.0)) legacy_stop("PM_MACHINE: Norton resistance Rn must be positive, not " + num(rn));
  for (int k = 0; k < 3; ++k) REQUIRE_SWITCHED(kName, "damping", ss, dmp[k]);
  sf[kLKd] = 1.0 / dd;
  sf[kLKq] = 1.0 / dq;
  for (int k = kLTheta; k <= kLTheta + 8; ++k) sf[k] = 0.0;
  sf[kLGn] = 1.0 / rn;
  for (int k = 0; k < 3; ++k)
    if (nodes[k] != 0) ISNORTON(nodes[k], ss) = true;
  const double r = 0.577350269189626 * rdamp * v / ib;
  const double c = r > 0.0 ? 1e6 * tdamp * DELT / r : 0.0;
  for (int k = 0; k < 3; ++k) RC_BRANCH(ss, dmp[k], r, c);
  for (int k = 0; k < 3; ++k)
    if (nodes[k] != 0) HARMSOL_APPEND(1, nodes[k], 0, ss, xd * v / (ib * wb));
}

// The constants of a check/run pair from the legacy parameters, so that
// both forms share one step.
void legacy_constants(const double* sf, double* rc) {
  const double xd = sf[kLXd], xq = sf[kLXq], xmd = sf[kLXmd], xmq = sf[kLXmq], xkd = sf[kLXkd],
               xkq = sf[kLXkq], xl = sf[kLXl], ra = sf[kLRa], rkd = sf[kLRkd], rkq = sf[kLRkq];
  const double kd = sf[kLKd], kq = sf[kLKq];
  const double h = 0.5 * DELT * sf[kLWb];
  const double m = DELT * sf[kLWb];
  rc[kInvVb] = 1.0 / sf[kLVb];
  rc[kIb] = sf[kLIb];
  rc[kWb] = sf[kLWb];
  rc[kXd] = xd;
  rc[kXq] = xq;
  rc[kXmd] = xmd;
  rc[kXmq] = xmq;
  rc[kE] = sf[kLE];
  const double a[17] = {-ra * xkd * kd, xq * xkd * kd,  rkd * xmd * kd,  xmq * xkd * kd, -xd * xkq * kq,
                        -ra * xkq * kq, -xmd * xkq * kq, rkq * xmq * kq,  -ra / xl,       ra * xmd * kd,
                        -xq * xmd * kd, -rkd * xd * kd,  -xmd * xmq * kd, xd * xmq * kq,  ra * xmq * kq,
                        xmd * xmq * kq, -rkq * xq * kq};
  for (int k = 0; k < 17; ++k) rc[kMFirst + k] = h * a[k];
  const double c0[9] = {xkd * kd, -xmd * kd, xkq * kq, -xmq * kq, 1.0 / xl, -xmd * kd, xd * kd, -xmq * kq, xq * kq};
  for (int k = 0; k < 9; ++k) rc[kCFirst + k] = m * c0[k];
}

void check_branches(std::int32_t ss, const std::int32_t* br, const std::int32_t* dmp) {
  for (int n = 0; n < 3; ++n) {
    CHKBRANCH(kName, br[n], ss);
    CHKBRANCH(kName, dmp[n], ss);
  }
}

}  // namespace

void PM_MACHINE_CHK(const double& V, const double& S, const double& F, const double& XD, const double& XQ,
                    const double& XKD, const double& XKQ, const double& XL, const double& RA, const double& RKD,
                    const double& RKQ, const double& E0, const double& RN, const double& RDAMP,
                    const double& TDAMP) {
  const Data d{V, S, F, XD, XQ, XKD, XKQ, XL, RA, RKD, RKQ, E0, RN, RDAMP, TDAMP};
  check_common(d, false, kRtcf1);
}

void PM_MACHINE2_CHK(const double& V, const double& S, const double& F, const double& XD, const double& XQ,
                     const double& XKD, const double& XKQ, const double& XL, const double& RA, const double& RKD,
                     const double& RKQ, const double& E0, const double& RN, const double& RDAMP,
                     const double& TDAMP, const double& D, const double& TJ) {
  const Data d{V, S, F, XD, XQ, XKD, XKQ, XL, RA, RKD, RKQ, E0, RN * V * V / S, RDAMP, TDAMP};
  double* rc = check_common(d, true, kRtcf2);
  if (TJ <= 1e-38) {
    POSTWARN(MSGID1, MSGID2, 1, "Unrealistic inertica value, assumed 1.0 [s]");
    rc[kInvTj] = 1.0;
  } else {
    rc[kInvTj] = 1.0 / TJ;
  }
  rc[kDamp] = D;
}

void PM_MACHINE_RUN(const std::int32_t& SS, const std::int32_t& BA, const std::int32_t& BB,
                    const std::int32_t& BC, const std::int32_t& DA, const std::int32_t& DB,
                    const std::int32_t& DC, const double& W, double& TE) {
  double* sf = stor_take<StorFamily::STORF>(kStorf1);
  const double* rc = stor_slice<StorFamily::RTCF>(kRtcf1);
  const std::int32_t ss = SS;
  const std::int32_t br[3] = {BA, BB, BC};
  const std::int32_t dmp[3] = {DA, DB, DC};
  check_branches(ss, br, dmp);
  if (ISINITSTEP) define_branches(false, ss, br, dmp, rc);
  TE = pair_step(ss, br, rc, sf, W);
  NRTCF += kRtcf1;
}

void PM_MACHINE2_RUN(const std::int32_t& SS, const std::int32_t& BA, const std::int32_t& BB,
                     const std::int32_t& BC, const std::int32_t& DA, const std::int32_t& DB,
                     const std::int32_t& DC, const std::int32_t& MODE, const double& W, const double& TM) {
  double* sf = stor_take<StorFamily::STORF>(kStorf2);
  const double* rc = stor_slice<StorFamily::RTCF>(kRtcf2);
  const std::int32_t ss = SS;
  const std::int32_t br[3] = {BA, BB, BC};
  const std::int32_t dmp[3] = {DA, DB, DC};
  check_branches(ss, br, dmp);
  if (ISINITSTEP) {
    define_branches(true, ss, br, dmp, rc);
    if (MODE == 1) sf[kSpeed] = W;
  }
  double w = W;
  if (MODE == 0) {
    const double w_old = sf[kSpeed];
    const double a_old = sf[kAccel];
    const double a = rc[kInvTj] * (sf[kTorque] - TM - rc[kDamp] * w_old);
    sf[kAccel] = a;
    w = w_old + 0.5 * DELT * (a_old + a);
  }
  sf[kSpeed] = w;
  sf[kTorque] = pair_step(ss, br, rc, sf, w);
  NRTCF += kRtcf2;
}

void PM_MACHINE(const std::int32_t& SS, const std::int32_t* NODES, const std::int32_t& DA, const std::int32_t& DB,
                const std::int32_t& DC, const double& W, double& TE) {
  static double rc[kRtcf1];
  double* sf = stor_take<StorFamily::STORF>(kStorfLegacy);
  const std::int32_t ss = SS;
  const std::int32_t nodes[3] = {NODES[0], NODES[1], NODES[2]};
  const std::int32_t dmp[3] = {DA, DB, DC};
  CHKSUBSYS(kName, ss);
  for (int k = 0; k < 3; ++k) {
    if (nodes[k] != 0) CHKNODE(kName, nodes[k], ss);
    CHKBRANCH(kName, dmp[k], ss);
  }
  if (ISINITSTEP) legacy_setup(ss, nodes, dmp, sf);
  legacy_constants(sf, rc);
  const double vb = sf[kLVb];
  double v[3];
  for (int k = 0; k < 3; ++k) v[k] = nodes[k] != 0 ? VNODE(nodes[k], ss) / vb : 0.0;
  double iabc[3];
  double vpred[3];
  TE = step(rc, sf + kLTheta, v[0], v[1], v[2], W, true, iabc, vpred);
  const double gn = sf[kLGn];
  for (int k = 0; k < 3; ++k) {
    if (nodes[k] == 0) continue;
    CNORTON(nodes[k], ss) += -sf[kLIb] * iabc[k] + gn * vb * vpred[k];
    GNORTON(nodes[k], ss) += gn;
  }
}

}  // namespace kalvo
