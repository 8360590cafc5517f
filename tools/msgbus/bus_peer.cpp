// The other side of the project's message bus.
#include "tools/msgbus/bus_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "host/inet_socket.hpp"
#include "host/link_error.hpp"

namespace kalvo::msgbus {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, clamped at 0 so that an expired deadline makes poll return at
// once instead of waiting without limit.
int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// poll with EINTR handled: >0 readable, 0 time-out, <0 error.
int WaitReadable(int fd, int timeout_ms) {
  // The deadline lets a poll interrupted by a signal resume with only the time still left; a
  // negative timeout waits without limit and ignores the deadline.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms < 0 ? -1 : Remaining(deadline));
    if (r >= 0) return r;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

BusPeer::~BusPeer() {
  Close();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

// Any earlier listening socket is dropped first, so a failed call leaves no socket and port -1. An
// empty host or "localhost" in any case keeps the loopback address; any other text must parse as
// dotted IPv4, or the result is -1.
int BusPeer::Listen(int port, std::string_view host_view) {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  port_ = -1;
  std::string host(host_view);
  in_addr address{};
  address.s_addr = htonl(INADDR_LOOPBACK);
  if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0 &&
      inet_pton(AF_INET, host.c_str(), &address) != 1)
    return -1;
  int bound = -1;
  // bound receives the port actually in use, which differs from port when port is 0 and the system
  // chooses it.
  const int fd = inet::Bind(address, port, 4, bound);
  if (fd < 0) return -1;
  listen_fd_ = fd;
  port_ = bound;
  return port_;
}

bool BusPeer::Accept(int timeout_ms) {
  if (listen_fd_ < 0) return false;
  // One deadline covers both the connection and its hello, so timeout_ms bounds the whole call.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (WaitReadable(listen_fd_, Remaining(deadline)) <= 0) return false;
  int fd;
  do {
    fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Only one connection is served: an earlier one is dropped with its unread bytes, and the
  // listening socket is closed below.
  Close();
  fd_ = fd;
  closed_ = false;
  pending_.clear();
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::close(listen_fd_);
  listen_fd_ = -1;
  Frame hello;
  // A first frame that is not on the hello channel, or that does not arrive in time, closes the
  // connection and gives false.
  if (Receive(hello, Remaining(deadline)) != Result::kFrame || hello.channel != Channel::kHello) {
    Close();
    return false;
  }
  instance_id_ = hello.id;
  return true;
}

// A failed write marks the connection closed, so connected() is then false and later sends fail at
// once.
bool BusPeer::Send(Channel channel, std::int32_t id, const void* data, std::size_t n) {
  if (!connected() || n > kMaxPayload) return false;
  std::vector<unsigned char> frame(kFrameHeader + n);
  EncodeHeader(frame.data(), channel, id, static_cast<std::uint32_t>(n));
  if (n > 0) std::memcpy(frame.data() + kFrameHeader, data, n);
  if (inet::SendAll(fd_, frame.data(), frame.size()) <= 0) {
    closed_ = true;
    return false;
  }
  return true;
}

// Leaves pending_ untouched until a whole frame is there. Example: 20 bytes pending with a length
// word of 5 give a frame of 5 bytes and leave 3.
bool BusPeer::TakeFrame(Frame& out) {
  if (pending_.size() < kFrameHeader) return false;
  const std::uint32_t length = GetWord(pending_.data() + 8);
  if (pending_.size() - kFrameHeader < length) return false;
  out.channel = static_cast<Channel>(GetWord(pending_.data()));
  out.id = static_cast<std::int32_t>(GetWord(pending_.data() + 4));
  out.data.assign(pending_.begin() + kFrameHeader,
                  pending_.begin() + static_cast<long>(kFrameHeader + length));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(kFrameHeader + length));
  return true;
}

BusPeer::Result BusPeer::Receive(Frame& out, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    // Buffered frames are handed out before the socket state is looked at, so frames that arrived
    // before the other side closed are still returned.
    if (TakeFrame(out)) return Result::kFrame;
    if (fd_ < 0 || closed_) return Result::kClosed;
    if (pending_.size() >= kFrameHeader && GetWord(pending_.data() + 8) > kMaxPayload) {
      closed_ = true;  // not a frame of ours
      return Result::kClosed;
    }
    const int w = WaitReadable(fd_, timeout_ms < 0 ? -1 : Remaining(deadline));
    if (w < 0) {
      closed_ = true;
      return Result::kClosed;
    }
    if (w == 0) return Result::kTimeout;
    unsigned char buf[65536];
    ssize_t r;
    do {
      r = ::recv(fd_, buf, sizeof buf, 0);
    } while (r < 0 && errno == EINTR);
    // End of stream or a read error closes the connection, but a complete frame still in pending_
    // is returned.
    if (r <= 0) {
      closed_ = true;
      return TakeFrame(out) ? Result::kFrame : Result::kClosed;
    }
    pending_.insert(pending_.end(), buf, buf + r);
  }
}

void BusPeer::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

// ---------------------------------------------------------------- exchange

ExchangeBusPeer::ExchangeBusPeer(BusPeer& peer, std::int32_t id, Channel channel)
    : peer_(peer), id_(id), channel_(channel) {
  handshake_done_ = true;
}

// position() counts the bytes put since the last send; it is reset before the closed check, so the
// next message starts empty even when this one is dropped.
void ExchangeBusPeer::Send() {
  const std::int32_t n = send_.position();
  send_.set_position(0);
  if (closed_) return;
  if (!peer_.Send(channel_, id_, send_.data(), static_cast<std::size_t>(n))) {
    ReportExchangeError(link_text::kTransportClosed);
    MarkClosed();
  }
}

// True both when a frame of this exchange arrived and on time-out; frames of other channels or ids
// go to the handler or to others_ while the wait goes on.
bool ExchangeBusPeer::Drain(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  Frame f;
  for (;;) {
    const BusPeer::Result r = peer_.Receive(f, timeout_ms < 0 ? -1 : msgbus::Remaining(deadline));
    if (r == BusPeer::Result::kTimeout) return true;
    if (r == BusPeer::Result::kClosed) return false;
    const bool mine = f.channel == channel_ && f.id == id_;
    if (!mine && other_handler_) {
      other_handler_(f);
      continue;
    }
    (mine ? mine_ : others_).push_back(std::move(f));
    if (mine) return true;
  }
}

void ExchangeBusPeer::Load(const Frame& f) {
  recv_.set_position(0);
  recv_.Reserve(static_cast<std::int32_t>(f.data.size()));
  if (!f.data.empty()) std::memcpy(recv_.data(), f.data.data(), f.data.size());
  recv_end_ = static_cast<std::int32_t>(f.data.size());
}

// A blocking call waits receive_timeout_ms_ when it is positive, otherwise without limit; a
// non-blocking one takes only what has arrived. timed_out_ is set only when a blocking wait ended
// with the peer still open.
bool ExchangeBusPeer::Receive(bool block) {
  timed_out_ = false;
  if (closed_) return false;
  if (mine_.empty()) {
    const bool open = Drain(block ? (receive_timeout_ms_ > 0 ? receive_timeout_ms_ : -1) : 0);
    if (mine_.empty()) {
      if (!open) {
        ReportExchangeError(link_text::kTransportClosed);
        MarkClosed();
      } else if (block) {
        timed_out_ = true;
      }
      return false;
    }
  }
  Load(mine_.front());
  mine_.pop_front();
  return true;
}

// -1 when no message of this exchange waits; an empty message gives 0.
std::int32_t ExchangeBusPeer::BytesAvailable() {
  if (mine_.empty()) Drain(0);
  return mine_.empty() ? -1 : static_cast<std::int32_t>(mine_.front().data.size());
}

// Also true when the peer has gone, so that a following Receive reports the closure.
bool ExchangeBusPeer::Poll() {
  if (closed_) return false;
  return BytesAvailable() >= 0 || !peer_.connected();
}

}  // namespace kalvo::msgbus
