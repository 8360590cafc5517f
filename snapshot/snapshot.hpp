#pragma once
// Snapshot files: the reader of a snapshot start, the writer, the header
// check of a snapshot start and the file namer.

#include <cstdint>

#include "base/logical.hpp"

namespace kalvo {

// Reads the snapshot file named by STARTFNAME. Every error is fatal.
void READSNP();
// MODE 0 lists the snapshot files taken; MODE 1 names and opens the start
// snapshot.
void OPENSNAP(std::int32_t MODE);
// Writes one snapshot file of the whole state at the current step; after a
// timed snapshot (SNAPMANUAL false) TSNAPNEXT advances by TSNAPINC.
void WRITESNP();
// Header check of a snapshot start (STARTFNAME): OK true when the file was
// written by this engine version, T the snapshot's time. A bad file stops
// the run.
void SNAP_OK(Logical& OK, double& T);

}  // namespace kalvo
