// The power-electronic switch.
//
// Branch model: OFF is ROFF; ON is RON in series with a source chosen so that
// both characteristics pass through the point (ITH, VF), ITH = VF / ROFF
// being the holding current: the ON voltage at current I is
// RON I + VF (ROFF - RON) / ROFF.

#include "power_electronics/peswitch.hpp"

#include <cmath>
#include <string>

#include "base/format.hpp"
#include "base/nint.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "network/switching.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

using Rec = PeSwitchRecord;

// Slots of the STOR slice, numbered from 1.
namespace stor {
constexpr std::int32_t SAFETY_REPORTS = 1;
constexpr std::int32_t ON_COMMAND = 4;   // instant of the latest turn-on command
constexpr std::int32_t ITH = 6;
constexpr std::int32_t VF = 7;
constexpr std::int32_t TURNED_ON = 10;   // instant of the latest turn-on
constexpr std::int32_t TURNED_OFF = 11;  // instant of the latest turn-off
constexpr std::int32_t CONDUCTING = 14;  // the switch's output
constexpr std::int32_t OFF_COMMAND = 15; // instant of the latest turn-off command
constexpr std::int32_t GATED = 20;       // 1.0 once a call had a gate other than -1
constexpr std::int32_t FORWARD_BIAS = 21;  // instant the voltage last rose above VF
constexpr std::int32_t LAST_VOLTAGE = 22;
constexpr std::int32_t BLOCKED_FOR = 23;   // FORWARD_BIAS - TURNED_OFF
constexpr std::int32_t BROKEN_DOWN = 24;
constexpr std::int32_t DELAY = 25;         // TURNED_ON - FORWARD_BIAS
constexpr std::int32_t SIZE = 25;
}  // namespace stor

// Slots of the STORF slice, numbered from 0.
namespace storf {
constexpr std::int32_t FIRST_TIME = 0;
constexpr std::int32_t ITH = 1;
constexpr std::int32_t VF = 2;
constexpr std::int32_t VFBO = 3;      // magnitude
constexpr std::int32_t TOFF = 4;      // microseconds
constexpr std::int32_t OFFSET = 5;    // firing offset of the latest call
constexpr std::int32_t VRBD_NEG = 6;  // minus the magnitude
constexpr std::int32_t SIZE = 7;
}  // namespace storf

// Slots of the STORL slice, numbered from 0.
namespace storl {
constexpr std::int32_t HAS_CONDUCTED = 0;
constexpr std::int32_t NOT_PERMANENT = 1;  // a forward break-over is not permanent
constexpr std::int32_t SIZE = 2;
}  // namespace storl

constexpr std::int32_t kRtcf = 6;  // RON, ROFF, VFBO, VRBD, VF, TOFF

constexpr std::string_view kName = "PESWITCH";

// The slices of one switch, found through its owner record.
struct Slices {
  std::int32_t* rec;  // rec[0] .. rec[7]
  Logical* l;         // l[0], l[1]
  double* f;          // f[0] .. f[6]
  double* s;          // s[1] .. s[25]: s points one before slot 1
};

Slices slices_of(std::int32_t at) {
  Slices x{};
  x.rec = stor_slice_at<StorFamily::STORI>(at, Rec::WORDS);
  x.l = stor_slice_at<StorFamily::STORL>(x.rec[Rec::NSTORL], storl::SIZE);
  x.f = stor_slice_at<StorFamily::STORF>(x.rec[Rec::NSTORF], storf::SIZE);
  x.s = stor_slice_at<StorFamily::STOR>(static_cast<std::int64_t>(x.rec[Rec::NEXC]) + 1, stor::SIZE) - 1;
  return x;
}

// The pointers past the switch's slices, from its record at AT.
void advance_from_record(std::int32_t at, const std::int32_t* rec) {
  NSTORIREC = at;
  NSTORI = at + Rec::WORDS;
  NSTORL = rec[Rec::NSTORL] + storl::SIZE;
  NSTORF = rec[Rec::NSTORF] + storf::SIZE;
  NEXC = rec[Rec::NEXC] + stor::SIZE;
}

