#pragma once
// Names of the case, map, data, output and snapshot files.

#include "base/fixed_text.hpp"

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline FixedText<72> LASTLINE;      // last data line read
inline FixedText<72> DATAFNAME;     // data file being read
inline FixedText<34> MAPSNAPFNAME;  // map or snapshot file of the run
inline FixedText<34> STARTFNAME{"datafile"};  // start file of the run
inline FixedText<34> MAPFNAME;      // the case's map file
// ---- end of run frame block

}  // namespace kalvo
