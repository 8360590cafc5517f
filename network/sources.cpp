// Network sources of the component models, owner records and the
// harmonic-solution table.

#include "network/sources.hpp"

#include <cmath>
#include <complex>
#include <string>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "network/network.hpp"
#include "network/switching.hpp"
#include "run/arg_checks.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTwoPiThirds = 2.094395102393195;
constexpr double kSqrt2 = 1.414213562373095;
constexpr double kInvSqrt3 = 0.577350269189626;
constexpr double kDegToRad = 0.017453292519943;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kHalfPi = 1.570796326794896;

// Source impedance D at angle E (degrees) of an AC source.
void ac_impedance(std::int32_t kind, double w, double r, double l, double c_or_rp, double& d, double& e) {
  // The impedance is built as a complex number and only then split into magnitude and angle.
  // Example: kind 3 with r = 3, w·l = 4 and no capacitance gives d = 5 and e ≈ 53.13 degrees. Kind
  // 2 falls back to r alone unless both Rp and L exceed 1e-10. An unknown kind, or kind 5 with a
  // negligible capacitance, leaves z at zero.
  std::complex<double> z(0.0, 0.0);
  switch (kind) {
    case 1: z = {r, 0.0}; break;
    case 2:
      // The parallel branch is Rp in parallel with jwL, added in series to r.
      if (c_or_rp > 1e-10 && l > 1e-10) {
        const std::complex<double> xl(0.0, w * l);
        z = r + (c_or_rp * xl) / (c_or_rp + xl);
      } else {
        z = {r, 0.0};
      }
      break;
    case 3: {
      double x = w * l;
      // The capacitance is in uF, hence the 1e6 in its reactance 1e6/(w·C).
      if (c_or_rp > 1e-10) x -= 1e6 / (w * c_or_rp);
      z = {r, x};
      break;
    }
    case 4: z = {0.0, w * l}; break;
    case 5:
      if (c_or_rp > 1e-10) z = {0.0, -1e6 / (w * c_or_rp)};
      break;
    default: break;
  }
  d = std::abs(z);
  // A zero impedance gets the angle 0 instead of an atan2 of zeros.
  e = d > 0.0 ? std::atan2(z.imag(), z.real()) * kRadToDeg : 0.0;
  // The two pure reactances are exactly at +90 and -90 degrees.
  if (kind == 4) e = 90.0;
  if (kind == 5) e = -90.0;
}

// Posts the two-line message under ROUTINE's name and stops the run; every caller reaches it only
// when a power flow through a nonzero impedance meets a zero terminal magnitude.
[[noreturn]] void zero_terminal_voltage(std::string_view routine) {
  POSTMSG(MSGID1, MSGID2, 2, 2, "Source terminal voltage magnitude is zero while the source has");
  POSTMSG(MSGID1, MSGID2, 2, -1, "a source impedance and a power flow: the internal source is undefined.");
  ABORTRUN(routine, 0);
}

// Internal source behind the impedance D at E degrees, for the terminal
// voltage M at PHI degrees and the power P + jQ: peak and angle (rad).
void internal_source(std::string_view routine, double m, double phi, double d, double e, double p, double q,
                     double& peak, double& angle) {
  const double s_mag = std::sqrt(p * p + q * q);
  double re = m * std::cos(phi * kDegToRad);
  double im = m * std::sin(phi * kDegToRad);
  // Without an impedance or a power flow, the internal source is the terminal voltage itself.
  if (s_mag * d > 0.0) {
    if (m == 0.0) zero_terminal_voltage(routine);
    const double s_ang = std::atan2(q, p) * kRadToDeg;
    const double mag = s_mag * d / m;
    const double ang = e + phi - s_ang;
    re += mag * std::cos(ang * kDegToRad);
    im += mag * std::sin(ang * kDegToRad);
  }
  // M is an RMS value, so the magnitude is scaled to a peak.
  peak = std::sqrt(re * re + im * im) * kSqrt2;
  angle = std::atan2(im, re) * kRadToDeg * kDegToRad;
}

// Marks a branch defined by a component model; a branch that was not is
// of another kind from now on.
void define_branch(std::int32_t br, std::int32_t ss) {
  // Only the first definition of a branch reports a change of branch kinds; later calls do
  // nothing.
  if (DEFRDBR(br, ss)) return;
  DEFRDBR(br, ss) = true;
  BRKINDS_CHANGED(ss);
}

