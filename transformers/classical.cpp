// Classical transformer models: two-, three- and four-winding transformers,
// auto-transformers and the direct resistance and inductance entries. Each
// turns its data into TFPARM and hands over to TRANSFORMER.
//
// Kind 1 (IDEAL = 1, no magnetising current): inverse inductances Γ from
// the leakages. Kind 2: self inductances from the magnetising current,
// L(k, k) = Vk / (w m Ik), and for each pair j < k of the TFPARM order the
// mutual inductance L(j, k) = (1 - Xjk Zj / (2 w L(j, j))) sqrt(L(j, j) L(k, k)).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s4.hpp"
#include "power_electronics/matrix.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "transformers/nameplate.hpp"

namespace kalvo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTiny = 1e-32;

// Upper-triangle entry (j <= k) of the winding matrices in TFPARM.
void put(std::int32_t j, std::int32_t k, double r, double x) {
  // Row 2j-1 of column k holds the resistance and row 2j the reactance or inductance term, so
  // put(2, 3, r, x) writes rows 3 and 4 of column 3.
  TFPARM(2 * j - 1, k) = r;
  TFPARM(2 * j, k) = x;
}

// The checks of a model: every failure posted as an error at once, one
// stop at the end when any failed.
class Checks {
 public:
  // Collects failures so a user sees every bad value of one model in a single run; finish must
  // come after all fail_if calls.
  explicit Checks(std::string_view routine) : routine_(routine) {}
  void fail_if(bool failed, std::string_view text) {
    if (!failed) return;
    POSTMSG(MSGID1, MSGID2, 2, 1, text);
    failed_ = true;
  }
  // The threshold is kTiny, so zero and negative ratings or leakages fail as well as tiny ones.
  void ratings(double mva, std::initializer_list<double> volts, std::initializer_list<double> leaks) {
    fail_if(mva < kTiny, "Unrealistic Transformer MVA Rating.");
    fail_if(std::any_of(volts.begin(), volts.end(), [](double v) { return v < kTiny; }),
            "Unrealistic Transformer Voltage Rating.");
    fail_if(std::any_of(leaks.begin(), leaks.end(), [](double x) { return x < kTiny; }),
            "Unrealistic Transformer Leakage Value.");
  }
  // Stops the run once, under the routine name given at construction, when at least one check
  // failed.
  void finish() const {
    if (failed_) ABORTRUN(routine_, 0);
  }

 private:
  std::string_view routine_;
  bool failed_ = false;
};

// Kind 2 of N windings: self inductances from the magnetising fraction m,
// mutual ones from the leakages X(j, k) (j < k) of the TFPARM order.
template <std::size_t N>
void magnetising(const std::array<double, N>& V, const std::array<double, N>& R,
                 const std::array<std::array<double, N>, N>& X, double mva, double w, double m) {
  // Per winding, I = mva / V, so Z = V^2 / mva and L = Z / (w m): the self inductance is the base
  // impedance over w times the magnetising fraction.
  std::array<double, N> L{}, Z{};
  for (std::size_t k = 0; k < N; ++k) {
    const double I = mva / V[k];
    Z[k] = V[k] / I;
    L[k] = V[k] / (w * m * I);
  }
  // Column k gets its mutual terms (j < k) before its diagonal; resistance is written only on the
  // diagonal.
  for (std::size_t k = 0; k < N; ++k) {
    const auto kk = static_cast<std::int32_t>(k + 1);
    for (std::size_t j = 0; j < k; ++j) {
      // Since L[j] = Z[j] / (w m), the factor reduces to 1 - X m / 2; for X = 0.1 and m = 0.01 it
      // is 0.9995 of sqrt(L[j] L[k]).
      const double l = (1.0 - X[j][k] * Z[j] / (2.0 * w * L[j])) * std::sqrt(L[j] * L[k]);
      put(static_cast<std::int32_t>(j + 1), kk, 0.0, l);
    }
    put(kk, kk, R[k], L[k]);
  }
}