void breakdown_warning(std::string_view what, std::int32_t br, std::int32_t ss) {
  std::string first(what);
  first += " break down of PESwitch in ";
  std::string second = "branch ";
  second += std::to_string(br);
  second += " of subsystem ";
  second += std::to_string(ss);
  POSTWARN(MSGID1, MSGID2, 2, first);
  POSTWARN(MSGID1, MSGID2, -1, second);
}

// Steps of a decision: everything after the gate normalisation and the
// command bookkeeping. G is the effective gate, T the command instant.
void decide(const Slices& x, std::int32_t ss, std::int32_t br, std::int32_t g, double t, bool timed) {
  double* s = x.s;
  const double* f = x.f;
  const double ith = f[storf::ITH];
  const double vf = f[storf::VF];
  const bool interp = INTERPOLATE(ss);
  const std::int32_t rec_kind = x.rec[Rec::KIND] - Rec::FIRST_KIND;

  if (g != -1) s[stor::GATED] = 1.0;

  const std::int32_t from = IEF(br, ss);
  const std::int32_t to = IET(br, ss);
  const double v = (from != 0 ? VNODE(from, ss) : 0.0) - (to != 0 ? VNODE(to, ss) : 0.0);
  const double i = CBR(br, ss);
  const double frac = SWFRAC(br, ss);
  SWFRAC(br, ss) = 1.5;

  // The solution voltages belong to TIME - DELT, the previous ones to
  // TIME - 2 DELT.
  const double p = s[stor::LAST_VOLTAGE];
  if (v > vf && p <= vf) {
    const double l = std::fabs(p - v) <= 1e-20 ? 0.0 : (vf - p) / (v - p);
    s[stor::FORWARD_BIAS] = TIME - (2.0 - l) * DELT;
    if (s[stor::FORWARD_BIAS] >= s[stor::TURNED_OFF])
      s[stor::BLOCKED_FOR] = s[stor::FORWARD_BIAS] - s[stor::TURNED_OFF];
  }

  if (OPENBR(br, ss)) {
    const double t11 = s[stor::TURNED_OFF];
    if (frac <= 1.0) s[stor::TURNED_OFF] = TIME - (2.0 - frac) * DELT;
    const double vrbd_neg = f[storf::VRBD_NEG];
    const auto reverse_breakdown = [&] {
      SWITCH_ON(ss, br, 6, 0.0);
      s[stor::BROKEN_DOWN] = 1.0;
      breakdown_warning("Reverse", br, ss);
      s[stor::TURNED_ON] = TIME - DELT;
    };
    if (g == 1) {
      if (v > vf && timed && interp) {
        IORV(br, ss) = 8;
        SWREF(br, ss) = t;
      } else if (v > vf) {
        SWITCH_ON(ss, br, -13, ith);
        s[stor::TURNED_ON] = TIME;
      } else if (v < vrbd_neg) {
        reverse_breakdown();
      } else if (interp) {
        IORV(br, ss) = 3;
        SWREF(br, ss) = vf;
      } else {
        IORV(br, ss) = 6;
      }
    } else {
      if (v > f[storf::VFBO]) {
        SWITCH_ON(ss, br, 6, 0.0);
        breakdown_warning("Forward", br, ss);
        if (!x.l[storl::NOT_PERMANENT]) {
          breakdown_warning("Permanent", br, ss);
          s[stor::BROKEN_DOWN] = 1.0;
        }
      } else if (v > vf && time_before(t11 + f[storf::TOFF] * 1e-6) && x.l[storl::HAS_CONDUCTED]) {
        // Forward voltage back while the minimum off time since the last
        // turn-off runs: the instant it ends is still to come. A TOFF of a
        // whole number of steps ends on a step, which is then no longer
        // inside it.
        SWITCH_ON(ss, br, -13, ith);
        s[stor::TURNED_ON] = TIME - DELT;
      } else if (v < vrbd_neg) {
        reverse_breakdown();
      } else {
        IORV(br, ss) = 6;
      }
    }
  } else {
    x.l[storl::HAS_CONDUCTED] = true;
    if (frac <= 1.0) {
      s[stor::TURNED_ON] = TIME - (2.0 - frac) * DELT;
      if (rec_kind == 0) s[stor::FORWARD_BIAS] = s[stor::TURNED_ON];
    }
    if (g == -1 && i >= ith) {
      if (timed && interp) {
        IORV(br, ss) = 8;
        SWREF(br, ss) = t;
      } else {
        SWITCH_OFF(ss, br, 6, 0.0);
        s[stor::TURNED_OFF] = TIME;
      }
    } else if (i < ith) {
      SWITCH_OFF(ss, br, 6, 0.0);
      if (interp) {
        // The interpolation should have turned it off inside the last step.
        s[stor::TURNED_OFF] = TIME - DELT;
        PESW_SAFETY(s[stor::SAFETY_REPORTS], rec_kind, br, ss);
      } else {
        s[stor::TURNED_OFF] = TIME;
      }
      if (g == 1) {
        IORV(br, ss) = 3;
        SWREF(br, ss) = vf;
      }
    } else if (interp) {
      IORV(br, ss) = -13;
      SWREF(br, ss) = ith;
    } else {
      IORV(br, ss) = 6;
    }
  }

  if (s[stor::BROKEN_DOWN] > 0.5) return;
  s[stor::LAST_VOLTAGE] = v;
  if (s[stor::FORWARD_BIAS] >= s[stor::TURNED_OFF])
    s[stor::BLOCKED_FOR] = s[stor::FORWARD_BIAS] - s[stor::TURNED_OFF];
  if (s[stor::TURNED_ON] >= s[stor::FORWARD_BIAS]) s[stor::DELAY] = s[stor::TURNED_ON] - s[stor::FORWARD_BIAS];
}

