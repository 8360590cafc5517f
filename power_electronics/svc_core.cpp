// The compensator's step, shared by both forms: valves, stage switching,
// the phase-locked loop with the twelve pulses, and the integration of the
// internal circuit in sub-steps cut finer where a valve turns off.

#include "power_electronics/svc_core.hpp"

#include <algorithm>
#include <cmath>

#include "base/nint.hpp"
#include "controls/blocks.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "power_electronics/svc.hpp"

namespace kalvo {

namespace svc {

// One work area for every compensator; SVC_RUN and SVC_LEGACY refill it before stepping, so the
// functions here act on whichever compensator is being stepped.
Work W{};

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kThird = 2.0943951023931953;  // 2 pi / 3
// Offset of the group-2 pulse references from group 1's.
constexpr double kGroup2 = 2.6179938779914953;  // 5 pi / 6

// Voltage across capacitor branch k (0..5) from the capacitor voltages.
double branch_voltage(const double* y, int k) {
  // Each delta has two free voltages; its third branch voltage is minus their sum, so branches
  // 0..2 use y[0], y[1] and branches 3..5 use y[2], y[3].
  switch (k) {
    case 0: return y[0];
    case 1: return y[1];
    case 2: return -(y[0] + y[1]);
    case 3: return y[2];
    case 4: return y[3];
    default: return -(y[2] + y[3]);
  }
}

// Ten held stage voltages per branch, matching the clamp of NCAP to 10.
double& stage_v(int k, int j) { return W.s[W.lay->stage_v + 10 * k + j]; }  // k, j from 0

// Pulse and resistance slots of the forward and reverse valve of pair k.
int pulse_fwd(int k) { return k < 3 ? slot::PULSE_FWD1 + k : slot::PULSE_FWD2 + k - 3; }
int pulse_rev(int k) { return k < 3 ? slot::PULSE_REV1 + k : slot::PULSE_REV2 + k - 3; }
int r_fwd(int k) { return k < 3 ? slot::R_FWD1 + k : slot::R_FWD2 + k - 3; }
int r_rev(int k) { return k < 3 ? slot::R_REV1 + k : slot::R_REV2 + k - 3; }

// Only five winding currents are read, because accept stores the third secondary current as minus
// the sum of the other two.
void load_states() {
  const double* s = W.s;
  for (int k = 0; k < 3; ++k) {
    W.ip[k] = s[slot::IP + k];
    W.iw[k] = s[slot::IW1 + k];
    W.vs[k] = s[slot::VS1 + k];
    W.vs[k + 3] = s[slot::VS2 + k];
    W.il[k] = s[slot::IL1 + k];
    W.il[k + 3] = s[slot::IL2 + k];
  }
  W.iw[3] = s[slot::IW2];
  W.iw[4] = s[slot::IW2 + 1];
  W.y[0] = s[slot::Y12];
  W.y[1] = s[slot::Y12 + 1];
  W.y[2] = s[slot::Y34];
  W.y[3] = s[slot::Y34 + 1];
}

void store_y() {
  double* s = W.s;
  s[slot::Y12] = W.y[0];
  s[slot::Y12 + 1] = W.y[1];
  s[slot::Y34] = W.y[2];
  s[slot::Y34 + 1] = W.y[3];
}

// Capacitor-voltage derivatives from the coefficient matrices.
void cap_derivs(const double* iw, const double* il, const double* y, double* dy) {
  // Group 1 combines winding and reactor currents per branch, with its two capacitor voltages;
  // group 2 has two winding currents, three reactor currents and two capacitor voltages.
  const double u[5] = {iw[0] + il[0], iw[1] + il[1], iw[2] + il[2], y[0], y[1]};
  const double v[7] = {iw[3], iw[4], il[3], il[4], il[5], y[2], y[3]};
  for (int r = 0; r < 2; ++r) {
    double a = 0.0;
    for (int c = 0; c < 5; ++c) a += W.h[r][c] * u[c];
    dy[r] = a;
    double b = 0.0;
    for (int c = 0; c < 7; ++c) b += W.k[r][c] * v[c];
    dy[2 + r] = b;
  }
}

// i = C·dv/dt per branch; the third branch of each delta uses the negated sum of the two
// derivatives.
void branch_currents(const double* dy, double* ib) {
  ib[0] = W.cap[0] * dy[0];
  ib[1] = W.cap[1] * dy[1];
  ib[2] = -W.cap[2] * (dy[0] + dy[1]);
  ib[3] = W.cap[3] * dy[2];
  ib[4] = W.cap[4] * dy[3];
  ib[5] = -W.cap[5] * (dy[2] + dy[3]);
}

// Valve current of pair k: the reactor current less the snubber current.
double valve_current(int k, const double* il, const double* vs) {
  return il[k] - W.csnub * (W.qa[k] * il[k] + W.qb[k] * vs[k]);
}

void valve_coefficients(const double* rv) {
  double* s = W.s;
  for (int k = 0; k < 6; ++k) {
    // rsnub = 1000 with rv = RON = 0.01 gives w ≈ 1e-5, and with rv = ROFF = 1e6 gives w ≈ 0.999,
    // so the snubber matters mostly while the pair is off.
    const double w = 1.0 / (1.0 + W.rsnub / rv[k]);
    W.qa[k] = w / W.csnub;
    W.qb[k] = -W.qa[k] / rv[k];
    W.qc[k] = -(W.rsnub / W.ltcr) * w;
    W.qd[k] = -w / W.ltcr;
    // Stored so later steps reload them in begin_step without recomputing.
    s[slot::QA + k] = W.qa[k];
    s[slot::QB + k] = W.qb[k];
    s[slot::QC + k] = W.qc[k];
    s[slot::QD + k] = W.qd[k];
  }
}

void capacitor_coefficients() {
  const double r = W.rdis;
  const double c1 = W.cap[0], c2 = W.cap[1], c3 = W.cap[2];
  // d1 is one over c1c2 + c2c3 + c3c1, written with one fewer product.
  const double d1 = 1.0 / ((c2 + c3) * c1 + c2 * c3);
  double (&h)[2][5] = W.h;
  h[0][0] = -(c2 + c3) * d1;
  h[0][1] = c3 * d1;
  h[0][2] = c2 * d1;
  h[0][3] = -(2.0 * c2 + c3) / r * d1;
  h[0][4] = (c3 - c2) / r * d1;
  h[1][0] = c3 * d1;
  h[1][1] = -(c1 + c3) * d1;
  h[1][2] = c1 * d1;
  h[1][3] = (c3 - c1) / r * d1;
  h[1][4] = -(2.0 * c1 + c3) / r * d1;
  const double c4 = W.cap[3], c5 = W.cap[4], c6 = W.cap[5];
  const double d2 = 1.0 / ((c5 + c6) * c4 + c5 * c6);
  double (&k)[2][7] = W.k;
  k[0][0] = c5 * d2;
  k[0][1] = -c6 * d2;
  k[0][2] = -(c5 + c6) * d2;
  k[0][3] = c6 * d2;
  k[0][4] = c5 * d2;
  k[0][5] = -(2.0 * c5 + c6) / r * d2;
  k[0][6] = (c6 - c5) / r * d2;
  k[1][0] = c4 * d2;
  k[1][1] = (c4 + c6) * d2;
  k[1][2] = c6 * d2;
  k[1][3] = -(c4 + c6) * d2;
  k[1][4] = c4 * d2;
  k[1][5] = (c6 - c4) / r * d2;
  k[1][6] = -(2.0 * c4 + c6) / r * d2;
  const Layout& lay = *W.lay;
  double* s = W.s;
  // Written to the slice so that begin_step can reload them on steps where no stage switches.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 5; ++j) s[lay.h[i][j]] = h[i][j];
    for (int j = 0; j < 7; ++j) s[lay.k[i][j]] = k[i][j];
  }
  for (int j = 0; j < 6; ++j) s[lay.cap + j] = W.cap[j];
}

// The state vector of the integration: i1..i8, vs(1..6), iL(1..6), Y1..Y4.
constexpr int kStates = 24;
struct Z {
  double v[kStates];
};

void to_z(Z& z) {
  for (int k = 0; k < 3; ++k) z.v[k] = W.ip[k];
  for (int k = 0; k < 5; ++k) z.v[3 + k] = W.iw[k];
  for (int k = 0; k < 6; ++k) z.v[8 + k] = W.vs[k];
  for (int k = 0; k < 6; ++k) z.v[14 + k] = W.il[k];
  for (int k = 0; k < 4; ++k) z.v[20 + k] = W.y[k];
}

void deriv(const Z& z, Z& dz) {
  const double* v = z.v;
  double* d = dz.v;
  SVC_DERIV(v, v + 3, v + 8, v + 14, v + 20, d, d + 3, d + 8, d + 14, d + 20);
}

// Step fraction of the pass; FIRST on the first pass of the step. Returns
// whether a valve would turn off at the end of the pass; the new states
// are left in NEW.
bool pass(const StepArgs& a, double fr, bool first, Z& znew) {
  double* s = W.s;
  const Layout& lay = *W.lay;
  // Each pass starts from the last accepted states in the slice, so a pass redone finer restarts
  // at the beginning of the sub-step.
  load_states();
  double dy[4];
  cap_derivs(W.iw, W.il, W.y, dy);
  branch_currents(dy, W.ib);
  double dv[6];
  for (int k = 0; k < 6; ++k) dv[k] = valve_current(k, W.il, W.vs);

  // Firing.
  if (a.fmode == 0) {
    // Only the first pass of the step fires, so the phase-locked loop advances once per step by
    // DELT; with FMODE other than 0 and ENABLE at 1 or more, the stored pulses are left as they
    // are.
    if (first) SVC_FIRING(a.alpha, a.kp, a.ki, a.enable, W.vr[0], W.vr[1], W.vr[2]);
  } else if (a.enable < 1) {
    for (int k = 0; k < 6; ++k) s[pulse_fwd(k)] = s[pulse_rev(k)] = 0.0;
  }

  // Valves.
  s[slot::REFRESH] = 0.0;
  bool changed = false;
  double rv[6];
  for (int k = 0; k < 6; ++k) {
    std::int32_t st = 0;
    VALVE_STATE(dv[k], s[pulse_fwd(k)], s[r_fwd(k)], W.ron, W.roff, st);
    changed = changed || st != 0;
    st = 0;
    // The reverse valve of the pair sees the pair current negated.
    const double minus = -dv[k];
    VALVE_STATE(minus, s[pulse_rev(k)], s[r_rev(k)], W.ron, W.roff, st);
    changed = changed || st != 0;
    // The pair conducts when either valve is on, so the smaller resistance is used.
    rv[k] = std::min(s[r_fwd(k)], s[r_rev(k)]);
  }
  if (changed) s[slot::REFRESH] = 1.0;
  if (W.init || changed) valve_coefficients(rv);

  // Stage command.
  std::int32_t& cmd = *a.cmd;
  // A command is taken only while idle, and moves the target by one; at a limit it is zeroed, e.g.
  // target 3 with ncap 3 and cmd +1 gives cmd 0. While switching, every command is zeroed.
  if (W.dir == 0) {
    if (cmd > 0) {
      if (W.target == W.ncap) {
        cmd = 0;
      } else {
        cmd = 1;
        W.target += 1;
        W.dir = 1;
      }
    } else if (cmd < 0) {
      if (W.target == 0) {
        cmd = 0;
      } else {
        cmd = -1;
        W.target -= 1;
        W.dir = -1;
      }
    }
  } else {
    cmd = 0;
  }

  // Stage switching, one branch at a time at its zero crossing.
  std::int32_t switched = 0;
  for (std::int32_t k = 1; k <= 6; ++k) {
    std::int32_t done = 0;
    TSC_STAGE_SWITCH(k, W.target, W.cst, W.cmin, W.dir, done);
    switched += done;
  }
  // Switching ends once all six branches hold the target count.
  if (!(cmd == 0 && W.dir == 0)) {
    bool all = true;
    for (int k = 0; k < 6; ++k) all = all && W.nst[k] == W.target;
    if (all) W.dir = 0;
  }
  // A switch made here stays even when the pass is redone finer: so does
  // the charge it redistributed.
  if (switched > 0) store_y();

  // Stage voltages.
  const double decay = 1.0 - DELT / (W.cst * W.rdis);
  for (int k = 0; k < 6; ++k) {
    if (first)
      for (int j = W.nst[k]; j < W.ncap; ++j) stage_v(k, j) = stage_v(k, j) * decay;
    const double vb = branch_voltage(W.y, k);
    // Connected stages follow their branch voltage.
    for (int j = 0; j < W.nst[k]; ++j) stage_v(k, j) = vb;
  }
  for (int k = 0; k < 6; ++k) {
    s[lay.ib + k] = W.ib[k];
    s[lay.nst + k] = W.nst[k];
  }
  s[lay.target] = W.target;
  s[lay.dir] = W.dir;
  if (W.init || switched > 0) capacitor_coefficients();

  // Predictor and two corrector passes.
  const double h = fr * DELT;
  // Euler predictor, then two correctors, each re-evaluating the derivative at the latest estimate
  // and stepping again from z0; the last derivatives of the eight currents are kept for accept.
  Z z0, z1, dz;
  to_z(z0);
  deriv(z0, dz);
  for (int i = 0; i < kStates; ++i) z1.v[i] = z0.v[i] + h * dz.v[i];
  deriv(z1, dz);
  for (int i = 0; i < kStates; ++i) z1.v[i] = z0.v[i] + h * dz.v[i];
  deriv(z1, dz);
  for (int i = 0; i < kStates; ++i) znew.v[i] = z0.v[i] + h * dz.v[i];
  for (int i = 0; i < 8; ++i) W.dx[i] = dz.v[i];

  // Would a valve turn off at the end of the pass?
  bool off = false;
  // Tested on copies of the resistances, so the stored valve states do not change here.
  for (int k = 0; k < 6; ++k) {
    const double i_new = valve_current(k, znew.v + 14, znew.v + 8);
    double r = s[r_fwd(k)];
    std::int32_t st = 0;
    VALVE_STATE(i_new, s[pulse_fwd(k)], r, W.ron, W.roff, st);
    off = off || st == -1;
    r = s[r_rev(k)];
    st = 0;
    const double minus = -i_new;
    VALVE_STATE(minus, s[pulse_rev(k)], r, W.ron, W.roff, st);
    off = off || st == -1;
  }
  return off;
}

void accept(const Z& z) {
  double* s = W.s;
  const double* v = z.v;
  for (int k = 0; k < 3; ++k) {
    s[slot::IP + k] = v[k];
    s[slot::IW1 + k] = v[3 + k];
    s[slot::VS1 + k] = v[8 + k];
    s[slot::VS2 + k] = v[11 + k];
    s[slot::IL1 + k] = v[14 + k];
    s[slot::IL2 + k] = v[17 + k];
  }
  s[slot::IW2] = v[6];
  s[slot::IW2 + 1] = v[7];
  // The third secondary winding current is minus the sum of the other two, as in the reduction of
  // the inductance matrix.
  s[slot::IW2 + 2] = -(v[6] + v[7]);
  const double y1 = v[20], y2 = v[21], y3 = v[22], y4 = v[23];
  s[slot::Y12] = y1;
  s[slot::Y12 + 1] = y2;
  s[slot::Y34] = y3;
  s[slot::Y34 + 1] = y4;
  double v9 = 0.0;
  // f dotted with the current derivatives of the last corrector gives the voltage of the
  // eliminated winding.
  for (int j = 0; j < 8; ++j) v9 += W.f[j] * W.dx[j];
  double* x = s + W.lay->x;
  x[0] = y1;
  x[1] = y2;
  x[2] = -(y1 + y2);
  x[5] = v9;
  x[4] = v9 - y4;
  x[3] = v9 - y3 - y4;
  s[slot::Y3SUM] = -(y1 + y2);
}

}  // namespace

