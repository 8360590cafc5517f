#pragma once
// Names of the case, map, data, output and snapshot files.

#include <cstdint>

#include "base/fixed_text.hpp"
#include "base/logical.hpp"

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline FixedText<72> LASTLINE;      // last data line read
inline FixedText<72> DATAFNAME;     // data file being read
inline FixedText<34> MAPSNAPFNAME;  // map or snapshot file of the run
inline FixedText<34> STARTFNAME{"datafile"};  // start file of the run
inline FixedText<34> MAPFNAME;      // the case's map file
// ---- end of run frame block

// ---- start-up settings (STARTUP_CMDS sets their defaults, then the front
// ---- end's commands change them).
inline FixedText<34> OUTFNAME{"out"};            // base name of the output files
inline FixedText<34> SNAPFNAME{"snap.snp"};      // timed snapshot file
inline FixedText<34> RTSNAPFNAME{"runtime.snp"}; // snapshot asked for during a run
// Line-constants files named per run or rank (start-up command 27; the
// flag LCVARY is with the line counters in s2.hpp).
inline std::int32_t LCVARYMODE = 0;
inline FixedText<26> LCVARYNAME1;
inline FixedText<26> LCVARYNAME2;

}  // namespace kalvo
