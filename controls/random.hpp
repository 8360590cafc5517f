#pragma once
// Random numbers: the minimal standard multiplicative congruential generator
// (multiplier 16807, modulus 2147483647) on a caller-held seed, a clock seed,
// a truncated normal generator and range draws.

#include <cstdint>

namespace kalvo {

// One generator step; returns the new seed / 2147483647.
double RANDUNI(std::int32_t& seed);

// Seed from the local clock and the process rank PROCRANK.
void RANDSEED(std::int32_t& seed);

// Normal value redrawn until within +-c standard deviations, divided by c;
// c is clip limited to 1..10. A seed that the generator cannot move (0 or
// +-2147483647) is replaced by 1 first.
double RANDGAUSS(std::int32_t& seed, double clip);

// out = random value between lo and hi from the routine's own clock seed:
// dist 0 uniform, 1 normal (clip standard deviations to either end), any
// other dist leaves out unchanged.
void RANDRANGE(std::int32_t dist, double lo, double hi, double clip, double& out);

// RANDRANGE on the caller's seed; a seed of 0 is first set from the clock.
void RANDRANGE_SEED(std::int32_t& seed, std::int32_t dist, double lo, double hi, double clip,
                    double& out);

// The clock seed for a given local time and rank (the arithmetic of RANDSEED).
std::int32_t clock_seed(int month, int day, int hour, int minute, int second, int millisecond,
                        std::int32_t rank);

}  // namespace kalvo