// Kind 1 of three windings: the star equivalent referred to winding 1.
void ideal_three(double x12, double x13, double x23, double z1, double w, double a2, double a3,
                 const std::array<double, 3>& R) {
  // Star legs from the pair leakages, for example x12 = 0.1, x13 = 0.2, x23 = 0.15 give legs
  // 0.075, 0.025 and 0.125 per unit before the z1 / w scaling.
  const double L1 = (x12 + x13 - x23) * 0.5 * z1 / w;
  const double L2 = (x12 - x13 + x23) * 0.5 * z1 / w;
  const double L3 = (x13 - x12 + x23) * 0.5 * z1 / w;
  // P is the determinant term of the star; dividing by it inverts the star network, and the a2, a3
  // factors refer windings 2 and 3 back to winding 1.
  const double P = (L2 + L3) * L1 + L2 * L3;
  put(1, 1, R[0], (L2 + L3) / P);
  put(1, 2, 0.0, -a2 * L3 / P);
  put(2, 2, R[1], (L1 + L3) * a2 * a2 / P);
  put(1, 3, 0.0, -a3 * L2 / P);
  put(2, 3, 0.0, -a2 * a3 * L1 / P);
  put(3, 3, R[2], (L1 + L2) * a3 * a3 / P);
}

// Any IDEAL other than 1, including 0 or negative values, selects the magnetising model.
std::int32_t kind_of(std::int32_t ideal) { return ideal == 1 ? 1 : 2; }

// The four-winding models after their checks.
void four_windings(std::int32_t itf, std::int32_t kind, double mva, double f, const std::array<double, 6>& x,
                   const std::array<double, 4>& V, const std::array<double, 4>& R, double im) {
  // x arrives in the order X12, X13, X14, X23, X24, X34, which the two branches rearrange
  // differently.
  const double w = kTwoPi * f;
  if (kind == 1) {
    // Pairs in column order of the upper triangle: X12, X13, X23, X14, X24, X34.
    const std::array<double, 6> xp{x[0], x[1], x[3], x[2], x[4], x[5]};
    // TF_LEAKINV fills gam column by column, so the entry for row j, column k sits at (k - 1) * 4
    // + (j - 1).
    std::array<double, 16> gam{};
    const std::int32_t n = 4;
    TF_LEAKINV(n, f, mva, xp.data(), V.data(), gam.data());
    for (std::int32_t k = 1; k <= 4; ++k)
      for (std::int32_t j = 1; j <= k; ++j)
        put(j, k, j == k ? R[static_cast<std::size_t>(k - 1)] : 0.0,
            gam[static_cast<std::size_t>((k - 1) * 4 + (j - 1))]);
  } else {
    // Only the upper triangle X[j][k] with j < k is read by magnetising; the rest stays zero.
    std::array<std::array<double, 4>, 4> X{};
    X[0][1] = x[0];
    X[0][2] = x[1];
    X[0][3] = x[2];
    X[1][2] = x[3];
    X[1][3] = x[4];
    X[2][3] = x[5];
    // IM is a percentage; 0.01 turns it into the fraction m.
    magnetising(V, R, X, mva, w, im * 0.01);
  }
  TRANSFORMER(itf, kind);
}

// The three-winding models after their checks: ideal (the leakage on the
// impedance base of winding 1) or with the magnetising branch.
void three_windings(std::int32_t itf, std::int32_t ideal, double mva, double w, double x12, double x13,
                    double x23, const std::array<double, 3>& V, const std::array<double, 3>& R, double im) {
  const std::int32_t kind = kind_of(ideal);
  if (kind == 1) {
    // The impedance base of winding 1 is V1 / (mva / V1) = V1^2 / mva, and the turns ratios are V1
    // / V2 and V1 / V3.
    ideal_three(x12, x13, x23, V[0] / (mva / V[0]), w, V[0] / V[1], V[0] / V[2], R);
  } else {
    std::array<std::array<double, 3>, 3> X{};
    X[0][1] = x12;
    X[0][2] = x13;
    X[1][2] = x23;
    magnetising(V, R, X, mva, w, im * 0.01);
  }
  TRANSFORMER(itf, kind);
}

// Winding resistances of four windings sharing the copper loss CU (per
// unit) equally.
std::array<double, 4> quarter_losses(double mva, const std::array<double, 4>& V, double cu) {
  std::array<double, 4> R{};
  for (std::size_t k = 0; k < 4; ++k) {
    const double I = mva / V[k];
    // Because I = mva / V, this is 0.25 cu V^2 / mva, a quarter of cu times the winding's base
    // impedance; cu of zero or below gives no resistance.
    R[k] = cu > 0.0 ? 0.25 * cu * mva / (I * I) : 0.0;
  }
  return R;
}

