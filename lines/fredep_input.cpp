// The frequency-dependent modal line: per mode a travel time, a fitted
// surge impedance, a fitted propagation function and one fit per element
// of the modal transformation, turned into the constants of the recursive
// convolutions of the per-step update.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "base/units.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "input/data_lines.hpp"
#include "input/input_internal.hpp"
#include "input/page_map.hpp"
#include "lines/fredep.hpp"
#include "lines/line_entry.hpp"
#include "lines/line_input.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

// With FLAG 1, K arrives as H(0) and becomes K·ΠP/ΠZ, the gain of the form K·Π(s+Z)/Π(s+P). The
// residue at pole P_i is that form's numerator at s = -P_i over the product of (P_j - P_i) for j ≠
// i. For example, NZ = 0, NP = 1, H(0) = 2 and P = 10 give K = 20 and residue 20, so H =
// 20/(s+10).
void PZEXPAND(std::int32_t& NZ, std::int32_t& NP, double& K, double& K0, std::int32_t& FLAG) {
  if (FLAG == 1 && NP >= 1) {
    for (std::int32_t i = 1; i <= NP; ++i) K *= TLPZW2(i);
    for (std::int32_t j = 1; j <= NZ; ++j) K /= TLPZW1(j);
  }
  for (std::int32_t i = 1; i <= NP; ++i) {
    const double p = TLPZW2(i);
    double num = K;
    double den = 1.0;
    for (std::int32_t j = 1; j <= NP; ++j) {
      if (j <= NZ) num *= TLPZW1(j) - p;
      if (j != i) den *= TLPZW2(j) - p;
    }
    TLPZW3(i) = num / den;
  }
  // With fewer zeros than poles the fit vanishes at infinite frequency, so there is no constant
  // term.
  if (NZ < NP) {
    K0 = 0.0;
    return;
  }
  // The value at s = 0 less that of the pole terms there.
  double h0 = K;
  for (std::int32_t j = 1; j <= NZ; ++j) h0 *= TLPZW1(j) / TLPZW2(j);
  for (std::int32_t i = 1; i <= NP; ++i) h0 -= TLPZW3(i) / TLPZW2(i);
  K0 = h0;
}

