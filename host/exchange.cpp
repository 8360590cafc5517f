// Exchange connections: buffers, typed values, TCP and message-bus transports.
#include "host/exchange.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "host/inet_socket.hpp"
#include "host/link_error.hpp"
#include "host/msgbus.hpp"

namespace kalvo {

namespace {

// The key as the sending side lays it out in its own byte order. CheckHandshake reads the first
// four bytes without swapping and compares them with this value and the three rearrangements
// below: a plain match keeps swap_ off, kKeySwapped turns it on, and either word rearrangement
// ends the link.
constexpr std::int32_t kHandshakeKey = 0x12345678;
constexpr std::int32_t kKeySwapped = 0x78563412;
constexpr std::int32_t kKeyWordSwapped = 0x56781234;
constexpr std::int32_t kKeyWordByteSwapped = 0x34127856;
// Follows the key in the handshake. CheckHandshake reads it with the swap chosen from the key and
// accepts it only within 1e-11, so a peer whose doubles are laid out differently is reported even
// when its key matched.
constexpr double kHandshakeReal = 3.14159265359;

// Copies n bytes, reversed when swap is set: source bytes A B C D become D C B A. Every int and
// double passes through here, so one flag converts a whole value; strings always pass swap=false.
void CopyBytes(char* dst, const char* src, std::int32_t n, bool swap) {
  if (!swap) {
    std::memcpy(dst, src, static_cast<std::size_t>(n));
  } else {
    for (std::int32_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
  }
}

using inet::SendAll;
using inet::SetNoDelay;

// Returns the descriptor's revents, 0 when the wait ran out, or -1 on any error but EINTR. After
// an interruption it waits again for only the time left: a 1000 ms wait interrupted after 300 ms
// polls for about 700 ms more. A timeout of 0 or less is passed on unchanged.
int PollFd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int r = ::poll(&p, 1, timeout_ms);
    if (r >= 0) return r > 0 ? p.revents : 0;
    if (errno != EINTR) return -1;
    if (timeout_ms > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      timeout_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
  }
}

// Flushes every C stdio output stream, so text printed so far appears before a receive that may
// block.
void FlushOutput() { std::fflush(nullptr); }

// Connects FD to ADDRESS:PORT waiting at most limit_ms for the answer (0 or
// less: as long as the system waits): 0, or -1 with errno telling why
// (ETIMEDOUT when the limit passed).
int ConnectWithin(int fd, in_addr address, int port, int limit_ms) {
  if (limit_ms <= 0) return inet::Connect(fd, address, port);
  const int flags = ::fcntl(fd, F_GETFL, 0);
  // When the descriptor's flags cannot be read or set, it falls back to a plain connect with no
  // limit.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return inet::Connect(fd, address, port);
  int r = inet::Connect(fd, address, port);
  // A non-blocking connect normally fails at once with EINPROGRESS. The socket becomes writable
  // when the attempt ends, and SO_ERROR then tells whether it succeeded. If poll itself fails, r
  // stays nonzero and poll's errno is kept.
  if (r != 0 && errno == EINPROGRESS) {
    const int ev = PollFd(fd, POLLOUT, limit_ms);
    if (ev == 0) {
      errno = ETIMEDOUT;
    } else if (ev > 0) {
      int error = 0;
      socklen_t n = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n) == 0 && error == 0) r = 0;
      else errno = error != 0 ? error : ECONNREFUSED;
    }
  }
  // errno is saved around the fcntl that restores the old flags, so the caller sees the connect's
  // reason and not fcntl's.
  const int err = errno;
  ::fcntl(fd, F_SETFL, flags);
  errno = err;
  return r;
}

}  // namespace

// Prints the text exactly as given, with no newline added.
void ReportExchangeError(const char* text) { std::fprintf(stderr, "Exchange Error: %s", text); }

// ---------------------------------------------------------------- buffer

ExchangeBuffer::ExchangeBuffer() : data_(new char[4096]()) {}

