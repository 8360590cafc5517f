// The one module of the file_source cases (no network): the sampled-data
// file "ramp.txt" played at 1 kHz from the start and from 1 ms on, found by
// the path flag PathFlag (1: the run folder, 0: the folder above it).
// Output channels: the two played values. Each case names its module.
#pragma once

#include <cstdint>

#include "controls/file_playback.hpp"
#include "tests/cases/test_module.hpp"

namespace kalvo {

template <std::int32_t PathFlag>
void PlayRamp(const ModuleSlices& s) {
  double played[1] = {};
  FILEREAD("ramp.txt", PathFlag, 1, 1, 0, 1000.0, played);
  double started[1] = {};
  FILEREAD_T("ramp.txt", PathFlag, 1, 1, 0, 0, 1000.0, 0.001, started);
  OGB(s.ogb + 1) = played[0];
  OGB(s.ogb + 2) = started[0];
}

template <const ModuleLayout& Layout, std::int32_t PathFlag>
using FileSourceModule = TestModule<Layout, &PlayRamp<PathFlag>>;

}  // namespace kalvo
