// Run-time meters.
#include "host/meters.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "branches.hpp"
#include "nd.hpp"
#include "run/messages.hpp"
#include "s0.hpp"
#include "s1.hpp"
#include "s2.hpp"
#include "s4.hpp"

namespace kalvo {

namespace {

// About pi / (3 sqrt 2): the spread of a balanced three-phase set averages
// 3 sqrt 3 / pi times its peak phase value, so this gives the RMS
// line-to-line value.
constexpr double kSpreadToLineRms = 0.7404804896930618;
// About pi / (3 sqrt 6): the spread of balanced phase currents to their RMS.
constexpr double kSpreadToPhaseRms = 0.42751661005395525;
// About 1 / sqrt 3.
constexpr double kInvSqrt3 = 0.577350269189626;

template <class A>
std::int64_t ext(const A& a, int d) {
  return a.allocated() ? a.extent(d) : 0;
}

// Subsystem s is in use and the network arrays hold it.
bool subsystem_ok(std::int64_t s) {
  return s >= 1 && s <= NSUBSYS && s <= ext(NBUS, 1) && s <= ext(VNODE, 2);
}
bool node_ok(std::int64_t s, std::int64_t n) {
  return subsystem_ok(s) && n >= 1 && n <= NBUS(s) && n <= ext(VNODE, 1);
}
bool branch_ok(std::int64_t s, std::int64_t br) {
  return s >= 1 && s <= NSUBSYS && s <= ext(NBRANCH, 1) && br >= 1 && br <= NBRANCH(s) &&
         s <= ext(CBR, 2) && br <= ext(CBR, 1) && s <= ext(IEF, 2) && br <= ext(IEF, 1) &&
         s <= ext(IET, 2) && br <= ext(IET, 1);
}
bool winding_ok(std::int64_t t, std::int64_t w) {
  return t >= 1 && t <= NTRAFOS && t <= ext(TFNWDG, 1) && w >= 1 && w <= TFNWDG(t) &&
         t <= ext(TFCUR, 2) && w <= ext(TFCUR, 1) && t <= ext(TFNODEF, 2) &&
         w <= ext(TFNODEF, 1) && t <= ext(TFNODET, 2) && w <= ext(TFNODET, 1);
}

// Voltage of node n of subsystem s; 0 for no node and for a node the case
// does not have.
double node_voltage(std::int64_t s, std::int64_t n) { return node_ok(s, n) ? VNODE(n, s) : 0.0; }

// The two ends of conductor c of line l: subsystem and node at the sending
// and the receiving end, and the line's end currents. False when the line
// table names no line of a family in this process, or the entry lies
// outside the line arrays.
struct LineEnds {
  std::int64_t sub_s = 0, sub_r = 0, node_s = 0, node_r = 0;
};

bool line_ends(std::int64_t l, std::int64_t c, LineEnds& e) {
  if (l < 1 || l > ext(LINETAB, 1) || l > ext(LINECUR, 3)) return false;
  if (c < 1 || c > ext(LINECUR, 1)) return false;
  const std::int64_t family = LINETAB(l, 1);
  const std::int64_t idx = LINETAB(l, 2);
  const std::int64_t k = static_cast<std::int64_t>(LINETAB(l, 3)) + c;
  if (idx < 1 || k < 1) return false;
  switch (family) {
    case 0:
    case 1:
      if (idx > ext(TLSUBS, 1) || idx > ext(TLSUBR, 1) || k > ext(TLMODEI4, 1) ||
          k > ext(TLMODEI3, 1))
        return false;
      e = {TLSUBS(idx), TLSUBR(idx), TLMODEI4(k), TLMODEI3(k)};
      return true;
    case 2:
      if (idx > ext(PHSUBS, 1) || idx > ext(PHSUBR, 1) || k > ext(PHNODE2, 1) ||
          k > ext(PHNODE1, 1))
        return false;
      e = {PHSUBS(idx), PHSUBR(idx), PHNODE2(k), PHNODE1(k)};
      return true;
    case 3:
      if (idx > ext(MFSUBS, 1) || idx > ext(MFSUBR, 1) || k > ext(MFNODE1, 1) ||
          k > ext(MFNODE2, 1))
        return false;
      e = {MFSUBS(idx), MFSUBR(idx), MFNODE1(k), MFNODE2(k)};
      return true;
    default:
      // A line end shared with another engine process: its current is not
      // at a node of this meter's network.
      return false;
  }
}

// Term counts of a current meter, within the allocated tables.
std::int64_t branch_terms() { return std::min<std::int64_t>(NPMBRANCH, ext(MTRIBR, 3)); }
std::int64_t winding_terms() { return std::min<std::int64_t>(NPMWINDING, ext(MTRIWDG, 3)); }
std::int64_t line_terms() { return std::min<std::int64_t>(NPMOTHER, ext(MTRIELEM, 3)); }

// Current of phase p of current meter j into the meter at node n of
// subsystem s.
double phase_current(std::int64_t j, int p, std::int64_t n, std::int64_t s) {
  double current = 0.0;
  const std::int64_t nb = branch_terms();
  for (std::int64_t k = 1; k <= nb; ++k) {
    const std::int64_t br = MTRIBR(j, p, k);
    if (br == 0 || !branch_ok(s, br)) continue;
    if (IEF(br, s) == n) current += CBR(br, s);
    else if (IET(br, s) == n) current -= CBR(br, s);
  }
  const std::int64_t nw = winding_terms();
  for (std::int64_t k = 1; k <= nw; ++k) {
    const std::int64_t t = MTRIWDG(j, p, k, 1);
    const std::int64_t w = MTRIWDG(j, p, k, 2);
    if (t == 0 || w == 0 || !winding_ok(t, w)) continue;
    if (TFNODEF(w, t) == n) current += TFCUR(w, t);
    else if (TFNODET(w, t) == n) current -= TFCUR(w, t);
  }
  const std::int64_t nl = line_terms();
  for (std::int64_t k = 1; k <= nl; ++k) {
    const std::int64_t l = MTRIELEM(j, p, k, 1);
    const std::int64_t c = MTRIELEM(j, p, k, 2);
    LineEnds e;
    if (l == 0 || c == 0 || !line_ends(l, c, e)) continue;
    if (e.sub_s == s && e.node_s == n) current += LINECUR(c, 1, l);
    else if (e.sub_r == s && e.node_r == n) current += LINECUR(c, 2, l);
  }
  return current;
}

// The RMS filter: the positive root of (1 + b) y^2 - y_old y - b x^2 = 0.
double rms_filter(double y_old, double x, double b) {
  return (y_old + std::sqrt(y_old * y_old + 4.0 * x * x * b * (1.0 + b))) / (2.0 * (1.0 + b));
}

std::int64_t voltage_meters() {
  return std::min<std::int64_t>({NVMETERS, ext(MTRVOUT, 1), ext(MTRVKIND, 1), ext(MTRVNODE, 1)});
}
std::int64_t current_meters() {
  return std::min<std::int64_t>({NPMETERS, ext(MTRIOUT, 1), ext(MTRIKIND, 1), ext(MTRIBR, 1),
                                 ext(MTRIWDG, 1), ext(MTRIELEM, 1)});
}
// Voltage meters a current meter may refer to.
std::int64_t voltage_rows() {
  return std::min<std::int64_t>({NDAVAIL(nd::VMETERS), ext(MTRVKIND, 1), ext(MTRVNODE, 1),
                                 ext(MTRVOUT, 1)});
}

}  // namespace

void RT_METERS() {
  if (ISFIRSTSTEP) CHECK_METERS();
  const double dt = DELT;
  const double a = std::exp(-50.0 * dt);
  const double b = std::min(1.0, 50.0 * dt);

  const std::int64_t nv = voltage_meters();
  for (std::int64_t i = 1; i <= nv; ++i) {
    const std::int64_t s = MTRVKIND(i, 1);
    const double v1 = node_voltage(s, MTRVNODE(i, 1));
    const double v2 = node_voltage(s, MTRVNODE(i, 2));
    const double v3 = node_voltage(s, MTRVNODE(i, 3));
    double& y = MTRVOUT(i);
    switch (MTRVKIND(i, 2)) {
      case 1: y = rms_filter(y, v1, b); break;
      case 2: {
        // The sum of the two magnitudes through the filter without its
        // factor 4: it settles at the RMS value of half the sum, the
        // magnitude of each end of a pair held symmetric about ground.
        const double x = std::fabs(v1) + std::fabs(v2);
        y = (y + std::sqrt(y * y + x * x * b * (1.0 + b))) / (2.0 * (1.0 + b));
        break;
      }
      case 3: {
        const double vmax = std::max({-1e20, v1, v2, v3});
        const double vmin = std::min({1e20, v1, v2, v3});
        y = a * y + (1.0 - a) * kSpreadToLineRms * (vmax - vmin);
        break;
      }
      default: y = 0.0; break;
    }
  }

  const std::int64_t ni = current_meters();
  const std::int64_t rows = voltage_rows();
  for (std::int64_t j = 1; j <= ni; ++j) {
    const std::int64_t m = MTRIKIND(j);
    if (m < 1 || m > rows) continue;  // no voltage meter: left as it is
    const std::int64_t s = MTRVKIND(m, 1);
    const std::int32_t kind = MTRVKIND(m, 2);
    if (kind == 3) {
      double current[3], volt[3];
      std::int64_t node[3];
      for (int p = 0; p < 3; ++p) {
        node[p] = MTRVNODE(m, p + 1);
        current[p] = phase_current(j, p + 1, node[p], s);
        volt[p] = node[p] != 0 ? node_voltage(s, node[p]) : 0.0;
      }
      double power = 0.0, reactive = 0.0, imax = -1e20, imin = 1e20;
      for (int p = 0; p < 3; ++p) {
        if (node[p] != 0) power += current[p] * volt[p];
        // Phases taken cyclically: for phase 1 the voltages of 2 and 3.
        reactive += current[p] * kInvSqrt3 * (volt[(p + 1) % 3] - volt[(p + 2) % 3]);
        imax = std::max(imax, current[p]);
        imin = std::min(imin, current[p]);
      }
      MTRIOUT(j, 1) = a * MTRIOUT(j, 1) + (1.0 - a) * kSpreadToPhaseRms * (imax - imin);
      MTRIOUT(j, 2) = a * MTRIOUT(j, 2) + (1.0 - a) * power;
      MTRIOUT(j, 3) = a * MTRIOUT(j, 3) + (1.0 - a) * reactive;
    } else if (kind == 1) {
      const std::int64_t n1 = MTRVNODE(m, 1);
      const double current = phase_current(j, 1, n1, s);
      const double power = n1 != 0 ? current * node_voltage(s, n1) : 0.0;
      MTRIOUT(j, 1) = rms_filter(MTRIOUT(j, 1), current, b);
      MTRIOUT(j, 2) = a * MTRIOUT(j, 2) + (1.0 - a) * power;
      // Reactive power from the apparent power of the two RMS values and
      // the smoothed active power.
      const double apparent = MTRIOUT(j, 1) * MTRVOUT(m);
      const double p = MTRIOUT(j, 2);
      MTRIOUT(j, 3) = std::sqrt(std::max(0.0, apparent * apparent - p * p));
    } else {
      MTRIOUT(j, 1) = MTRIOUT(j, 2) = MTRIOUT(j, 3) = 0.0;
    }
  }
}

int CHECK_METERS() {
  int reported = 0;
  // The first kMeterFaultsListed faults are listed; a front end that
  // declares millions of empty meters gets one line for the rest.
  auto post = [&](const std::string& text) {
    if (reported < kMeterFaultsListed) POSTMSG(0, 0, 1, 1, text);
    ++reported;
  };
  auto report = [&](const std::string& what) { post(what + ": it counts as 0."); };

  const std::int64_t nv = voltage_meters();
  for (std::int64_t i = 1; i <= nv; ++i) {
    const std::int64_t s = MTRVKIND(i, 1);
    const std::int32_t kind = MTRVKIND(i, 2);
    const std::string meter = "Voltage meter " + std::to_string(i);
    if (kind < 1 || kind > 3) {
      report(meter + " has " + std::to_string(kind) + " nodes, not 1 to 3");
      continue;
    }
    if (!subsystem_ok(s)) {
      report(meter + " names electrical subsystem " + std::to_string(s) +
             ", not one of 1 to " + std::to_string(NSUBSYS));
      continue;
    }
    for (int k = 1; k <= kind; ++k) {
      const std::int64_t n = MTRVNODE(i, k);
      if (n > 0 && !node_ok(s, n)) {
        report(meter + " names node " + std::to_string(n) + " of subsystem " + std::to_string(s) +
               ", which has " + std::to_string(NBUS(s)) + " nodes");
        break;
      }
    }
  }

  const std::int64_t ni = current_meters();
  const std::int64_t rows = voltage_rows();
  for (std::int64_t j = 1; j <= ni; ++j) {
    const std::string meter = "Current meter " + std::to_string(j);
    const std::int64_t m = MTRIKIND(j);
    if (m < 1 || m > rows) {
      post(meter + " refers to voltage meter " + std::to_string(m) + ", not one of 1 to " +
           std::to_string(rows) + ": it is not updated.");
      continue;
    }
    const std::int64_t s = MTRVKIND(m, 1);
    std::string problem;
    for (int p = 1; p <= 3 && problem.empty(); ++p) {
      for (std::int64_t k = 1; k <= branch_terms() && problem.empty(); ++k) {
        const std::int64_t br = MTRIBR(j, p, k);
        if (br != 0 && !branch_ok(s, br))
          problem = "branch " + std::to_string(br) + " of subsystem " + std::to_string(s) +
                    ", which the case does not have";
      }
      for (std::int64_t k = 1; k <= winding_terms() && problem.empty(); ++k) {
        const std::int64_t t = MTRIWDG(j, p, k, 1), w = MTRIWDG(j, p, k, 2);
        if (t != 0 && w != 0 && !winding_ok(t, w))
          problem = "winding " + std::to_string(w) + " of transformer " + std::to_string(t) +
                    ", which the case does not have";
      }
      for (std::int64_t k = 1; k <= line_terms() && problem.empty(); ++k) {
        const std::int64_t l = MTRIELEM(j, p, k, 1), c = MTRIELEM(j, p, k, 2);
        LineEnds e;
        if (l == 0 || c == 0 || line_ends(l, c, e)) continue;
        problem = "conductor " + std::to_string(c) + " of line " + std::to_string(l);
        if (l >= 1 && l <= ext(LINETAB, 1) && LINETAB(l, 1) > 3 && c >= 1 && c <= ext(LINECUR, 1))
          problem += ", a line end shared with another engine process";
        else
          problem += ", which the case does not have";
      }
    }
    if (!problem.empty()) report(meter + " adds the current of " + problem);
  }
  if (reported > kMeterFaultsListed) {
    std::string rest = std::to_string(reported - kMeterFaultsListed);
    rest += " more meters with faults are not listed.";
    POSTMSG(0, 0, 1, 1, rest);
  }
  return reported;
}

}  // namespace kalvo
