#pragma once
// Per-run names of the line-constants files, and the front end's view of the
// line ends shared with other engine processes.

namespace kalvo {

// Clears the request for run or rank suffixes of the line-constants files.
void TLSUFX_RESET();
// Sends record 19: the numbers of server and client line ends, then the name
// of every server-end line and of every client-end line.
void SND_KNI_NAME();
// Reads the rest of run command 25 (line-end ports) from the received
// front-end message; a count that does not match the case's line ends stops
// the run.
void REC_KNI_PORT();

}  // namespace kalvo
