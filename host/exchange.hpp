#pragma once
// Message connections of the engine: to the front end and to the other end of
// a shared line. An Exchange owns one outgoing and one incoming buffer, puts
// and takes typed values (32-bit integers, 64-bit reals, NUL-terminated
// strings) with an optional byte reversal per value, and moves whole messages
// over TCP (ExchangeTcp: 12-byte byte-order handshake, length word in front of
// every message) or over the message bus (ExchangeVexlanServer: whole
// messages, no handshake, no length word).
//
// Transport errors are raised inside as LinkError and caught by the failing
// operation, which prints "Exchange Error: %s". A connection that closed or
// failed is marked closed: later receives return false at once and later sends
// are dropped, so no caller can spin or hang on a dead link.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kalvo {

// Prints "Exchange Error: %s" with text on the error stream (no line end).
void ReportExchangeError(const char* text);

// Largest message either transport accepts (bytes, length word included).
inline constexpr std::int32_t kExchangeMaxMessage = 64 * 1024 * 1024;
// Strings carried by the link: at most 511 characters plus their NUL.
inline constexpr std::size_t kExchangeStringBuffer = 512;

// A growable byte buffer, one per direction.
class ExchangeBuffer {
 public:
  ExchangeBuffer();
  ~ExchangeBuffer() = default;
  ExchangeBuffer(const ExchangeBuffer&) = delete;
  ExchangeBuffer& operator=(const ExchangeBuffer&) = delete;

  // When position + n exceeds the capacity, the capacity becomes exactly
  // position + n + 16 and the contents are kept. Raises "Message too large."
  // beyond kExchangeMaxMessage.
  void Reserve(std::int32_t n);
  // Appends length bytes at the position (taken last to first with swap).
  void Write(const void* source, std::int32_t length, bool swap);
  // Copies length bytes from the position, advancing it (stored last to
  // first with swap). The caller checks that they are there.
  void Read(void* destination, std::int32_t length, bool swap);

  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t position() const { return position_; }
  void set_position(std::int32_t p) { position_ = p; }

 private:
  std::unique_ptr<char[]> data_;
  std::int32_t capacity_ = 4096;
  std::int32_t fixed_ = 512;  // kept from the buffer layout; nothing reads it
  std::int32_t position_ = 0;
};

class Exchange {
 public:
  Exchange() = default;
  virtual ~Exchange() = default;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // The transport operations.
  virtual void SendHandshake() = 0;
  virtual void ExpectHandshake() = 0;
  // Sends the outgoing message and starts a new, empty one.
  virtual void Send() = 0;
  // True when a whole message was received; its values are then read with
  // the Get operations. Without block, returns false at once when nothing
  // is waiting. False also after a transport error (reported) and on a
  // closed connection.
  virtual bool Receive(bool block) = 0;
  // Bytes (TCP) or size of the next message (bus) waiting; negative when
  // the count cannot be had (TCP) or nothing waits (bus).
  virtual std::int32_t BytesAvailable() = 0;
  // True when input is waiting (a zero time-out test).
  virtual bool Poll() = 0;

  // Typed values of the outgoing message.
  Exchange& PutInt(std::int32_t value);
  Exchange& PutDouble(double value);
  // The characters up to the first NUL (if any) and one terminating NUL.
  Exchange& PutString(std::string_view text);
  Exchange& PutString(const char* text);

  // Typed values of the received message, in order. A read beyond the end of
  // the message reports "Exchange Error: Value read beyond the end of the
  // received message." and yields 0 (empty text) instead of stale bytes.
  Exchange& GetInt(std::int32_t& out);
  Exchange& GetDouble(double& out);
  // Copies the next string with its NUL into out (out_size bytes, 512 by the
  // callers' convention); a longer string is cut to out_size - 1 characters,
  // and the read position always ends behind its terminator.
  Exchange& GetString(char* out, std::size_t out_size = kExchangeStringBuffer);
  Exchange& GetString(std::string& out);

  // Send position to 4 (room for a length word), then SendHandshake() on the
  // server side (after accept) or ExpectHandshake() on the client side.
  void Handshake(bool serverSide);
  // Checks the 12 handshake bytes at the start of the receive buffer and
  // chooses the byte order; errors are reported. False after a key error.
  bool CheckHandshake();

  bool swap() const { return swap_; }
  bool handshake_done() const { return handshake_done_; }
  // The connection closed or failed; nothing more can be sent or received.
  bool IsClosed() const { return closed_; }
  // Read position and end of the received message (bytes from its start).
  std::int32_t read_position() const { return recv_.position(); }
  std::int32_t message_end() const { return recv_end_; }
  // Values still unread in the received message.
  std::int32_t Remaining() const { return recv_end_ - recv_.position(); }
  // The unread bytes of the received message (Remaining() of them), for a
  // reader that checks the fields of a record before it takes them.
  const char* UnreadBytes() const { return recv_.data() + recv_.position(); }
  std::int32_t send_position() const { return send_.position(); }
  const char* send_data() const { return send_.data(); }

