#pragma once
// Multiple-run studies: the component that varies up to six parameters from
// run to run and records up to six outputs per run in its multiple-run file,
// the extra-run recorders with their own record files, the statistics of
// these files, and the merge of the per-process files of a parallel study.
//
// The routines are called by the case's generated dynamics routine on every
// step and act on the first step of the first run, the first step of every
// run and the last step of every run. Their state is program-wide and serves
// one multiple-run component per case (the recorders keep their running
// values in STORF).
//
// Files (in the working folder):
// - the component file: its base name (NAME up to its first blank or full
//   stop), "_" and the process rank in four characters when PROCRANK is not
//   0, ".out"; open on unit 44 from the first step of the first run until
//   its statistics are written;
// - a recorder file: the recorder name (trailing blanks dropped, at most 12
//   characters), "_", the unit number in two digits, the rank part, ".out";
//   opened and closed within each writing call on unit CURUNIT + 1;
// - the merged files of the last process of a parallel study (no rank part).
// A file that cannot be created, opened, written or read back stops the run
// with a message naming the file and the routine. Numbers that would fall
// outside the fixed tables (a variable or output number outside 1..6, a
// title slot outside 0..10, divisions outside 1..100 in the record-file
// statistics, a 101st file to merge) are warned about, naming the value,
// and never index outside them.

#include <complex>
#include <cstdint>
#include <string_view>

#include "base/logical.hpp"

namespace kalvo {

// ---- set-up and parameter variation ---------------------------------------

// NREQ runs asked for by the component, ENABLE 1 when it is active, SEED the
// seed of the random variation (0: from the clock; negative: its absolute
// value, with a warning). Checks the case on the first step of the first run.
void MRUNVINI(const std::int32_t& NREQ, const std::int32_t& ENABLE, const std::int32_t& SEED);

// Varied variable K (1..6) of the component: on the first step of a run a
// new value by MODE (0 sequential A + B * position, 1 uniform in A..B, 3
// truncated Gaussian in A..B with CLIP standard deviations to either end,
// other values keep VALUE); held for the run; recorded on its last step.
// In an optimum study (OPT 1) of more than one run the last run takes the
// best run's value.
void MRUNVR(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& NSTEP, const std::int32_t& NEVERY,
            const std::int32_t& MODE, const double& A, const double& B, const double& CLIP,
            double& VALUE, std::string_view NAME);
// The same for an integer variable (random values rounded half away from 0).
void MRUNVI(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& NSTEP, const std::int32_t& NEVERY,
            const std::int32_t& MODE, const std::int32_t& A, const std::int32_t& B,
            const double& CLIP, std::int32_t& VALUE, std::string_view NAME);

// 1-based position of the current run's value in a sequential variation of
// NSTEP values, each kept for NEVERY runs (counts below 1 taken as 1).
std::int32_t MRUNVSTEP(const std::int32_t& NSTEP, const std::int32_t& NEVERY);

// ---- outputs of the component --------------------------------------------

// Checks the component's sizes and opens its multiple-run file (first step
// of the first run only).
void MRUNOINI(const std::int32_t& NVAR, const std::int32_t& NOUT, const std::int32_t& NDIV,
              std::string_view NAME);

// Output recorders of output K (1..6): MODE 0 the value at the end of the
// run, 1 minimum, 2 maximum, 3 largest magnitude, 4 integral of the square;
// updated on steps where ENABLE is 1.
void MRUNOL(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& MODE, const std::int32_t& ENABLE,
            const Logical& VALUE, std::string_view NAME);
void MRUNOI(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& MODE, const std::int32_t& ENABLE,
            const std::int32_t& VALUE, std::string_view NAME);
void MRUNOR(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& MODE, const std::int32_t& ENABLE,
            const double& VALUE, std::string_view NAME);
void MRUNOC(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& MODE, const std::int32_t& ENABLE,
            const std::complex<double>& VALUE, std::string_view NAME);

// One field of the run's record, on the last step of a run: INDEX -k for
// variable k, +k for output k; KIND 0 logical (LVAL), 1 integer (IVAL), 2
// real (RVAL), 3 complex (CVAL). The first recording call of the step
// (variable 1, or output 1 when NVAR is 0) starts the record; output NOUT
// (variable NVAR when NOUT is 0) completes and writes it, and after the last
// run the statistics follow.
void MRUNO(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
           const std::int32_t& INDEX, const std::int32_t& KIND, const std::int32_t& NVAR,
           const std::int32_t& NOUT, const std::int32_t& NDIV, const Logical& LVAL,
           const std::int32_t& IVAL, const double& RVAL, const std::complex<double>& CVAL,
           std::string_view NAME);

// ---- extra-run recorders -----------------------------------------------------

// Column titles of the recorder files: SLOT 0 clears them, SLOT 1..10 sets
// that column's title (its first 16 characters; a blank title changes
// nothing).
void MRUNXTITLE(const std::int32_t& SLOT, std::string_view TITLE);

// Records N (1..10) columns per run in the file of recorder NAME, UNIT
// (0..99); MODES per column: 0 last value, 1 minimum, 2 maximum, 3 largest
// magnitude, 4 integral of the square. Takes 10 slots of STORF whatever N.
void MRUNXTRA(const std::int32_t& N, const std::int32_t& UNIT, const std::int32_t& ENABLE,
              const std::int32_t* MODES, const double* X, std::string_view NAME);

// Statistics of this process's record file of recorder NAME, UNIT, on the
// last step of the last run; probability tables of the columns after NFIX.
void MRUNXSTAT(const std::int32_t& NFIX, const std::int32_t& N, const std::int32_t& UNIT,
               const std::int32_t& NDIV, std::string_view NAME);

// LASTRUNREP = IVAL (1: the last run of every process repeats an earlier
// one and is left out of the merges and statistics).
void MRUNXREP(const std::int32_t& IVAL);

// ---- merges and statistics after the last run --------------------------------

// Merges the per-process component files (last process of a parallel run).
void MRUNOMRG();
// Merges the per-process files of one extra-run recorder.
void MRUNXMRG(std::int32_t UNIT, std::string_view NAME);
// Statistical summary and probability tables of a multiple-run file: MODE 0
// the merged component file, -1 a merged extra-run file, 1 one process's
// extra-run file. ALLRUNS 0 leaves the last record out of the count.
void MRUNSTAT(std::int32_t ALLRUNS, std::int32_t NFIX, std::int32_t N, std::int32_t UNIT,
              std::int32_t NDIV, std::int32_t MODE, std::string_view NAME);

// Clears the state of the multiple-run routines (program start, and between
// cases run in one process).
void RESET_MULTIRUN_STATE();

}  // namespace kalvo
