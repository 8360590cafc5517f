#pragma once
// Ports of the loopback for tests that need one on which nothing listens
// (a refused connection) or one that a program of the test is to listen on
// (a line's server end).
//
// A port that the system gave out and that was let go again is no such
// port: the system gives it to the next program that listens on a port of
// its choosing, and the test programs run many at once (a test front end
// of another test, say, which then takes this test's engine for its own).
// So these ports lie below the range that the system gives out by itself,
// and each is reserved for the test process that took it, until it ends,
// by a socket of the local domain named after it (a name in the abstract
// namespace, which only one socket of the machine can hold at a time, and
// which goes with its process, leaving no file behind).

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace kalvo::test {

// The first port of the range that the system gives out to programs that
// ask for any port.
inline int FirstPortOfTheSystem() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  if (in >> low && low > 1024) return low;
  return 32768;
}

// True when a socket can bind the port on every local address now: nothing
// holds it, not even a closed connection that the system keeps for a while.
inline bool PortIsFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

// The socket that reserves the port for this process; -1 when another
// process holds it.
inline int ReservePort(int port) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string name = "kalvo_test_port_" + std::to_string(port);
  name.copy(a.sun_path + 1, sizeof a.sun_path - 2);  // sun_path[0] stays 0: abstract
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// `count` consecutive ports, free now and reserved for this process until it
// ends; the first of them, or -1 when none could be had.
inline int ReservePorts(int count = 1) {
  static std::mutex mutex;
  static std::vector<int> held;  // the reserving sockets, kept open until the end
  const std::lock_guard<std::mutex> lock(mutex);
  const int low = 10000;
  const int high = FirstPortOfTheSystem() - count;  // the last first port
  if (count < 1 || high < low) return -1;
  const int span = high - low + 1;
  const int start = static_cast<int>(std::random_device{}() % static_cast<unsigned>(span));
  for (int k = 0; k < span; ++k) {
    const int first = low + (start + k) % span;
    std::vector<int> sockets;
    bool ok = true;
    for (int port = first; ok && port < first + count; ++port) {
      const int fd = ReservePort(port);
      if (fd >= 0) sockets.push_back(fd);
      ok = fd >= 0 && PortIsFree(port);
    }
    if (ok) {
      held.insert(held.end(), sockets.begin(), sockets.end());
      return first;
    }
    for (const int fd : sockets) ::close(fd);
  }
  return -1;
}

}  // namespace kalvo::test
