#pragma once
// Branch arrays of the electrical subsystems and the branch owner records.

#include <cstdint>

#include "base/array.hpp"
#include "base/logical.hpp"

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline Array<Logical, 2> SWITCH;             // (BRANCHES, SUBSYS) switched branch
inline Array<std::int32_t, 2> IEF;           // (BRANCHES, SUBSYS) from-node
inline Array<std::int32_t, 2> IET;           // (BRANCHES, SUBSYS) to-node
// ---- end of run frame block

}  // namespace kalvo
