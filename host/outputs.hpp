#pragma once
// Output writers that the engine main program and the run-time commands call.

#include <cstdint>
#include <string_view>

namespace kalvo {

// Text output files of the run: 1 open, 3 write a record, 2 close, 0 list
// their names on the console.
void OUTPUTFILE(std::int32_t MODE);
// Starts the record of a new run in the output-curve file.
void CURVE_RECORD(std::int32_t RUN);
// One "DATAStruct:" line of the map file (512 columns): kept for the node
// tree of the output-curve file when that output type is in use (the writer
// is created at the first line).
void CURVE_MAP(std::string_view LINE);
// Records a parameter report (id, key, value, time, text) in the
// output-curve file when that output type is in use.
void CURVE_PARAM(std::int32_t ID, std::int32_t KEY, double VALUE, double TIME,
                 std::string_view TEXT);

}  // namespace kalvo