// Device data of one call.
struct Device {
  double ron, roff, vfbo, vrbd, vf, toff;
  bool not_permanent;
  bool write_permflag;  // not by the one-voltage form
};

enum class Form { FULL, ONE_V, RUN };

// What the switch definition does not refuse itself: a negative ON
// resistance (a negative conductance in the matrix) and values that are not
// numbers.
void check_device(std::int32_t ss, std::int32_t br, const Device& d) {
  const char* fault = nullptr;
  if (std::isnan(d.ron) || std::isnan(d.roff) || std::isnan(d.vf))
    fault = " RON, ROFF and VF must be numbers.";
  else if (d.ron < 0.0)
    fault = " the ON resistance must not be negative.";
  if (fault == nullptr) return;
  std::string first = "Power-electronic switch in branch ";
  first += std::to_string(br);
  first += " of subsystem ";
  first += std::to_string(ss);
  first += ":";
  POSTMSG(MSGID1, MSGID2, 2, 2, first);
  POSTMSG(MSGID1, MSGID2, 2, -1, fault);
  ABORTRUN(kName, 0);
}

// One call of a main entry; DEVICE is read on the first step only, except
// RON.
void pe_call(std::int32_t ss, std::int32_t br, std::int32_t gate, double offset, std::int32_t& kind,
             const Device& d, Form form) {
  const std::int32_t at = NSTORI;
  const std::int32_t nexc_in = NEXC;
  const std::int32_t nstorf_in = NSTORF;
  if (ISINITSTEP) {
    std::int32_t* rec = stor_slice<StorFamily::STORI>(Rec::WORDS);
    Logical* l = stor_slice<StorFamily::STORL>(storl::SIZE);
    double* f = stor_slice<StorFamily::STORF>(storf::SIZE);
    double* s = stor_slice<StorFamily::STOR>(stor::SIZE) - 1;
    check_device(ss, br, d);
    const double eon = (d.roff - d.ron) * d.vf / d.roff;
    const double eoff = 0.0;
    SWITCH_DEF(ss, br, d.ron, d.roff, eon, eoff, kName);
    THISBR(br, ss) = at;
    rec[Rec::KIND] = Rec::FIRST_KIND + kind;
    rec[Rec::NSTORL] = NSTORL;
    rec[Rec::NSTORF] = NSTORF;
    rec[Rec::SS] = ss;
    rec[Rec::BR] = br;
    rec[Rec::GATE] = gate;
    rec[Rec::NEXC] = NEXC;
    l[storl::HAS_CONDUCTED] = false;
    if (d.write_permflag) l[storl::NOT_PERMANENT] = d.not_permanent;
    const double ith = d.vf / d.roff;
    f[storf::FIRST_TIME] = TIME;
    f[storf::ITH] = ith;
    f[storf::VF] = d.vf;
    f[storf::VFBO] = std::fabs(d.vfbo);
    f[storf::TOFF] = d.toff;
    f[storf::VRBD_NEG] = -std::fabs(d.vrbd);
    for (std::int32_t k : {stor::SAFETY_REPORTS, stor::TURNED_ON, stor::TURNED_OFF, stor::CONDUCTING,
                           stor::GATED, stor::FORWARD_BIAS, stor::LAST_VOLTAGE, stor::BLOCKED_FOR,
                           stor::BROKEN_DOWN, stor::DELAY})
      s[k] = 0.0;
    s[stor::ON_COMMAND] = s[stor::OFF_COMMAND] = -2.0 * DELT;
    s[stor::ITH] = ith;
    s[stor::VF] = d.vf;
    BRANCH_R(br, ss) = d.roff;
  }
  check_subsystem(kName, ss);

  // Gate normalisation.
  std::int32_t g = gate;
  double a = offset;
  if (gate == 2) {
    g = -1;
    if (form != Form::RUN && kind <= 0) kind = 2;
  } else if (kind == 0) {
    g = 1;
    a = 0.0;
  } else if (kind > 1 && gate != 1) {
    g = -1;
  }

  const Slices x = slices_of(at);
  double* s = x.s;
  // Command instant.
  bool timed = false;
  double t = 0.0;
  if (a > 0.0 && a <= DELT) {
    t = TIME - a;
    if (g == 1) s[stor::ON_COMMAND] = t;
    if (g == -1) s[stor::OFF_COMMAND] = t;
    timed = true;
  } else if (TIME - DELT < s[stor::ON_COMMAND] && s[stor::ON_COMMAND] < TIME) {
    g = 1;
    t = s[stor::ON_COMMAND];
    timed = true;
  } else if (TIME - DELT < s[stor::OFF_COMMAND] && s[stor::OFF_COMMAND] < TIME) {
    g = -1;
    t = s[stor::OFF_COMMAND];
    timed = true;
  }

  x.rec[Rec::GATE] = g;
  *stor_slice_at<StorFamily::STORF>(nstorf_in + storf::OFFSET, 1) = a;
  advance_from_record(at, x.rec);

  if (s[stor::BROKEN_DOWN] <= 0.5) decide(x, ss, br, g, t, timed);

  // Conduction state: an ideal closed switch has GON 0.
  bool on;
  if (1.0 / GSHORT(ss) > std::fabs(d.ron))
    on = GEQ(br, ss) < 0.5 * GOFF(br, ss);
  else
    on = GEQ(br, ss) > 0.5 * (GON(br, ss) + GOFF(br, ss));
  *stor_slice_at<StorFamily::STOR>(static_cast<std::int64_t>(nexc_in) + stor::CONDUCTING, 1) = on ? 1.0 : 0.0;
}

}  // namespace

