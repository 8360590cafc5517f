#pragma once
// The running storage pointers of the component models and of the case's
// generated routines: their two resets and the checks that guard them.
//
// Every call of a model takes a fixed slice of a storage array by advancing
// its pointer (include/kvostor.hpp: stor_take and friends check the slice
// against the allocated size). The pointers go back to their starts before
// every step, so a model finds its slice again because the calls come in the
// same order. The checks stop the run when a pointer ends a step elsewhere
// than where it ended the first time it was checked.
//
// When the time-step loop resets and checks:
//   full reset     before the first begin-of-run routine and before every
//                  dynamics pass
//   partial reset  before the second begin-of-run routine and before every
//                  output pass (page pointers and transformer pointers only)
//   CHKNRTC        after the begin pass and after every output pass
//   CHKTXFRS       after every dynamics pass and every output pass
//   CHKNEXC        after every output pass
//   CHKSTOR        once per run, after the first step
// A run started from a snapshot takes the CHKNRTC baseline and that of the
// models' CHKNEXC pointers before its first step, from the pointers the
// snapshot restored (CHKNEXC_MODELS).

#include <cstdint>

#include "base/array.hpp"

namespace kalvo {

// Per-subsystem words offered to the generated code, zeroed by both resets
// (NDAVAIL(2) entries from the start of every run; nothing in the engine
// reads them).
inline Array<std::int32_t, 1> SSSTEPA;
inline Array<std::int32_t, 1> SSSTEPB;

// Every storage pointer back to its start: NEXC, the case-storage offsets
// NSTOL..NSTOC, NVAR, NCX, NOGB, NNODE, NSUBS, NTXFR to 0; NSTORL..NSTORC,
// NSTORIREC, NRTCL..NRTCC, NSTXFRL..NSTXFRC to 1; NMODCALL to 1.
void RESET_POINTERS_FULL();
// The page pointers NOGB, NNODE, NSUBS, NTXFR to 0, NMODCALL to 1 and the
// transformer pointers NSTXFRL..NSTXFRC to 1; the others keep their values.
void RESET_POINTERS_PARTIAL();

// Baseline at the first call of the process, compared at every later call;
// a difference prints the check's block and stops the run under the check's
// name.
void CHKNEXC();  // NEXC, NSTORC, NSTORF, NSTORI, NSTORL, NSTOL..NSTOC, NVAR, NNODE, NSUBS, NTXFR
// A start from a snapshot: the baseline of the models' pointers (NEXC and
// NSTORC .. NSTORL) as the snapshot reader set them, when none is taken
// yet; the generated code's pointers join it at the next CHKNEXC, after
// the first step (a hand-written or older case need not end its steps at
// its declared dimensions).
void CHKNEXC_MODELS();
void CHKNRTC();  // NRTCL, NRTCI, NRTCF, NRTCC
void CHKTXFRS(); // NSTXFRL, NSTXFRI, NSTXFRF, NSTXFRC

// Records the storage used in ND (2, 1, 4, 3, 10, 27..30, 51, 52, 59..64)
// and stops the run when STOR, STORL, STORI, STORF or STORC use more than
// is allocated.
void CHKSTOR();

// The per-subsystem words sized for this run's subsystems (called at the
// start of every run) and released again (at the end of the program).
void SIZE_STEP_WORDS();
void FREE_STEP_WORDS();

// The checks' baselines forgotten, the pointers at their full-reset values
// and the step words released, as at program start (for tests that run
// several cases in one process).
void RESET_POINTER_CHECKS();

}  // namespace kalvo