// Work storage of TF_LEAKINV, grown when a larger transformer needs it.
struct LeakWork {
  // a, b and w are n by n, ip and jp of length n, matching what MATINV is given.
  std::vector<double> a, b, w;
  std::vector<std::int32_t> ip, jp;
  void fit(std::size_t n) {
    // Storage only grows: a request no larger than the current size keeps the buffers as they are,
    // and assign zeroes them when they grow.
    if (a.size() >= n * n && ip.size() >= n) return;
    a.assign(n * n, 0.0);
    b.assign(n * n, 0.0);
    w.assign(n * n, 0.0);
    ip.assign(n, 0);
    jp.assign(n, 0);
  }
};
// Shared by every TF_LEAKINV call, so its contents are scratch and valid only during one call.
LeakWork g_leak;

}  // namespace

void TF_LEAKINV(const std::int32_t& N, const double& F, const double& MVA, const double* XP, const double* V,
                double* GAM) {
  // Winding N is the reference; the reduced matrix has N - 1 rows.
  const std::int32_t n = N;
  const std::int32_t m = n - 1;
  const auto un = static_cast<std::size_t>(n);
  // GAM is cleared first so a transformer of fewer than two windings returns an all-zero matrix.
  for (std::size_t q = 0; q < un * un; ++q) GAM[q] = 0.0;
  if (m < 1) return;
  const auto um = static_cast<std::size_t>(m);
  g_leak.fit(um);
  // Pair (i, j), i < j, at position (j - 1)(j - 2)/2 + i.
  const auto x = [&](std::int32_t i, std::int32_t j) {
    // This is the column order of the upper triangle: (1, 2) is at 0, (1, 3) at 1, (2, 3) at 2 and
    // (1, 4) at 3.
    return XP[static_cast<std::size_t>((j - 1) * (j - 2) / 2 + i - 1)];
  };
  double* A = g_leak.a.data();
  double* B = g_leak.b.data();
  const auto at = [&](double* M, std::int32_t i, std::int32_t j) -> double& {
    return M[static_cast<std::size_t>(j - 1) * um + static_cast<std::size_t>(i - 1)];
  };
  // A holds the leakage inductances of windings 1..m referred to winding n: diagonal x(i, n),
  // off-diagonal (x(i, n) + x(j, n) - x(i, j)) / 2, so A is symmetric.
  for (std::int32_t i = 1; i <= m; ++i) {
    at(A, i, i) = x(i, n);
    for (std::int32_t j = i + 1; j <= m; ++j) at(A, i, j) = at(A, j, i) = (x(i, n) + x(j, n) - x(i, j)) * 0.5;
  }
  const std::int32_t nw = m * m;
  // MATINV writes the inverse into B and its determinant into MATDET, which the check below reads.
  MATINV(A, B, m, nw, g_leak.w.data(), g_leak.ip.data(), g_leak.jp.data());
  bool finite = true;
  for (std::size_t q = 0; q < um * um; ++q) finite = finite && std::isfinite(B[q]);
  // A singular or non-finite inverse means the leakages cannot form a realisable network; the run
  // stops here rather than filling GAM with garbage.
  if (MATDET == 0.0 || !finite) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "Unrealisable Transformer Leakage Values");
    ABORTRUN("TF_LEAKINV", 0);
  }
  const auto g = [&](std::int32_t i, std::int32_t j) -> double& {
    return GAM[static_cast<std::size_t>(j - 1) * un + static_cast<std::size_t>(i - 1)];
  };
  double total = 0.0;
  for (std::int32_t j = 1; j <= m; ++j)
    for (std::int32_t i = 1; i <= m; ++i) {
      g(i, j) = at(B, i, j);
      total += at(B, i, j);
    }
  // Row and column n are the negative column sums of B and GAM(n, n) is the total, so every column
  // of GAM sums to zero and, with B symmetric, every row too.
  for (std::int32_t i = 1; i <= m; ++i) {
    double s = 0.0;
    for (std::int32_t j = 1; j <= m; ++j) s += at(B, j, i);
    g(i, n) = -s;
    g(n, i) = -s;
  }
  g(n, n) = total;
  // Final entries are w MVA G(i, j) / (Vi Vj); with two windings this gives w MVA / (V1^2 X12) on
  // the first diagonal, matching the G of TF_2WDG.
  const double scale = kTwoPi * F * MVA;
  for (std::int32_t j = 1; j <= n; ++j) {
    const double rj = 1.0 / V[j - 1];
    for (std::int32_t i = 1; i <= n; ++i) g(i, j) = scale * g(i, j) * (1.0 / V[i - 1]) * rj;
  }
}