// Grows the block so that position_ + n bytes fit, counting from the block's start. Example:
// capacity 4096, position 4000, n 200 gives need 4200 and a new capacity of max(4216, 8192) =
// 8192, capped at kExchangeMaxMessage + 16. The old bytes are copied and the new ones are zeroed.
// A negative n counts as 0.
void ExchangeBuffer::Reserve(std::int32_t n) {
  if (n < 0) n = 0;
  std::int64_t need = static_cast<std::int64_t>(position_) + n;
  if (need <= capacity_) return;
  // Equivalent to need > kExchangeMaxMessage. It throws before anything changes, so the buffer and
  // its position stay as they were.
  if (need + 16 > kExchangeMaxMessage + 16) throw LinkError(link_text::kTooLarge);
  // Doubled, so that a message built value by value costs time in
  // proportion to its length.
  const std::int64_t grown = std::max<std::int64_t>(need + 16, 2 * static_cast<std::int64_t>(capacity_));
  auto cap = static_cast<std::int32_t>(std::min<std::int64_t>(grown, kExchangeMaxMessage + 16));
  std::unique_ptr<char[]> block(new char[static_cast<std::size_t>(cap)]());
  std::memcpy(block.get(), data_.get(), static_cast<std::size_t>(capacity_));
  data_ = std::move(block);
  capacity_ = cap;
}

void ExchangeBuffer::Write(const void* source, std::int32_t length, bool swap) {
  Reserve(length);
  CopyBytes(data_.get() + position_, static_cast<const char*>(source), length, swap);
  position_ += length;
}

// Does no bounds check. Callers first compare against recv_end_ (CanRead, or the fixed 12-byte and
// length-word sizes in the receive paths).
void ExchangeBuffer::Read(void* destination, std::int32_t length, bool swap) {
  CopyBytes(static_cast<char*>(destination), data_.get() + position_, length, swap);
  position_ += length;
}

// ---------------------------------------------------------------- typed values

namespace {
// Appends to an outgoing message; a message grown beyond the largest one
// the link carries is reported and the value dropped.
void Append(ExchangeBuffer& buffer, const void* source, std::int32_t length, bool swap) {
  // Because Write throws before copying, an oversized value leaves the message exactly as it was
  // before the call.
  try {
    buffer.Write(source, length, swap);
  } catch (const LinkError& e) {
    ReportExchangeError(e.what());
  }
}
}  // namespace

// Four bytes in the peer's byte order, as chosen by the handshake through swap_.
Exchange& Exchange::PutInt(std::int32_t value) {
  Append(send_, &value, 4, swap_);
  return *this;
}

Exchange& Exchange::PutDouble(double value) {
  Append(send_, &value, 8, swap_);
  return *this;
}

// Sends the text up to its first NUL, cut to kExchangeMaxMessage bytes, then one NUL. The
// terminator is appended only when the text itself went in, so a dropped string leaves no stray
// NUL. An empty text sends just the NUL.
Exchange& Exchange::PutString(std::string_view text) {
  std::size_t n = text.find('\0');
  if (n == std::string_view::npos) n = text.size();
  if (n > static_cast<std::size_t>(kExchangeMaxMessage)) n = kExchangeMaxMessage;
  const char nul = '\0';
  const std::int32_t before = send_.position();
  Append(send_, text.data(), static_cast<std::int32_t>(n), false);
  if (send_.position() == before + static_cast<std::int32_t>(n)) Append(send_, &nul, 1, false);
  return *this;
}

Exchange& Exchange::PutString(const char* text) {
  return PutString(text != nullptr ? std::string_view(text) : std::string_view());
}

// True when n bytes remain before recv_end_. Otherwise it reports a short message, and the Get
// functions leave their output at zero with the position unmoved.
bool Exchange::CanRead(std::int32_t n) {
  if (recv_.position() >= 0 && recv_end_ - recv_.position() >= n) return true;
  ReportExchangeError(link_text::kShortMessage);
  return false;
}

Exchange& Exchange::GetInt(std::int32_t& out) {
  out = 0;
  if (CanRead(4)) recv_.Read(&out, 4, swap_);
  return *this;
}

Exchange& Exchange::GetDouble(double& out) {
  out = 0.0;
  if (CanRead(8)) recv_.Read(&out, 8, swap_);
  return *this;
}

// Consumes a whole string up to its NUL, even when out holds less. For example, "abc\0" read with
// out_size 3 gives "ab" and advances the position by 4. With no NUL before recv_end_, it copies
// what is there, reports, and moves to the message's end. With out_size 0 nothing is written, but
// the string is still consumed.
Exchange& Exchange::GetString(char* out, std::size_t out_size) {
  if (out_size > 0) out[0] = '\0';
  std::int32_t pos = recv_.position();
  if (pos < 0 || pos >= recv_end_) {
    ReportExchangeError(link_text::kShortMessage);
    return *this;
  }
  const char* begin = recv_.data() + pos;
  const auto avail = static_cast<std::size_t>(recv_end_ - pos);
  const void* nul = std::memchr(begin, '\0', avail);
  std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : avail;
  if (out_size > 0) {
    std::size_t n = len < out_size - 1 ? len : out_size - 1;
    std::memcpy(out, begin, n);
    out[n] = '\0';
  }
  if (nul == nullptr) {
    ReportExchangeError(link_text::kUnterminated);
    recv_.set_position(recv_end_);
  } else {
    recv_.set_position(pos + static_cast<std::int32_t>(len) + 1);
  }
  return *this;
}

