// Reading the head of a case without the run loop.
#include "input/case_head.hpp"

#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "input/data_lines.hpp"
#include "input/dimensions.hpp"
#include "input/parameters.hpp"
#include "input/storage_init.hpp"
#include "storage/storage.hpp"

namespace kalvo::input {

std::string read_case_head(std::string_view file, const RunSetup& setup) {
  CURRUN = setup.run;
  NRUNS = setup.runs;
  ISFIRSTRUN = setup.run == 1;
  ISLASTRUN = setup.run == setup.runs;
  STARTMODE = setup.snap ? "SNAP" : "DATA";
  LCVARY = setup.lcvary;
  STARTFNAME = file;

  // The presets of the case-file reader.
  TITLE = "**Untitled**";
  SECTIONKEY = "MAINPAGE:";
  MAPSNAPFNAME = STARTFNAME.view();
  DELT = PRINT = FINTIM = -1.0;
  SCREEN_PMIN = -2.0;
  SCREEN_PMAX = 2.0;
  NNODE = NSUBS = NVAR = 0;
  MSGID1 = MSGID2 = 0;
  DATAFNAME = STARTFNAME.view();

  close_input_units();
  OPENFILE();
  RDDIM();
  INITSTOR();
  RDPARM();
  std::string key(SECTIONKEY.trimmed());
  close_input_units();
  return key;
}

void reset_case_input() {
  reset_line_reader();
  storage::reset_storage_state();
  ND.fill(0);
  NDAVAIL.fill(0);
  CURRUN = 0;
  NRUNS = 1;
  ISFIRSTRUN = true;
  ISLASTRUN = false;
  STARTMODE = "DATA";
  STARTFNAME = "datafile";
  LCVARY = false;
  SNAP_IIISNP = 0;
  DELT = FINTIM = PRINT = TIME = 0.0;
  MSGID1 = MSGID2 = 0;
  CONSOLEUNIT = 6;
  NSUBSYS = 0;
  NOGBS = NMOGBS = 0;
  MANACOUNT = 0;
  PRINT_DIMENSIONS = PRINT_PARAMETERS = USE_MANA = USE_SPARSE = false;
  USE_SUBSYSDIM = false;
  SPARSE_LIMIT = 2147483647;
  TITLE = "**Untitled**";
  SCREEN_PMAX = 2.0;
  SCREEN_PMIN = -2.0;
  NTLINES = NTLINES_PH = NTLINES_MF = NKNI_SRV = NKNI_CLI = NKNINAMES = 0;
  NTRAVWAVES = NTRANSFORMS = NTRANSPOLES = NSURGEPOLES = NATTPOLES = NNUMMODES = 0;
  NPHSIZE = NMFSIZE = 0;
  DSLINTCNT.fill(0);
  scan_observer = nullptr;
}

}  // namespace kalvo::input