// On the initial step every branch starts with nc0 stages (CMIN when nc0 is 0, else nc0·CST),
// stage voltages at zero and valves off; otherwise counts, capacitances and target come from the
// slice. The coefficients loaded here are recomputed by pass on the initial step.
void begin_step(std::int32_t nc0) {
  double* s = W.s;
  const Layout& lay = *W.lay;
  W.dir = nint(s[lay.dir]);
  if (W.init) {
    for (int k = 0; k < 6; ++k) {
      W.cap[k] = nc0 == 0 ? W.cmin : nc0 * W.cst;
      W.nst[k] = nc0;
      for (int j = 0; j < 10; ++j) stage_v(k, j) = 0.0;
      s[r_fwd(k)] = W.roff;
      s[r_rev(k)] = W.roff;
    }
    W.target = nc0;
  } else {
    W.target = nint(s[lay.target]);
    for (int k = 0; k < 6; ++k) {
      W.nst[k] = nint(s[lay.nst + k]);
      W.cap[k] = s[lay.cap + k];
    }
  }
  for (int k = 0; k < 6; ++k) {
    W.ibo[k] = s[lay.ib + k];
    W.qa[k] = s[slot::QA + k];
    W.qb[k] = s[slot::QB + k];
    W.qc[k] = s[slot::QC + k];
    W.qd[k] = s[slot::QD + k];
  }
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 5; ++j) W.h[i][j] = s[lay.h[i][j]];
    for (int j = 0; j < 7; ++j) W.k[i][j] = s[lay.k[i][j]];
  }
}

