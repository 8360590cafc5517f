#pragma once
// Node, subsystem and network-solution arrays of the electrical subsystems.

#include <cstdint>

#include "base/array.hpp"
#include "base/logical.hpp"

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline std::int32_t NSUBSYS = 0;             // electrical subsystems in use
inline Array<std::int32_t, 1> NBUS;          // (SUBSYS) nodes
inline Array<std::int32_t, 1> NBRANCH;       // (SUBSYS) branches
inline Array<std::int32_t, 1> NFACTOR;       // (SUBSYS) factorisations in the run
inline Array<std::int32_t, 1> MXINV;         // (SUBSYS) lowest changed row
inline Array<std::int32_t, 2> CHATCNTN;      // (NODES, SUBSYS)
inline Array<Logical, 2> CHATMSGN;           // (NODES, SUBSYS)
inline Array<std::int32_t, 2> CHATCNTB;      // (BRANCHES, SUBSYS)
inline Array<Logical, 2> CHATMSGB;           // (BRANCHES, SUBSYS)
// ---- end of run frame block

}  // namespace kalvo