void append_rtcf(double a, double b, double c, double d) {
  double* p = stor_take<StorFamily::RTCF>(4);
  p[0] = a;
  p[1] = b;
  p[2] = c;
  p[3] = d;
}

}  // namespace

// ---- voltage sources ----------------------------------------------------------

void PVSRC1(const std::int32_t& SS, const std::int32_t& BR, const double& TRAMP, const Logical& AC,
            const double& MAG, const double& W, const double& PHASE) {
  const std::int32_t ss = SS;
  const std::int32_t br = BR;
  // The three slices start at the current NSTORL, NSTORI and NSTORF, and the pointers advance
  // below.
  Logical* l = stor_slice<StorFamily::STORL>(1);
  std::int32_t* rec = stor_slice<StorFamily::STORI>(6);
  double* f = stor_slice<StorFamily::STORF>(8);
  if (ISINITSTEP) {
    CHKBRANCH("1PVSRC", br, ss);
    // THISBR points at this record, which is how SLVNEW's source_record finds the source.
    THISBR(br, ss) = NSTORI;
    // Only an AC source gets the re-evaluated kind; a DC source records kind 0.
    rec[0] = AC ? SOURCE_RECORD_REEVAL : 0;
    rec[1] = NSTORL;
    rec[2] = NSTORF;
    rec[3] = NSTORC;
    rec[4] = ss;
    rec[5] = br;
    f[1] = TRAMP;
    // A ramp of at most one step stores the inverse as 0, which SRC_REEVAL reads as no ramp.
    f[2] = TRAMP > DELT ? 1.0 / TRAMP : 0.0;
    f[6] = 0.0;
    l[0] = AC;
  }
  NSTORL += 1;
  // Magnitude, frequency and phase are refreshed on every call. The ramp data and the AC flag are
  // written only on the initialisation step.
  f[3] = MAG;
  f[4] = W;
  f[5] = PHASE;
  // SRC_REEVAL reads the record at NSTORIREC, so this must be set before that call.
  NSTORIREC = NSTORI;
  NSTORI += 6;
  NSTORF += 8;
  SRC_REEVAL();
}

void PVSRC3(const std::int32_t& SS, const std::int32_t& BA, const std::int32_t& BB, const std::int32_t& BC,
            const double& TRAMP, const Logical& AC, const double& MAG, const double& W, const double& PHASE) {
  if (ISINITSTEP) {
    CHKBRANCH("3PVSRC", BA, SS);
    CHKBRANCH("3PVSRC", BB, SS);
    CHKBRANCH("3PVSRC", BC, SS);
  }
  // These phases are in radians: SRC_REEVAL adds them directly to an angle in radians.
  const double pb = PHASE - kTwoPiThirds;
  const double pc = PHASE + kTwoPiThirds;
  PVSRC1(SS, BA, TRAMP, AC, MAG, W, PHASE);
  PVSRC1(SS, BB, TRAMP, AC, MAG, W, pb);
  PVSRC1(SS, BC, TRAMP, AC, MAG, W, pc);
}

void SRC_REEVAL() {
  // The record gives the positions of the source's own STORL and STORF slices, so the source can
  // be evaluated again later from NSTORIREC alone.
  const std::int32_t* rec = stor_slice_at<StorFamily::STORI>(NSTORIREC, 6);
  const std::int32_t nstorl = rec[1];
  const std::int32_t nstorf = rec[2];
  const std::int32_t ss = rec[4];
  const std::int32_t br = rec[5];
  double* f = stor_slice_at<StorFamily::STORF>(nstorf, 8);
  const bool ac = *stor_slice_at<StorFamily::STORL>(nstorl, 1);
  double a = f[3];
  // A ramp shorter than one step (its inverse kept as 0) gives the full
  // magnitude from the start.
  if (f[2] != 0.0 && time_before(f[1])) a = f[3] * TIME * f[2];
  if (!ac) {
    // A DC source is the ramped magnitude itself.
    EBR(br, ss) = a;
    return;
  }
  double theta = 0.0;
  if (!ISINITSTEP) {
    // The angle advances by W times the time elapsed since the last evaluation. A second
    // evaluation at the same instant therefore leaves it unchanged.
    const double t = TINTERP + DELT;
    theta = f[7] + f[4] * (t - f[6]);
    f[6] = t;
    // Only one period is removed or added, which keeps theta within one period while each advance
    // stays under a period.
    if (theta > kTwoPi) {
      theta -= kTwoPi;
    } else if (theta < 0.0) {
      theta += kTwoPi;
    }
  }
  f[7] = theta;
  EBR(br, ss) = a * std::sin(f[5] + theta);
}

