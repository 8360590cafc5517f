// Minimal forms of the run frame's later routines (time-step loop, console
// dialogue, multiple-run merges), replaced as they are built.
#include "run/multirun.hpp"
#include "run/runloop.hpp"
#include "run/startup.hpp"
#include "s0.hpp"

namespace kalvo {

void RUNLOOP(std::int8_t&, std::int8_t&, Logical& ABORTED) {
  ABORTED = false;
  CURSTEP = SNAP_IIISNP > 0 ? SNAP_IIISNP + 1 : 0;
  LASTSTEPNO = CURSTEP + NSTEPS;
  ISLASTRUN = (CURRUN == NRUNS);
}

void DIALOG() {}

void MRUNOMRG() {}
void MRUNXMRG(std::int32_t, std::string_view) {}
void MRUNSTAT(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
              std::string_view) {}

}  // namespace kalvo
