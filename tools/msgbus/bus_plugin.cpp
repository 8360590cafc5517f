// The project's message-bus plug-in: the eleven Communication_* entry points,
// carrying whole messages over one loopback TCP connection to the bus's other
// side (a BusPeer, see bus_peer.hpp).
//
// Setting: Communication_Initialize takes the address of the other side from
// its "/HOST" (default "localhost"; otherwise a dotted IPv4 address) and
// "/PORT" arguments; "/ID" (default 0) is sent in the hello frame. Missing or
// bad arguments give 1, a failed connection 2, success 0; a failure is
// also told on the error stream, one line starting "kalvo_msgbus: ".
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/inet_socket.hpp"
#include "host/msgbus_abi.h"
#include "tools/msgbus/bus_frame.hpp"

namespace {

using kalvo::msgbus::Channel;

// Frames are filed by (channel, id), so each receive or peek entry point sees only its own
// messages, in arrival order for each key; pending keeps the bytes of a frame still arriving.
struct BusState {
  int fd = -1;
  bool closed = false;
  std::vector<unsigned char> pending;  // bytes of frames not yet complete
  std::map<std::pair<std::uint32_t, std::int32_t>, std::deque<std::vector<unsigned char>>> queues;
};

// One state per process, shared by all the entry points.
BusState gState;

// Closes the socket and discards every queued and partial frame, so a second Initialize starts
// from nothing.
void Reset() {
  if (gState.fd >= 0) ::close(gState.fd);
  gState = BusState{};
}

// Accepts only a whole decimal number from lo to hi: empty text, trailing characters such as
// "80x", overflow or a value outside the range give false and leave out unchanged.
bool ParseInt(const char* s, long lo, long hi, long& out) {
  if (s == nullptr || *s == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// A failed initialisation: its result, told on the error stream.
int Refuse(int result, const std::string& why) {
  std::fprintf(stderr, "kalvo_msgbus: %s\n", why.c_str());
  std::fflush(stderr);
  return result;
}

// 1 sent, 0 the other side has gone, negative on another error.
int SendAll(const unsigned char* data, std::size_t n) {
  // A zero result or a broken-connection errno means the other side has gone; SendFrame then marks
  // the bus closed.
  const long r = kalvo::inet::SendAll(gState.fd, data, n);
  if (r > 0) return 1;
  if (r == 0 || errno == EPIPE || errno == ECONNRESET) return 0;
  return KALVO_BUS_ERROR;
}

// Takes what the socket holds without waiting and files complete frames.
void Pump() {
  // Reads without waiting until the socket has nothing more; end of stream or an error marks the
  // bus closed, yet complete frames already received are still filed below and stay readable.
  if (gState.fd < 0 || gState.closed) return;
  unsigned char buf[65536];
  for (;;) {
    ssize_t r = ::recv(gState.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0) {
      gState.pending.insert(gState.pending.end(), buf, buf + r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    gState.closed = true;  // end of stream or a socket error
    break;
  }
  // pos walks over the complete frames, and their bytes are erased once at the end. Example: 17
  // bytes of a frame of length 5 followed by 15 bytes of a frame of length 10 file the first frame
  // and leave 15 bytes.
  std::size_t pos = 0;
  while (gState.pending.size() - pos >= kalvo::msgbus::kFrameHeader) {
    const unsigned char* h = gState.pending.data() + pos;
    const std::uint32_t channel = kalvo::msgbus::GetWord(h);
    const auto id = static_cast<std::int32_t>(kalvo::msgbus::GetWord(h + 4));
    const std::uint32_t length = kalvo::msgbus::GetWord(h + 8);
    // The length is checked before the body has arrived, so a bad header gives the link up without
    // waiting for its bytes.
    if (length > kalvo::msgbus::kMaxPayload) {  // not our peer: give the link up
      gState.closed = true;
      gState.pending.clear();
      return;
    }
    if (gState.pending.size() - pos - kalvo::msgbus::kFrameHeader < length) break;
    const unsigned char* body = h + kalvo::msgbus::kFrameHeader;
    gState.queues[{channel, id}].emplace_back(body, body + length);
    pos += kalvo::msgbus::kFrameHeader + length;
  }
  gState.pending.erase(gState.pending.begin(), gState.pending.begin() + static_cast<long>(pos));
}

int SendFrame(Channel channel, int id, const void* data, int length) {
  // Not initialised or bad arguments give KALVO_BUS_ERROR; once closed, sends give 0 without
  // writing.
  if (gState.fd < 0 || length < 0 || (length > 0 && data == nullptr)) return KALVO_BUS_ERROR;
  if (gState.closed) return 0;
  std::vector<unsigned char> frame(kalvo::msgbus::kFrameHeader + static_cast<std::size_t>(length));
  kalvo::msgbus::EncodeHeader(frame.data(), channel, id, static_cast<std::uint32_t>(length));
  if (length > 0) std::memcpy(frame.data() + kalvo::msgbus::kFrameHeader, data, static_cast<std::size_t>(length));
  const int r = SendAll(frame.data(), frame.size());
  if (r == 0) gState.closed = true;
  return r;
}

// A missing and an empty queue both give nullptr, so callers treat them alike.
std::deque<std::vector<unsigned char>>* Queue(Channel channel, int id) {
  auto it = gState.queues.find({static_cast<std::uint32_t>(channel), id});
  if (it == gState.queues.end() || it->second.empty()) return nullptr;
  return &it->second;
}

// The size of the next message, which stays queued; closed is told only when nothing waits, so
// messages that came before the closure are still delivered.
int PeekFrame(Channel channel, int id) {
  if (gState.fd < 0) return KALVO_BUS_ERROR;
  Pump();
  if (auto* q = Queue(channel, id)) return static_cast<int>(q->front().size());
  return gState.closed ? KALVO_BUS_CLOSED : KALVO_BUS_NOTHING;
}

int RecvFrame(Channel channel, int id, void* buffer, int capacity) {
  if (gState.fd < 0) return KALVO_BUS_ERROR;
  Pump();
  auto* q = Queue(channel, id);
  if (q == nullptr) return gState.closed ? KALVO_BUS_CLOSED : KALVO_BUS_NOTHING;
  const std::vector<unsigned char>& m = q->front();
  // A buffer too small leaves the message at the front, so the caller can try again with a larger
  // one; a null buffer is allowed only for an empty message.
  if (capacity < 0 || static_cast<std::size_t>(capacity) < m.size() || (buffer == nullptr && !m.empty()))
    return KALVO_BUS_SMALL_BUFFER;
  if (!m.empty()) std::memcpy(buffer, m.data(), m.size());
  const int size = static_cast<int>(m.size());
  q->pop_front();
  return size;
}

}  // namespace

// C names with default visibility, so the engine can find the entry points by name in the shared
// library.
#define BUS_EXPORT extern "C" __attribute__((visibility("default")))

// texts[0] is skipped and the rest read as pairs with case-insensitive keys. A key not recognised
// advances one word only, so its value is then tried as a key; a last key without a value is
// ignored. Example: {"x", "/PORT", "5000", "/ID", "3"} with count 5 gives port 5000 and id 3.
BUS_EXPORT int Communication_Initialize(int count, char** texts) {
  Reset();
  std::string host = "localhost";
  long port = -1, id = 0;
  for (int i = 1; i + 1 < count && texts != nullptr; ++i) {
    const char* key = texts[i];
    const char* value = texts[i + 1];
    if (key == nullptr || value == nullptr) return Refuse(1, "an argument is missing");
    if (strcasecmp(key, "/HOST") == 0) {
      host = value;
      ++i;
    } else if (strcasecmp(key, "/PORT") == 0) {
      if (!ParseInt(value, 1, 65535, port))
        return Refuse(1, "/PORT '" + std::string(value) + "' is not a port from 1 to 65535");
      ++i;
    } else if (strcasecmp(key, "/ID") == 0) {
      if (!ParseInt(value, -2147483647L - 1, 2147483647L, id))
        return Refuse(1, "/ID '" + std::string(value) + "' is not a 32-bit number");
      ++i;
    } else if (strcasecmp(key, "/API") == 0) {
      ++i;
    }
  }
  // port stays -1 unless /PORT was given.
  if (port < 1) return Refuse(1, "no /PORT given");

  in_addr address{};
  if (host.empty() || strcasecmp(host.c_str(), "localhost") == 0) {
    address.s_addr = htonl(INADDR_LOOPBACK);
  } else if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
    return Refuse(1, "/HOST '" + host + "' is neither localhost nor a dotted IPv4 address");
  }
  const std::string where = host + ":" + std::to_string(port);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return Refuse(2, std::string("cannot open a socket: ") + std::strerror(errno));
  kalvo::inet::SetNoDelay(fd);
  if (kalvo::inet::Connect(fd, address, static_cast<int>(port)) != 0) {
    const int error = errno;
    ::close(fd);
    return Refuse(2, "cannot connect to " + where + ": " + std::strerror(error));
  }
  // gState.fd must be set before SendFrame, which refuses while it is -1.
  gState.fd = fd;
  if (SendFrame(Channel::kHello, static_cast<int>(id), nullptr, 0) != 1) {
    // errno is saved before Reset, whose close could change it.
    const int error = errno;
    Reset();
    return Refuse(2, "cannot send the hello to " + where + ": " + std::strerror(error));
  }
  return 0;
}

// Messages queued but not yet received are discarded.
BUS_EXPORT int Communication_Finalize(char*, int) {
  Reset();
  return 0;
}

// The last argument of each entry point is not used; the peek entry points also ignore their
// buffer and capacity.
BUS_EXPORT int Communication_send_server(int id, void* data, int length, int) {
  return SendFrame(Channel::kServer, id, data, length);
}
BUS_EXPORT int Communication_recv_server(int id, void* buffer, int capacity, int) {
  return RecvFrame(Channel::kServer, id, buffer, capacity);
}
BUS_EXPORT int Communication_peek_server(int id, void*, int, int) {
  return PeekFrame(Channel::kServer, id);
}
BUS_EXPORT int Communication_send_client(int id, void* data, int length, int) {
  return SendFrame(Channel::kClient, id, data, length);
}
BUS_EXPORT int Communication_recv_client(int id, void* buffer, int capacity, int) {
  return RecvFrame(Channel::kClient, id, buffer, capacity);
}
BUS_EXPORT int Communication_peek_client(int id, void*, int, int) {
  return PeekFrame(Channel::kClient, id);
}
BUS_EXPORT int Communication_send_other(int id, void* data, int length, int) {
  return SendFrame(Channel::kOther, id, data, length);
}
BUS_EXPORT int Communication_recv_other(int id, void* buffer, int capacity, int) {
  return RecvFrame(Channel::kOther, id, buffer, capacity);
}
BUS_EXPORT int Communication_peek_other(int id, void*, int, int) {
  return PeekFrame(Channel::kOther, id);
}