// Strings longer than kExchangeStringBuffer - 1 arrive truncated.
Exchange& Exchange::GetString(std::string& out) {
  char buf[kExchangeStringBuffer];
  GetString(buf, sizeof buf);
  out.assign(buf);
  return *this;
}

// ---------------------------------------------------------------- handshake

void Exchange::Handshake(bool serverSide) {
  // Resets the outgoing message to just past its length-word slot, discarding anything queued. The
  // server side sends its key at once; the client side waits for it.
  send_.set_position(4);
  if (serverSide) {
    SendHandshake();
  } else {
    ExpectHandshake();
  }
}

// Expects 12 bytes: the key, then the real. A bad real after an accepted key is reported, but the
// function still returns true and the link stays open.
bool Exchange::CheckHandshake() {
  try {
    if (recv_end_ < 12) throw LinkError(link_text::kBadKey);
    recv_.set_position(0);
    std::int32_t key = 0;
    recv_.Read(&key, 4, false);
    switch (key) {
      case kHandshakeKey:
        swap_ = false;
        break;
      case kKeySwapped:
        swap_ = true;
        break;
      case kKeyWordSwapped:
        throw LinkError(link_text::kWordReversal);
      case kKeyWordByteSwapped:
        throw LinkError(link_text::kWordByteReversal);
      default:
        throw LinkError(link_text::kBadKey);
    }
    // Set before the real is checked, so a failure that concerns only the real is caught with
    // handshake_done_ already true.
    handshake_done_ = true;
    double real = 0.0;
    recv_.Read(&real, 8, swap_);
    // Written as a negated comparison so that a NaN also fails.
    if (!(std::fabs(real - kHandshakeReal) <= 1e-11)) throw LinkError(link_text::kBadFloat);
    return true;
  } catch (const LinkError& e) {
    ReportExchangeError(e.what());
    // Without an accepted key the byte order of the peer is unknown and no
    // later message can be read: the link is given up.
    if (!handshake_done_) MarkClosed();
    return handshake_done_;
  }
}

// ---------------------------------------------------------------- TCP

ExchangeTcp::ExchangeTcp() {
  // gSocketUsers counts live TCP exchanges; the destructor decrements it.
  ++gSocketUsers;
  // Keeps the first four bytes free for the length word that Send writes.
  send_.set_position(4);
}

ExchangeTcp::~ExchangeTcp() {
  CloseSocket();
  --gSocketUsers;
}

void ExchangeTcp::CloseSocket() {
  if (socket_ != -1) ::close(socket_);
  socket_ = -1;
}

// Replaces any current socket and makes the exchange usable again. Connect, ExchangeBind and
// Accept all install their descriptors here.
void ExchangeTcp::AdoptSocket(int fd) {
  CloseSocket();
  socket_ = fd;
  closed_ = false;
}

// Sends the key and the real, in native order or fully reversed when reverse_handshake_ is set. In
// the reversed case swap_ is set as well, so later values match the order announced. Receiving
// then starts with a length word.
void ExchangeTcp::SendHandshake() {
  swap_ = false;
  handshake_done_ = true;
  stage_ = Stage::kLength;
  expected_ = 4;
  received_ = 0;
  const std::int32_t key = kHandshakeKey;
  const double real = kHandshakeReal;
  char bytes[12];
  const bool rev = reverse_handshake_;
  CopyBytes(bytes, reinterpret_cast<const char*>(&key), 4, rev);
  CopyBytes(bytes + 4, reinterpret_cast<const char*>(&real), 8, rev);
  if (rev) swap_ = true;
  try {
    if (closed_ || socket_ == -1) throw LinkError(link_text::kTransportError);
    // The key and the real go out as two sends. A result of 0 means the peer has closed.
    long r = SendAll(socket_, bytes, 4);
    if (r > 0) r = SendAll(socket_, bytes + 4, 8);
    if (r < 0) throw LinkError(link_text::kTransportError);
    if (r == 0) throw LinkError(link_text::kTransportClosed);
  } catch (const LinkError& e) {
    ReportExchangeError(e.what());
    MarkClosed();
  }
}