  // For test front ends: a blocking receive waits at most ms milliseconds
  // (0 or less: without limit, as the engine waits) and then returns false
  // with timed_out() set; a partly received message is kept.
  void SetReceiveTimeout(int ms) { receive_timeout_ms_ = ms; }
  int receive_timeout() const { return receive_timeout_ms_; }
  bool timed_out() const { return timed_out_; }

 protected:
  // True when n more bytes are in the received message; reports otherwise.
  bool CanRead(std::int32_t n);
  void MarkClosed() { closed_ = true; }

  ExchangeBuffer send_;
  ExchangeBuffer recv_;
  bool swap_ = false;
  bool handshake_done_ = false;
  bool closed_ = false;
  std::int32_t recv_end_ = 0;
  int receive_timeout_ms_ = 0;
  bool timed_out_ = false;
};

// Live ExchangeTcp objects.
inline std::int32_t gSocketUsers = 0;

class ExchangeTcp : public Exchange {
 public:
  ExchangeTcp();
  ~ExchangeTcp() override;

  void SendHandshake() override;
  void ExpectHandshake() override;
  void Send() override;
  bool Receive(bool block) override;
  std::int32_t BytesAvailable() override;
  bool Poll() override;

  // Client side: connects to host and port and expects the peer's handshake
  // with the first receive. "localhost" (any letter case) is looked up by
  // name; any other host must be a dotted IPv4 address. False on failure,
  // with the failure printed (errno then holds the system's error).
  bool Connect(std::string_view host, std::int32_t port);
  // Server side: listening state of the bound socket; the system's result.
  int Listen(int backlog);
  // Server side: waits 10 to 999 ms (at most limit_ms) for one incoming
  // connection; on success closes the listening socket, continues on the
  // accepted one and sends the handshake. False on time-out or failure.
  // Without a socket (its bind failed) it waits the same time and returns
  // false without a word.
  bool Accept(int limit_ms = 999);
  // Repeats Accept until a connection comes or timeout_ms has passed (for
  // test front ends and servers that wait a bounded time).
  bool AcceptWithin(int timeout_ms);
  // Server side, for test front ends: send the handshake in the byte order
  // opposite to this machine's and reverse every value from then on.
  void SetPeerOrderReversed(bool reversed) { reverse_handshake_ = reversed; }

  // Connection attempts that fail print nothing (for callers that retry).
  void SetQuietConnect(bool quiet) { quiet_connect_ = quiet; }
  // A connection attempt gives up after ms milliseconds without an answer
  // (0 or less: when the system gives up).
  void SetConnectLimit(int ms) { connect_limit_ms_ = ms; }

  int socket_fd() const { return socket_; }
  // Takes over a connected socket (tests, socket pairs); closes any other.
  void AdoptSocket(int fd);
  void CloseSocket();

 private:
  friend std::int32_t ExchangeBind(ExchangeTcp& exchange, std::int32_t port, std::string_view host);
  enum class Stage { kHandshake, kLength, kBody };
  bool InputWaiting();

  int socket_ = -1;
  std::int32_t expected_ = 4;
  std::int32_t received_ = 0;
  Stage stage_ = Stage::kLength;
  bool reverse_handshake_ = false;
  bool quiet_connect_ = false;
  int connect_limit_ms_ = 0;
};

// Gives exchange a new socket bound to port (0: a free port chosen by the
// system) and returns the bound port, or -1 on failure (errno then holds the
// system's reason, EADDRINUSE when the port is taken). The socket is bound
// to every local IPv4 address ("", "*" or "0.0.0.0"), so that a peer on
// another machine can connect, unless host names one: "localhost" (any
// letter case) binds to loopback alone, a dotted IPv4 address to that
// address.
std::int32_t ExchangeBind(ExchangeTcp& exchange, std::int32_t port, std::string_view host = {});

// Exchange over the message bus's server entries (the front end: id 0).
class ExchangeVexlanServer : public Exchange {
 public:
  explicit ExchangeVexlanServer(std::int32_t id);
  ~ExchangeVexlanServer() override = default;

  void SendHandshake() override;
  void ExpectHandshake() override;
  void Send() override;
  bool Receive(bool block) override;
  std::int32_t BytesAvailable() override;
  bool Poll() override;

  std::int32_t id() const { return id_; }

 private:
  std::int32_t id_;
};

}  // namespace kalvo
