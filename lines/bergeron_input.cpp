// The Bergeron line: travelling waves with lumped losses. Per mode its
// travel time in whole steps and a fraction, its equivalent conductance and
// loss weights, and per line the smoothing coefficients of the delayed
// waves.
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
#include "lines/line_entry.hpp"
#include "lines/line_input.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo::lines {

namespace {

// The line-wide values of record 1.
struct LineRecord {
  // n is the conductor count, and ss1 and ss2 go to TLSUBS and TLSUBR. f1 and f2 bound the
  // smoothing band. length scales the resistances, and t1 and t2 are relaxation time constants in
  // ms. f2 starts at -1, so a record that leaves it out fails the check f2 < -0.5.
  std::int32_t n = 0;
  std::int32_t ss1 = 0, ss2 = 0;
  double f1 = 0.0, f2 = -1.0, length = 0.0, t1 = 0.0, t2 = 0.0;
};

template <class... T>
void record(const Entry& e, T&&... items) {
  // End of file is tested before the general failure, so that it gets its own stop.
  const ReadResult r = read_values_unit(CURUNIT, std::forward<T>(items)...);
  if (r.status == ReadStatus::EndOfFile) end_of_file(e);
  if (!r.ok()) invalid_data_line(e);
}

// Smoothing of the delayed waves between the two frequencies.
double wave_smoothing(const Entry& e, const LineRecord& r) {
  if (r.f1 > r.f2) {
    if (e.header) input::say("Line Name: ", e.quoted);
    OUTMSG(34, e.family_index, e.family_index, e.family_index, r.f1, r.f1, LASTDATALINE().view());
    stop_dslint();
  }
  // Equal frequencies give the factor 1, meaning no smoothing; f1 = f2 = 0 takes this path before
  // the check that f2 is positive.
  if (r.f1 == r.f2) return 1.0;
  if (!(r.f2 > 0.0)) {
    POSTMSG(0, 0, 2, 2, "Invalid frequency range of Line/Cable " + e.label() + ": ");
    POSTMSG(0, 0, 2, -1, "the upper frequency must be above 0 Hz.");
    stop_dslint();
  }
  // fm is the geometric mean of the band, with a non-positive f1 taken as 1 Hz. For example, f1 =
  // 10 and f2 = 1000 give fm = 100. With DELT = 1e-4 s the factor is 1 - exp(-0.0628), about
  // 0.061.
  const double low = r.f1 > 0.0 ? r.f1 : 1.0;
  const double fm = std::pow(10.0, (std::log10(low) + std::log10(r.f2)) / 2.0);
  return 1.0 - std::exp(-6.283185307179586 * DELT * fm);
}

// Relaxation of a mode's history by its time constant (ms). Without one the
// first mode takes 1 ms and the other modes are not relaxed (factor 1); a
// line that wants its first mode unrelaxed gives it a time constant far
// below the time step (1e-9 ms gives exactly 1).
double relaxation(double t, double without) { return t > 1e-10 ? 1.0 - std::exp(-1000.0 * DELT / t) : without; }

// Conductor k of the default transformation, for mode j.
double default_coefficient(std::int32_t n, std::int32_t k, std::int32_t j) {
  // Here k is the row (mode) and j the column in TI. For n = 3 the rows are [1, 1, 0], [1, -0.5,
  // 1] and [1, -0.5, -1].
  if (j == 1) return 1.0;
  if (j <= k) return -1.0 / static_cast<double>(n - j + 1);
  if (j == k + 1) return 1.0;
  return 0.0;
}

}  // namespace

void set_travel_steps(const Entry& e, std::int32_t m, double t) {
  // With interpolation the step count keeps its fraction. For example, if steps_on_grid gives 3.4,
  // TLTAUSTEP is 3 and TLTAUFRAC is 0.4. Without interpolation the count is rounded to the nearest
  // whole step and the fraction is 0.
  if (e.interpolate) {
    const double on_grid = steps_on_grid(t);
    TLTAUSTEP(m) = static_cast<std::int32_t>(on_grid);
    TLTAUFRAC(m) = on_grid - TLTAUSTEP(m);
  } else {
    TLTAUSTEP(m) = nearest_steps(t);
    TLTAUFRAC(m) = 0.0;
  }
}

