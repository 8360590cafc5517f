// A test case for the launcher's end-to-end tests: its engine main program
// does what the instance id ("-id N", or "/ID N" in a console launch) asks.
//   1  returns at once
//   2  echoes one front-end message [int i, real r, str s] as
//      [i + 1, 2 r, s followed by "!"]
//   3  stops through the fatal-stop service (routine TESTCASE)
//   4  ends with the fatal message status 2035
//   5  waits for a front-end message (the front end closes instead)
//   6  fails with an error that is no fatal stop
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/fatal.hpp"
#include "base/fixed_text.hpp"
#include "host/link.hpp"
#include "run/fatal_stop.hpp"
#include "run/launcher.hpp"

namespace {

void TestEngine(std::int8_t&, std::int8_t& CONNECT, std::string&, std::int32_t&,
                std::int32_t& ID) {
  std::printf(" test engine %d, connected %d\n", ID, CONNECT & 1);
  switch (ID) {
    case 1: return;
    case 2: {
      kalvo::FE_RECV(0, 1);
      std::int32_t i = 0;
      double r = 0.0;
      kalvo::FixedText<64> s;
      kalvo::FE_GET_INT(0, i);
      kalvo::FE_GET_REAL(0, r);
      kalvo::FE_GET_STR(0, s);
      kalvo::FE_PUT_INT(0, i + 1);
      kalvo::FE_PUT_REAL(0, 2.0 * r);
      kalvo::FE_PUT_STR(0, s.str() + "!");
      kalvo::FE_SEND(0);
      return;
    }
    case 3: kalvo::ABORTRUN("TESTCASE    ", 0);
    case 4: throw kalvo::FatalStop(2035);
    case 5: kalvo::FE_RECV(0, 1); return;
    case 6: throw std::runtime_error("test case failure");
    default: std::printf(" unknown test engine id\n"); return;
  }
}

[[maybe_unused]] const bool kInstalled = [] {
  kalvo::SetEngineEntry(&TestEngine);
  return true;
}();

}  // namespace
