// PI sections from sequence data: the series self and mutual values and the
// shunt capacitances of a coupled section, or one third of one sequence.
#include "lines/pi_section.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "include/s0.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

// The stop name passed to ABORTRUN by every refusal in this file.
constexpr std::string_view kName = "PI_SECTION";
constexpr double kTwoPi = 6.283185307179586;
// The factor used for every third of the section values.
constexpr double kThird = 0.333333333333333;
// kTiny bounds the input checks; kNegligible decides which outputs are forced to zero and which
// flags are cleared.
constexpr double kTiny = 1e-32;
constexpr double kNegligible = 1e-20;

// Posts the text without stopping, so that several faults can be reported before stop().
void error(std::string_view text) { POSTMSG(MSGID1, MSGID2, 2, 1, text); }

[[noreturn]] void stop() { ABORTRUN(kName, 0); }

[[noreturn]] void stop_with(std::string_view text) {
  error(text);
  stop();
}

// R, L and C of one sequence in PI_SECTION's data form.
struct Sequence {
  double r = 0.0, l = 0.0, c = 0.0;
};

// R, L and C per length for one sequence. In form 0 the per-unit values scale by d = V^2 / S: with
// V = 100 and S = 100, d = 100 and r = 0.01 becomes 1. Form 4 never uses w. An unknown form gives
// zeros, but PI_SECTION refuses such a form before this is reached.
Sequence convert(std::int32_t form, double r, double x, double c, double d, double w, double len) {
  switch (form) {
    case 0:
      return {r * d, x * d / w, 1.0 / (d * c * w)};
    case 1:
      return {r, x / w, 1.0e-6 / (c * w)};
    case 2:
      return {r, x * c / (1000.0 * len), x / (c * 1000.0 * len)};
    case 3:
      return {r * d, x * d / w, c / (d * w)};
    case 4:
      return {r, x, c * 1.0e-6};
    default:
      return {};
  }
}

// The checks of the second and third value of a sequence ("Positive" or
// "Zero"); form 3 has no test of its third value.
void check_sequence(std::int32_t form, std::string_view seq, double x, double c) {
  std::string text(seq);
  // Form 2's second value is a travel time, not a reactance, hence the different text.
  if (x < kTiny) stop_with(text.append(form == 2 ? " Sequence Travel Time too small" : " Sequence Inductance too small"));
  if (c < kTiny && form != 3) {
    if (form == 2) text.append(" Sequence Surge Impedance too small");
    else if (form == 4) text.append(" Sequence Capacitance too small");
    else text.append(" Sequence Capacitive Reactance too small");
    stop_with(text);
  }
}

}  // namespace

