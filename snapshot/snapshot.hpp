#pragma once
// Snapshot files: the reader of a snapshot start, the writer, the header
// check of a snapshot start and the file namer.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.hpp"
#include "base/logical.hpp"

namespace kalvo {

// The snapshot file name last formed (kept between calls).
inline FixedText<34> SNAPWORKNAME;
// Numbered files of incremental mode before their names are used again.
inline std::int32_t SNAPINCMAX = 10;

// Reads the snapshot file named by STARTFNAME. Every error is fatal.
void READSNP();
// The storage blocks and the map information of the snapshot being read
// (READSNP calls them in turn); READSTORS also sets the storage pointers as
// one step of the saved run leaves them.
void READSTORS();
void READMAP();
// On the first step of a run from a snapshot: the block of the node map that
// a page of the case takes (entries FIRST .. FIRST + COUNT - 1, COUNT from
// the page's layout), checked by what each entry stands for: the page's
// subsystem, its ground, its nodes. An entry the case cannot take stops the
// run with the reader's message, before the page uses it.
void CHECK_PAGE_BLOCK(const std::int32_t& FIRST, const std::int32_t& COUNT);
// MODE 0 lists the snapshot files taken in the run (nothing when none was
// taken); MODE 1 names the start snapshot (STARTFNAME) and opens it for
// reading on the next input unit; MODE 3 names the snapshot about to be
// written (RTSNAPFNAME when SNAPMANUAL, else SNAPFNAME; numbered files in
// incremental mode), counts it and opens it for writing on the next input
// unit. The name is left in DATAFNAME; a file that cannot be opened stops
// the run.
void OPENSNAP(std::int32_t MODE);
// Writes one snapshot file of the whole state at the current step; after a
// timed snapshot (SNAPMANUAL false) TSNAPNEXT advances by TSNAPINC. A record
// that cannot be written stops the run with the writer's message.
void WRITESNP();
// Header check of a snapshot start (STARTFNAME): OK true when the file was
// written by this engine version, T the snapshot's time. A bad file stops
// the run.
void SNAP_OK(Logical& OK, double& T);
// Before the first step: in incremental mode a snapshot name without a
// blank or full stop in its first 28 characters leaves no room for the
// "_nn.snp" of the numbered files, and the run is refused.
void CHECK_SNAPNAMES();

namespace snap {
// The name a snapshot is written under until it is complete.
std::string part_name(std::string_view target);
}  // namespace snap

}  // namespace kalvo