void ExchangeTcp::ExpectHandshake() {
  swap_ = false;
  handshake_done_ = false;
  stage_ = Stage::kHandshake;
  expected_ = 12;
  received_ = 0;
}

// The length word counts itself. For example, after PutInt and PutDouble the position is 16, so
// the word 16 is written at offset 0 and 16 bytes are sent. The position is left at 4 for the next
// message, even when a closed link drops this one.
void ExchangeTcp::Send() {
  const std::int32_t n = send_.position();
  send_.set_position(0);
  PutInt(n);  // the length word; leaves the position at 4
  if (closed_) return;
  try {
    if (socket_ == -1) throw LinkError(link_text::kTransportError);
    long r = SendAll(socket_, send_.data(), static_cast<std::size_t>(n));
    if (r < 0) throw LinkError(link_text::kTransportError);
    if (r == 0) throw LinkError(link_text::kTransportClosed);
  } catch (const LinkError& e) {
    ReportExchangeError(e.what());
    MarkClosed();
  }
}

// Buffered bytes mean true. An ioctl failure means false.
bool ExchangeTcp::InputWaiting() {
  std::int32_t n = BytesAvailable();
  if (n > 0) return true;
  if (n < 0) return false;
  // Nothing buffered: readable now means end of stream or a socket error,
  // which the next recv reports without blocking.
  int ev = PollFd(socket_, POLLIN, 0);
  return ev > 0;
}

// Reads one message in stages: the 12-byte handshake (client only), the 4-byte length word, then
// the body. received_ keeps partial progress across calls, so a non-blocking caller may need
// several calls for one message. A timeout covers the whole call and sets timed_out_ without
// closing; transport and length errors report and close.
bool ExchangeTcp::Receive(bool block) {
  timed_out_ = false;
  if (closed_) return false;
  try {
    if (socket_ == -1) throw LinkError(link_text::kTransportError);
    if (block && BytesAvailable() == 0) FlushOutput();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(receive_timeout_ms_);
    for (;;) {
      if (!block && !InputWaiting()) return false;
      if (block && receive_timeout_ms_ > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        const int ev = left > 0 ? PollFd(socket_, POLLIN, static_cast<int>(left)) : 0;
        if (ev < 0) throw LinkError(link_text::kTransportError);
        if (ev == 0) {
          timed_out_ = true;
          return false;
        }
      }
      ssize_t r;
      do {
        // Asks only for what the current stage still lacks, so bytes of the next message stay in
        // the socket.
        r = ::recv(socket_, recv_.data() + received_,
                   static_cast<std::size_t>(expected_ - received_), 0);
      } while (r < 0 && errno == EINTR);
      if (r < 0) throw LinkError(link_text::kTransportError);
      if (r == 0) throw LinkError(link_text::kTransportClosed);
      received_ += static_cast<std::int32_t>(r);
      if (received_ < expected_) continue;

      switch (stage_) {
        case Stage::kHandshake:
          // The loop continues, so the first message can be read in the same call as the
          // handshake.
          recv_end_ = 12;
          stage_ = Stage::kLength;
          expected_ = 4;
          received_ = 0;
          // False here means the key was refused and the link has been closed.
          if (!CheckHandshake()) return false;
          continue;
        case Stage::kLength: {
          recv_.set_position(0);
          std::int32_t length = 0;
          recv_.Read(&length, 4, swap_);
          // The length includes its own four bytes, so anything below 4 or above
          // kExchangeMaxMessage ends the link.
          if (length < 4 || length > kExchangeMaxMessage) throw LinkError(link_text::kBadLength);
          if (length == 4) {  // an empty message: its length word is all of it
            recv_end_ = 4;
            expected_ = 4;
            received_ = 0;
            return true;
          }
          // received_ stays 4, so the body lands after the length word. For a length of 16, bytes
          // 4..15 are read; then recv_end_ is 16 and the position is 4.
          recv_.Reserve(length);
          expected_ = length;
          stage_ = Stage::kBody;
          continue;
        }
        case Stage::kBody:
          recv_end_ = expected_;
          recv_.set_position(4);
          stage_ = Stage::kLength;
          expected_ = 4;
          received_ = 0;
          return true;
      }
    }
  } catch (const LinkError& e) {
    ReportExchangeError(e.what());
    MarkClosed();
    return false;
  }
}

