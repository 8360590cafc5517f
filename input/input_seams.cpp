// Minimal form of case data input, replaced as it is built: a case with no
// sections but its run parameters.
#include "fnames.hpp"
#include "input/case_input.hpp"
#include "s0.hpp"

namespace kalvo {

void READDATA() {
  MSGID1 = 0;
  MSGID2 = 0;
  MAPSNAPFNAME = STARTFNAME.view();
  if (DELT <= 0.0) DELT = 50e-6;
  if (PRINT <= 0.0) PRINT = 250e-6;
}

}  // namespace kalvo
