#pragma once
// Snapshot files: the reader of a snapshot start and the file namer.

#include <cstdint>

namespace kalvo {

// Reads the snapshot file named by STARTFNAME. Every error is fatal.
void READSNP();
// MODE 0 lists the snapshot files taken; MODE 1 names and opens the start
// snapshot.
void OPENSNAP(std::int32_t MODE);

}  // namespace kalvo
