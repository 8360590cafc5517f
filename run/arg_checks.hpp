#pragma once
// Argument checks that component models and switch routines call before
// they use a subsystem, node or branch number handed to them by case code.
// Each returns only when its arguments are valid; otherwise it prints what
// is wrong and stops the run with ABORTRUN(NAME, 0).

#include <cstdint>
#include <string_view>

namespace kalvo {

// NAME: the calling routine's 12-character name.
void CHKSUBSYS(std::string_view NAME, std::int32_t ISS);
void CHKNODE(std::string_view NAME, std::int32_t INODE, std::int32_t ISS);
void CHKBRANCH(std::string_view NAME, std::int32_t IBR, std::int32_t ISS);
// IBR must already have passed CHKBRANCH.
void CHKSWITCH(std::string_view NAME, std::int32_t IBR, std::int32_t ISS);
// Stop for a model that no longer exists.
[[noreturn]] void DISCONTINUED(std::string_view NAME);

}  // namespace kalvo