void PESWITCH(const std::int32_t& SS, const std::int32_t& BR, const double& RON, const double& ROFF,
              const std::int32_t& GATE, const double& OFFSET, std::int32_t& KIND, const std::int32_t& PERMFLAG,
              const double& VFBO, const double& VRBD, const double& VF, const double& TOFF) {
  const Device d{RON, ROFF, VFBO, VRBD, VF, TOFF, PERMFLAG != 0, true};
  pe_call(SS, BR, GATE, OFFSET, KIND, d, Form::FULL);
}

void PESWITCH_1V(const std::int32_t& SS, const std::int32_t& BR, const double& RON, const double& ROFF,
                 const std::int32_t& GATE, const double& OFFSET, std::int32_t& KIND, const double& VBO,
                 const double& VF, const double& TOFF) {
  const Device d{RON, ROFF, VBO, VBO, VF, TOFF, false, false};
  pe_call(SS, BR, GATE, OFFSET, KIND, d, Form::ONE_V);
}

void PESWITCH_CHK(const std::int32_t& KIND, const std::int32_t& PERMFLAG, const double& RON, const double& ROFF,
                  const double& VFBO, const double& VRBD, const double& VF, const double& TOFF) {
  *stor_take<StorFamily::RTCL>(1) = PERMFLAG != 0;
  *stor_take<StorFamily::RTCI>(1) = KIND;
  double* c = stor_take<StorFamily::RTCF>(kRtcf);
  c[0] = RON;
  c[1] = ROFF;
  c[2] = VFBO;
  c[3] = VRBD;
  c[4] = VF;
  c[5] = TOFF;
}

