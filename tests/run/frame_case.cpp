// A case program for the run frame's end-to-end tests: the engine main
// program runs as usual on the map file that the test writes (with instance
// id 1 a run too long for its time step, so that the run set-up stops it).
#include <cstdint>
#include <string>

#include "run/engine_main.hpp"
#include "run/launcher.hpp"
#include "s0.hpp"

namespace {

void FrameEngine(std::int8_t& REPORT, std::int8_t& CONNECT, std::string& HOST,
                 std::int32_t& PORT, std::int32_t& ID) {
  kalvo::ENGINE_MAIN(REPORT, CONNECT, HOST, PORT, ID);
}

[[maybe_unused]] const bool kInstalled = [] {
  kalvo::SetEngineEntry(&FrameEngine);
  return true;
}();

}  // namespace