void PI_SECTION(const std::int32_t& FORM, const std::int32_t& COUPLED, const std::int32_t& ESTIMATE,
                const double& V, const double& S, const double& F, const double& LEN, const double& R1D,
                const double& X1D, const double& C1D, const double& R0D, const double& X0D, const double& C0D,
                double& RS, double& LS, double& CPP, double& RM, double& LM, double& CPG, std::int32_t& HASMUTUAL,
                std::int32_t& HASLM, std::int32_t& HASCPG, std::int32_t& HASCPP) {
  const std::int32_t form = FORM;
  // A form the front end does not write would give a section of zero R, L
  // and C: refused.
  if (form < 0 || form > 4) stop_with("Unknown PI section data form");
  bool bad = false;
  // Form 4 gives L and C directly and never uses the frequency, so its frequency is not checked.
  if (form != 4 && F < 1.0e-6) {
    error("Frequency too small");
    bad = true;
  }
  if (LEN < 1.0e-6) {
    error("Length too small");
    bad = true;
  }
  // The frequency and length faults are all posted before the one stop.
  if (bad) stop();
  // Only forms 0 and 3 use the base d = V^2 / S, so only they need V and S.
  if (form == 0 || form == 3) {
    if (V < 1.0e-6) {
      error("Voltage too small");
      bad = true;
    }
    if (S < 1.0e-6) {
      error("MVA too small");
      bad = true;
    }
    if (bad) stop();
  }
  check_sequence(form, "Positive", X1D, C1D);
  // With ESTIMATE, R0D, X0D and C0D are ratios to the positive sequence, checked here for size
  // only.
  if (ESTIMATE != 0) {
    if (X0D < kTiny || C0D < kTiny) stop_with("Unrealistic Zero Sequence Estimation Parameters");
  } else {
    check_sequence(form, "Zero", X0D, C0D);
  }

  const double w = kTwoPi * F;
  const double d = V * V / S;
  Sequence p = convert(form, R1D, X1D, C1D, d, w, LEN);
  if (form == 3) p.c = std::max(p.c, 0.0);
  // Estimated zero sequence: X0D = 3 and C0D = 1.5 make L 4.5 times and C 2 times the
  // positive-sequence values.
  const Sequence z = ESTIMATE != 0 ? Sequence{p.r * R0D, p.l * X0D * C0D, p.c * X0D / C0D}
                                   : convert(form, R0D, X0D, C0D, d, w, LEN);

  // The mutuals are a third of the zero-minus-positive difference over the length. With p.r = 0.1,
  // z.r = 0.4 and LEN = 10, rm = 1.0, and the coupled RS = (0.2 + 0.4) * 10 / 3 = 2.0.
  const double rm = (z.r - p.r) * LEN * kThird;
  const double lm = (z.l - p.l) * LEN * kThird;
  CPG = z.c * LEN * 500000.0;
  if (rm < 0.0) POSTWARN(MSGID1, MSGID2, 1, "Zero Sequence Resistance is less than Positive Sequence Resistance");
  if (COUPLED != 0) {
    RS = (2.0 * p.r + z.r) * LEN * kThird;
    LS = (2.0 * p.l + z.l) * LEN * kThird;
  } else {
    RS = p.r * LEN;
    LS = p.l * LEN;
  }
  CPP = -(z.c - p.c) * LEN * kThird * 500000.0;
  // Magnitudes at or below 1e-20 become exactly 0, so the flags below follow from RM and LM alone.
  RM = std::fabs(rm) > kNegligible ? rm : 0.0;
  LM = std::fabs(lm) > kNegligible ? lm : 0.0;
  // HASLM is only ever cleared here, never set.
  if (LM == 0.0) HASLM = 0;
  HASMUTUAL = RM != 0.0 || LM != 0.0 ? 1 : 0;
  HASCPG = std::fabs(CPG) > kNegligible ? 1 : 0;
  HASCPP = std::fabs(CPP) > kNegligible ? 1 : 0;
}

void PI_SECTION_SEQ(const std::int32_t& FORM, const std::int32_t& ESTIMATE, const double& LEN, const double& V,
                    const double& S, const double& F, const double& P1, const double& P2, const double& P3,
                    const double& Q1, const double& Q2, const double& Q3, double& R, double& L, double& C,
                    std::int32_t& HASC) {
  // In the default form R, L and C keep the caller's values and are only scaled below.
  if (ESTIMATE == 0) {
    const double w = kTwoPi * F;
    const double d = V * V / S;
    switch (FORM) {
      case 0:
        R = P1 * d, L = P2 * d / w, C = P3 / (d * w);
        break;
      case 1:
        R = P1 * d, L = P2 * d / w, C = 1.0 / (P3 * d * w);
        break;
      case 2:
        R = P1, L = P2 / w, C = 1.0e-6 / (P3 * w);
        break;
      case 3:
        R = P1, L = P2 * P3 / (1000.0 * LEN), C = P2 / (P3 * 1000.0 * LEN);
        break;
      default:
        break;  // the caller's values
    }
    // Every output is a third; C also takes the factor 500000 used for CPG.
    R = R * LEN * kThird;
    L = L * LEN * kThird;
    C = C * LEN * 500000.0 * kThird;
  } else {
    // The run stops here: an error, not a warning.
    if (P1 < kNegligible || P2 < kNegligible || P3 < kNegligible)
      stop_with("Unrealistic 0 Sequence Estimation Parameters");
    // Here V and S are the values A and B: R = (2 Q1 + A) P1 / 3 and L = (2 Q2 + B) P2 P3 / 3.
    C = Q3 * P2 * kThird / P3;
    R = (2.0 * Q1 + V) * P1 * kThird;
    L = (2.0 * Q2 + S) * P2 * P3 * kThird;
  }
  // C below 1e-20, including a negative C, counts as no capacitance.
  HASC = C >= kNegligible ? 1 : 0;
}

}  // namespace kalvo
