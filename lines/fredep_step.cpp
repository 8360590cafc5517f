// One step of a mode of a frequency-dependent modal line: the modal
// voltages enter the delay buffers, the forward wave that left the other
// end one travel time earlier passes the fitted propagation function, and
// the past modal currents pass the fitted surge impedance; together they
// give the modal history currents.
#include <cstdint>

#include "include/s2.hpp"
#include "lines/fredep.hpp"

namespace kalvo::lines {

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
    for (std::int32_t u = prop_at + 1; u <= prop_at + np; ++u) {
      const Cplx a = TLPRC3(u);
      const Cplx now = TLPRC4(u);
      const Cplx before = TLPRC5(u);
      TLPRC2(u) = a * TLPRC2(u) + w1 * now + w1_before * before;
      b2 += TLPRC2(u).real();
      TLPRC1(u) = a * TLPRC1(u) + w2 * now + w2_before * before;
      b1 += TLPRC1(u).real();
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
  for (std::int32_t u = surge_at + 1; u <= surge_at + nz; ++u) {
    const Cplx c = TLZRC1(u);
    const Cplx ca = c * TLZRC2(u);
    TLZRC4(u) = (TLZRC4(u) - s2) * ca;
    b2 += (c * TLZRC4(u)).real();
    TLZRC3(u) = (TLZRC3(u) - s1) * ca;
    b1 += (c * TLZRC3(u)).real();
  }
  surge_at += nz;
  TLMODER3(m) = g * b1;
  TLMODER4(m) = g * b2;
}

}  // namespace kalvo::lines
