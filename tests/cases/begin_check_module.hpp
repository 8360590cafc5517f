// The one module of a case whose begin pass calls a check routine with bad
// data (Check): the run stops in the begin pass of the first step, before
// any output. Output channel: the time. Each case names its module.
#pragma once

#include "tests/cases/test_module.hpp"

namespace kalvo {

inline void RecordTime(const ModuleSlices& s) { OGB(s.ogb + 1) = TIME; }

template <const ModuleLayout& Layout, void (*Check)()>
using BeginCheckModule = TestModule<Layout, &RecordTime, Check>;

}  // namespace kalvo
