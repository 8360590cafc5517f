/*
 * Provides a multiplicative congruential generator whose state is a 32-bit seed held by the
 * caller, plus a seed built from the clock and process rank, a polar-method normal draw, and draws
 * between two bounds. Every draw goes through step, so each routine advances the seed it is given.
 * RANDRANGE alone keeps a file-level seed, filled from the clock on its first call. RANDRANGE_SEED
 * likewise fills a caller's unset seed from RANDSEED before drawing.
 */
#include "controls/random.hpp"

#include <cmath>
#include <ctime>

#include "s0.hpp"

namespace kalvo {

namespace {

constexpr std::int32_t kModulus = 2147483647;
constexpr double kModulusReal = 2147483647.0;

// Schrage's form of seed * 16807 mod (2^31 - 1), without overflow.
inline std::int32_t step(std::int32_t seed) {
  // With 127773 = 2147483647 / 16807 (remainder 2836), both 16807 * lo and 2836 * hi stay below
  // 2^31, so t is the product mod the modulus, shifted down by at most one modulus.
  const std::int32_t hi = seed / 127773;
  const std::int32_t lo = seed - 127773 * hi;
  std::int32_t t = 16807 * lo - 2836 * hi;
  if (t <= 0) t += kModulus;
  return t;
}

// RANDRANGE's own seed and its seeded flag.
std::int32_t g_range_seed = 0;
bool g_range_seeded = false;

// Writes out only for dist 0 or 1. For dist 0, lo 2, hi 6 and a new seed of a quarter of the
// modulus give 4 * 0.25 + 2 = 3.
void range_draw(std::int32_t& seed, std::int32_t dist, double lo, double hi, double clip,
                double& out) {
  if (dist == 0) {
    seed = step(seed);
    out = (hi - lo) * (static_cast<double>(seed) / kModulusReal) + lo;
  } else if (dist == 1) {
    const double g = RANDGAUSS(seed, clip);
    // RANDGAUSS returns a value in [-1, 1], so g + 1 lies in [0, 2] and the result lies in [lo,
    // hi].
    out = ((hi - lo) * 0.5) * (g + 1.0) + lo;
  }
}

}  // namespace

double RANDUNI(std::int32_t& seed) {
  seed = step(seed);
  return static_cast<double>(seed) / kModulusReal;
}

std::int32_t clock_seed(int month, int day, int hour, int minute, int second, int millisecond,
                        std::int32_t rank) {
  // 32-bit arithmetic that wraps instead of overflowing.
  auto u = [](long long v) { return static_cast<std::uint32_t>(v); };
  // Horner-style mixing. For 1 January 00:00:00.000 and rank 0 the steps give 0, 0, 1, 13 and 910;
  // 910 is even so it becomes 909, and 909 + 0 - 1 = 908.
  std::uint32_t s = u(minute) + 59u * u(second);
  s = u(hour) + 23u * s;
  s = u(day) + 31u * s;
  s = u(month) + 12u * s;
  s = u(millisecond) + 70u * s;
  if ((s & 1u) == 0u) s -= 1u;
  s = s + 2u * u(rank) - 1u;
  return static_cast<std::int32_t>(s);
}

void RANDSEED(std::int32_t& seed) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  seed = clock_seed(lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
                    static_cast<int>(ts.tv_nsec / 1000000), PROCRANK);
}

double RANDGAUSS(std::int32_t& seed, double clip) {
  const double c = clip > 10.0 ? 10.0 : (clip > 1.0 ? clip : 1.0);
  // A seed that is a multiple of the modulus is a fixed point of the
  // generator (every draw 1.0, never inside the unit circle): start the
  // stream at 1 instead.
  if (seed % kModulus == 0) seed = 1;
  for (;;) {
    std::int32_t r1 = 0, r2 = 0;
    double v = 0.0, s = 0.0;
    // r1 and r2 become coordinates 2r/M - 1 in (-1, 1); a pair outside the open unit disc, or at
    // its centre, is drawn again.
    do {
      r1 = step(seed);
      r2 = step(r1);
      seed = r2;
      const double u = (static_cast<double>(r1) / kModulusReal - 1.0) +
                       static_cast<double>(r1) / kModulusReal;
      v = (static_cast<double>(r2) / kModulusReal - 1.0) + static_cast<double>(r2) / kModulusReal;
      s = u * u + v * v;
    } while (!(s > 0.0 && s < 1.0));
    // v * sqrt(-2 ln s / s) is a standard normal value; a value beyond c is drawn again, so the
    // result lies in [-1, 1].
    const double x = v * std::sqrt((2.0 * std::log(s)) / (-s));
    if (std::fabs(x) <= c) return x / c;
  }
}

void RANDRANGE(std::int32_t dist, double lo, double hi, double clip, double& out) {
  // Only the first call of the process seeds from the clock; later calls continue the same stream.
  if (!g_range_seeded) {
    RANDSEED(g_range_seed);
    g_range_seeded = true;
  }
  range_draw(g_range_seed, dist, lo, hi, clip, out);
}

void RANDRANGE_SEED(std::int32_t& seed, std::int32_t dist, double lo, double hi, double clip,
                    double& out) {
  // Only 0 counts as unset, and the new seed is written back to the caller.
  if (seed == 0) RANDSEED(seed);
  range_draw(seed, dist, lo, hi, clip, out);
}

}  // namespace kalvo
