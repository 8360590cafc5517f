#pragma once
// Per-run names of the line-constants files.

namespace kalvo {

// Clears the request for run or rank suffixes of the line-constants files.
void TLSUFX_RESET();

}  // namespace kalvo
