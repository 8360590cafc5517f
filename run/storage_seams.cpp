// Minimal release routines for the run frame until storage allocation
// brings its own; they release the arrays the frame itself reads.
#include "s2.hpp"
#include "branches.hpp"
#include "storage/release.hpp"

namespace kalvo {

void FREESTORAGE() {
  NBUS.release();
  NBRANCH.release();
  NFACTOR.release();
  MXINV.release();
  CHATCNTN.release();
  CHATMSGN.release();
  CHATCNTB.release();
  CHATMSGB.release();
  SWITCH.release();
  IEF.release();
  IET.release();
}

void FREEMETERS() {}

void FREEMATRICES(std::int32_t& STATUS) { STATUS = 0; }

}  // namespace kalvo
