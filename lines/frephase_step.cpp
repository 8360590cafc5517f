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
      for (std::int32_t p = 1; p <= np; ++p) {
        const Cplx a = PHPOLE5(p, k, i);
        const Cplx older = PHPOLE2(p, k, i);
        const Cplx before = PHPOLE1(p, k, i);
        PHXHK1(at.state + p) = PHXHK1(at.state + p) * a + older2 * older + before2 * before;
        PHXHK2(at.state + p) = PHXHK2(at.state + p) * a + older1 * older + before1 * before;
      }
      PHMAT2(c, k, i) = delayed2;
      PHMAT1(c, k, i) = delayed1;
      for (std::int32_t r = 1; r <= n; ++r) {
        const double a = PHPROP(++at.prop);
        double to1 = a * delayed2;
        double to2 = a * delayed1;
        for (std::int32_t p = 1; p <= np; ++p) {
          const Cplx y = PHHSERC(++at.residue);
          to1 += (y * PHXHK1(at.state + p)).real();
          to2 += (y * PHXHK2(at.state + p)).real();
        }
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
    for (std::int32_t p = 1; p <= PHI2(c, i); ++p) {
      PHPOLE4(p, c, i) = PHPOLE4(p, c, i) * PHPOLE6(p, c, i) + x1;
      if (far_end) PHPOLE3(p, c, i) = PHPOLE3(p, c, i) * PHPOLE6(p, c, i) + x2;
    }
  }
  for (std::int32_t c = 1; c <= n; ++c)
    for (std::int32_t r = 1; r <= n; ++r)
      for (std::int32_t p = 1; p <= PHI2(c, i); ++p) {
        const Cplx y = PHYCSERC(++at.weight);
        PHR4(r, i) -= (PHPOLE4(p, c, i) * y).real();
        PHR3(r, i) -= (PHPOLE3(p, c, i) * y).real();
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
