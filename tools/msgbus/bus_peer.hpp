#pragma once
// The other side of the project's message bus, for test front ends and
// tests: listens on a loopback port, accepts the connection that the plug-in
// (libkalvo_msgbus.so) makes from Communication_Initialize, and exchanges
// whole messages with it (frame format: bus_frame.hpp).
//
// Typical use by a test front end:
//   kalvo::msgbus::BusPeer bus;
//   int port = bus.Listen();                  // start the engine with
//                                             // -vexlan <plug-in> -port <port>
//   bus.Accept(5000);                         // the engine's plug-in connects
//   kalvo::msgbus::ExchangeBusPeer fe(bus);   // the front end's exchange
//   fe.PutInt(9).PutInt(...); fe.Send();      // records, as over TCP
//   fe.SetReceiveTimeout(5000); fe.Receive(true); fe.GetInt(...);

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "host/exchange.hpp"
#include "tools/msgbus/bus_frame.hpp"

namespace kalvo::msgbus {

struct Frame {
  Channel channel = Channel::kServer;
  std::int32_t id = 0;
  std::vector<unsigned char> data;
};

class BusPeer {
 public:
  enum class Result { kFrame, kTimeout, kClosed };

  BusPeer() = default;
  ~BusPeer();
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  // Listens at port (0: chosen by the system) on the loopback address, or on
  // host when given ("localhost" or a dotted IPv4 address). The port, or -1.
  int Listen(int port = 0, std::string_view host = {});
  int port() const { return port_; }
  // Waits at most timeout_ms for the plug-in to connect and send its hello;
  // the listening socket is then closed.
  bool Accept(int timeout_ms);
  // The instance id the plug-in sent in its hello.
  std::int32_t instance_id() const { return instance_id_; }

  bool Send(Channel channel, std::int32_t id, const void* data, std::size_t n);
  // The next frame, waiting at most timeout_ms (negative: without limit;
  // 0: only what has arrived).
  Result Receive(Frame& out, int timeout_ms);
  bool connected() const { return fd_ >= 0 && !closed_; }
  // Closes the connection: the engine then finds the bus closed.
  void Close();

 private:
  bool TakeFrame(Frame& out);

  int listen_fd_ = -1;
  int fd_ = -1;
  int port_ = -1;
  bool closed_ = false;
  std::int32_t instance_id_ = 0;
  std::vector<unsigned char> pending_;
};

// The front end's exchange over a BusPeer: messages of one channel and id
// (by default the server channel, id 0: the engine's front-end link), whole,
// without handshake or length word. Frames of other channels are kept in
// others() in arrival order.
class ExchangeBusPeer : public Exchange {
 public:
  explicit ExchangeBusPeer(BusPeer& peer, std::int32_t id = 0, Channel channel = Channel::kServer);

  void SendHandshake() override {}
  void ExpectHandshake() override {}
  void Send() override;
  bool Receive(bool block) override;
  std::int32_t BytesAvailable() override;
  bool Poll() override;

  std::deque<Frame>& others() { return others_; }
  // When set, frames of other channels go to the handler as they arrive
  // instead of into others().
  void SetOtherHandler(std::function<void(const Frame&)> handler) {
    other_handler_ = std::move(handler);
  }

 private:
  // Moves arrived frames to the queues; false when the peer is closed.
  bool Drain(int timeout_ms);
  void Load(const Frame& f);

  BusPeer& peer_;
  std::int32_t id_;
  Channel channel_;
  std::deque<Frame> mine_;
  std::deque<Frame> others_;
  std::function<void(const Frame&)> other_handler_;
};

}  // namespace kalvo::msgbus