void run_substeps(const StepArgs& a) {
  Z z;
  // nsub = 4 and nfine = 5 give nominal 0.25 and fine 0.05 of DELT.
  const double nominal = 1.0 / a.nsub;
  const double fine = 1.0 / (static_cast<double>(a.nsub) * a.nfine);
  for (std::int32_t n = 1; n <= a.nsub; ++n) {
    // Every sub-step starts with a nominal pass; a refinement ends with
    // its sub-step.
    const bool off = pass(a, nominal, n == 1, z);
    // Without a turn-off, or with no finer cut, the nominal pass is kept.
    if (!off || a.nfine <= 1) {
      accept(z);
      continue;
    }
    // The nominal result is dropped and the sub-step is redone in fine passes from the last
    // accepted states.
    for (std::int32_t m = 1; m <= a.nfine; ++m) {
      const bool off_m = pass(a, fine, false, z);
      accept(z);
      if (!off_m) continue;
      // The rest of the sub-step is done in one pass: a turn-off at m = 2 leaves 3/20 = 0.15 DELT,
      // adding up to the 0.25 of a nominal sub-step.
      if (m < a.nfine) {
        const double rest = static_cast<double>(a.nfine - m) / (static_cast<double>(a.nsub) * a.nfine);
        pass(a, rest, false, z);
        accept(z);
      }
      break;
    }
  }
}