std::int32_t REC_GETPTRS(std::int32_t& NSTORC_OUT, std::int32_t& NSTORL_OUT, std::int32_t& NSTORI_OUT,
                         std::int32_t& NSTORF_OUT) {
  // Only the first four words are read: the kind and the three saved pointers.
  const std::int32_t* rec = stor_slice_at<StorFamily::STORI>(NSTORIREC, 4);
  const std::int32_t saved_l = rec[1];
  const std::int32_t saved_f = rec[2];
  const std::int32_t saved_c = rec[3];
  NSTORC_OUT = saved_c;
  NSTORL_OUT = saved_l;
  NSTORF_OUT = saved_f;
  // NSTORI resumes just after those four words.
  NSTORI = NSTORIREC + 4;
  NSTORI_OUT = NSTORI;
  return saved_l;
}

std::int32_t REC_ADVANCE(const std::int32_t& DC, const std::int32_t& DF, const std::int32_t& DI,
                         const std::int32_t& DL) {
  NSTORC += DC;
  NSTORF += DF;
  NSTORI += DI;
  NSTORL += DL;
  // The next owner record will start at the new NSTORI.
  NSTORIREC = NSTORI;
  return NSTORI;
}

// ---- constants of sources with an impedance -------------------------------------

void ACSRC_CONST(const std::int32_t& TYPE, const Logical& TERMINAL, const std::int32_t& ZKIND, const double& MAG,
                 const double& FREQ, const double& PHASE, const double& R, const double& L, const double& C_OR_RP,
                 const double& P, const double& Q, const double& PASS) {
  const bool ac = TYPE == 1;
  const double m = MAG;
  double w = 0.0;
  if (ac) {
    // A negative magnitude only warns; the computation goes on with it.
    if (m < 0.0) POSTWARN(MSGID1, MSGID2, 1, "Negative manitude specified for an AC source");
    w = kTwoPi * FREQ;
  }
  double peak = 0.0;
  double angle = 0.0;
  // With data at the internal source, an AC source converts RMS to peak and degrees to radians. A
  // DC source keeps w and the angle at 0.
  if (!TERMINAL) {
    if (ac) {
      peak = m * kSqrt2;
      angle = PHASE * kDegToRad;
    } else {
      peak = m;
    }
  } else if (ac) {
    double d = 0.0;
    double e = 0.0;
    ac_impedance(ZKIND, w, R, L, C_OR_RP, d, e);
    internal_source("ACSRC_CONST", m, PHASE, d, e, P, Q, peak, angle);
  } else {
    // Only the resistive kinds 1 and 2 give a DC source a resistance.
    const double d = (ZKIND == 1 || ZKIND == 2) ? R : 0.0;
    if (d * P != 0.0 && m == 0.0) zero_terminal_voltage("ACSRC_CONST");
    // The current P/m flows through R. Example: m = 100, R = 2, P = 500 gives a current of 5 and
    // an internal source of 110.
    peak = d * P != 0.0 ? m + d * P / m : m;
  }
  append_rtcf(peak, w, angle, PASS);
}

void ACSRC3_CONST(const std::int32_t& ZKIND, const double& VLL, const double& FREQ, const double& PHASE,
                  const double& R, const double& L, const double& C_OR_RP, const double& P, const double& Q,
                  const double& VFACTOR, const double& PFACTOR, const double& PASS) {
  // Example: VLL = 400 with VFACTOR = 1 gives about 230.94 RMS per phase. The power is split
  // equally over the three phases.
  const double v = VLL * kInvSqrt3 * VFACTOR;
  if (v < 0.0) POSTWARN(MSGID1, MSGID2, 1, "Negative manitude specified for an AC source");
  const double p = P * PFACTOR / 3.0;
  const double q = Q * PFACTOR / 3.0;
  const double w = kTwoPi * FREQ;
  double d = 0.0;
  double e = 0.0;
  ac_impedance(ZKIND, w, R, L, C_OR_RP, d, e);
  double peak = 0.0;
  double angle = 0.0;
  internal_source("ACSRC3_CONST", v, PHASE, d, e, p, q, peak, angle);
  append_rtcf(peak, w, angle, PASS);
}

