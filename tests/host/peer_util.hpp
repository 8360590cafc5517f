#pragma once
// Test peers for the connection layer: a raw socket pair whose far end the
// test writes byte by byte, and a loopback listener/connector pair.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/exchange.hpp"

namespace kalvo::test {

// The longest wait for data that a peer has sent or begun to send (a
// message, the rest of one, a handshake, a connection already made): far
// beyond the delays of a loaded machine, so that only data that never
// comes ends it; a test that waits for such data still fails well within
// ctest's limit of a test instead of hanging.
constexpr int kPeerWaitMs = 30000;

// Asks READY every millisecond until it answers true or kPeerWaitMs has
// passed; its last answer. It is always asked once, however late the
// thread gets to it.
template <typename Ready>
bool PollFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Bytes of values in a chosen order (big = most significant byte first).
inline void AppendInt(std::vector<unsigned char>& v, std::int32_t x, bool big) {
  auto u = static_cast<std::uint32_t>(x);
  unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  for (int i = 0; i < 4; ++i) v.push_back(big ? b[3 - i] : b[i]);
}
inline void AppendReal(std::vector<unsigned char>& v, double x, bool big) {
  std::uint64_t u;
  std::memcpy(&u, &x, 8);
  for (int i = 0; i < 8; ++i) {
    int k = big ? 7 - i : i;
    v.push_back(static_cast<unsigned char>(u >> (8 * k)));
  }
}
inline void AppendText(std::vector<unsigned char>& v, const std::string& s) {
  for (char c : s) v.push_back(static_cast<unsigned char>(c));
  v.push_back(0);
}
inline std::int32_t ReadInt(const unsigned char* p, bool big) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(p[big ? 3 - i : i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}
inline double ReadReal(const unsigned char* p, bool big) {
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(p[big ? 7 - i : i]) << (8 * i);
  double x;
  std::memcpy(&x, &u, 8);
  return x;
}
// A message: length word (counting itself) then the body.
inline std::vector<unsigned char> Framed(const std::vector<unsigned char>& body, bool big) {
  std::vector<unsigned char> v;
  v.reserve(body.size() + 4);
  AppendInt(v, static_cast<std::int32_t>(body.size() + 4), big);
  for (unsigned char b : body) v.push_back(b);
  return v;
}
// The handshake of a sender of the given order.
inline std::vector<unsigned char> HandshakeBytes(bool big, std::int32_t key = 0x12345678,
                                                 double real = 3.14159265359) {
  std::vector<unsigned char> v;
  AppendInt(v, key, big);
  AppendReal(v, real, big);
  return v;
}

// The far end of a socket pair whose near end an ExchangeTcp adopts.
class RawPeer {
 public:
  RawPeer() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      near_ = fds[0];
      far_ = fds[1];
    }
  }
  ~RawPeer() {
    if (far_ >= 0) ::close(far_);
    if (near_ >= 0) ::close(near_);
  }
  // Hands the near end to ex (which then owns it).
  void Attach(ExchangeTcp& ex) {
    ex.AdoptSocket(near_);
    near_ = -1;
  }
  void Write(const std::vector<unsigned char>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t r = ::send(far_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (r <= 0) return;
      done += static_cast<std::size_t>(r);
    }
  }
  // Reads exactly n bytes, waiting at most timeout_ms; fewer on time-out.
  // Bytes already waiting are always taken, even when the thread got no
  // processor until after the time was up (a loaded machine): a time-out
  // means that nothing came, never that nobody looked.
  std::vector<unsigned char> Read(std::size_t n, int timeout_ms = kPeerWaitMs) {
    std::vector<unsigned char> out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd p{far_, POLLIN, 0};
      if (::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) break;
      unsigned char buf[4096];
      std::size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
      ssize_t r = ::recv(far_, buf, want, 0);
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }
  void Close() {
    if (far_ >= 0) ::close(far_);
    far_ = -1;
  }
  int far_fd() const { return far_; }

 private:
  int near_ = -1;
  int far_ = -1;
};

}  // namespace kalvo::test