// Substitutes the last winding's current, minus the sum of those at 6 and 7, so row and column 8
// vanish; t is written by columns (row a, column b at b·8 + a).
void reduce_inductances(const double (&L)[9][9], double* t, double* f) {
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) {
      double v;
      if (a < 6 && b < 6)
        v = L[a][b];
      else if (a < 6)
        v = L[a][b] - L[a][8];
      else if (b < 6)
        v = L[a][b] - L[8][b];
      else
        v = L[a][b] - L[a][8] - L[8][b] + L[8][8];
      t[b * 8 + a] = v;
    }
  }
  for (int j = 0; j < 8; ++j) f[j] = j < 6 ? L[8][j] : L[8][j] - L[8][8];
}

void low_voltage_map(double* e) {
  for (int i = 0; i < 32; ++i) e[i] = 0.0;
  // Indices from 1; the matrix is 8 by 4, stored by columns, the layout MATMULT is given in SVC.
  auto at = [e](int i, int c) -> double& { return e[(c - 1) * 8 + (i - 1)]; };
  at(4, 1) = 1.0;
  at(6, 1) = -1.0;
  at(5, 2) = 1.0;
  at(6, 2) = -1.0;
  at(7, 3) = -1.0;
  at(7, 4) = -1.0;
  at(8, 4) = -1.0;
}

}  // namespace svc

