// A case program for the run frame's end-to-end tests: the engine main
// program runs as usual; with instance id 1 the time step is too small for
// the run asked for, so the run set-up stops it.
#include <cstdint>
#include <string>

#include "run/engine_main.hpp"
#include "run/launcher.hpp"
#include "s0.hpp"

namespace {

void FrameEngine(std::int8_t& REPORT, std::int8_t& CONNECT, std::string& HOST,
                 std::int32_t& PORT, std::int32_t& ID) {
  // The start-up commands set the finish time (0.5 s by default): 5e14
  // steps of 1 fs.
  if (ID == 1) kalvo::DELT = 1.0e-15;
  kalvo::ENGINE_MAIN(REPORT, CONNECT, HOST, PORT, ID);
}

[[maybe_unused]] const bool kInstalled = [] {
  kalvo::SetEngineEntry(&FrameEngine);
  return true;
}();

}  // namespace
