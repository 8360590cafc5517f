#pragma once
// Run settings before the first run: the front end's start-up commands, or
// the console dialogue without a front end.

namespace kalvo {

// Receives the start-up commands until command 19 (connected).
void STARTUP_CMDS();
// Asks for the run settings on the console (unconnected).
void DIALOG();
// The run settings' defaults shared by both (not the snapshot file name).
void RUN_SETTING_DEFAULTS();

}  // namespace kalvo
