// Minimal forms of the snapshot reader, the file namer and the parameter
// writer (which writes nothing), replaced as they are built.
#include "fnames.hpp"
#include "s0.hpp"
#include "snapshot/map_writers.hpp"
#include "snapshot/snapshot.hpp"

namespace kalvo {

void READSNP() { MAPSNAPFNAME = STARTFNAME.view(); }
void OPENSNAP(std::int32_t) {
  MSGID1 = 0;
  MSGID2 = 0;
}

void WRITEPARM(const std::int32_t&) {}

}  // namespace kalvo