void TF_2WDG(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
             const double& XL, const double& CU, const double& V1, const double& V2, const double& IM) {
  transformers::check_model_transformer("TF_2WDG", ITF, 2);
  // The common path skips the Checks object; only when some rating is bad are all failures
  // gathered and the run stopped.
  if (MVA < kTiny || V1 < kTiny || V2 < kTiny || XL < kTiny) [[unlikely]] {
    Checks c("TF_2WDG");
    c.ratings(MVA, {V1, V2}, {XL});
    c.finish();
  }
  // Called at every step by many cases: few divisions. Base impedances
  // Zk = Vk / Ik = Vk^2 / MVA; Rk = 0.5 CU MVA / Ik^2 = 0.5 CU Zk.
  const double w = kTwoPi * F;
  const double per_mva = 1.0 / MVA;
  const double z1 = V1 * V1 * per_mva, z2 = V2 * V2 * per_mva;
  // Copper loss CU is split evenly between the two windings.
  const double r1 = CU > 0.0 ? 0.5 * CU * z1 : 0.0;
  const double r2 = CU > 0.0 ? 0.5 * CU * z2 : 0.0;
  const std::int32_t kind = kind_of(IDEAL);
  if (kind == 1) {
    const double a = V1 / V2;
    // With Zk = Vk^2 / MVA, G = w MVA / (V1^2 XL), and the matrix G [1, -a; -a, a^2] has rows and
    // columns summing to zero once referred through a = V1 / V2.
    const double G = w / (z1 * XL);
    put(1, 1, r1, G);
    put(1, 2, 0.0, -a * G);
    put(2, 2, r2, a * a * G);
  } else {
    // L(k, k) = Vk / (w m Ik) = Zk / (w m).
    const double per_wm = 1.0 / (w * IM * 0.01);
    const double l11 = z1 * per_wm, l22 = z2 * per_wm;
    put(1, 1, r1, l11);
    // As in magnetising, the coupling factor reduces to 1 - XL IM 0.005.
    put(1, 2, 0.0, (1.0 - z1 * XL / (2.0 * w * l11)) * std::sqrt(l11 * l22));
    put(2, 2, r2, l22);
  }
  TRANSFORMER(ITF, kind);
}

void AUTO_TF_2WDG(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
                  const double& XL, const double& CU, const double& VH, const double& VL, const double& IM) {
  transformers::check_model_transformer("AUTO_TF_2WDG", ITF, 2);
  Checks c("AUTO_TF_2WDG");
  // VH between 1.02 and 51 times VL keeps the series winding voltage Vs = VH - VL at least 0.02
  // VL, so the divisions by Vs below stay finite.
  c.fail_if(VH < 1.02 * VL, "Voltage rating at HV side is too small");
  c.fail_if(VH > 51.0 * VL, "Voltage rating at LV side is too small");
  c.ratings(MVA, {VH, VL}, {XL});
  c.finish();
  const double w = kTwoPi * F;
  // The model uses the series winding (voltage Vs) as winding 1 and the common winding (voltage
  // VL) as winding 2, both at the full MVA.
  const double Vs = VH - VL;
  const double Is = MVA / Vs, Zs = Vs / Is, Ic = MVA / VL;
  const double a = Vs / VL;
  // The leakage is rescaled by (VH / Vs)^2 onto the series winding base; for VH = 2 and VL = 1
  // that multiplies XL by 4.
  const double Xp = XL * VH * VH / (Vs * Vs);
  double r1 = 0.0, r2 = 0.0;
  if (CU > 0.0) {
    // U carries the copper loss on the same VH / Vs rescaling; each winding's resistance is U over
    // the square of its own current.
    const double U = 0.5 * CU * MVA * VH * VH / (Vs * Vs);
    r1 = U / (Is * Is);
    r2 = U / (Ic * Ic);
  }
  const std::int32_t kind = kind_of(IDEAL);
  if (kind == 1) {
    const double G = w / (Xp * Zs);
    put(1, 1, r1, G);
    put(1, 2, 0.0, -a * G);
    put(2, 2, r2, a * a * G);
  } else {
    const double m = IM * 0.01;
    const double L11 = Vs / (w * m * Is);
    const double L22 = VL / (w * m * Ic);
    put(1, 1, r1, L11);
    put(1, 2, 0.0, (1.0 - Xp * Zs / (2.0 * w * L11)) * std::sqrt(L11 * L22));
    put(2, 2, r2, L22);
  }
  TRANSFORMER(ITF, kind);
  // Two values are stored after TRANSFORMER has run: VH / MVA and w / VH.
  double* rtc = stor_take<StorFamily::RTCF>(2);
  rtc[0] = VH / MVA;
  rtc[1] = w / VH;
}