namespace lines {

SurgePole surge_pole(Cplx p, Cplx r, double dt) {
  // a is the decay of the term over one step. The weight c integrates r·exp(-p·t) over the step
  // for a held input, and a/c is stored in place of a.
  const Cplx a = std::exp(-p * dt);
  const Cplx c = r * (1.0 - a) / p;
  return {c, a / c};
}

PropagationPole propagation_pole(Cplx p, Cplx r, double dt) {
  const Cplx a = std::exp(-p * dt);
  // q is the mean of exp(-p·t) over the step divided by its start value. The new and previous
  // inputs split the step's convolution for an input that changes linearly.
  const Cplx q = (1.0 - a) / (p * dt);
  const Cplx rp = r / p;
  return {a, rp * (1.0 - q), rp * (q - a)};
}

void normalise_fit(std::int32_t& nz, std::int32_t& np, bool propagation) {
  // Pole i is tested before zero i, so a pole at infinity wins when both are at infinity. For
  // example, with poles 5, 50 and 1e15 and nz = 4, np becomes 2. nz becomes 2 for a surge fit and
  // 1 for a propagation fit.
  nz = std::min(nz, np);
  for (std::int32_t i = 1; i <= np; ++i) {
    if (TLPZW2(i) >= 1e15) {
      np = i - 1;
      if (!propagation) {
        nz = std::min(nz, i - 1);
      } else if (nz >= i - 1) {
        nz = i - 2;
      }
      break;
    }
    if (i <= nz && TLPZW1(i) >= 1e15) {
      np = i;
      if (!propagation) {
        nz = std::min(nz, i);
      } else if (nz >= i) {
        nz = i - 1;
      }
      break;
    }
  }
  // A propagation fit whose first pole is at infinity yields nz = -1, which is raised here to 0.
  nz = std::max(nz, 0);
  np = std::max(np, 0);
}

namespace {

enum class FitKind { Surge, Propagation, Transform };

// One fit reduced to its terms: decay rates in PHWP1, residues in PHWP2.
struct Fit {
  // The number of terms held in PHWP1 and PHWP2, and k0, the constant term.
  std::int32_t np = 0;
  double k0 = 0.0;
};

template <class... T>
void record(const Entry& e, T&&... items) {
  const ReadResult r = read_values_unit(CURUNIT, std::forward<T>(items)...);
  if (r.status == ReadStatus::EndOfFile) end_of_file(e);
  if (!r.ok()) invalid_data_line(e);
}

// The values of a list of `count` given in reads of up to six: those up to
// `keep` go to `put`, the others are read and passed over.
template <class Put>
void grouped_values(const Entry& e, std::int32_t count, std::int32_t keep, Put put) {
  for (std::int32_t first = 1; first <= count; first += 6) {
    double v[6] = {};
    const std::int32_t n = std::min<std::int32_t>(6, count - first + 1);
    record(e, std::span<double>(v, static_cast<std::size_t>(n)));
    for (std::int32_t k = 0; k < n; ++k)
      if (first + k <= keep) put(first + k, v[k]);
  }
}

// The allocated pole count of a fit (the work vectors hold that many).
std::int32_t max_poles() {
  // The smallest of the dimension and the two work vectors, so that a fit's poles fit every array
  // they pass through.
  return std::min<std::int32_t>({NDAVAIL(nd::MAXPOLES), static_cast<std::int32_t>(TLPZW1.extent(1)),
                                 static_cast<std::int32_t>(PHWP1.extent(1))});
}

// More poles than allocated: a warning, and the first ones are used.
std::int32_t clipped(const Entry& e, std::int32_t np) {
  const std::int32_t maxp = max_poles();
  // Extra poles draw message 276 and are dropped rather than stopping the run.
  if (np <= maxp) return np;
  if (e.header) input::say("Line/Cable Name :", e.quoted);
  OUTMSG(276, maxp, e.family_index, 0, 0.0, 0.0, LASTDATALINE().view());
  return maxp;
}

Fit read_fit(const Entry& e, FitKind kind) {
  entry_line(e);
  Fit f;
  // In the header form the fit gives its terms directly. After np and the constant come, for each
  // block of six, the real parts and then the imaginary parts of the poles; the residues follow in
  // the same layout. Both parts of each pole are negated so that PHWP1 holds p of r/(s+p).
  if (e.header) {
    std::int32_t np = 0;
    double d = 0.0, unused = 0.0;
    record(e, np, d, unused);
    np = std::max(np, 0);
    const std::int32_t keep = clipped(e, np);
    for (std::int32_t first = 1; first <= np; first += 6) {
      const std::int32_t n = std::min<std::int32_t>(6, np - first + 1);
      grouped_values(e, n, std::max(0, std::min(n, keep - first + 1)),
                     [&](std::int32_t k, double v) { PHWP1(first + k - 1) = Cplx(-v, 0.0); });
      grouped_values(e, n, std::max(0, std::min(n, keep - first + 1)), [&](std::int32_t k, double v) {
        PHWP1(first + k - 1) = Cplx(PHWP1(first + k - 1).real(), -v);
      });
    }
    for (std::int32_t first = 1; first <= np; first += 6) {
      const std::int32_t n = std::min<std::int32_t>(6, np - first + 1);
      grouped_values(e, n, std::max(0, std::min(n, keep - first + 1)),
                     [&](std::int32_t k, double v) { PHWP2(first + k - 1) = Cplx(v, 0.0); });
      grouped_values(e, n, std::max(0, std::min(n, keep - first + 1)), [&](std::int32_t k, double v) {
        PHWP2(first + k - 1) = Cplx(PHWP2(first + k - 1).real(), v);
      });
    }
    f.np = keep;
    f.k0 = d;
  } else {
    // In the inline form a real zero-pole fit is read with H(0) as its gain. It is cut at infinite
    // roots, expanded into residues, and copied into the work vectors as real terms. Extra zeros
    // stop the run, while extra poles are clipped.
    std::int32_t nz = 0, np = 0;
    double gain = 0.0;
    record(e, nz, np, gain);
    nz = std::max(nz, 0);
    np = std::max(np, 0);
    if (nz > max_poles()) line_over_dimension(e, max_poles(), " zeros in a fitted function");
    const std::int32_t keep = clipped(e, np);
    grouped_values(e, nz, nz, [](std::int32_t k, double v) { TLPZW1(k) = v; });
    grouped_values(e, np, keep, [](std::int32_t k, double v) { TLPZW2(k) = v; });
    np = keep;
    normalise_fit(nz, np, kind == FitKind::Propagation);
    double k = gain, k0 = 0.0;
    std::int32_t flag = 1;
    PZEXPAND(nz, np, k, k0, flag);
    for (std::int32_t i = 1; i <= np; ++i) {
      PHWP1(i) = Cplx(TLPZW2(i), 0.0);
      PHWP2(i) = Cplx(TLPZW3(i), 0.0);
    }
    f.np = np;
    f.k0 = k0;
  }
  return f;
}

bool finite(Cplx z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// The inline form's catalogue stops for a mode's end nodes.
void mode_nodes(const Entry& e, std::int32_t i, std::int32_t m, std::int32_t n1, std::int32_t n2) {
  // Node numbers above the subsystem's bus count draw message 38, and non-positive ones draw the
  // text and message 39. The nodes are stored in the mode tables whatever the outcome.
  std::int32_t g1 = 0, g2 = 0;
  KALVO_NODE(e.node_offset, n1, g1);
  KALVO_NODE(e.node_offset, n2, g2);
  const std::int32_t s1 = TLSUBS(i), s2 = TLSUBR(i);
  if (g1 > NBUS(s1)) OUTMSG(38, g1, s1, NBUS(s1), 0.0, 0.0, LASTDATALINE().view());
  if (g2 > NBUS(s2)) OUTMSG(38, g2, s2, NBUS(s2), 0.0, 0.0, LASTDATALINE().view());
  if (g1 <= 0 || g2 <= 0) {
    for (const char* l : {"DSLINT: ERROR!", "Invalid Node Numbers at terminations of a", "Transmission Line or Cable!",
                          "If you want a line or cable connection to", "be grounded, use a small resistance (do",
                          "not connect a line/cable directly", "to ground)!"})
      input::say(l);
    OUTMSG(39, e.family_index, 0, 0, 0.0, 0.0, LASTDATALINE().view());
  }
  TLMODEI4(m) = g1;
  TLMODEI3(m) = g2;
}

}  // namespace

void fredep_body(Entry& e) {
  const std::int32_t i = e.family_index;
  // The entry line is read again for the keyword, the conductor count and, in the inline form, the
  // subsystems. Each mode then reads its node and travel-time record, a surge fit, a propagation
  // fit and n transformation fits, in that order.
  backspace_unit(CURUNIT);
  FixedText<8> keyword;
  std::int32_t n = 0;
  std::int32_t unused = 0;
  if (e.header) {
    record(e, keyword, n, unused, unused, unused);
    if (n != TLNCOND(i)) conductor_count_mismatch(e);
  } else {
    std::int32_t ss1 = 0, ss2 = 0;
    record(e, keyword, n, unused, ss1, ss2);
    DSLINTSSN(e.subsystem_offset, ss1, ss2);
    const std::int32_t maxmodes = std::min<std::int32_t>(NDAVAIL(nd::MAXMODES), TLMW1.extent(1));
    if (n > maxmodes) OUTMSG(31, maxmodes, i, 0, 0.0, 0.0, LASTDATALINE().view());
    const std::int32_t subsys = NDAVAIL(nd::SUBSYS);
    if (ss1 < 1 || ss1 > subsys) OUTMSG(32, i, 0, 0, 0.0, 0.0, LASTDATALINE().view());
    if (ss2 < 1 || ss2 > subsys) OUTMSG(33, i, 0, 0, 0.0, 0.0, LASTDATALINE().view());
    TLSUBR(i) = ss2;
    TLSUBS(i) = ss1;
    // A negative conductor count is stored as 0, and the check just after returns for it.
    TLNCOND(i) = std::max(n, 0);
  }
  option_lines(e, TLINFLEN(i));
  if (n < 1) return;
  if (g_key_met) end_of_file(e);
  if (n > TLMW1.extent(1)) too_many_conductors(e);
  // Every running count checked against its arrays before it is used.
  if (static_cast<std::int64_t>(e.slot) + n > TLMODER8.extent(1) || e.slot + n > TLMODEI4.extent(1))
    line_over_dimension(e, TLMODER8.extent(1), " line modes in all");
  if (static_cast<std::int64_t>(e.transform) + static_cast<std::int64_t>(n) * n > TI.extent(1))
    line_over_dimension(e, TI.extent(1), " transformation terms in all");

  const double dt = DELT;
  const std::int32_t t0 = e.transform;
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t m = e.slot + k;
    const std::int32_t tk = t0 + (k - 1) * n;
    // The lumped-loss weights that the Bergeron form sets are zero for this form, and the mode's
    // TI row is cleared before it is filled.
    TLMODEP1(m, 1) = TLMODEP1(m, 2) = TLMODEP2(m, 1) = TLMODEP2(m, 2) = 0.0;
    for (std::int32_t j = 1; j <= n; ++j) TI(tk + j) = 0.0;

    entry_line(e);
    std::int32_t n1 = 0, n2 = 0;
    double tau = 0.0;
    record(e, n1, n2, tau);
    if (!e.header) mode_nodes(e, i, m, n1, n2);

    double t = 0.001 * tau / dt;
    if (steps_below(t, 1.0)) {
      short_travel_time(t, e.quoted, "DSLINT");
      t = 1.0;
    }
    if (TLINFLEN(i)) t = 1.0;
    const std::int64_t avail_waves = std::min<std::int64_t>(NDAVAIL(nd::TRAVWAVES), TLBUF1.extent(1));
    // The 2e9 limit keeps the whole step count within the 32-bit range when set_travel_steps
    // stores it.
    if (!(t < 2.0e9)) {
      if (e.header) input::say("Line/Cable Name: ", e.quoted);
      OUTMSG(36, 2147483647, k, NDAVAIL(nd::TRAVWAVES), t, t, LASTDATALINE().view());
      stop_dslint();
    }
    set_travel_steps(e, m, t);
    // The sum is checked in 64 bits before the shared counter grows.
    if (static_cast<std::int64_t>(g_count.travwaves) + TLTAUSTEP(m) > avail_waves) {
      if (e.header) input::say("Line/Cable Name: ", e.quoted);
      OUTMSG(36, TLTAUSTEP(m), k, NDAVAIL(nd::TRAVWAVES), t, t, LASTDATALINE().view());
      stop_dslint();
    }
    g_count.travwaves += TLTAUSTEP(m);

    // Surge impedance.
    const Fit z = read_fit(e, FitKind::Surge);
    if (static_cast<std::int64_t>(g_count.surgepoles) + z.np > TLZRC1.extent(1))
      line_over_dimension(e, TLZRC1.extent(1), " surge impedance poles in all");
    // The modal conductance is the inverse of the constant term plus the real part of every
    // one-step weight. Each pole term's constants are stored after those of all earlier modes, and
    // TLMODEI1 keeps this mode's count for the step update.
    double zsum = z.k0;
    for (std::int32_t u = 1; u <= z.np; ++u) {
      const SurgePole s = surge_pole(PHWP1(u), PHWP2(u), dt);
      if (!finite(s.c) || !finite(s.a_over_c)) bad_fit(e, "a pole term of the surge impedance");
      TLZRC1(g_count.surgepoles + u) = s.c;
      TLZRC2(g_count.surgepoles + u) = s.a_over_c;
      zsum += s.c.real();
    }
    TLMODEI1(m) = z.np;
    TLMODER8(m) = 1.0 / zsum;
    if (!std::isfinite(TLMODER8(m))) bad_fit(e, "the modal conductance");
    g_count.surgepoles += z.np;

    // Propagation.
    const Fit a = read_fit(e, FitKind::Propagation);
    if (static_cast<std::int64_t>(g_count.attpoles) + a.np > TLPRC3.extent(1))
      line_over_dimension(e, TLPRC3.extent(1), " propagation poles in all");
    if (!std::isfinite(a.k0)) bad_fit(e, "the constant term of the propagation");
    for (std::int32_t u = 1; u <= a.np; ++u) {
      const PropagationPole p = propagation_pole(PHWP1(u), PHWP2(u), dt);
      if (!finite(p.a) || !finite(p.now) || !finite(p.before)) bad_fit(e, "a pole term of the propagation");
      TLPRC3(g_count.attpoles + u) = p.a;
      TLPRC4(g_count.attpoles + u) = p.now;
      TLPRC5(g_count.attpoles + u) = p.before;
    }
    TLMODEI2(m) = a.np;
    // The propagation's constant term goes where the Bergeron form stores 0.
    TLMODER7(m) = a.k0;
    g_count.attpoles += a.np;

    // The transformation: only the constant terms are used.
    for (std::int32_t j = 1; j <= n; ++j) {
      const Fit t_fit = read_fit(e, FitKind::Transform);
      if (!std::isfinite(t_fit.k0)) bad_fit(e, "a transformation term");
      // Each term's pole count goes into TLTRI at the term's own position; TLTRI_POS reads these
      // counts back as term sizes.
      TI(tk + j) = t_fit.k0;
      TLTRI(tk + j) = t_fit.np;
    }
    g_count.transforms += n;
  }
  // The mode count grows only after every mode has been read, so each mode's slot e.slot + k rests
  // on the value of the count before this line.
  g_count.nummodes += n;
}

}  // namespace lines
}  // namespace kalvo
