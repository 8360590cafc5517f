// Reset of the run-control state between cases run in one process.
#include "branches.hpp"
#include "fnames.hpp"
#include "kvostor.hpp"
#include "nd.hpp"
#include "rtconfig.hpp"
#include "host/curve_file.hpp"
#include "host/output_files.hpp"
#include "run/dialog.hpp"
#include "run/engine_main.hpp"
#include "run/multirun.hpp"
#include "run/pointers.hpp"
#include "s0.hpp"
#include "s1.hpp"
#include "s2.hpp"
#include "s4.hpp"
#include "storage/storage.hpp"
#include "host/rt_commands.hpp"
#include "input/case_head.hpp"
#include "lines/kni.hpp"
#include "network/branch_kinds.hpp"
#include "network/sparse.hpp"

namespace kalvo {

void RESET_ENGINE_STATE() {
  // Input units first (they are closed before the unit counter is reset),
  // then the front-end run-time state, the sparse-solver slots and the
  // branch kind lists.
  input::reset_input_state();
  RESET_RT_STATE();
  sparse::release_all();
  branch_kinds::release();

  // Every array, the meter tables and the matrices, with ND and NDAVAIL.
  storage::reset_storage_state();

  VERSION = 5.0;
  BUILDSTRING.clear();
  INSTANCE_ID = 0;
  CONNECTED = false;

  CURRUN = 0;
  NRUNS = 1;
  ISMULTIRUN = false;
  OPENENDRUNS = false;
  ISFIRSTRUN = true;
  ISLASTRUN = false;
  STARTMODE = "DATA";
  SNAP_IIISNP = 0;

  DELT = DELT0 = FINTIM = PRINT = 0.0;
  NSTEPS = CURSTEP = LASTSTEPNO = 0;
  TIME = TINTERP = 0.0;
  ISINITSTEP = ISFIRSTSTEP = ISLASTSTEP = ISFIRSTPASS = OUTSTEP = false;

  WRITEOUT = SCREENPLOT = PRINT_DIMENSIONS = TAKESNAP = SNAPINCFILES = SNAPMANUAL = false;
  RELABELTIME = false;
  TSNAPNEXT = TSNAPINC = 1.0e6;
  NSNAPTIMED = NSNAPMANUAL = 0;
  OUTBASEUNIT = PRESS_COUNT = 0;

  CURUNIT = 49;
  INPUTUNIT = 5;
  CONSOLEUNIT = 6;
  MSGID1 = MSGID2 = 0;
  NBADANS = 0;

  MRUNFNAME = "mrun";
  MRUNSEED = 0;
  MASTERSLAVE = 0;
  ISPARALLEL = false;
  PROCRANK = NRANKS = 0;
  MRGCOMP = MRGXTRA = MRGCOMPSTAT = false;
  LASTRUNREP = MRGNVAR = MRGNCOL = MRGNDIV = 0;
  MRGCOMPNAME.clear();
  XTRAFILES.fill(XtraFile{});
  NXTRAFILES = 0;
  RESET_MULTIRUN_STATE();

  // Values of other subsystems that the frame reads.
  LASTLINE.clear();
  DATAFNAME.clear();
  MAPSNAPFNAME.clear();
  STARTFNAME = "datafile";
  MAPFNAME.clear();
  NOGBS = 10;
  NMOGBS = 0;
  NSUBSYS = 0;
  NTRAFOS = 0;
  NTLINES = NTLINES_PH = NTLINES_MF = NKNI_SRV = NKNI_CLI = 0;
  SCTLINE_RUN.fill(0);
  MINTRAVELUS = 1e99;
  OUTTYPE = 0;
  DestroyOutputFile();

  // The time-step loop, its pointer checks, output files and dialogue.
  RESET_POINTER_CHECKS();
  RESET_KNI_LINKS();
  RESET_OUTPUT_STATE();
  SNAPATEND = false;
  NHARM = 0;
  NOGBS_SNAP = 0;
  OUTFNAME = "out";
  SNAPFNAME = "snap.snp";
  RTSNAPFNAME = "runtime.snp";
}

}  // namespace kalvo