void bergeron_body(Entry& e) {
  const std::int32_t i = e.family_index;
  // The entry line that led here is read again as record 1. The header form checks its conductor
  // count and takes the subsystems from the line tables; the inline form reads them and stores
  // them in those tables.
  backspace_unit(CURUNIT);
  LineRecord r;
  std::int32_t unused = 0;
  if (e.header) {
    std::int32_t n_file = 0;
    record(e, n_file, unused, unused, unused, r.f1, r.f2, r.length, r.t1, r.t2);
    if (n_file != TLNCOND(i)) conductor_count_mismatch(e);
    r.n = e.n;
    r.ss1 = TLSUBS(i);
    r.ss2 = TLSUBR(i);
  } else {
    record(e, r.n, unused, r.ss1, r.ss2, r.f1, r.f2, r.length, r.t1, r.t2);
    DSLINTSSN(e.subsystem_offset, r.ss1, r.ss2);
    TLSUBS(i) = r.ss1;
    TLSUBR(i) = r.ss2;
    TLNCOND(i) = r.n;
  }
  if (r.f2 < -0.5) invalid_data_line(e);
  option_lines(e, TLINFLEN(i));

  const std::int32_t n = r.n;
  // The conductor count and the mode and transformation offsets are checked against their arrays
  // before any write.
  if (n > NDAVAIL(nd::MAXMODES) || n > TLMW1.extent(1)) too_many_conductors(e);
  if (!e.header) check_subsystems(e, r.ss1, r.ss2);
  if (n >= 1) {
    if (static_cast<std::int64_t>(e.slot) + n > TLMODER8.extent(1))
      over_dimension(NDAVAIL(nd::NUMMODES), " line modes");
    if (static_cast<std::int64_t>(e.transform) + static_cast<std::int64_t>(n) * n > TI.extent(1))
      over_dimension(NDAVAIL(nd::TRANSFORMS), " line transformation terms");
  }
  // The smoothing factor is stored even for a line with no conductors, which returns just after.
  TLBERG1(i) = wave_smoothing(e, r);
  if (n < 1) return;
  if (g_key_met) end_of_file(e);

  const std::int32_t g = e.slot;
  const std::int32_t t0 = e.transform;
  bool zero_row = false;
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t m = g + k;
    const std::int32_t tk = t0 + (k - 1) * n;
    // The row is cleared first, so that terms the record leaves out stay zero.
    for (std::int32_t c = 1; c <= n; ++c) TI(tk + c) = 0.0;
    entry_line(e);
    std::int32_t n1 = 0, n2 = 0;
    double tau = 0.0, z = 0.0, ra = 0.0, rb = 0.0;
    record(e, n1, n2, tau, z, ra, rb, std::span<double>(&TI(tk + 1), static_cast<std::size_t>(n)));
    if (!e.header) {
      std::int32_t g1 = 0, g2 = 0;
      KALVO_NODE(e.node_offset, n1, g1);
      KALVO_NODE(e.node_offset, n2, g2);
      check_nodes(e, g1, r.ss1, g2, r.ss2);
      TLMODEI4(m) = g1;
      TLMODEI3(m) = g2;
    }

    // tau is given in ms and converted to steps. For example, tau = 0.5 ms with DELT = 5e-5 s
    // gives 10 steps; anything under one step is raised to 1.
    double t = 0.001 * tau / DELT;
    if (steps_below(t, 1.0)) {
      short_travel_time(t, e.quoted, "DSLINT");
      t = 1.0;
    }
    if (TLINFLEN(i)) t = 1.0;
    set_travel_steps(e, m, t);
    // The running total of buffer slots is checked against both the dimension and the real buffer
    // size after each mode.
    g_count.travwaves += TLTAUSTEP(m);
    if (g_count.travwaves > NDAVAIL(nd::TRAVWAVES) || g_count.travwaves > TLBUF1.extent(1)) {
      if (e.header) input::say("Line/Cable Name: ", e.quoted);
      OUTMSG(36, TLTAUSTEP(m), k, NDAVAIL(nd::TRAVWAVES), t, t, LASTDATALINE().view());
      stop_dslint();
    }

    if (!(z > 0.0)) {
      POSTMSG(0, 0, 2, 2, "Invalid surge impedance of mode " + std::to_string(k) + " of Line/Cable " + e.label() + ": ");
      POSTMSG(0, 0, 2, -1, "it must be above 0 ohm.");
      stop_dslint();
    }
    // Each end carries a quarter of the total series resistance. For example, z = 400 with
    // ra·length/4 = 20 gives ha = 380/420, about 0.905. The weights are then about 0.952 and
    // 0.048, and the conductance is 1/420.
    const double rla = ra * r.length / 4.0;
    const double rlb = rb * r.length / 4.0;
    const double ha = (z - rla) / (z + rla);
    const double hb = (z - rlb) / (z + rlb);
    TLMODER8(m) = 1.0 / (z + rla);
    TLMODER7(m) = 0.0;
    TLMODEP1(m, 1) = (1.0 + ha) / 2.0;
    TLMODEP1(m, 2) = (1.0 - ha) / 2.0;
    TLMODEP2(m, 1) = (1.0 + hb) / 2.0;
    TLMODEP2(m, 2) = (1.0 - hb) / 2.0;

    // s is the sum of the magnitudes of this mode's row. A near-zero row marks the whole matrix
    // for replacement once every mode has been read.
    double s = 0.0;
    for (std::int32_t c = 1; c <= n; ++c) {
      s += std::fabs(TI(tk + c));
      TLTRI(tk + c) = 0;
    }
    if (s < 1e-6) zero_row = true;
    // The first mode's fallback, 1 - exp(-1000·DELT), equals a 1 ms time constant. The second
    // factor is set by the last mode and only when there are at least two modes.
    if (k == 1) TLBERG2(1, i) = relaxation(r.t1, 1.0 - std::exp(-1000.0 * DELT));
    if (k == n && n >= 2) TLBERG2(2, i) = relaxation(r.t2, 1.0);
    TLMODEI1(m) = 0;
    TLMODEI2(m) = 0;
    g_count.transforms += n;
  }
  g_count.nummodes += n;

  // A single empty row replaces the whole matrix, not just that row, with the default
  // transformation.
  if (zero_row)
    for (std::int32_t k = 1; k <= n; ++k)
      for (std::int32_t j = 1; j <= n; ++j) TI(t0 + (k - 1) * n + j) = default_coefficient(n, k, j);
}

}  // namespace kalvo::lines
