#pragma once
// The engine main program, called once per process by the launcher.

#include <cstdint>
#include <string>

namespace kalvo {

// REPORT and CONNECT are one-byte logicals tested on bit 0. HOST and PORT
// are not used; ID is the instance id.
void ENGINE_MAIN(std::int8_t& REPORT, std::int8_t& CONNECT, std::string& HOST,
                 std::int32_t& PORT, std::int32_t& ID);

}  // namespace kalvo
