#pragma once
// Run-control variables: run and step counters, time, start mode, routine name, message tags, multiple-run state.

namespace kalvo {

}  // namespace kalvo