void TF_3WDG(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
             const double& X12, const double& X13, const double& X23, const double& CU, const double& V1,
             const double& V2, const double& V3, const double& IM) {
  transformers::check_model_transformer("TF_3WDG", ITF, 3);
  Checks c("TF_3WDG");
  c.ratings(MVA, {V1, V2, V3}, {X12, X13, X23});
  c.finish();
  const double w = kTwoPi * F;
  const std::array<double, 3> V{V1, V2, V3};
  std::array<double, 3> R{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double I = MVA / V[k];
    // Copper loss CU is split in three equal shares, each CU / 3 times the winding's base
    // impedance V^2 / MVA.
    R[k] = CU > 0.0 ? CU * 0.333333333333333 * MVA / (I * I) : 0.0;
  }
  three_windings(ITF, IDEAL, MVA, w, X12, X13, X23, V, R, IM);
}

void TF_3WDG_CU3(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
                 const double& X12, const double& X13, const double& X23, const double& CU12,
                 const double& CU13, const double& CU23, const double& V1, const double& V2,
                 const double& V3, const double& IM) {
  transformers::check_model_transformer("TF_3WDG", ITF, 3);
  Checks c("TF_3WDG");
  c.ratings(MVA, {V1, V2, V3}, {X12, X13, X23});
  const double S = CU12 + CU13 + CU23;
  // This check keeps every winding share S - 2 CUjk non-negative, since each share subtracts twice
  // the opposite pair's loss.
  c.fail_if(std::max({CU12, CU13, CU23}) > 0.5 * S,
            "Unrealistic Copper losses, maximum loss between any two windings cannot be more than the half of "
            "the sum of total losses.");
  c.finish();
  const double w = kTwoPi * F;
  const std::array<double, 3> V{V1, V2, V3};
  std::array<double, 3> Z{};
  for (std::size_t k = 0; k < 3; ++k) Z[k] = V[k] / (MVA / V[k]);
  // Each winding takes half of S minus twice the pair loss not involving it; for CU12 = 0.01, CU13
  // = 0.02, CU23 = 0.03 the shares are 0, 0.01 and 0.02, and pairwise sums give back each CU.
  const std::array<double, 3> R{(CU12 > 0.0 || CU13 > 0.0) ? (S - 2.0 * CU23) * 0.5 * Z[0] : 0.0,
                                (CU12 > 0.0 || CU23 > 0.0) ? (S - 2.0 * CU13) * 0.5 * Z[1] : 0.0,
                                (CU13 > 0.0 || CU23 > 0.0) ? (S - 2.0 * CU12) * 0.5 * Z[2] : 0.0};
  three_windings(ITF, IDEAL, MVA, w, X12, X13, X23, V, R, IM);
}