void SOURCE3R(const std::int32_t& FORM, const std::int32_t& ZSEQ, const double& Z1, const double& A1,
              const double& Z0, const double& A0, const double& FREQ, double& R1, double& L1, double& R0,
              double& L0) {
  const std::string_view name = "SOURCE3R";
  const double z1 = Z1;
  const double a1 = A1;
  const double z0 = Z0;
  const double a0 = A0;
  const double freq = FREQ;
  const bool zero_seq = ZSEQ == 1;
  // FORM 1 needs a nonzero magnitude. FORM 2 aborts only when both resistance and reactance are at
  // most 1e-20.
  if ((FORM == 1 && std::fabs(z1) <= 1e-20) || (FORM != 1 && z1 <= 1e-20 && a1 <= 1e-20)) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "Positive sequence impedance too small");
    ABORTRUN(name, 0);
  }
  if (freq <= 1e-20) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "Frequency too small");
    ABORTRUN(name, 0);
  }
  const double w = kTwoPi * freq;
  // Angles at or below 0 give a pure resistance, and angles at or above 90 a pure inductance.
  // Example for the positive sequence: |Z1| = 10 at 60 degrees and 50 Hz gives R1 = 5 and L1 ≈
  // 0.02757.
  if (FORM == 1) {
    const double m1 = std::fabs(z1);
    if (a1 <= 0.0) {
      R1 = m1;
      L1 = 0.0;
    } else if (a1 >= 90.0) {
      R1 = 0.0;
      L1 = m1 / w;
    } else {
      R1 = m1 * std::cos(a1 * kDegToRad);
      L1 = m1 * std::sin(a1 * kDegToRad) / w;
    }
    if (zero_seq) {
      const double m0 = std::fabs(z0);
      if (a0 <= 0.0) {
        R0 = m0;
        L0 = 0.0;
      } else if (a0 >= 90.0) {
        R0 = 0.0;
        L0 = m0 / w;
      } else {
        // The zero-sequence pair divides by cos and sin, where the positive-sequence pair
        // multiplies by them.
        R0 = m0 / std::cos(a0 * kDegToRad);
        L0 = m0 / (std::sin(a0 * kDegToRad) * w);
      }
    } else {
      R0 = 0.0;
      L0 = 0.0;
    }
  } else {
    R1 = z1;
    L1 = a1 / w;
    if (zero_seq) {
      // The zero sequence takes the parallel equivalent of R + jX. A negligible component becomes
      // 1e10.
      const double s = z0 * z0 + a0 * a0;
      R0 = z0 <= 1e-10 ? 1e10 : s / z0;
      L0 = a0 <= 1e-10 ? 1e10 : s / (w * a0);
    } else {
      R0 = 0.0;
      L0 = 0.0;
    }
  }
}

void SER2PAR(const double& A, const double& B, double& AP, double& BP) {
  const double a = A;
  const double b = B;
  // Example: a = 3, b = 4 gives s = 25, so AP ≈ 8.333 and BP = 6.25. A negligible component maps
  // to 1e6, and when both are negligible both outputs are 0.
  const double s = a * a + b * b;
  if (s <= 1e-6) {
    AP = 0.0;
    BP = 0.0;
    return;
  }
  AP = std::fabs(a) <= 1e-6 ? 1e6 : s / a;
  BP = std::fabs(b) <= 1e-6 ? 1e6 : s / b;
}

void PAR2SER(const double& A, const double& B, double& AP, double& BP) {
  const double a = A;
  const double b = B;
  // PAR2SER inverts SER2PAR: 8.333 and 6.25 return 3 and 4. It requires both inputs above 1e-6,
  // otherwise both outputs are 0.
  const double c = (a > 1e-6 && b > 1e-6) ? a * b / (a * a + b * b) : 0.0;
  AP = b * c;
  BP = a * c;
}

// ---- current sources and Norton branches ------------------------------------------