// Returns the bytes queued on the socket. With no socket or a failed ioctl, it reports and returns
// -1.
std::int32_t ExchangeTcp::BytesAvailable() {
  int n = 0;
  if (socket_ == -1 || ::ioctl(socket_, FIONREAD, &n) != 0) {
    ReportExchangeError(link_text::kCheckReadBuffer);
    return -1;
  }
  return n;
}

// A zero-wait check. End of stream and socket errors also count as readable.
bool ExchangeTcp::Poll() {
  if (closed_ || socket_ == -1) return false;
  int ev = PollFd(socket_, POLLIN, 0);
  if (ev < 0) {
    std::printf("Socket Select Error:%ld\n", static_cast<long>(errno));
    return false;
  }
  return ev != 0;
}

// Only "localhost", in any case, is resolved by name; any other host must be a dotted IPv4
// address. On success the client waits for the server's key on its first Receive.
bool ExchangeTcp::Connect(std::string_view host_view, std::int32_t port) {
  std::string host(host_view);
  in_addr address{};
  if (strcasecmp(host.c_str(), "localhost") == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) {
      std::fprintf(stderr, "Exchange::Connect: Cannot resolve address '%s'\n", host.c_str());
      return false;
    }
    address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  } else if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
    // Host names other than localhost are not looked up.
    std::fprintf(stderr, "Exchange::Connect: Cannot resolve address '%s'\n", host.c_str());
    return false;
  }
  if (port < 0 || port > 65535) {
    std::printf("connect function failed with error: %ld\n", static_cast<long>(EINVAL));
    return false;
  }

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    const int err = errno;
    std::printf("socket function failed with error: %ld\n", static_cast<long>(err));
    errno = err;
    return false;
  }
  SetNoDelay(fd);
  if (ConnectWithin(fd, address, port, connect_limit_ms_) != 0) {
    const long err = errno;
    if (!quiet_connect_) {
      std::printf("connect function failed with error: %ld\n", err);
      if (err == ETIMEDOUT) std::printf("Exchange::Connect:Connection Timed Out: %ld\n", err);
      if (err == ECONNREFUSED) std::printf("Exchange::Connect:Connection Refused: %ld\n", err);
    }
    ::close(fd);
    errno = static_cast<int>(err);  // for callers that print the system's text
    return false;
  }
  AdoptSocket(fd);
  Handshake(false);
  return true;
}

// Drops any current socket first, so a failed bind leaves the exchange with none. An empty host or
// "*" means every address, and "localhost" means loopback. It returns the value inet::Bind reports
// in bound, and a bound of 0 counts as failure.
std::int32_t ExchangeBind(ExchangeTcp& exchange, std::int32_t port, std::string_view host_view) {
  exchange.CloseSocket();
  if (port < 0 || port > 65535) {
    errno = EINVAL;
    return -1;
  }
  std::string host(host_view);
  in_addr address{};
  address.s_addr = htonl(INADDR_ANY);
  if (strcasecmp(host.c_str(), "localhost") == 0) {
    address.s_addr = htonl(INADDR_LOOPBACK);
  } else if (!host.empty() && host != "*" && inet_pton(AF_INET, host.c_str(), &address) != 1) {
    errno = EINVAL;
    return -1;
  }
  int bound = 0;
  const int fd = inet::Bind(address, port, 0, bound);
  if (fd < 0) return -1;  // errno tells why
  if (bound == 0) {
    std::fprintf(stderr, "ExchangeBind: %s\n", std::strerror(errno));
    ::close(fd);
    return -1;
  }
  exchange.AdoptSocket(fd);
  return bound;
}

int ExchangeTcp::Listen(int backlog) {
  if (socket_ == -1) return -1;
  return ::listen(socket_, backlog);
}

