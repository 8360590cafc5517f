#pragma once
// Run-control variables: run and step counters, time, start mode, routine name, message tags, multiple-run state.
//
// Program-wide scalars that say which run and which step the engine is in,
// with the start-up settings that steer the loop over runs. Integers are
// 32-bit signed, reals 64-bit, logicals 32-bit (-1 true, 0 false).

#include <array>
#include <cstdint>

#include "base/fixed_text.hpp"
#include "base/logical.hpp"

namespace kalvo {

// ---- engine identity ----------------------------------------------------
inline double VERSION = 5.0;             // engine file version
inline FixedText<32> BUILDSTRING;        // "Build# YYYYMMDD", blank-padded
inline std::int32_t INSTANCE_ID = 0;     // instance id given by the launcher
inline Logical CONNECTED = false;        // a front end is attached

// ---- loop over runs -------------------------------------------------------
inline std::int32_t CURRUN = 0;          // current run, 1 for the first
inline std::int32_t NRUNS = 1;           // number of runs
inline Logical ISMULTIRUN = false;       // a study of several runs
inline Logical OPENENDRUNS = false;      // runs added while the front end asks
inline Logical ISFIRSTRUN = true;        // CURRUN = 1
inline Logical ISLASTRUN = false;        // CURRUN = NRUNS
inline FixedText<4> STARTMODE{"DATA"};   // "DATA" or "SNAP"
inline std::int32_t SNAP_IIISNP = 0;     // step of the start snapshot, 0 for DATA

// ---- time and steps -------------------------------------------------------
inline double DELT = 0.0;                // time step, s
inline double DELT0 = 0.0;               // the run's time step after its reading
inline double FINTIM = 0.0;              // finish time, s
inline double PRINT = 0.0;               // output interval, s
inline std::int32_t NSTEPS = 0;          // step count of the run
inline std::int32_t CURSTEP = 0;         // current step; TIME = CURSTEP * DELT0
inline std::int32_t LASTSTEPNO = 0;      // number of the run's last step
inline double TIME = 0.0;                // simulated time of the step, s
inline double TINTERP = 0.0;             // start of the current step, s
inline Logical ISINITSTEP = false;       // first step of a DATA run
inline Logical ISFIRSTSTEP = false;      // first step of every run
inline Logical ISLASTSTEP = false;       // last step of the run
inline Logical ISFIRSTPASS = false;      // offered to the models
inline Logical OUTSTEP = false;          // this step's values are to be output

// ---- outputs and snapshots -------------------------------------------------
inline Logical WRITEOUT = false;         // text output files requested
inline Logical SCREENPLOT = false;       // console character plot requested
inline Logical PRINT_DIMENSIONS = false; // dimension report on the first step
inline Logical TAKESNAP = false;         // timed snapshots planned
inline double TSNAPNEXT = 1.0e6;         // time of the next timed snapshot
inline double TSNAPINC = 1.0e6;          // interval of timed snapshots
inline Logical SNAPINCFILES = false;     // one file per snapshot
inline std::int32_t NSNAPTIMED = 0;      // timed snapshots taken in this run
inline std::int32_t NSNAPMANUAL = 0;     // manual snapshots taken in this run
inline Logical SNAPMANUAL = false;       // the snapshot being written is manual
inline Logical RELABELTIME = false;      // output time starts at 0 after a snapshot
inline std::int32_t OUTBASEUNIT = 0;     // unit of the open text output files, 0 none
inline std::int32_t PRESS_COUNT = 0;     // push-button presses queued for restoring

// ---- units ------------------------------------------------------------------
inline std::int32_t CURUNIT = 49;        // last input unit in use (map file on 50)
inline std::int32_t INPUTUNIT = 5;       // console input
inline std::int32_t CONSOLEUNIT = 6;     // console output

// ---- message tags -------------------------------------------------------------
inline std::int32_t MSGID1 = 0;
inline std::int32_t MSGID2 = 0;

// ---- console dialogue ---------------------------------------------------------
inline std::int32_t NBADANS = 0;         // bad console answers so far

// ---- multiple runs and parallel ranks -----------------------------------------
inline FixedText<34> MRUNFNAME{"mrun"};  // multiple-run output name
inline std::int32_t MRUNSEED = 0;        // seed of the parameter variation
inline std::int32_t MASTERSLAVE = 0;     // 0 none, 1 master, 2 slave
inline Logical ISPARALLEL = false;       // one rank of a parallel multiple run
inline std::int32_t PROCRANK = 0;        // rank of this process (1 first, 0 none)
inline std::int32_t NRANKS = 0;          // number of ranks

// Merge registration of the multiple-run files, read after the last run.
inline Logical MRGCOMP = false;          // a component file is to be merged
inline Logical MRGXTRA = false;          // extra-run files are to be merged
inline Logical MRGCOMPSTAT = false;
inline std::int32_t LASTRUNREP = 0;
inline std::int32_t MRGNVAR = 0;         // varied variables of the component file
inline std::int32_t MRGNCOL = 0;         // value columns (variables plus outputs)
inline std::int32_t MRGNDIV = 0;         // probability divisions
inline FixedText<72> MRGCOMPNAME;        // base name of the component file

// One registered extra-run record file.
struct XtraFile {
  Logical used = false;
  FixedText<30> name;
  std::int32_t id1 = -1;                 // message source pair of the recorder
  std::int32_t id2 = -1;
  std::int32_t unit = -1;
  std::int32_t ncol = -1;                // column count
};
inline constexpr int MAXXTRAFILES = 100;
inline std::array<XtraFile, MAXXTRAFILES + 1> XTRAFILES{};  // entries 1..100
inline std::int32_t NXTRAFILES = 0;

}  // namespace kalvo

// ---- case input: the line reader's section key and the run parameters ------
// Set by the case readers; the parameters by "PARAMETERS:" (defaults of the
// storage initialisation or of the case-file reader before it).
namespace kalvo {

inline FixedText<72> SECTIONKEY;          // key of the section being read
inline Logical ECHO_DATA = false;         // the line reader echoes every line
inline Logical PRINT_PARAMETERS = false;  // parameter block on the console
inline Logical USE_MANA = false;          // ideal-element extension in use
inline Logical USE_SPARSE = false;        // sparse solver above SPARSE_LIMIT nodes
inline std::int32_t SPARSE_LIMIT = 2147483647;
inline FixedText<72> TITLE{"**Untitled**"};  // case title
inline double SCREEN_PMAX = 2.0;          // limits of the console screen plot
inline double SCREEN_PMIN = -2.0;

}  // namespace kalvo