using svc::W;

// The eight current derivatives are gam times the predicted primary voltages (its first three
// columns) plus d times the capacitor voltages; IP is not read.
void SVC_DERIV([[maybe_unused]] const double* IP, const double* IW, const double* VS, const double* IL, const double* Y, double* DIP,
               double* DIW, double* DVS, double* DIL, double* DY) {
  for (int i = 0; i < 8; ++i) {
    double a = 0.0;
    for (int j = 0; j < 3; ++j) a += W.gam[i][j] * W.vr[j];
    for (int c = 0; c < 4; ++c) a += W.d[i][c] * Y[c];
    if (i < 3)
      DIP[i] = a;
    else
      DIW[i - 3] = a;
  }
  for (int k = 0; k < 6; ++k) {
    // Both groups share the three rows of g, branch k using row k mod 3.
    const int r = k % 3;
    const double ua = k < 3 ? Y[0] : Y[2];
    const double ub = k < 3 ? Y[1] : Y[3];
    const double gb = W.g[r][0] * ua + W.g[r][1] * ub;
    DIL[k] = gb + W.qc[k] * IL[k] + W.qd[k] * VS[k];
    DVS[k] = W.qa[k] * IL[k] + W.qb[k] * VS[k];
  }
  svc::cap_derivs(IW, IL, Y, DY);
}

