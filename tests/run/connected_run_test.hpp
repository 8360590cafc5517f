#pragma once
// Fixture of the run tests with a front end connected: the engine's link on
// a socket pair past its handshake, the test's raw peer at the far end.

#include <memory>

#include "host/exchange.hpp"
#include "host/link_state.hpp"
#include "include/s0.hpp"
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
  RawPeer peer_;
};

}  // namespace kalvo::test
