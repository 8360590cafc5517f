#pragma once
// Argument checks that component models and switch routines call before
// they use a subsystem, node or branch number handed to them by case code.
// Each returns only when its arguments are valid; otherwise it prints what
// is wrong and stops the run with ABORTRUN(NAME, 0).

#include <cstdint>
#include <string_view>

#include "include/s1.hpp"

namespace kalvo {

// NAME: the calling routine's 12-character name.
void CHKSUBSYS(std::string_view NAME, std::int32_t ISS);
void CHKNODE(std::string_view NAME, std::int32_t INODE, std::int32_t ISS);
void CHKBRANCH(std::string_view NAME, std::int32_t IBR, std::int32_t ISS);
// IBR must already have passed CHKBRANCH.
void CHKSWITCH(std::string_view NAME, std::int32_t IBR, std::int32_t ISS);
// A subsystem number that case code hands to a model, tested where the
// model looks it up in the network's arrays (a first-step check of the
// model's own, such as CHKBRANCH, still comes first and keeps its message).
// A node map taken back from a snapshot without its map file cannot tell a
// spread page's entry 0 from a wrong one, so a page's routine may pass any
// number here: one outside 1 to NSUBSYS prints
// " ERROR: ROUTINE: subsystem number SS outside 1 to NSUBSYS" and stops the
// run with ABORTRUN(ROUTINE, 0). One comparison per call; the stop is out of
// line.
[[noreturn, gnu::cold]] void subsystem_outside(std::string_view routine, std::int32_t ss);
inline void check_subsystem(std::string_view routine, std::int32_t ss) {
  if (static_cast<std::uint32_t>(ss) - 1u >= static_cast<std::uint32_t>(NSUBSYS)) [[unlikely]]
    subsystem_outside(routine, ss);
}
// Stop for a model that no longer exists.
[[noreturn]] void DISCONTINUED(std::string_view NAME);

}  // namespace kalvo
