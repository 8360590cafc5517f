#pragma once
// The fatal-stop service and the end-of-run request.

#include <string_view>

namespace kalvo {

// NAME: the routine name (12 characters, blank-padded); ICODE: the context
// code 0..3. Does not return: throws FatalStop to the launcher.
[[noreturn]] void ABORTRUN(std::string_view NAME, int ICODE);

}  // namespace kalvo
