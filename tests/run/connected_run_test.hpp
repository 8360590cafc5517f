#pragma once
// Fixture of the run tests with a front end connected: the engine's link on
// a socket pair past its handshake, the test's raw peer at the far end.

#include <cstdint>
#include <memory>
#include <string>

#include "host/exchange.hpp"
#include "host/link_state.hpp"
#include "include/s0.hpp"
#include "run/engine_main.hpp"
#include "tests/host/peer_util.hpp"
#include "tests/run/run_test_util.hpp"

namespace kalvo::test {

class ConnectedRunTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    auto ex = std::make_unique<ExchangeTcp>();
    peer_.Attach(*ex);
    ex->Handshake(false);
    peer_.Write(HandshakeBytes(false));
    SetFrontEnd(std::move(ex));
    CONNECTED = true;
  }
  void TearDown() override {
    DestroyFrontEnd();
    RunTest::TearDown();
  }

  // The engine state cleared for a run of 1 ms in steps of 50 us.
  static void ResetForShortRun() {
    RESET_ENGINE_STATE();
    DELT = 50e-6;
    FINTIM = 0.001;
  }
  // The engine's main program run connected, its console output captured.
  static Captured RunEngineMain() {
    std::int8_t report = 0, connect = 1;
    std::string host;
    std::int32_t port = 0, id = 1;
    return Capture([&] { ENGINE_MAIN(report, connect, host, port, id); });
  }

  RawPeer peer_;
};

}  // namespace kalvo::test