// Waits a random 10 to 999 ms, clamped to limit_ms. For example, a limit of 200 with a draw of 500
// waits 200 ms, and a limit of 0 or less does not wait. On success the listening socket is
// replaced, so one exchange serves a single peer, and the server's handshake goes out at once.
bool ExchangeTcp::Accept(int limit_ms) {
  // A local generator: the process-wide random sequence of the models stays
  // untouched.
  static std::minstd_rand rng(
      static_cast<std::minstd_rand::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
  const int timeout = std::clamp(10 + static_cast<int>(rng() % 990), 0, std::max(limit_ms, 0));
  if (socket_ == -1) {
    // Nothing to listen on (the bind failed): the attempt still takes its
    // wait, so that a caller that tries again does not spin, and says
    // nothing; the caller has reported the bind.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    return false;
  }
  int ev = PollFd(socket_, POLLIN, timeout);
  if (ev < 0) {
    std::printf("Socket Select Error: %ld\n", static_cast<long>(errno));
    return false;
  }
  if (ev == 0) return false;
  int fd;
  do {
    fd = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A failed accept leaves the listening socket in place for another try.
  if (fd < 0) return false;
  SetNoDelay(fd);
  AdoptSocket(fd);  // closes the listening socket
  Handshake(true);
  return true;
}

// Makes at least one attempt even with a timeout of 0. Each attempt can run past the deadline by
// its own wait.
bool ExchangeTcp::AcceptWithin(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    if (socket_ == -1) return false;  // nothing to listen on
    if (Accept()) return true;
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// ---------------------------------------------------------------- bus

ExchangeVexlanServer::ExchangeVexlanServer(std::int32_t id) : id_(id) {}

// The bus peer always gets the key in native order, as one 12-byte message. A failure is reported,
// but the link is not closed.
void ExchangeVexlanServer::SendHandshake() {
  swap_ = false;
  handshake_done_ = true;
  const std::int32_t key = kHandshakeKey;
  const double real = kHandshakeReal;
  char bytes[12];
  std::memcpy(bytes, &key, 4);
  std::memcpy(bytes + 4, &real, 8);
  try {
    int r = BusSendServer(id_, bytes, 12, 0);
    if (r < 0) throw LinkError(link_text::kTransportError);
    if (r == 0) throw LinkError(link_text::kTransportClosed);
  } catch (const LinkError& e) {
    ReportExchangeError(e.what());
  }
}

void ExchangeVexlanServer::ExpectHandshake() {
  swap_ = false;
  handshake_done_ = false;
}

// Bus messages carry no length word, because the bus delimits them; the bytes from 0 up to the
// position are sent, and the position returns to 0.
void ExchangeVexlanServer::Send() {
  const std::int32_t n = send_.position();
  send_.set_position(0);
  if (closed_) return;
  try {
    int r = BusSendServer(id_, send_.data(), n, 0);
    if (r < 0) throw LinkError(link_text::kTransportError);
    if (r == 0) throw LinkError(link_text::kTransportClosed);
  } catch (const LinkError& e) {
    ReportExchangeError(e.what());
    MarkClosed();
  }
}

// Peeks at the size of the next message. Negative values mean none is waiting, except
// KALVO_BUS_CLOSED, which ends the link. A blocking call keeps calling BusIdle with a growing
// count until a message arrives, the bus closes, or the timeout passes. The whole message is then
// read starting at position 0.
bool ExchangeVexlanServer::Receive(bool block) {
  timed_out_ = false;
  if (closed_) return false;
  try {
    int size = BusPeekServer(id_, nullptr, 0, 1);
    if (block && size < 0) FlushOutput();
    recv_.set_position(0);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(receive_timeout_ms_);
    for (long i = 0;; ++i) {
      if (size == KALVO_BUS_CLOSED) throw LinkError(link_text::kTransportClosed);
      if (size >= 0) break;
      if (!block) return false;
      if (receive_timeout_ms_ > 0 && std::chrono::steady_clock::now() >= deadline) {
        timed_out_ = true;
        return false;
      }
      BusIdle(i);
      size = BusPeekServer(id_, nullptr, 0, 1);
    }
    if (size > kExchangeMaxMessage) throw LinkError(link_text::kTooLarge);
    recv_.Reserve(size);
    int r = BusRecvServer(id_, recv_.data(), recv_.capacity(), 1);
    // A result larger than the capacity offered is treated as a transport error.
    if (r < 0 || r > recv_.capacity()) throw LinkError(link_text::kTransportError);
    recv_end_ = r;
    recv_.set_position(0);
    return true;
  } catch (const LinkError& e) {
    ReportExchangeError(e.what());
    MarkClosed();
    return false;
  }
}

// Returns the size of the next bus message, or a negative value. A LinkError is reported and
// turned into -1.
std::int32_t ExchangeVexlanServer::BytesAvailable() {
  try {
    return BusPeekServer(id_, nullptr, 0, 1);
  } catch (const LinkError& e) {
    ReportExchangeError(e.what());
    return -1;
  }
}

// A closed connection counts as input waiting, so the next Receive reports the closure.
bool ExchangeVexlanServer::Poll() {
  if (closed_) return false;
  // A closed connection counts as waiting input: the next receive reports it.
  const std::int32_t n = BytesAvailable();
  return n >= 0 || n == KALVO_BUS_CLOSED;
}

}  // namespace kalvo
