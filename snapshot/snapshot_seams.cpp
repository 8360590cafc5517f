// Minimal forms of the snapshot reader and file namer, replaced as they are
// built.
#include "fnames.hpp"
#include "s0.hpp"
#include "snapshot/snapshot.hpp"

namespace kalvo {

void READSNP() { MAPSNAPFNAME = STARTFNAME.view(); }
void OPENSNAP(std::int32_t) {
  MSGID1 = 0;
  MSGID2 = 0;
}

}  // namespace kalvo
