// Minimal forms of the line subsystem's routines, replaced as it is built:
// the shared line ends of a case that has none.
#include <cstdint>

#include "host/link.hpp"
#include "lines/line_files.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

void SND_KNI_NAME() {
  FE_PUT_INT(0, 19);
  FE_PUT_INT(0, 0);  // server ends
  FE_PUT_INT(0, 0);  // client ends
  FE_SEND(0);
}

void REC_KNI_PORT() {
  std::int32_t n = 0;
  FE_GET_INT(0, n);
  if (n != 0) {
    POSTMSG(0, 0, 2, 1, "Total number received does not match the total number of KNI lines");
    ABORTRUN("REC_KNI_PORT", 0);
  }
}

}  // namespace kalvo

