#pragma once
// Merges and statistics of the multiple-run files after the last run.

#include <cstdint>
#include <string_view>

namespace kalvo {

// Merges the per-process component files (last process of a parallel run).
void MRUNOMRG();
// Merges the per-process files of one extra-run recorder.
void MRUNXMRG(std::int32_t UNIT, std::string_view NAME);
// Statistical summary and probability tables of a multiple-run file.
void MRUNSTAT(std::int32_t ALLRUNS, std::int32_t NFIX, std::int32_t N, std::int32_t UNIT,
              std::int32_t NDIV, std::int32_t MODE, std::string_view NAME);

}  // namespace kalvo
