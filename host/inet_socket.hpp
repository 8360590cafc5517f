#pragma once
// TCP over IPv4 for the exchange and the message bus (both its plug-in and
// its other side): connecting, binding and sending whole blocks, each again
// after an interruption by a signal. Header only: the plug-in links with
// nothing of the engine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kalvo::inet {

inline void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

inline sockaddr_in Address(in_addr address, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  sa.sin_addr = address;
  return sa;
}

// Connects FD to ADDRESS:PORT: 0, or -1 with errno telling why.
inline int Connect(int fd, in_addr address, int port) {
  sockaddr_in sa = Address(address, port);
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (r != 0 && errno == EINTR);
  return r;
}

// A TCP socket (closed on exec, its address reusable) bound to
// ADDRESS:PORT, listening with BACKLOG when that is above 0; BOUND is the
// port it has. -1 on failure, with nothing left open and errno telling why
// (EADDRINUSE: another socket holds the port).
inline int Bind(in_addr address, int port, int backlog, int& bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa = Address(address, port);
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (backlog > 0 && ::listen(fd, backlog) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  bound = ntohs(sa.sin_port);
  return fd;
}

// Sends all N bytes: N (1 for none), 0 when the peer has closed, -1 on an
// error (errno tells it).
inline long SendAll(int fd, const void* data, std::size_t n) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::send(fd, bytes + done, n - done, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(n > 0 ? n : 1);
}

}  // namespace kalvo::inet
