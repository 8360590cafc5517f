#pragma once
// Output writers that the engine main program calls.

#include <cstdint>

namespace kalvo {

// Text output files of the run: 1 open, 3 write a record, 2 close, 0 list
// their names on the console.
void OUTPUTFILE(std::int32_t MODE);
// Starts the record of a new run in the output-curve file.
void CURVE_RECORD(std::int32_t RUN);

}  // namespace kalvo
