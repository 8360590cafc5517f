// The MFDTD body of the line input: the line's data from its line-constants
// file (conductor count, options, largest velocity, length, the R, L, G, C
// matrices per unit length, the poles and residue matrices of the series
// impedance), its cut into spatial segments, the constant matrices of the
// finite-difference update, and its end conductances in the network.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "input/data_lines.hpp"
#include "input/input_internal.hpp"
#include "lines/mfdtd.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo::lines {

namespace {

template <class... T>
void record(const Entry& e, T&&... items) {
  const ReadResult r = read_values_unit(CURUNIT, std::forward<T>(items)...);
  if (r.status == ReadStatus::EndOfFile) end_of_file(e);
  if (!r.ok()) invalid_data_line(e);
}

void post(int lines, const std::string& first) {
  LASTLINE = LASTDATALINE();
  POSTMSG(0, 0, 2, lines, first);
}

// The name field of the console reports: the first 20 characters of the
// line's input-data name.
std::string name_field(std::int32_t m) {
  std::string name(MFNAME(m).view().substr(0, 20));
  return name;
}

[[noreturn]] void report_stop(std::int32_t m, std::initializer_list<std::string_view> lines) {
  input::say("ERROR: MFDTD line: " + name_field(m));
  for (std::string_view l : lines) input::say(l);
  stop_dslint();
}

[[noreturn]] void too_large(const Entry& e, std::string_view what, std::int64_t count, std::int32_t available,
                            std::string_view keyword) {
  post(2, "Dimension exceeded: MFDTD line/cable " + e.label() + " has " + std::to_string(count) + " " +
              std::string(what) + ",");
  POSTMSG(0, 0, 2, -1, "more than " + std::string(keyword) + " = " + std::to_string(available) + " allows.");
  stop_dslint();
}

// A symmetric matrix given as its upper triangle, one element per line.
template <class Set>
void upper_triangle(std::int32_t n, Set set) {
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = i; j <= n; ++j) set(i, j);
}

void read_real_matrix(const Entry& e, std::int32_t n, Array<double, 2>& a) {
  upper_triangle(n, [&](std::int32_t i, std::int32_t j) {
    double x = 0.0;
    record(e, x);
    a(i, j) = x;
    a(j, i) = x;
  });
}

bool finite_block(const Array<double, 3>& a, std::int32_t n, std::int32_t m) {
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i)
      if (!std::isfinite(a(i, j, m))) return false;
  return true;
}

// A pole at 0 or one whose convolution weights are not finite numbers
// would carry NaN or infinity into the line matrices.
void check_zero_poles(const Entry& e, std::int32_t np, std::int32_t m) {
  for (std::int32_t p = 1; p <= np; ++p) {
    if (Alpha(p, m) == Complex{}) {
      post(2, "Pole " + std::to_string(p) + " of MFDTD line/cable " + e.label() + " is 0: ");
      POSTMSG(0, 0, 2, -1, "the poles of the series impedance must not be 0.");
      stop_dslint();
    }
  }
}

void check_weights(const Entry& e, std::int32_t np, std::int32_t n, std::int32_t m) {
  bool finite = true;
  for (std::int32_t p = 1; p <= np; ++p) finite = finite && std::isfinite(Zeta2(p, m)) && std::isfinite(Xhi2(p, m));
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) finite = finite && std::isfinite(MFWMAT1(i, j));
  finite = finite && finite_block(Zeta1, n, m) && finite_block(Xhi1, n, m);
  if (!finite) {
    post(2, "The poles and residues of MFDTD line/cable " + e.label() + " give convolution weights ");
    POSTMSG(0, 0, 2, -1, "that are not finite numbers at this time step.");
    stop_dslint();
  }
}

}  // namespace