void VALVE_STATE(const double& I, const double& P, double& R, const double& RON, const double& ROFF,
                 std::int32_t& STATE) {
  // A resistance equal to neither RON nor ROFF within 1e-6 leaves STATE untouched, which is why
  // callers set it to 0 first.
  if (std::fabs(R - RON) <= 1e-6) {
    if (I < 0.0) {
      R = ROFF;
      STATE = -1;
    } else {
      STATE = 0;
    }
  } else if (std::fabs(R - ROFF) <= 1e-6) {
    if (P > 0.5 && I > 0.0) {
      R = RON;
      STATE = 1;
    } else {
      STATE = 0;
    }
  }
}

void TSC_STAGE_SWITCH(const std::int32_t& K, const std::int32_t& TARGET, const double& CST, const double& CMIN,
                      const std::int32_t& DIR, std::int32_t& DONE) {
  const int k = K - 1;
  const std::int32_t c = W.nst[k];
  const double vb = svc::branch_voltage(W.y, k);
  double* vy = W.s + W.lay->vy;
  double vs1 = 0.0;
  // Below ncap, vs1 is the voltage across the next stage's switch: branch voltage less that
  // stage's held voltage; while idle, vy only tracks it.
  if (c < W.ncap) {
    vs1 = vb - svc::stage_v(k, c);
    if (DIR == 0) {
      vy[k] = vs1;
      DONE = 0;
      return;
    }
  }
  if (c == TARGET || DIR == 0) {
    DONE = 0;
    return;
  }
  if (DIR > 0) {
    // A stage is added only when vs1 has changed sign since the value remembered in vy, i.e. at
    // its zero crossing.
    if (vs1 * vy[k] >= 0.0) {
      vy[k] = vs1;
      DONE = 0;
      return;
    }
  } else if (W.ib[k] * W.ibo[k] > 0.0) {
    DONE = 0;
    return;
  }
  double q[6];
  for (int j = 0; j < 6; ++j) q[j] = W.cap[j] * svc::branch_voltage(W.y, j);
  // Charge moves with the stage: an added stage brings CST times its held voltage, a removed one
  // takes CST times the branch voltage, or CST - CMIN for the last stage since the branch keeps
  // CMIN.
  if (DIR > 0)
    q[k] = q[k] + CST * svc::stage_v(k, c);
  else if (c > 1)
    q[k] = q[k] - CST * vb;
  else
    q[k] = q[k] - (CST - CMIN) * vb;
  W.cap[k] = (c + DIR) * CST;
  if (std::fabs(W.cap[k]) < 1e-6) W.cap[k] = CMIN;
  for (int g = 0; g < 2; ++g) {
    const double* cp = W.cap + 3 * g;
    const double* qg = q + 3 * g;
    // Recomputes both capacitor voltages of each delta from the branch charges and the new
    // capacitances; the third branch voltage then follows from branch_voltage.
    const double s1 = 1.0 / (1.0 / cp[0] + 1.0 / cp[1] + 1.0 / cp[2]);
    const double q1 = ((1.0 / cp[1] + 1.0 / cp[2]) * qg[0] - qg[1] / cp[1] - qg[2] / cp[2]) * s1;
    const double q2 = ((1.0 / cp[2] + 1.0 / cp[0]) * qg[1] - qg[2] / cp[2] - qg[0] / cp[0]) * s1;
    W.y[2 * g] = q1 / cp[0];
    W.y[2 * g + 1] = q2 / cp[1];
  }
  // The stage just removed, the top connected one, keeps the branch voltage it held.
  if (DIR < 0) svc::stage_v(k, c - 1) = vb;
  W.nst[k] = c + DIR;
  DONE = 1;
}

