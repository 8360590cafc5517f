// Timing probe of the case benchmark, linked into each generated ladder
// case (bench/case_gen.py copies it into the case folder): the case's own
// routine TIMING_PROBE, called by the top module's output routine at every
// step.
//
// At the first step it notes the time; at the last step it notes the time
// again, then, in the same process, times klu_solve alone on the factors of
// the sparse slot of subsystem 1 (the matrix the run has just used), reads
// the peak resident memory, and writes bench_timing.txt in the run's folder,
// one "key value" per line:
//
//   setup_s   program start to the first step's output pass (reading the
//             case, setting up the network, the first step with the
//             analysis and factorisation of the sparse matrix)
//   steps     steps between the first and the last output pass
//   loop_s    wall time of those steps (dynamics, network solution,
//             output pass, output-file records, console progress)
//   step_us   loop_s / steps, in microseconds
//   solve_us  one klu_solve alone, in microseconds: the least mean of five
//             batches of at least 20 ms
//   order, nnz_a, nnz_lu  order of the sparse matrix, entries of the
//             matrix and of its factors
//   maxrss_kb peak resident memory of the process so far (getrusage)

#include <klu.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "include/s0.hpp"
#include "network/sparse.hpp"

namespace kalvo {

namespace {

using Clock = std::chrono::steady_clock;

// Set when the program's static objects are built, before main.
const Clock::time_point g_program_start = Clock::now();
Clock::time_point g_first_step;
std::int32_t g_first_step_number = 0;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One klu_solve on the slot's factors, in microseconds; a negative value
// when the slot does not exist.
double klu_solve_alone_us(const sparse::SlotHandles& h) {
  if (h.numeric == nullptr || h.n <= 0) return -1.0;
  auto* sym = static_cast<klu_symbolic*>(h.symbolic);
  auto* num = static_cast<klu_numeric*>(h.numeric);
  const std::vector<double> b(static_cast<std::size_t>(h.n), 1.0);
  std::vector<double> x(b.size());
  volatile double sink = 0.0;
  double best = std::numeric_limits<double>::infinity();
  for (int batch = 0; batch < 5; ++batch) {
    std::int64_t calls = 0;
    Clock::duration spent{};
    while (spent < std::chrono::milliseconds(20)) {
      const auto t0 = Clock::now();
      for (int k = 0; k < 16; ++k) {
        x = b;
        klu_solve(sym, num, h.n, 1, x.data(), h.common);
        sink = sink + x[0];
      }
      spent += Clock::now() - t0;
      calls += 16;
    }
    best = std::min(best, 1e6 * seconds(spent) / static_cast<double>(calls));
  }
  return best;
}

void report(Clock::time_point last_step, std::int32_t steps) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const sparse::SlotHandles h = sparse::slot_handles(1);
  const double solve_us = klu_solve_alone_us(h);
  const auto* num = static_cast<const klu_numeric*>(h.numeric);
  const double loop_s = seconds(last_step - g_first_step);
  std::FILE* f = std::fopen("bench_timing.txt", "w");
  if (f == nullptr) {
    std::perror("bench_timing.txt");
    return;
  }
  std::fprintf(f, "setup_s %.6f\n", seconds(g_first_step - g_program_start));
  std::fprintf(f, "steps %d\n", static_cast<int>(steps));
  std::fprintf(f, "loop_s %.6f\n", loop_s);
  std::fprintf(f, "step_us %.4f\n", steps > 0 ? 1e6 * loop_s / steps : 0.0);
  std::fprintf(f, "solve_us %.4f\n", solve_us);
  std::fprintf(f, "order %d\n", static_cast<int>(h.n));
  std::fprintf(f, "nnz_a %d\n", h.colptr != nullptr ? static_cast<int>(h.colptr[h.n]) : 0);
  std::fprintf(f, "nnz_lu %ld\n", num != nullptr ? static_cast<long>(num->lnz + num->unz) : 0L);
  std::fprintf(f, "maxrss_kb %ld\n", static_cast<long>(usage.ru_maxrss));
  std::fclose(f);
}

}  // namespace

void TIMING_PROBE() {
  const auto now = Clock::now();
  if (ISFIRSTSTEP) {
    g_first_step = now;
    g_first_step_number = CURSTEP;
  }
  if (ISLASTSTEP) report(now, CURSTEP - g_first_step_number);
}

}  // namespace kalvo