void ISRC_CONST(const std::int32_t& TYPE, const double& MAG, const double& FREQ, const double& PHASE,
                const double& TRAMP) {
  double* p = stor_take<StorFamily::RTCF>(5);
  p[0] = MAG;
  // Without a ramp, the slope slot holds the full magnitude.
  if (TRAMP > 1e-20) {
    p[1] = TRAMP;
    p[2] = MAG / TRAMP;
  } else {
    p[1] = 0.0;
    p[2] = MAG;
  }
  if (TYPE == 1) {
    p[3] = kTwoPi * FREQ;
    p[4] = PHASE * kDegToRad;
  } else {
    p[3] = 0.0;
    // A DC source keeps a quarter-turn phase, where the sine is 1.
    p[4] = kHalfPi;
  }
  *stor_take<StorFamily::RTCI>(1) = TYPE;
}

void ISRC_RUN(const std::int32_t& BR, const std::int32_t& SS) {
  const std::int32_t br = BR;
  const std::int32_t ss = SS;
  check_subsystem("ISRC_RUN", ss);
  // The slices read here are those ISRC_CONST appended for this source, at the current RTCF and
  // RTCI pointers.
  const double* c = stor_slice<StorFamily::RTCF>(5);
  const std::int32_t type = *stor_slice<StorFamily::RTCI>(1);
  double* angle = stor_slice<StorFamily::STORF>(1);
  const double w = c[3];
  if (ISINITSTEP) {
    define_branch(br, ss);
    // A current source has no conductance. It is listed in the harmonic table as a type-9 row.
    GEQ(br, ss) = 0.0;
    HARMSOL_APPEND(9, br, 0, ss, 0.0);
    *angle = c[4] - w * DELT;
  }
  double i = c[0];
  if (time_before(c[1])) i = c[2] * TIME;
  if (type == 1) {
    double a = *angle + w * DELT;
    if (a > kTwoPi) a -= kTwoPi;
    *angle = a;
    i *= std::sin(a);
  }
  CCBR(br, ss) = i;
  if (ISINITSTEP) CCBRD(br, ss) = i;
  // The pointers advance past exactly this source's slices, which is where the next model's slices
  // begin.
  NRTCI += 1;
  NRTCF += 5;
  NSTORF += 1;
}

void OPEN_BRANCH(const std::int32_t& BR, const std::int32_t& SS) {
  check_subsystem("OPEN_BRANCH", SS);
  define_branch(BR, SS);
  GEQ(BR, SS) = 0.0;
  HARMSOL_APPEND(9, BR, 0, SS, 0.0);
}

void NORTON_SET(const std::int32_t& BR, const std::int32_t& SS, const double& G, const double& I) {
  const std::int32_t br = BR;
  const std::int32_t ss = SS;
  check_subsystem("NORTON_SET", ss);
  // The current is always written. The conductance is written only when it changes by more than
  // 1e-32.
  CCBR(br, ss) = I;
  if (std::fabs(G - GEQ(br, ss)) > 1e-32) {
    GEQ(br, ss) = G;
    // A changed conductance makes the next SLVNEW refactorise from that row instead of reusing the
    // factors.
    lower_changed_row(ss, IEF(br, ss), IET(br, ss));
  }
}

// ---- harmonic-solution table ---------------------------------------------------------

void HARMSOL_APPEND(std::int32_t TYPE, std::int32_t COL2, std::int32_t COL3, std::int32_t SS, double VALUE) {
  // Together these keep the warning to one per pair of run and step. Rows beyond MAXHARM are
  // dropped.
  static std::int32_t warned_run = -1;
  static std::int32_t warned_step = -1;
  if (NHARM >= MAXHARM) {
    if (warned_run != CURRUN || warned_step != CURSTEP) {
      warned_run = CURRUN;
      warned_step = CURSTEP;
      POSTWARN(0, 0, 1,
               "Harmonic-solution table full (" + std::to_string(MAXHARM) +
                   " rows): further model branches are not listed in it.");
    }
    return;
  }
  NHARM += 1;
  IHARM(NHARM, 1) = TYPE;
  IHARM(NHARM, 2) = COL2;
  IHARM(NHARM, 3) = COL3;
  IHARM(NHARM, 8) = SS;
  RHARM(NHARM, 1) = VALUE;
}

}  // namespace kalvo
