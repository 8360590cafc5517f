// One step of a mode of a frequency-dependent modal line: the modal
// voltages enter the delay buffers, the forward wave that left the other
// end one travel time earlier passes the fitted propagation function, and
// the past modal currents pass the fitted surge impedance; together they
// give the modal history currents. And the offset of a term in a table of
// the line's transformation terms laid out by their pole counts.
#include <cstdint>

#include "include/s2.hpp"
#include "lines/fredep.hpp"

namespace kalvo {

std::int32_t TLTRI_POS(const std::int32_t& N, const std::int32_t& START, const std::int32_t& J,
                       const std::int32_t& I) {
  std::int32_t offset = START;
  std::int32_t at = START;
  for (std::int32_t row = 1; row <= N; ++row)
    for (std::int32_t col = 1; col <= N; ++col) {
      if (row == I && col == J) return offset;
      offset += TLTRI(++at);
    }
  return offset;
}

namespace lines {

void fredep_mode(std::int32_t i, std::int32_t m, double e1, double e2, std::int32_t b, std::int32_t& prop_at,
                 std::int32_t& surge_at) {
  const std::int32_t p = TLMODEI5(m);
  const std::int32_t tau = TLTAUSTEP(m);
  const std::int32_t sa = b + p;
  const std::int32_t sp = p >= 2 ? b + (p - 1) : b + tau;
  const double f = TLTAUFRAC(m);
  const double g = TLMODER8(m);

  const double old3 = TLBUF3(sp);
  const double old4 = TLBUF4(sp);
  TLBUF3(sp) = e1;
  TLBUF4(sp) = e2;

  double b1 = 0.0;
  double b2 = 0.0;
  const std::int32_t np = TLMODEI2(m);
  if (TLINFLEN(i)) {
    prop_at += np;
  } else {
    const double w1 = 2.0 * (TLBUF3(sa) + f * (old3 - TLBUF3(sa))) - (TLBUF1(sa) + f * (TLMODEP1(m, 1) - TLBUF1(sa)));
    const double w2 = 2.0 * (TLBUF4(sa) + f * (old4 - TLBUF4(sa))) - (TLBUF2(sa) + f * (TLMODEP2(m, 1) - TLBUF2(sa)));
    const double k0 = TLMODER7(m);
    b1 = k0 * w2;
    b2 = k0 * w1;
    const double w1_before = TLMODEP1(m, 2);
    const double w2_before = TLMODEP2(m, 2);
    if (np > 0) {
      // The mode's poles lie one after another; plain arithmetic, the same
      // operations as the complex products.
      const Cplx* a = &TLPRC3(prop_at + 1);
      const Cplx* now = &TLPRC4(prop_at + 1);
      const Cplx* before = &TLPRC5(prop_at + 1);
      Cplx* x2 = &TLPRC2(prop_at + 1);
      Cplx* x1 = &TLPRC1(prop_at + 1);
      for (std::int32_t u = 0; u < np; ++u) {
        const double ar = a[u].real(), ai = a[u].imag();
        const double r2 = ar * x2[u].real() - ai * x2[u].imag() + w1 * now[u].real() + w1_before * before[u].real();
        const double i2 = ar * x2[u].imag() + ai * x2[u].real() + w1 * now[u].imag() + w1_before * before[u].imag();
        x2[u] = Cplx(r2, i2);
        b2 += r2;
        const double r1 = ar * x1[u].real() - ai * x1[u].imag() + w2 * now[u].real() + w2_before * before[u].real();
        const double i1 = ar * x1[u].imag() + ai * x1[u].real() + w2 * now[u].imag() + w2_before * before[u].imag();
        x1[u] = Cplx(r1, i1);
        b1 += r1;
      }
    }
    prop_at += np;
    TLMODEP1(m, 1) = TLBUF1(sa);
    TLBUF1(sa) = b1;
    TLMODEP2(m, 1) = TLBUF2(sa);
    TLBUF2(sa) = b2;
    TLMODEP1(m, 2) = w1;
    TLMODEP2(m, 2) = w2;
  }

  // Minus the modal currents that entered the line at the previous solution.
  const double s1 = TLMODER3(m) - g * e1;
  const double s2 = TLMODER4(m) - g * e2;
  const std::int32_t nz = TLMODEI1(m);
  if (nz > 0) {
    const Cplx* weight = &TLZRC1(surge_at + 1);
    const Cplx* factor = &TLZRC2(surge_at + 1);
    Cplx* z4 = &TLZRC4(surge_at + 1);
    Cplx* z3 = &TLZRC3(surge_at + 1);
    for (std::int32_t u = 0; u < nz; ++u) {
      const Cplx c = weight[u];
      const Cplx a = c * factor[u];
      z4[u] = (z4[u] - s2) * a;
      b2 += c.real() * z4[u].real() - c.imag() * z4[u].imag();
      z3[u] = (z3[u] - s1) * a;
      b1 += c.real() * z3[u].real() - c.imag() * z3[u].imag();
    }
  }
  surge_at += nz;
  TLMODER3(m) = g * b1;
  TLMODER4(m) = g * b2;
}

}  // namespace lines
}  // namespace kalvo