void mfdtd_register(Entry& e) {
  // Both ends are solved here: an end in another process cannot be.
  if (e.end_type != 0) {
    post(2, "MFDTD line/cable " + e.label() + " has end type " + std::to_string(e.end_type) + ": ");
    POSTMSG(0, 0, 2, -1, "both ends of an MFDTD line must be in this case (end type 0).");
    stop_dslint();
  }
  e.family_index = g_count.tlines_mf + 1;
  if (e.family_index > NDAVAIL(nd::TLINES_MFDTD) || e.family_index > MFNCOND.extent(1))
    over_dimension(NDAVAIL(nd::TLINES_MFDTD), " transmission lines/cables");
  g_count.tlines_mf = e.family_index;
  e.slot = g_count.mfsize;
}

void mfdtd_ends(const Entry& e, std::int32_t ss1, std::int32_t ss2, const Line200& input_name) {
  const std::int32_t m = e.family_index;
  MFSUBS(m) = ss1;
  MFSUBR(m) = ss2;
  MFNCOND(m) = e.n;
  MFINFLEN(m) = LFALSE;
  MFNAME(m) = input_name.view();
  if (!e.header) return;
  if (static_cast<std::int64_t>(e.slot) + e.n > MFNODE1.extent(1))
    too_large(e, "conductors in all", static_cast<std::int64_t>(e.slot) + e.n, NDAVAIL(nd::NUMMODES_MFDTD),
              "NUMMODES-MFDTD");
  for (std::int32_t c = 1; c <= e.n; ++c) {
    MFNODE1(e.slot + c) = TLIWORK2(c);
    MFNODE2(e.slot + c) = TLIWORK1(c);
  }
}

