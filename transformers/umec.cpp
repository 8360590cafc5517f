// UMEC transformer models: a transformer described by its core (ratios of
// yoke to wound-limb area and length, the B-H curve) rather than by an
// inductance matrix. Each model fills the per-winding data TFUMEC, the core
// constants UMECCONST, scales the curve points in place and hands over to
// TRANSFORMER with kind 3, which builds the core's inverse inductances.
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "include/s0.hpp"
#include "include/s4.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "transformers/nameplate.hpp"

namespace kalvo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTiny = 1e-32;
// 1000 sqrt(2): the curve's ordinates scale by this over w.
constexpr double kAy = 1414.2135623730949;
constexpr double kTenRoot2 = 14.14213562373095;

// The three checks of the UMEC models. FIRST_STOPS: each fault is a warning
// that stops the run at once; otherwise errors, one stop after all checks.
void check_ratings(std::string_view routine, bool first_stops, double mva, std::initializer_list<double> volts,
                   std::initializer_list<double> ratios) {
  bool failed = false;
  const auto fault = [&](bool bad, std::string_view text) {
    if (!bad) return;
    failed = true;
    if (first_stops) {
      POSTWARN(MSGID1, MSGID2, 1, text);
      ABORTRUN(routine, 0);
    }
    POSTMSG(MSGID1, MSGID2, 2, 1, text);
  };
  bool low_v = false, low_q = false;
  for (double v : volts) low_v = low_v || v < kTiny;
  for (double q : ratios) low_q = low_q || q < kTiny;
  fault(mva < kTiny, "Unrealistic Transformer MVA Rating.");
  fault(low_v, "Unrealistic Transformer Voltage Rating.");
  fault(low_q, "Unrealistic Ratio of Area or Length.");
  if (failed) ABORTRUN(routine, 0);
}

// Constants and curve of a single-phase core with length term D.
void single_phase_core(double mva, double f, double v1, double im, double ra, double d) {
  const double w = kTwoPi * f;
  const double i1 = mva / v1;
  UMECCONST = UmecConstants{1.0, 1.0, ra, d, 0.0, 0.0, 0.0, (d / ra + 2.0) / (0.01 * im * v1 * w * i1)};
  const double ax = kTenRoot2 * v1 * i1 / (2.0 + d);
  const double ay = kAy / w;
  for (std::int32_t k = 1; k <= 10; ++k) {
    UMECBHX(k) = UMECBHX(k) * ax;
    UMECBHY(k) = UMECBHY(k) * ay;
  }
}

// Turns factors (rated voltages) and one leakage permeance for every
// winding.
void same_leakage(std::initializer_list<double> volts, double leak) {
  std::int32_t k = 0;
  for (double v : volts) {
    ++k;
    TFUMEC(k, 1) = v;
    TFUMEC(k, 2) = leak;
  }
}

// Half the leakage per winding: XL (V1 / I1) / (V1 V1 2 w).
double half_leakage(double mva, double f, double xl, double v1) {
  const double w = kTwoPi * f;
  return xl * (v1 / (mva / v1)) / (v1 * v1 * 2.0 * w);
}

}  // namespace

void UMEC_TF_2WDG(const std::int32_t& ITF, const double& MVA, const double& F, const double& XL,
                  const double& V1, const double& V2, const double& IM, const double& RA, const double& RL) {
  transformers::check_model_transformer("UMEC_TF_2WDG", ITF, 2);
  check_ratings("UMEC_TF_2WDG", false, MVA, {V1, V2}, {RA, RL});
  single_phase_core(MVA, F, V1, IM, RA, 2.0 * RL);
  same_leakage({V1, V2}, half_leakage(MVA, F, XL, V1));
  TRANSFORMER(ITF, 3);
}

void UMEC_TF_3WDG(const std::int32_t& ITF, const double& MVA, const double& F, const double& XL,
                  const double& V1, const double& V2, const double& V3, const double& IM, const double& RA,
                  const double& RL) {
  transformers::check_model_transformer("UMEC_TF_3WDG", ITF, 3);
  check_ratings("UMEC_TF_3WDG", true, MVA, {V1, V2, V3}, {RA, RL});
  single_phase_core(MVA, F, V1, IM, RA, RL);
  same_leakage({V1, V2, V3}, half_leakage(MVA, F, XL, V1));
  TRANSFORMER(ITF, 3);
}