void AUTO_TF_3WDG(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
                  const double& XHL, const double& XHT, const double& XLT, const double& /*CU*/,
                  const double& VH, const double& VL, const double& VT, const double& IM) {
  transformers::check_model_transformer("AUTO_TF_3WDG", ITF, 3);
  Checks c("AUTO_TF_3WDG");
  c.fail_if(VH < 1.02 * VL, "Voltage rating at HV side is too small");
  c.fail_if(VH > 51.0 * VL, "Voltage rating at LV side is too small");
  c.ratings(MVA, {VH, VL, VT}, {XHL, XHT, XLT});
  c.finish();
  // TFPARM order here is tertiary (1), series (2), common (3); Vs is the series winding voltage.
  const double w = kTwoPi * F;
  const double Vs = VH - VL;
  // Xsc is the series-common leakage on the series winding base and Xst the series-tertiary
  // leakage derived from all three given values; the tertiary-common leakage XLT is taken as it
  // is.
  const double Xsc = XHL * VH * VH / (Vs * Vs);
  const double Xst = (XHT * VH - XLT * VL + XHL * VH * VL / Vs) / Vs;
  const double Xct = XLT;
  const double ZT = VT / (MVA / VT);
  const std::int32_t kind = kind_of(IDEAL);
  if (kind == 1) {
    // Same star construction as ideal_three, on the tertiary base ZT, with bs and bc referring
    // series and common back to the tertiary.
    const double Lt = (Xct - Xsc + Xst) * 0.5 * ZT / w;
    const double Ls = (Xsc - Xct + Xst) * 0.5 * ZT / w;
    const double Lc = (Xct + Xsc - Xst) * 0.5 * ZT / w;
    const double P = (Ls + Lc) * Lt + Ls * Lc;
    const double bs = VT / Vs, bc = VT / VL;
    put(1, 1, 0.0, (Ls + Lc) / P);
    put(1, 2, 0.0, -bs * Lc / P);
    put(2, 2, 0.0, (Lc + Lt) * bs * bs / P);
    put(1, 3, 0.0, -bc * Ls / P);
    put(2, 3, 0.0, -Lt * bs * bc / P);
    put(3, 3, 0.0, (Ls + Lt) * bc * bc / P);
  } else {
    const double m = IM * 0.01;
    // Each self inductance is again the winding's base impedance over w m, with every winding at
    // the full MVA.
    const double L11 = VT / (w * m * (MVA / VT));
    const double L22 = Vs / (w * m * (MVA / Vs));
    const double L33 = VL / (w * m * (MVA / VL));
    const double Zs = Vs / (MVA / Vs);
    put(1, 1, 0.0, L11);
    put(1, 2, 0.0, (1.0 - Xst * ZT / (2.0 * w * L11)) * std::sqrt(L11 * L22));
    put(2, 2, 0.0, L22);
    put(1, 3, 0.0, (1.0 - Xct * ZT / (2.0 * w * L11)) * std::sqrt(L11 * L33));
    // The series-common pair uses the series base Zs with L22, so its coupling factor is 1 - Xsc m
    // / 2, like the tertiary pairs with ZT and L11.
    put(2, 3, 0.0, (1.0 - Xsc * Zs / (2.0 * w * L22)) * std::sqrt(L22 * L33));
    put(3, 3, 0.0, L33);
  }
  TRANSFORMER(ITF, kind);
}

void TF_4WDG_NI(const std::int32_t& ITF, const double& MVA, const double& F, const double& X12,
                const double& X13, const double& X14, const double& X23, const double& X24,
                const double& X34, const double& CU, const double& V1, const double& V2, const double& V3,
                const double& V4, const double& IM) {
  transformers::check_model_transformer("TF_4WDG", ITF, 4);
  // Each fault is a warning and stops the run at once: only the first is
  // reported.
  const auto first_fault = [](bool failed, std::string_view text) {
    if (!failed) return;
    POSTWARN(MSGID1, MSGID2, 1, text);
    ABORTRUN("TF_4WDG", 0);
  };
  first_fault(MVA < kTiny, "Unrealistic Transformer MVA Rating.");
  first_fault(V1 < kTiny || V2 < kTiny || V3 < kTiny || V4 < kTiny, "Unrealistic Transformer Voltage Rating.");
  first_fault(X12 < kTiny || X13 < kTiny || X14 < kTiny || X23 < kTiny || X24 < kTiny || X34 < kTiny,
              "Unrealistic Transformer Leakage Value.");
  const std::array<double, 4> V{V1, V2, V3, V4};
  const std::array<double, 4> R = quarter_losses(MVA, V, CU);
  // The kind is always 2 here: IDEAL is not an argument, and the magnetising model is built.
  four_windings(ITF, 2, MVA, F, {X12, X13, X14, X23, X24, X34}, V, R, IM);
}

