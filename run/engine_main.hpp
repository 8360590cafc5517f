#pragma once
// The engine main program, called once per process by the launcher.

#include <cstdint>
#include <string>

namespace kalvo {

// REPORT and CONNECT are one-byte logicals tested on bit 0: REPORT sends the
// final timing report through the message table, CONNECT says that the
// launcher is connected to the front end. HOST and PORT are not used; ID is
// the instance id.
void ENGINE_MAIN(std::int8_t& REPORT, std::int8_t& CONNECT, std::string& HOST,
                 std::int32_t& PORT, std::int32_t& ID);

// Run set-up after each run's reading: first/last run flags, step count,
// output interval, per-subsystem counters. A run too long for its time step
// stops with the two "Duration of run" lines.
void INITCOM();

// Run number, number of runs and process rank, for user-written code.
std::int32_t GETCURRUN();
std::int32_t GETNRUNS();
std::int32_t GETPROCRANK();

// Puts the run-control state back to its values at program start and
// releases all storage, so that tests can run several cases in one process.
void RESET_ENGINE_STATE();

}  // namespace kalvo
