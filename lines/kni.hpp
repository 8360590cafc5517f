#pragma once
// The per-step exchange of line ends shared with another engine process,
// called by the line solution of every step: client ends send their
// voltages ('H') and server ends take them before the histories; server
// ends send their end currents ('I') and client ends take them after.
// SND_KNI_NAME and REC_KNI_PORT are in lines/line_files.hpp, KNI_CLIENT
// (connection and start-up handshake) in run/runloop_calls.hpp.

namespace kalvo {

void KNI_SEND_H();
void KNI_RECV_H();
void KNI_SEND_I();
void KNI_RECV_I();
// The two halves of the exchange each as one routine: 'H' sent by the client
// ends and taken by the server ends, and 'I' the other way.
void KNI_EXCH_H();
void KNI_EXCH_I();
// Forgets the links and the ports of the first run (engine reset).
void RESET_KNI_LINKS();

}  // namespace kalvo