void mfdtd_body(Entry& e, const Line200& keyword) {
  const std::int32_t m = e.family_index;
  // 1. Conductor count in columns 7-8 of the model line.
  std::int32_t n = 0;
  const ReadResult nr = read_values(keyword.view().substr(6, 2), n);
  if (nr.status == ReadStatus::BadValue || nr.status == ReadStatus::ReadError) invalid_data_line(e);
  if (n != MFNCOND(m)) conductor_count_mismatch(e);
  if (n > NDAVAIL(nd::MAXMODES_MFDTD) || n > MFWMAT1.extent(1) || n > TLMW2.extent(1))
    too_large(e, "conductors", n, NDAVAIL(nd::MAXMODES_MFDTD), "MAXMODES-MFDTD");

  // 2. Option lines: "NOINT" means nothing here, "INFLENGTH" is kept.
  for (;;) {
    RDCMNT();
    if (key_met()) end_of_file(e);
    Line200 line;
    const IoStatus st = read_line(CURUNIT, line);
    if (st == IoStatus::EndOfFile) end_of_file(e);
    if (st != IoStatus::Ok) invalid_data_line(e);
    if (is_noint(line.view())) continue;
    if (is_inflength(line.view())) {
      MFINFLEN(m) = LTRUE;
      continue;
    }
    backspace_unit(CURUNIT);
    break;
  }

  // 3. One value per line from here on.
  double vmax = 0.0, length = 0.0;
  record(e, vmax);
  record(e, length);
  read_real_matrix(e, n, MFWMAT5);  // R
  read_real_matrix(e, n, MFWMAT4);  // L
  read_real_matrix(e, n, MFWMAT3);  // G
  read_real_matrix(e, n, MFWMAT2);  // C
  std::int32_t np = 0;
  record(e, np);
  if (np > NDAVAIL(nd::MAXPOLES_MFDTD) || np > Alpha.extent(1))
    too_large(e, "poles", np, NDAVAIL(nd::MAXPOLES_MFDTD), "MAXPOLES-MFDTD");
  np = np < 0 ? 0 : np;
  MFBASIC6(m) = np;
  for (std::int32_t p = 1; p <= np; ++p) {
    record(e, Alpha(p, m));
    upper_triangle(n, [&](std::int32_t i, std::int32_t j) {
      Complex a{};
      record(e, a);
      Ai(i, j, p, m) = a;
      Ai(j, i, p, m) = a;
    });
  }

  // 4-6. Velocity, length and the cut into segments, each no shorter than
  // a wave at the largest velocity travels in one step.
  const double step_length = vmax * DELT;
  MFREAL1(m) = step_length;
  if (!(step_length > 0.0))
    report_stop(m, {"Value entered for maximum velocity is less than", "or equal to 0.0.  Please choose a positive",
                    "value (typically around 2.99E+08 m/s)."});
  if (!(length > 0.0)) report_stop(m, {"Line length must be greater than 0.0!"});
  const double quotient = mfdtd_segments(length, step_length);
  if (!(quotient >= 1.0))
    report_stop(m, {"Number of spacial segments is less than 1.", "Selected KALVO time step is not sufficiently",
                    "small for specified line length.  Please", "reduce KALVO time step."});
  const double positions = std::trunc(quotient) + 1.0;
  if (positions > NDAVAIL(nd::MAXINC_MFDTD) || positions > static_cast<double>(MFVHIST.extent(2)))
    too_large(e, "spacial segments", positions > 9.0e18 ? std::int64_t{-1} : static_cast<std::int64_t>(positions) - 1,
              NDAVAIL(nd::MAXINC_MFDTD) - 1, "MAXINC-MFDTD less 1");
  const std::int32_t segments = static_cast<std::int32_t>(quotient);
  MFBASIC5(m) = segments;
  const double dx = length / segments;
  MFREAL1(m) = dx;

  // 7. Report.
  input::say("MFDTD line: " + name_field(m));
  if (segments == 1) {
    input::say("Number of spacial segments is 1.  This line may");
    input::say("be replaced with a Coupled PI-Section");
    input::say("equivalent.");
    POSTWARN(0, 0, 1, "Check Non-standard Messages for Tline/Cable Warnings");
  } else {
    input::say("Number of spacial segments = " + fmt_i(segments, 6));
    input::say("Spacial segment length (dx) = " + fmt_g(dx, 18, 6));
  }

  // 8. Convolution constants.
  const double dt = DELT;
  check_zero_poles(e, np, m);
  MF_RESDC(np, n, m);
  MF_ZETA1(np, n, dt, m);
  MF_XHI1(np, n, dt, m);
  MF_ZETA2(np, dt, m);
  MF_XHI2(np, dt, m);
  check_weights(e, np, n, m);

  // 9. Line matrices (R MFWMAT5, L MFWMAT4, G MFWMAT3, C MFWMAT2, K MFWMAT1).
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) {
      const double r = MFWMAT5(i, j), l = MFWMAT4(i, j), g = MFWMAT3(i, j), c = MFWMAT2(i, j), k = MFWMAT1(i, j);
      const double yp = (c / dt + g / 2.0) * dx;
      YPINV(i, j, m) = yp;
      Yp(i, j, m) = yp;
      Ym(i, j, m) = (c / dt - g / 2.0) * dx;
      Yh(i, j, m) = (g - c / dt) * dx;
      TLMW2(i, j) = (c / dt + g) * dx;
      ZPINV(i, j, m) = (l / dt - Zeta1(i, j, m) + (r - k) / 2.0) * dx;
      Zm(i, j, m) = (l / dt - 2.0 * Zeta1(i, j, m) - Xhi1(i, j, m) + (k - r) / 2.0) * dx;
    }
  // 10. Inverses.
  MMAT_INV(ZPINV, n, m);
  MMAT_INV(YPINV, n, m);

  // The end conductances (G + C/dt) dx in the network at both ends.
  if (e.header) CLOSEUNIT();
  g_count.mfsize += n;
  if (n < 1) return;
  stamp_end(MFSUBS(m), MFNODE1, e.slot, n);
  stamp_end(MFSUBR(m), MFNODE2, e.slot, n);
  for (std::int32_t c1 = 1; c1 <= n; ++c1)
    for (std::int32_t c2 = 1; c2 <= n; ++c2) LINEMAT(c1, c2, e.row) = TLMW2(c1, c2);
}

}  // namespace kalvo::lines
