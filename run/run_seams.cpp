// Minimal forms of the run frame's later routines (multiple-run merges),
// replaced as they are built.
#include "run/multirun.hpp"
#include "run/startup.hpp"

namespace kalvo {


void MRUNOMRG() {}
void MRUNXMRG(std::int32_t, std::string_view) {}
void MRUNSTAT(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
              std::string_view) {}

}  // namespace kalvo