void TF_4WDG(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
             const double& X12, const double& X13, const double& X14, const double& X23, const double& X24,
             const double& X34, const double& CU, const double& V1, const double& V2, const double& V3,
             const double& V4, const double& IM) {
  transformers::check_model_transformer("TF_4WDG", ITF, 4);
  Checks c("TF_4WDG");
  c.ratings(MVA, {V1, V2, V3, V4}, {X12, X13, X14, X23, X24, X34});
  c.finish();
  const std::array<double, 4> V{V1, V2, V3, V4};
  // Copper loss is split in four equal shares as in quarter_losses.
  const std::array<double, 4> R = quarter_losses(MVA, V, CU);
  four_windings(ITF, kind_of(IDEAL), MVA, F, {X12, X13, X14, X23, X24, X34}, V, R, IM);
}

void TF_4WDG_CU4(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
                 const double& X12, const double& X13, const double& X14, const double& X23,
                 const double& X24, const double& X34, const double& CU1, const double& CU2,
                 const double& CU3, const double& CU4, const double& V1, const double& V2, const double& V3,
                 const double& V4, const double& IM) {
  transformers::check_model_transformer("TF_4WDG", ITF, 4);
  Checks c("TF_4WDG");
  c.ratings(MVA, {V1, V2, V3, V4}, {X12, X13, X14, X23, X24, X34});
  c.finish();
  const std::array<double, 4> V{V1, V2, V3, V4};
  const std::array<double, 4> CU{CU1, CU2, CU3, CU4};
  std::array<double, 4> R{};
  for (std::size_t k = 0; k < 4; ++k) {
    const double I = MVA / V[k];
    // Each winding has its own per-unit loss; the resistance is CU[k] times the winding's base
    // impedance V^2 / MVA.
    R[k] = CU[k] > 0.0 ? MVA * CU[k] / (I * I) : 0.0;
  }
  four_windings(ITF, kind_of(IDEAL), MVA, F, {X12, X13, X14, X23, X24, X34}, V, R, IM);
}

void TF_3WDG_RL(const std::int32_t& ITF, const std::int32_t& KIND, const double& RS, const double& XS,
                const double& RM, const double& XM) {
  transformers::check_model_transformer("TF_3WDG_RL", ITF, 3);
  // All three windings share one self pair (RS, XS) and one mutual pair (RM, XM); KIND goes to
  // TRANSFORMER unchanged, without kind_of.
  for (std::int32_t k = 1; k <= 3; ++k) {
    for (std::int32_t j = 1; j < k; ++j) put(j, k, RM, XM);
    put(k, k, RS, XS);
  }
  TRANSFORMER(ITF, KIND);
}

void TF_6WDG_RL(const std::int32_t& ITF, const std::int32_t& KIND, const double& RS1, const double& XS1,
                const double& RM1, const double& XM1, const double& RS2, const double& XS2,
                const double& RM2, const double& XM2, const double& RC, const double& XC) {
  transformers::check_model_transformer("TF_6WDG_RL", ITF, 6);
  for (std::int32_t k = 1; k <= 6; ++k) {
    const bool second = k > 3;
    for (std::int32_t j = 1; j < k; ++j) {
      // Windings 1..3 and 4..6 form two groups: a pair with one winding in each, such as (2, 5),
      // takes RC, XC; pairs inside the second group, such as (4, 6), take RM2, XM2; the rest take
      // RM1, XM1.
      if ((j > 3) != second)
        put(j, k, RC, XC);
      else if (second)
        put(j, k, RM2, XM2);
      else
        put(j, k, RM1, XM1);
    }
    // Self terms follow the same grouping: windings 4 to 6 take RS2, XS2.
    if (second)
      put(k, k, RS2, XS2);
    else
      put(k, k, RS1, XS1);
  }
  TRANSFORMER(ITF, KIND);
}

}  // namespace kalvo
