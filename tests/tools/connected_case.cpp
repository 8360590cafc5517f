// A case program for the end-to-end tests of a connected session: its
// engine main program takes the start-up commands, then drives one run of a
// small hand-made network through the connected calls of the time-step loop
// in their order (run start, per-step commands, meters and reports, run
// end). Instance id 2 runs 20,000 steps (one second) instead of 40. The
// signals: node 4 at 100 V times control 1 (a slider, 1 at the
// start), nodes 1 to 3 a balanced 60 Hz set of 100 V RMS with 10 A RMS
// flowing out of them through branches 1 to 3.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "base/nint.hpp"
#include "branches.hpp"
#include "host/link.hpp"
#include "host/meters.hpp"
#include "host/rt_commands.hpp"
#include "kvostor.hpp"
#include "nd.hpp"
#include "run/fatal_stop.hpp"
#include "run/launcher.hpp"
#include "run/startup.hpp"
#include "s0.hpp"
#include "s1.hpp"

namespace {

using namespace kalvo;

void BuildCase() {
  NDAVAIL(nd::CX) = 2;
  CX.allocate(2);
  CX(1) = 1.0;
  NSUBSYS = 1;
  NBUS.allocate(1);
  NBUS(1) = 4;
  NBRANCH.allocate(1);
  NBRANCH(1) = 3;
  VNODE.allocate(4, 1);
  CBR.allocate(3, 1);
  IEF.allocate(3, 1);
  IET.allocate(3, 1);
  for (int b = 1; b <= 3; ++b) IEF(b, 1) = b;
  DELT = DELT0 = 50e-6;
  PRINT = 0.001;
  NSTEPS = 40;
  NOGBS = 0;
}

void Signals() {
  constexpr double pi = std::numbers::pi;
  const double th = 2.0 * pi * 60.0 * TIME;
  VNODE(4, 1) = 100.0 * CX(1);
  for (int p = 0; p < 3; ++p) {
    VNODE(p + 1, 1) = 100.0 * std::sqrt(2.0) * std::cos(th - 2.0 * pi * p / 3.0);
    CBR(p + 1, 1) = 10.0 * std::sqrt(2.0) * std::cos(th - 2.0 * pi * p / 3.0 - pi / 6.0);
  }
}

// One connected run of a start from the case files.
void ConnectedRun() {
  const std::int32_t nplot = nint(PRINT / DELT);
  std::int32_t counter = nplot - 1;
  std::int32_t allow = 0;
  std::int32_t result = 0;
  Logical aborted = false;
  CURSTEP = 0;
  LASTSTEPNO = CURSTEP + NSTEPS;
  ISFIRSTSTEP = true;
  ISINITSTEP = true;
  ISLASTSTEP = false;
  RT_RUN_START(nplot);
  while (CURSTEP <= LASTSTEPNO) {
    bool output = false;
    if (++counter >= nplot) {
      counter = 0;
      output = true;
    }
    const bool pending = output && FE_POLL(0);
    OUTSTEP = false;
    BUTTON_RESET();
    if (pending || ISFIRSTSTEP || allow <= 0) {
      RT_COMMANDS(allow, result);
      if (result == 1) {
        aborted = true;
        ENDRUNREQ(1);
      }
    }
    TIME = CURSTEP * DELT0;
    DELT = DELT0;
    Signals();
    RT_METERS();
    if (output || ISFIRSTSTEP) {
      SEND_STATUS(0);
      SEND_WATCH();
    }
    allow = std::max(allow - 1, 0);
    CURSTEP += 1;
    ISINITSTEP = false;
    ISFIRSTSTEP = false;
    if (CURSTEP == LASTSTEPNO) ISLASTSTEP = true;
  }
  RT_RUN_END(allow, aborted);
}

void ConnectedEngine(std::int8_t&, std::int8_t& CONNECT, std::string&, std::int32_t&,
                     std::int32_t& ID) {
  INSTANCE_ID = ID;
  CONNECTED = (CONNECT & 1) != 0;
  CURUNIT = 49;
  STARTUP_CMDS();
  BuildCase();
  if (ID == 2) NSTEPS = 20000;
  CURRUN = 1;
  ISFIRSTRUN = true;
  ISLASTRUN = (CURRUN == NRUNS);
  ConnectedRun();
  RELEASE_ALL_STORAGE();
}

[[maybe_unused]] const bool kInstalled = [] {
  SetEngineEntry(&ConnectedEngine);
  return true;
}();

}  // namespace
