#pragma once
// Routines of other subsystems that the time-step loop and the console
// dialogue call, declared here until their owners' headers are in place.
// Their present bodies are minimal forms in the owners' folders:
//   host/rt_seams.cpp          front-end dispatcher, senders, meters and the
//                              shared line-end names (front-end link)
//   network/network_seams.cpp  solver choice and the network solution
//   run/runloop_seams.cpp      shared line ends, snapshot writer and header
//                              check (lines, snapshots)
// When an owner's header arrives, include it here in place of its lines and
// delete the minimal bodies.

#include <cstdint>

#include "base/logical.hpp"

namespace kalvo {

// ---- front-end link --------------------------------------------------------
// Handles the front end's records (waits while STEPALLOW < 1). RESULT 0, or
// 1 after a stop (STEPALLOW raised to at least 2), or 2 after an end-of-run
// answer whose integer is left unread in the received message.
void RT_COMMANDS(std::int32_t& STEPALLOW, std::int32_t& RESULT);
// Record 4 when WITHSTEP is 0; then record 3 when progress is due.
void SEND_STATUS(const std::int32_t& WITHSTEP);
// Record 1: the value of every watched address.
void SEND_WATCH();
// Records 15 and 16, each only when such meters exist.
void SEND_METERS();
// Record 0: more (0 on the last run), n = ND(37), TX(1..n).
void SEND_ENDRUN();
// Empties the watch list.
void CLEAR_WATCH();
// Restores the controls pressed as push buttons in the previous step.
void BUTTON_RESET();
// Updates the run-time meters for the current step.
void RT_METERS();
// Record 19: the names of the line ends shared with other engine processes.
void SND_KNI_NAME();

// ---- transmission lines --------------------------------------------------------
// Sets up the line ends shared with other engine processes (first step of a
// run, before the network solution).
void KNI_CLIENT();

// ---- network solution -----------------------------------------------------------
// Chooses, once per run from the case files, the subsystems solved by the
// sparse solver.
void SELSPARSE();
// Solves the network of every electrical subsystem for one time step.
void NETSOLVE();

// ---- snapshots ------------------------------------------------------------------
// Writes one snapshot file of the whole state at the current step.
void WRITESNP();
// Header check of a snapshot start (STARTFNAME): OK true when the file was
// written by this engine version, T the snapshot's time (TIME and DELT set
// from it). A bad file stops the run.
void SNAP_OK(Logical& OK, double& T);

}  // namespace kalvo
