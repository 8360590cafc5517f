#pragma once
// A front end on the far end of a socket pair for the tests of the records,
// the start-up commands and the run-time dispatcher: it writes whole
// messages in a chosen byte order and reads the engine's messages value by
// value. The engine's side is installed as the front-end link, so the
// engine's routines talk to it as to a real front end.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/exchange.hpp"
#include "host/link_state.hpp"
#include "tests/host/peer_util.hpp"

namespace kalvo::test {

using Bytes = std::vector<unsigned char>;

// One message body built value by value in the peer's byte order.
class Body {
 public:
  explicit Body(bool big) : big_(big) {}
  Body& I(std::int32_t v) {
    AppendInt(bytes_, v, big_);
    return *this;
  }
  Body& R(double v) {
    AppendReal(bytes_, v, big_);
    return *this;
  }
  Body& S(const std::string& s) {
    AppendText(bytes_, s);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  bool big_;
  Bytes bytes_;
};

// One message from the engine, read value by value.
class Msg {
 public:
  Msg() = default;
  Msg(Bytes b, bool big) : b_(std::move(b)), big_(big) {}
  bool empty() const { return b_.empty(); }
  std::size_t size() const { return b_.size(); }
  std::int32_t I() {
    if (p_ + 4 > b_.size()) {
      ADD_FAILURE() << "message ends before an integer at byte " << p_;
      p_ = b_.size();
      return 0;
    }
    const std::int32_t v = ReadInt(&b_[p_], big_);
    p_ += 4;
    return v;
  }
  double R() {
    if (p_ + 8 > b_.size()) {
      ADD_FAILURE() << "message ends before a real at byte " << p_;
      p_ = b_.size();
      return 0.0;
    }
    const double v = ReadReal(&b_[p_], big_);
    p_ += 8;
    return v;
  }
  std::string S() {
    std::string s;
    while (p_ < b_.size() && b_[p_] != 0) s.push_back(static_cast<char>(b_[p_++]));
    if (p_ >= b_.size()) ADD_FAILURE() << "string without its NUL";
    ++p_;
    return s;
  }
  bool AtEnd() const { return p_ == b_.size(); }
  std::size_t left() const { return b_.size() - p_; }
  // All values as integers (for records of integers only).
  std::vector<std::int32_t> Ints() const {
    std::vector<std::int32_t> v;
    for (std::size_t k = 0; k + 4 <= b_.size(); k += 4) v.push_back(ReadInt(&b_[k], big_));
    return v;
  }

 private:
  Bytes b_;
  std::size_t p_ = 0;
  bool big_ = false;
};

// The engine's front-end link on a socket pair, with the test as the front
// end. Blocking receives of the engine give up after receive_timeout_ms, so
// a test that sends too little fails instead of hanging.
class FrontEndPeer {
 public:
  explicit FrontEndPeer(bool big, int receive_timeout_ms = kPeerWaitMs) : big_(big) {
    auto ex = std::make_unique<ExchangeTcp>();
    peer_.Attach(*ex);
    ex->Handshake(false);
    ex->SetReceiveTimeout(receive_timeout_ms);
    exchange_ = ex.get();
    SetFrontEnd(std::move(ex));
    peer_.Write(HandshakeBytes(big));
    // Let the engine take the handshake now, so that what it sends first is
    // already in the peer's byte order. The bytes are on the socket already:
    // the first look takes them, however late the thread gets to it.
    PollFor([this] {
      exchange_->Receive(false);
      return exchange_->handshake_done();
    });
  }
  ~FrontEndPeer() { DestroyFrontEnd(); }
  FrontEndPeer(const FrontEndPeer&) = delete;
  FrontEndPeer& operator=(const FrontEndPeer&) = delete;

  Body body() const { return Body(big_); }
  void Send(const Body& b) { peer_.Write(Framed(b.bytes(), big_)); }
  // The next message of the engine; empty when none begins in time. The
  // rest of a message that has begun is waited for as long as data a peer
  // has begun to send.
  Msg Next(int timeout_ms = kPeerWaitMs) {
    Bytes len = peer_.Read(4, timeout_ms);
    if (len.size() < 4) return {};
    const std::int32_t n = ReadInt(len.data(), big_);
    return Msg(peer_.Read(static_cast<std::size_t>(n - 4)), big_);
  }
  // True when the engine sent nothing within timeout_ms.
  bool Quiet(int timeout_ms = 100) { return peer_.Read(1, timeout_ms).empty(); }
  void Close() { peer_.Close(); }
  Exchange& exchange() { return *exchange_; }
  bool big() const { return big_; }

 private:
  bool big_;
  RawPeer peer_;
  Exchange* exchange_ = nullptr;
};

}  // namespace kalvo::test
