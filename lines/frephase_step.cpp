// One step of the phase-domain lines. The end currents of the previous
// solution plus the waves that arrived then leave each end as current
// waves; the waves of the other end, one group delay older, pass the fitted
// propagation of each delay group and arrive; the end voltages pass the
// pole terms of the characteristic admittance. The history source of an
// end is twice its arriving wave less that admittance convolution.
#include <algorithm>
#include <cstdint>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "lines/frephase.hpp"

namespace kalvo::lines {

namespace {

// x a + u v + w z for complex x, a, v, z and real u, w, written out so that
// the step keeps to plain arithmetic (the same operations as the complex
// products).
inline Cplx advance(Cplx x, Cplx a, double u, Cplx v, double w, Cplx z) {
  return {x.real() * a.real() - x.imag() * a.imag() + u * v.real() + w * z.real(),
          x.real() * a.imag() + x.imag() * a.real() + u * v.imag() + w * z.imag()};
}
// x a + u for complex x, a and real u.
inline Cplx decay_add(Cplx x, Cplx a, double u) {
  return {x.real() * a.real() - x.imag() * a.imag() + u, x.real() * a.imag() + x.imag() * a.real()};
}
// Re(x y).
inline double real_product(Cplx x, Cplx y) { return x.real() * y.real() - x.imag() * y.imag(); }

// Running positions over the phase-domain lines of one step.
struct Positions {
  std::int32_t slot = 0;    // node-list slot of the line
  std::int32_t buffer = 0;  // delay-buffer base
  std::int32_t state = 0;   // propagation states PHXHK1/PHXHK2
  std::int32_t prop = 0;    // PHPROP
  std::int32_t residue = 0; // PHHSERC
  std::int32_t weight = 0;  // PHYCSERC
};

void phase_line(std::int32_t i, std::int32_t j, std::int32_t server, Positions& at) {
  const std::int32_t n = PHNCOND(i);
  const std::int32_t len = PHBASIC6(i) + 1;
  const std::int32_t groups = PHBASIC5(i);
  std::int32_t q = PHBASIC4(i) + 1;
  if (q > len) q = 1;
  PHBASIC4(i) = q;
  for (std::int32_t k = 1; k <= groups; ++k) {
    PHI5(k, i) = PHI3(k, i);
    const std::int32_t d = PHI4(i, k);
    PHI3(k, i) = q >= d ? q - d + 1 : q - d + len + 1;
  }
  if (n < 1) return;

  const std::int32_t g = at.slot;
  const std::int32_t b = at.buffer;
  const std::int32_t s1 = PHSUBS(i);
  const std::int32_t s2 = PHSUBR(i);
  const std::int32_t type = LINETAB(j, 4);
  const bool local = type == 0;
  const bool far_end = type == 0 || type == 1;
  auto v1 = [&](std::int32_t c) { return VNODE(PHNODE2(g + c), s1); };
  auto v2 = [&](std::int32_t c) { return local ? VNODE(PHNODE1(g + c), s2) : KNISBUF(c, server); };

  // The end currents of the previous solution.
  for (std::int32_t r = 1; r <= n; ++r) {
    double w4 = 0.0;
    double w3 = 0.0;
    for (std::int32_t c = 1; c <= n; ++c) {
      w4 += PHMAT3(r, c, i) * v1(c);
      if (far_end) w3 += PHMAT3(r, c, i) * v2(c);
    }
    PHW4(r) = w4 - PHR4(r, i);
    PHW3(r) = w3 - PHR3(r, i);
    PHR3(r, i) = 0.0;
    PHR4(r, i) = 0.0;
  }
  // The waves leaving the ends.
  for (std::int32_t c = 1; c <= n; ++c) {
    PHBUF1(b + (c - 1) * len + q) = PHW4(c) + PHR2(c, i);
    PHBUF2(b + (c - 1) * len + q) = PHW3(c) + PHR1(c, i);
    PHR1(c, i) = 0.0;
    PHR2(c, i) = 0.0;
  }

  // The waves arriving, group by group.
  for (std::int32_t k = 1; k <= groups; ++k) {
    const std::int32_t np = PHI1(k, i);
    const double w = PHR5(i, k);
    for (std::int32_t c = 1; c <= n; ++c) {
      const std::int32_t s3 = b + (c - 1) * len + PHI3(k, i);
      const std::int32_t s5 = b + (c - 1) * len + PHI5(k, i);
      const double delayed2 = PHBUF2(s3) + w * (PHBUF2(s5) - PHBUF2(s3));
      const double delayed1 = PHBUF1(s3) + w * (PHBUF1(s5) - PHBUF1(s3));
      PHWMAT2(c, k, i) = delayed2;
      PHWMAT1(c, k, i) = delayed1;
      const double older2 = PHBUF2(s5);
      const double older1 = PHBUF1(s5);
      const double before2 = PHMAT2(c, k, i);
      const double before1 = PHMAT1(c, k, i);
      // The group's poles and the states of (group, conductor) lie one
      // after another.
      const bool poles = np > 0;
      const Cplx* a = poles ? &PHPOLE5(1, k, i) : nullptr;
      const Cplx* older = poles ? &PHPOLE2(1, k, i) : nullptr;
      const Cplx* before = poles ? &PHPOLE1(1, k, i) : nullptr;
      Cplx* x1 = poles ? &PHXHK1(at.state + 1) : nullptr;
      Cplx* x2 = poles ? &PHXHK2(at.state + 1) : nullptr;
      for (std::int32_t p = 0; p < np; ++p) {
        x1[p] = advance(x1[p], a[p], older2, older[p], before2, before[p]);
        x2[p] = advance(x2[p], a[p], older1, older[p], before1, before[p]);
      }
      PHMAT2(c, k, i) = delayed2;
      PHMAT1(c, k, i) = delayed1;
      for (std::int32_t r = 1; r <= n; ++r) {
        const double constant = PHPROP(++at.prop);
        double to1 = constant * delayed2;
        double to2 = constant * delayed1;
        const Cplx* y = np > 0 ? &PHHSERC(at.residue + 1) : nullptr;
        for (std::int32_t p = 0; p < np; ++p) {
          to1 += real_product(y[p], x1[p]);
          to2 += real_product(y[p], x2[p]);
        }
        at.residue += np;
        PHR2(r, i) += to1;
        PHR1(r, i) += to2;
      }
      at.state += np;
    }
  }
  if (PHINFLEN(i)) {
    for (std::int32_t r = 1; r <= n; ++r) PHR1(r, i) = PHR2(r, i) = 0.0;
  }

  // The admittance states and the histories.
  for (std::int32_t c = 1; c <= n; ++c) {
    const double x1 = v1(c);
    const double x2 = far_end ? v2(c) : 0.0;
    const std::int32_t np = PHI2(c, i);
    if (np < 1) continue;
    const Cplx* a = &PHPOLE6(1, c, i);
    Cplx* s1 = &PHPOLE4(1, c, i);
    Cplx* s2 = &PHPOLE3(1, c, i);
    for (std::int32_t p = 0; p < np; ++p) {
      s1[p] = decay_add(s1[p], a[p], x1);
      if (far_end) s2[p] = decay_add(s2[p], a[p], x2);
    }
  }
  for (std::int32_t c = 1; c <= n; ++c) {
    const std::int32_t np = PHI2(c, i);
    if (np < 1) continue;
    const Cplx* s1 = &PHPOLE4(1, c, i);
    const Cplx* s2 = &PHPOLE3(1, c, i);
    for (std::int32_t r = 1; r <= n; ++r) {
      const Cplx* y = &PHYCSERC(at.weight + 1);
      double h4 = 0.0;
      double h3 = 0.0;
      for (std::int32_t p = 0; p < np; ++p) {
        h4 += real_product(s1[p], y[p]);
        h3 += real_product(s2[p], y[p]);
      }
      at.weight += np;
      PHR4(r, i) -= h4;
      PHR3(r, i) -= h3;
    }
  }
  for (std::int32_t r = 1; r <= n; ++r) {
    PHR4(r, i) += 2.0 * PHR2(r, i);
    PHR3(r, i) += 2.0 * PHR1(r, i);
  }

  for (std::int32_t c = 1; c <= n; ++c) {
    LINECUR(c, 1, j) = -PHR4(c, i);
    LINECUR(c, 2, j) = -PHR3(c, i);
    CSRC(PHNODE2(g + c), s1) += PHR4(c, i);
    if (local) CSRC(PHNODE1(g + c), s2) += PHR3(c, i);
  }
  at.slot += n;
  at.buffer += n * len;
}

}  // namespace

void phase_domain_lines() {
  const std::int32_t rows = static_cast<std::int32_t>(std::min<std::int64_t>(ND(nd::TLINES_TOTAL), LINETAB.extent(1)));
  Positions at;
  std::int32_t servers = 0;
  for (std::int32_t j = 1; j <= rows; ++j) {
    if (LINETAB(j, 4) == 1) ++servers;
    if (LINETAB(j, 1) != 2) continue;
    const std::int32_t i = LINETAB(j, 2);
    if (i < 1 || i > NTLINES_PH) continue;
    phase_line(i, j, servers, at);
  }
}

}  // namespace kalvo::lines
