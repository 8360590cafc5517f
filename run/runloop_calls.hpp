#pragma once
// Routines of other subsystems that the time-step loop and the console
// dialogue call: their owners' headers, and the declarations of those whose
// owners have none yet (their minimal bodies are in run/runloop_seams.cpp;
// when an owner's header arrives, include it here in place of its lines and
// delete the minimal body).

#include <cstdint>

#include "base/logical.hpp"
#include "host/meters.hpp"       // RT_METERS
#include "host/rt_commands.hpp"  // RT_COMMANDS, BUTTON_RESET, CLEAR_WATCH, SEND_*
#include "lines/line_files.hpp"  // SND_KNI_NAME
#include "network/network.hpp"   // SELSPARSE, NETSOLVE
#include "snapshot/snapshot.hpp" // WRITESNP, SNAP_OK

namespace kalvo {

// ---- transmission lines --------------------------------------------------------
// Sets up the line ends shared with other engine processes (first step of a
// run, before the network solution).
void KNI_CLIENT();

}  // namespace kalvo