void UMEC_TF_3WDG_X3(const std::int32_t& ITF, const double& MVA, const double& F, const double& X12,
                     const double& X13, const double& X23, const double& V1, const double& V2,
                     const double& V3, const double& IM, const double& RA, const double& RL) {
  transformers::check_model_transformer("UMEC_TF_3WDG", ITF, 3);
  check_ratings("UMEC_TF_3WDG", false, MVA, {V1, V2, V3}, {RA, RL});
  single_phase_core(MVA, F, V1, IM, RA, RL);
  const double mw = MVA * kTwoPi * F;
  const double v[3] = {V1, V2, V3};
  const double share[3] = {(X12 + X13 - X23) * 0.5 / mw, (X12 - X13 + X23) * 0.5 / mw,
                           (X13 - X12 + X23) * 0.5 / mw};
  for (std::int32_t k = 1; k <= 3; ++k) {
    TFUMEC(k, 1) = v[k - 1];
    TFUMEC(k, 2) = share[k - 1];
  }
  TRANSFORMER(ITF, 3);
}

void UMEC_TF_4WDG(const std::int32_t& ITF, const double& MVA, const double& F, const double& XL,
                  const double& V1, const double& V2, const double& V3, const double& V4, const double& IM,
                  const double& RA, const double& RL) {
  transformers::check_model_transformer("UMEC_TF_4WDG", ITF, 4);
  check_ratings("UMEC_TF_4WDG", false, MVA, {V1, V2, V3, V4}, {RA, RL});
  single_phase_core(MVA, F, V1, IM, RA, 2.0 * RL);
  same_leakage({V1, V2, V3, V4}, half_leakage(MVA, F, XL, V1));
  TRANSFORMER(ITF, 3);
}

void UMEC_TF_3P2W(const std::int32_t& ITF, const std::int32_t& CORE, const double& MVA, const double& F,
                  const double& XL, const double& V1, const double& V2, const double& IM, const double& RL,
                  const double& RA, const double& QL, const double& QA) {
  transformers::check_model_transformer("UMEC_TF_3P2W", ITF, 6);
  check_ratings("UMEC_TF_3P2W", false, MVA, {V1, V2}, {RA, RL, QL, QA});
  const double w = kTwoPi * F;
  const double i1p = MVA * 0.333333333333333 / V1;
  double t = 1.0;
  UMECCONST = UmecConstants{1.0, 1.0, RA, 2.0 * RL, 1.0, 1.0, 0.0, 0.0};
  if (CORE == 2) {
    t = 0.5;
    UMECCONST.C5 = RA / QA;
    UMECCONST.C6 = 2.0 * RL / QL;
  }
  const double g = 1.0 / (V1 * w * i1p);
  const double A = t * (UMECCONST.C4 / UMECCONST.C3) + 2.0;
  UMECCONST.C8 = A * g / (IM * 0.01);
  const double ay = kAy / w;
  for (std::int32_t k = 1; k <= 10; ++k) {
    const double d = UMECBHX(k) <= 1e-20 ? A : g * 100.0 * A / UMECBHX(k);
    UMECBHX(k) = ay * UMECBHY(k) / d;
    if (UMECBHY(k) > 1e-20) UMECBHX(k) = UMECBHX(k) / UMECBHY(k);
    UMECBHY(k) = UMECBHY(k) * ay;
  }
  const double c7 = XL * (V1 / i1p) / (V1 * V1 * 2.0 * w);
  UMECCONST.C7 = c7;
  for (std::int32_t k = 1; k <= 6; ++k) {
    TFUMEC(k, 1) = k % 2 == 1 ? V1 : V2;
    TFUMEC(k, 2) = c7;
  }
  TRANSFORMER(ITF, 3);
}

}  // namespace kalvo
