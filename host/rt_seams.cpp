// Minimal forms of the run-time command dispatcher, the record senders, the
// run-time meters and the shared line-end names, replaced as the front-end
// link is built: the front end is taken to grant every step of a run at
// once, to watch nothing and to have no meters; after the last step the
// dispatcher waits for the front end's end-of-run answer (record 22) or
// stop (record 0) and drops any other record.
#include <algorithm>
#include <cstdint>

#include "host/link.hpp"
#include "include/nd.hpp"
#include "include/radiolinks.hpp"
#include "include/s0.hpp"
#include "run/runloop_calls.hpp"

namespace kalvo {

void RT_COMMANDS(std::int32_t& STEPALLOW, std::int32_t& RESULT) {
  RESULT = 0;
  if (CURSTEP <= LASTSTEPNO) {
    STEPALLOW = std::max(STEPALLOW, LASTSTEPNO - CURSTEP + 1);
    return;
  }
  for (;;) {
    if (!FE_RECV(0, 1)) {  // no front end to answer: as a stop
      RESULT = 1;
      return;
    }
    std::int32_t record = -1;
    FE_GET_INT(0, record);
    if (record == 22) {  // its integer (1: one more run) is left for the caller
      RESULT = 2;
      return;
    }
    if (record == 0) {
      STEPALLOW = std::max(STEPALLOW, 2);
      RESULT = 1;
      return;
    }
  }
}

void SEND_STATUS(const std::int32_t&) {}
void SEND_WATCH() {}
void SEND_METERS() {}

void SEND_ENDRUN() {
  const std::int32_t n = std::max<std::int32_t>(ND(nd::TX), 0);
  const std::int32_t have = TX.allocated() ? static_cast<std::int32_t>(TX.size()) : 0;
  FE_PUT_INT(0, 0);
  FE_PUT_INT(0, ISLASTRUN ? 0 : 1);
  FE_PUT_INT(0, std::min(n, have));
  for (std::int32_t k = 1; k <= std::min(n, have); ++k) FE_PUT_REAL(0, TX(k));
  FE_SEND(0);
}

void CLEAR_WATCH() {}
void BUTTON_RESET() {}
void RT_METERS() {}

void SND_KNI_NAME() {
  FE_PUT_INT(0, 19);
  FE_PUT_INT(0, 0);  // server ends
  FE_PUT_INT(0, 0);  // client ends
  FE_SEND(0);
}

}  // namespace kalvo
