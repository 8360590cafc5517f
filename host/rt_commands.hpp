#pragma once
// The run-time command dispatcher and the senders that the time-step loop
// calls at fixed points of a connected run, and the parameter reports of the
// component models.
//
// A connected run, in the order the time-step loop calls these:
//   run start:  RT_RUN_START(NPLOT)      records 2, 19, (watch list emptied on
//                                        the first run), 20
//   each step:  BUTTON_RESET()           before the dispatcher
//               RT_COMMANDS(STEPALLOW, RESULT)
//                                        when input is pending (FE_POLL on an
//                                        output step), on the first step, or
//                                        when STEPALLOW <= 0; RESULT 1: stop
//                                        (the loop sets ABORTED and calls
//                                        ENDRUNREQ(1))
//               SEND_WATCH()             once, with CURSTEP lowered by one, on
//                                        the first step of a snapshot start
//               ... the step's work ...
//               RT_METERS()              after the storage-pointer checks
//               SEND_STATUS(0), SEND_WATCH()
//                                        on the first step and on output steps
//                                        (a parallel rank: SEND_STATUS(0) on
//                                        the first step, SEND_STATUS(1) after)
//   run end:    RT_RUN_END(STEPALLOW, ABORTED)
//                                        records 15, 16, 1, 0, then the
//                                        dispatcher until stop or answer

#include <cstdint>
#include <string_view>

#include "base/logical.hpp"

namespace kalvo {

// Handles the front end's records: waits for messages while STEPALLOW < 1,
// otherwise takes only what is pending, and returns when steps are granted
// and nothing more waits. RESULT 0; 1 after Stop (STEPALLOW raised to at
// least 2); 2 after an end-of-run answer, whose integer is left unread in
// the received message. An invalid control or radio-link index stops the run.
void RT_COMMANDS(std::int32_t& STEPALLOW, std::int32_t& RESULT);

// Record 4 when WITHSTEP is 0; then record 3 when progress is due.
void SEND_STATUS(const std::int32_t& WITHSTEP);
// Record 1: the value of every watched address.
void SEND_WATCH();
// Records 15 and 16 from the meter outputs, each only when such meters exist.
void SEND_METERS();
// Record 0: more (0 on the last run), the declared size n of TX, TX(1..n).
void SEND_ENDRUN();
// Empties the watch list.
void CLEAR_WATCH();
// Gives every control pressed as a push button in the previous step back the
// value it held before its first press, and empties the press queue.
void BUTTON_RESET();

// Start of a connected run, after the output-step count NPLOT is known:
// record 2 (NSTEPS / NPLOT output points), the shared line-end names, the
// watch list emptied on the first run, record 20 with PRINT.
void RT_RUN_START(std::int32_t NPLOT);
// End of a connected run: meters, watched values and the end-of-run record,
// then the dispatcher with STEPALLOW 0 until the front end stops the
// simulation (ABORTED true, ENDRUNREQ(1)) or answers the end of the run (an
// answer of 1 adds a run when the number of runs is open-ended).
void RT_RUN_END(std::int32_t& STEPALLOW, Logical& ABORTED);

// Parameter reports of the component models (records 11, 12, 13 with id -1,
// or the given id), a console line, and the output-curve record. Nothing
// happens unless connected and not a parallel rank.
void ORVEN_AGR2(std::int32_t KEY, double VALUE, std::string_view TEXT);
void ORVEN_AGI2(std::int32_t KEY, std::int32_t VALUE, std::string_view TEXT);
void ORVEN_AGRG2(std::int32_t KEY, double VALUE, std::string_view TEXT);
void PARAM_R_ID(std::int32_t ID, std::int32_t KEY, double VALUE, std::string_view TEXT);
void PARAM_I_ID(std::int32_t ID, std::int32_t KEY, std::int32_t VALUE, std::string_view TEXT);
void PARAM_RG_ID(std::int32_t ID, std::int32_t KEY, double VALUE, std::string_view TEXT);

// The dispatcher's state back to its values at program start (watch list,
// press queue, progress threshold, meter-row counters), for tests that run
// several sessions in one process.
void RESET_RT_STATE();

}  // namespace kalvo
