// The frequency-dependent phase-domain line: the characteristic admittance
// fitted column by column (complex poles with residue vectors and a
// constant matrix) and the propagation fitted per delay group (a delay and
// complex poles with one residue matrix each), turned into the conductance
// matrix of the line and the one-step recursion constants of its update.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/units.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "input/data_lines.hpp"
#include "lines/frephase.hpp"
#include "lines/line_entry.hpp"
#include "run/step_instants.hpp"

namespace kalvo::lines {

StepWeights step_weights(Cplx p, double h) {
  const Cplx a = std::exp(-p * h);
  const Cplx q = (1.0 - a) / (p * h);
  return {a, (1.0 - q) / p, (q - a) / p};
}

PropagationWeights propagation_weights(Cplx p, double f, double dt) {
  if (f <= 0.01 || f >= 0.99) {
    const StepWeights w = step_weights(p, dt);
    return {w.a, w.old + w.a * w.now, Cplx{}, w.now};
  }
  const StepWeights w1 = step_weights(p, f * dt);
  const StepWeights w2 = step_weights(p, (1.0 - f) * dt);
  return {w1.a * w2.a, w2.a * w1.old + w1.a * w2.a * w2.now, w2.a * w1.now + w2.old, w2.now};
}

namespace {

// A pole of this modulus or more stands for a pole at infinity: its term
// is a constant.
constexpr double kInfinitePole = 1e15;

bool finite(Cplx z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// One list-form read of a line of the file (no comment lines are skipped).
template <class... T>
void values(const Entry& e, T&&... items) {
  const ReadResult r = read_values_unit(CURUNIT, std::forward<T>(items)...);
  if (r.status == ReadStatus::EndOfFile) end_of_file(e);
  if (!r.ok()) invalid_data_line(e);
}

// A complex value given as two lines, real part then imaginary part.
Cplx complex_lines(const Entry& e) {
  double re = 0.0, im = 0.0;
  values(e, re);
  values(e, im);
  return {re, im};
}

// A line of text, not used.
void text_line(const Entry& e) {
  Line200 line;
  const IoStatus st = read_line(CURUNIT, line);
  if (st == IoStatus::EndOfFile) end_of_file(e);
  if (st != IoStatus::Ok) invalid_data_line(e);
}

std::int32_t count_line(const Entry& e) {
  std::int32_t n = 0;
  values(e, n);
  return std::max(n, 0);
}

template <class... A>
std::int64_t smallest(std::int64_t first, A... rest) {
  return std::min<std::int64_t>({first, static_cast<std::int64_t>(rest)...});
}

// Storage already taken by the phase-domain lines before line l: delay
// buffer entries and propagation states.
void used_before(std::int32_t l, std::int64_t& buffers, std::int64_t& states) {
  buffers = 0;
  states = 0;
  for (std::int32_t x = 1; x < l; ++x) {
    const std::int64_t n = PHNCOND(x);
    buffers += (static_cast<std::int64_t>(PHBASIC6(x)) + 1) * n;
    for (std::int32_t g = 1; g <= PHBASIC5(x); ++g) states += n * PHI1(g, x);
  }
}

}  // namespace

void frephase_body(Entry& e) {
  const std::int32_t l = e.family_index;
  const double dt = DELT;
  option_lines(e, PHINFLEN(l));
  if (g_key_met) end_of_file(e);
  text_line(e);
  text_line(e);
  std::int32_t n = 0;
  values(e, n);
  if (n != PHNCOND(l)) conductor_count_mismatch(e);
  text_line(e);

  const std::int64_t max_modes = smallest(PHMAT3.extent(1), PHWC4.extent(1), PHW2.extent(1), TLMW2.extent(1),
                                          PHR1.extent(1), PHI2.extent(1));
  if (n > max_modes) line_over_dimension(e, max_modes, " conductors in the phase domain");
  const std::int64_t max_poles = smallest(PHPOLE6.extent(1), PHWC4.extent(2), PHWC5.extent(3), PHWC1.extent(2));

  // Characteristic admittance: poles and residue vectors column by column,
  // then the constant matrix D.
  for (std::int32_t c = 1; c <= n; ++c) {
    const std::int32_t np = count_line(e);
    if (np > max_poles) line_over_dimension(e, max_poles, " poles in a fitted function");
    PHI2(c, l) = np;
    for (std::int32_t p = 1; p <= np; ++p) {
      PHWC4(c, p) = -complex_lines(e);
      for (std::int32_t k = 1; k <= n; ++k) PHWC5(k, c, p) = complex_lines(e);
    }
  }
  for (std::int32_t c = 1; c <= n; ++c)
    for (std::int32_t k = 1; k <= n; ++k) values(e, PHW2(k, c));

  // Poles at infinity become constants; the finite ones keep their order.
  std::int64_t weights = NPHYCSERC();
  for (std::int32_t c = 1; c <= n; ++c) {
    std::int32_t kept = 0;
    for (std::int32_t p = 1; p <= PHI2(c, l); ++p) {
      const Cplx pole = PHWC4(c, p);
      if (std::abs(pole) >= kInfinitePole) {
        for (std::int32_t k = 1; k <= n; ++k) PHW2(k, c) += (PHWC5(k, c, p) / pole).real();
        continue;
      }
      ++kept;
      PHWC4(c, kept) = pole;
      for (std::int32_t k = 1; k <= n; ++k) PHWC5(k, c, kept) = PHWC5(k, c, p);
    }
    PHI2(c, l) = kept;
    weights += static_cast<std::int64_t>(kept) * n;
  }
  if (weights > PHYCSERC.extent(1)) line_over_dimension(e, PHYCSERC.extent(1), " admittance terms in all");

  // G = D + the instantaneous parts of the pole terms; the history weights.
  for (std::int32_t c = 1; c <= n; ++c) {
    for (std::int32_t p = 1; p <= PHI2(c, l); ++p) {
      const StepWeights w = step_weights(PHWC4(c, p), dt);
      PHPOLE6(p, c, l) = w.a;
      PHWC3(c, p) = w.now;
      PHWC2(c, p) = w.old;
    }
    for (std::int32_t k = 1; k <= n; ++k) {
      double g = PHW2(k, c);
      for (std::int32_t p = 1; p <= PHI2(c, l); ++p) g += (PHWC5(k, c, p) * PHWC3(c, p)).real();
      if (!std::isfinite(g)) bad_fit(e, "the characteristic admittance");
      PHMAT3(k, c, l) = g;
      TLMW2(k, c) = g;
    }
  }
  for (std::int32_t c = 1; c <= n; ++c)
    for (std::int32_t k = 1; k <= n; ++k)
      for (std::int32_t p = 1; p <= PHI2(c, l); ++p) {
        const Cplx y = PHWC5(k, c, p) * (PHWC2(c, p) + PHPOLE6(p, c, l) * PHWC3(c, p));
        if (!finite(y)) bad_fit(e, "a pole term of the characteristic admittance");
        PHYCSERC(++NPHYCSERC()) = y;
      }

  // Delay groups: their delays, poles and residue matrices.
  text_line(e);
  text_line(e);
  const std::int32_t groups = count_line(e);
  const std::int64_t max_groups = smallest(PHI4.extent(2), PHR5.extent(2), PHI1.extent(1), PHI3.extent(1),
                                           PHW1.extent(1), PHWC1.extent(1), PHPOLE5.extent(2),
                                           PHMAT1.extent(2), PHWMAT1.extent(2), PHI5.extent(1));
  if (groups > max_groups) line_over_dimension(e, max_groups, " delay groups");
  PHBASIC5(l) = groups;
  text_line(e);
  for (std::int32_t g = 1; g <= groups; ++g) values(e, PHW1(g));
  text_line(e);
  for (std::int32_t g = 1; g <= groups; ++g) {
    const std::int32_t np = count_line(e);
    if (np > max_poles) line_over_dimension(e, max_poles, " poles in a fitted function");
    PHI1(g, l) = np;
    for (std::int32_t p = 1; p <= np; ++p) PHWC1(g, p) = -complex_lines(e);
  }
  PHHSERC0() = NPHHSERC();
  text_line(e);
  const std::int64_t n2 = static_cast<std::int64_t>(n) * n;
  if (NPHPROP() + groups * n2 > PHPROP.extent(1))
    line_over_dimension(e, PHPROP.extent(1), " propagation terms in all");
  for (std::int64_t x = NPHPROP() + 1; x <= NPHPROP() + groups * n2; ++x) PHPROP(static_cast<std::int32_t>(x)) = 0.0;
  for (std::int32_t g = 1; g <= groups; ++g)
    for (std::int32_t r = 1; r <= n; ++r)
      for (std::int32_t c = 1; c <= n; ++c)
        for (std::int32_t p = 1; p <= PHI1(g, l); ++p) {
          const Cplx residue = complex_lines(e);
          const Cplx pole = PHWC1(g, p);
          if (std::abs(pole) >= kInfinitePole) {
            PHPROP(NPHPROP() + (g - 1) * n * n + (r - 1) * n + c) += (residue / pole).real();
            continue;
          }
          if (NPHHSERC() + 1 > PHHSERC.extent(1))
            line_over_dimension(e, PHHSERC.extent(1), " propagation residues in all");
          PHHSERC(++NPHHSERC()) = residue;
        }
  for (std::int32_t g = 1; g <= groups; ++g) {
    std::int32_t kept = 0;
    for (std::int32_t p = 1; p <= PHI1(g, l); ++p)
      if (std::abs(PHWC1(g, p)) < kInfinitePole) PHWC1(g, ++kept) = PHWC1(g, p);
    PHI1(g, l) = kept;
  }

  // Travel times in whole steps and a fraction.
  std::int32_t longest = 0;
  for (std::int32_t g = 1; g <= groups; ++g) {
    double t = PHW1(g) / dt;
    if (PHINFLEN(l)) t = 1.0;
    if (steps_below(t, 1.0)) {
      short_travel_time(t, e.quoted, "DSLINT", true);
      t = 1.0;
    }
    if (!(t < 2.0e9)) line_over_dimension(e, 2000000000, " time steps of travel time");
    std::int32_t whole = 0;
    double f = 0.0;
    if (e.interpolate) {
      const double on_grid = steps_on_grid(t);
      whole = static_cast<std::int32_t>(on_grid);
      f = on_grid - whole;
    } else {
      whole = nearest_steps(t);
    }
    if (whole < 1) {
      whole = 1;
      f = 0.0;
    }
    PHI4(l, g) = whole;
    PHR5(l, g) = f;
    PHI3(g, l) = 2;
    longest = std::max(longest, whole);
  }
  PHBASIC4(l) = 0;
  PHBASIC6(l) = groups < 1 ? 0 : longest;

  std::int64_t buffers = 0, states = 0;
  used_before(l, buffers, states);
  if (buffers + (static_cast<std::int64_t>(longest) + 1) * n > PHBUF1.extent(1))
    line_over_dimension(e, PHBUF1.extent(1), " delay buffer entries in all");
  for (std::int32_t g = 1; g <= groups; ++g) states += static_cast<std::int64_t>(n) * PHI1(g, l);
  if (states > PHXHK1.extent(1)) line_over_dimension(e, PHXHK1.extent(1), " propagation states in all");

  // The propagation constants, the stored residues taken in their order.
  std::int32_t at = PHHSERC0();
  for (std::int32_t g = 1; g <= groups; ++g)
    for (std::int32_t r = 1; r <= n; ++r)
      for (std::int32_t c = 1; c <= n; ++c) {
        double& constant = PHPROP(NPHPROP() + (g - 1) * n * n + (r - 1) * n + c);
        for (std::int32_t p = 1; p <= PHI1(g, l); ++p) {
          const PropagationWeights w = propagation_weights(PHWC1(g, p), PHR5(l, g), dt);
          if (!finite(w.pole5) || !finite(w.pole1) || !finite(w.pole2) || !finite(w.now))
            bad_fit(e, "a pole term of the propagation");
          PHPOLE5(p, g, l) = w.pole5;
          PHPOLE1(p, g, l) = w.pole1;
          PHPOLE2(p, g, l) = w.pole2;
          constant += (PHHSERC(++at) * w.now).real();
        }
        if (!std::isfinite(constant)) bad_fit(e, "a propagation constant");
      }
  NPHPROP() += static_cast<std::int32_t>(groups * n2);

  // The line starts from rest.
  for (std::int32_t c = 1; c <= n; ++c) {
    PHR1(c, l) = PHR2(c, l) = PHR3(c, l) = PHR4(c, l) = 0.0;
    for (std::int32_t p = 1; p <= PHI2(c, l); ++p) PHPOLE3(p, c, l) = PHPOLE4(p, c, l) = Cplx{};
    for (std::int32_t g = 1; g <= groups; ++g) PHMAT1(c, g, l) = PHMAT2(c, g, l) = 0.0;
  }
}

}  // namespace kalvo::lines
