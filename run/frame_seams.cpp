// Minimal forms of the engine frame's services, replaced one by one as the
// frame is built.
#include <cstdio>
#include <string>

#include "base/fatal.hpp"
#include "run/engine_main.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

void ENGINE_MAIN(std::int8_t&, std::int8_t&, std::string&, std::int32_t&, std::int32_t&) {
  std::printf(" KALVO engine\n");
}

void ABORTRUN(std::string_view NAME, int) {
  std::printf(" ERROR: Abnormal termination of KALVO by %.*s\n", static_cast<int>(NAME.size()),
              NAME.data());
  throw FatalStop(2000);
}

void POSTMSG(int, int, int, int, std::string_view TEXT) {
  std::printf(" %.*s\n", static_cast<int>(TEXT.size()), TEXT.data());
}

void OUTMSG(int MSGNO, int, int, int, double, double, std::string_view) {
  std::printf(" message %d\n", MSGNO);
}

}  // namespace kalvo