void PESWITCH_RUN(const std::int32_t& SS, const std::int32_t& BR, const std::int32_t& GATE,
                  const double& OFFSET) {
  const Logical* cl = stor_slice<StorFamily::RTCL>(1);
  std::int32_t kind = *stor_slice<StorFamily::RTCI>(1);
  const double* c = stor_slice<StorFamily::RTCF>(kRtcf);
  const Device d{c[0], c[1], c[2], c[3], c[4], c[5], static_cast<bool>(*cl), true};
  pe_call(SS, BR, GATE, OFFSET, kind, d, Form::RUN);
  NRTCL += 1;
  NRTCI += 1;
  NRTCF += kRtcf;
}

void PESW_REEVAL(const double& INSTANT, const Logical& TIMED) {
  const std::int32_t at = NSTORIREC;
  const std::int32_t* rec = stor_slice_at<StorFamily::STORI>(at, Rec::WORDS);
  if (rec[Rec::KIND] < Rec::FIRST_KIND || rec[Rec::KIND] > Rec::LAST_KIND) {
    std::string text = "PESW_REEVAL: the owner record at STORI position ";
    text += std::to_string(at);
    text += " is not a power-electronic switch record (its kind is ";
    text += std::to_string(rec[Rec::KIND]);
    text += ", a switch's is 10 to 19)";
    POSTMSG(MSGID1, MSGID2, 2, 1, text);
    ABORTRUN("PESW_REEVAL", 0);
  }
  const Slices x = slices_of(at);
  advance_from_record(at, x.rec);
  if (x.s[stor::BROKEN_DOWN] > 0.5) return;
  decide(x, x.rec[Rec::SS], x.rec[Rec::BR], x.rec[Rec::GATE], INSTANT, static_cast<bool>(TIMED));
}

void PESW_LABEL(const std::int32_t& KIND, FixedText<12>& LABEL) {
  switch (KIND) {
    case 0: LABEL = "Diode:"; break;
    case 1: LABEL = "Thyristor"; break;
    case 2: LABEL = "GTO:"; break;
    case 3: LABEL = "IGBT:"; break;
    case 4: LABEL = "MOSFET:"; break;
    case 5: LABEL = "Transistor:"; break;
    default: LABEL = "PESwitch:"; break;
  }
}

void PESW_SAFETY(double& COUNT, const std::int32_t& KIND, const std::int32_t& BR, const std::int32_t& SS) {
  if (COUNT >= 2.0) return;
  COUNT += 1.0;
  FixedText<12> label;
  PESW_LABEL(KIND, label);
  const bool multiple = nint(COUNT) != 1;
  std::string line(label.view());
  line += "Safety off: SS# ";
  line += fmt_i(SS, 2);
  line += "   Br# ";
  line += fmt_i(BR, 4);
  if (multiple) line += " (Multiple)";
  console_write(line);
  std::string first(label.trimmed());
  first += " Safety turn off in branch ";
  first += std::to_string(BR);
  std::string second = " of subsystem ";
  second += std::to_string(SS);
  if (multiple) second += " [Multiple]";
  POSTMSG(MSGID1, MSGID2, 0, 2, first);
  POSTMSG(MSGID1, MSGID2, 0, -1, second);
}

}  // namespace kalvo
