// Reading the head of a case without the run loop.
#include "input/case_head.hpp"

#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "input/case_input.hpp"
#include "input/data_lines.hpp"
#include "input/dimensions.hpp"
#include "input/parameters.hpp"
#include "input/storage_init.hpp"
#include "run/engine_main.hpp"

namespace kalvo::input {

// Run flags come from the run numbers: run 2 of 3 sets neither ISFIRSTRUN nor ISLASTRUN, and run 1
// of 1 sets both.
std::string read_case_head(std::string_view file, const RunSetup& setup) {
  CURRUN = setup.run;
  NRUNS = setup.runs;
  ISFIRSTRUN = setup.run == 1;
  ISLASTRUN = setup.run == setup.runs;
  STARTMODE = setup.snap ? "SNAP" : "DATA";
  LCVARY = setup.lcvary;
  STARTFNAME = file;

  case_file_presets();

  // Closing first makes the file open on the first case unit. OPENFILE also stops on a file that
  // is already open on a unit.
  close_input_units();
  OPENFILE();
  RDDIM();
  INITSTOR();
  RDPARM();
  // The key is copied before the units are closed, as the returned value.
  std::string key(SECTIONKEY.trimmed());
  close_input_units();
  return key;
}

void reset_input_state() {
  reset_line_reader();  // units, SECTIONKEY, LASTLINE, DATAFNAME, MAPSNAPFNAME, echo
  PRINT_PARAMETERS = USE_MANA = USE_SPARSE = false;
  USE_SUBSYSDIM = false;
  SPARSE_LIMIT = 2147483647;
  TITLE = "**Untitled**";
  SCREEN_PMAX = 2.0;
  SCREEN_PMIN = -2.0;
  MANACOUNT = 0;
  PAGEKIND.clear();
  NIOGBS = 0;
  IKNICLI = IKNISRV = 0;
  NKNINAMES = NTRAVWAVES = NTRANSFORMS = NTRANSPOLES = NSURGEPOLES = NATTPOLES = NNUMMODES = 0;
  NPHSIZE = NMFSIZE = 0;
  DSLINTCNT.fill(0);
  LCVARY = false;
  scan_observer = nullptr;
}

void reset_case_input() {
  reset_input_state();  // closes the input units while CURUNIT still counts them
  RESET_ENGINE_STATE();
}

}  // namespace kalvo::input