namespace {

// Brings an angle into [0, 2π).
double wrap_angle(double a) {
  while (a < 0.0) a += svc::kTwoPi;
  while (a >= svc::kTwoPi) a -= svc::kTwoPi;
  return a;
}

}  // namespace

double SVC_FIRING(const double& ALPHA, const double& KP, const double& KI, const std::int32_t& ENABLE,
                  const double& VA, const double& VB, const double& VC) {
  // The pulses and loop states of the slice starting at NEXC + 1; NEXC itself is advanced only by
  // the caller.
  double* s = stor_slice_at<StorFamily::STOR>(static_cast<std::int64_t>(NEXC) + 1, 36) - 1;
  double theta = s[svc::slot::THETA];
  // Phase error scaled by a fixed 100, where SVC_PLL divides by VBASE.
  const double e = (std::sin(theta) * (VB - VC) * 0.707106781186548 +
                    std::cos(theta) * (VA - 0.5 * (VB + VC)) * 0.816496580927726) /
                   100.0;
  s[svc::slot::PLL_INT] = s[svc::slot::PLL_INT] + DELT * e;
  // The limits are 0.8 and 1.2 times the centre value, as SVC_PLL applies around 2π·F0.
  const double w = LIMITER(301.59289474462014, 452.38934211693015,
                           376.99111843077515 + KI * s[svc::slot::PLL_INT] + KP * e);
  theta = theta + w * DELT;
  // One subtraction suffices while w·DELT stays below 2π.
  if (theta >= svc::kTwoPi) theta -= svc::kTwoPi;
  s[svc::slot::THETA] = theta;
  const double t2 = theta - svc::kGroup2;
  // Group 1's six references are 2π/3 apart, with each reverse valve π later; group 2 repeats them
  // shifted by kGroup2.
  const double raw[12] = {theta,
                          theta - svc::kThird,
                          theta + svc::kThird,
                          theta - svc::kPi,
                          theta - svc::kThird - svc::kPi,
                          theta + svc::kThird - svc::kPi,
                          t2,
                          t2 - svc::kThird,
                          t2 + svc::kThird,
                          t2 - svc::kPi,
                          t2 - svc::kThird - svc::kPi,
                          t2 + svc::kThird - svc::kPi};
  // Group 1 pulses go to slots 1 to 6, group 2 to slots 31 to 36.
  static constexpr int kPulseSlot[12] = {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36};
  double any = 0.0;
  for (int p = 0; p < 12; ++p) {
    const double ref = wrap_angle(raw[p]);
    // A pulse is on while its wrapped reference lies between ALPHA and π: ALPHA = 2.0 gives pulses
    // for references in (2.0, 3.1416).
    const double on = ENABLE >= 1 && ref > ALPHA && ref < svc::kPi ? 1.0 : 0.0;
    s[kPulseSlot[p]] = on;
    if (on > 0.0) any = 1.0;
  }
  return any;
}

void SVC_PLL(const double& VA, const double& VB, const double& VC, double& SINT, double& COST, const double& KP,
             const double& KI, const double& VBASE, const double& F0, double& THETA) {
  double* s = stor_slice_at<StorFamily::STOR>(static_cast<std::int64_t>(NEXC) + 1, 30) - 1;
  double theta = s[svc::slot::THETA];
  // SINT and COST come from the angle before this step's advance; THETA returns the new one.
  SINT = std::sin(theta);
  COST = std::cos(theta);
  const double e =
      (COST * (VA - 0.5 * (VB + VC)) * 0.816496580927726 + SINT * (VB - VC) * 0.707106781186548) / VBASE;
  s[svc::slot::PLL_INT] = s[svc::slot::PLL_INT] + DELT * e;
  const double w0 = svc::kTwoPi * F0;
  const double w = LIMITER(w0 * 0.8, w0 * 1.2, w0 + KI * s[svc::slot::PLL_INT] + KP * e);
  theta = theta + w * DELT;
  if (theta >= svc::kTwoPi) theta -= svc::kTwoPi;
  s[svc::slot::THETA] = theta;
  THETA = theta;
}

}  // namespace kalvo
