#pragma once
// Reading the head of a case without the run loop: what the case-file reader
// and the snapshot reader do first (dimensions, storage allocation and
// initialisation, run parameters), for tests and tools that want a case's
// dimensions and parameters in place.

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo::input {

// How the engine main program sets up the run before the case is read.
struct RunSetup {
  std::int32_t run = 1;   // CURRUN (ISFIRSTRUN when 1)
  std::int32_t runs = 1;  // NRUNS (ISLASTRUN when run == runs)
  bool snap = false;      // start mode "SNAP" instead of "DATA"
  bool lcvary = false;    // line-constants files vary from run to run
};

// Sets up the run, applies the case-file reader's presets (TITLE, DELT,
// PRINT, FINTIM, plot limits, message tags, MAPSNAPFNAME and DATAFNAME from
// the file name), opens FILE (at most 34 characters, as the start-up settings
// give it; relative to the working folder) on unit 50 and calls RDDIM,
// INITSTOR and RDPARM. Returns the key that ended "PARAMETERS:" and closes
// every input unit. A fault of the case stops with FatalStop, as in a run.
std::string read_case_head(std::string_view file, const RunSetup& setup = {});

// The state that case input owns, as at program start: input units closed
// (CURUNIT 49), SECTIONKEY, LASTLINE and the file names blank, the run
// parameters and options of "PARAMETERS:" and the line counters of the
// storage initialisation at their first values, no scan observer. Part of
// the engine reset between cases run in one process.
void reset_input_state();

// The whole engine as at program start (RESET_ENGINE_STATE, storage released,
// ND and NDAVAIL zero) with the case-input state above.
void reset_case_input();

}  // namespace kalvo::input
