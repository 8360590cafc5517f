#pragma once
// Links between the two ends of a transmission line held by two engine
// processes: the server end (the line model) in one, the client end in the
// other. An end is reached over its own TCP connection or, when the front end
// is reached over the message bus, over a bus channel of one of two channel
// sets (gClientPool for client ends, gServerPool for server ends).
//
// A line end is addressed by its port; kind is its link kind (3: a server end
// over TCP, 4: a client end over TCP; any other kind is a bus channel when the
// bus is active, TCP otherwise).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/exchange.hpp"
#include "host/hash_table.hpp"

namespace kalvo {

// A bus channel of a line end.
struct ClientChannel {
  std::int32_t key = 0;      // the line's port
  std::int32_t peer_id = 0;  // bus id of the other process (low 16 bits)
  ExchangeBuffer* send = nullptr;
  ExchangeBuffer* received = nullptr;  // message of the current wait
  std::int32_t received_end = 0;       // bytes in that message
};

class ClientExchange {
 public:
  class BufferPool {
   public:
    explicit BufferPool(std::int32_t capacity = 32);
    virtual ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    std::int32_t AddPair();
    // Frees every pair.
    void Clear();
    // Receive buffer i with room for n more bytes and its position at 0.
    ExchangeBuffer* ReceiveBuffer(std::int32_t i, std::int32_t n);
    ExchangeBuffer* SendBuffer(std::int32_t i);
    std::int32_t count() const { return count_; }
    std::int32_t capacity() const { return capacity_; }

   private:
    std::vector<std::unique_ptr<ExchangeBuffer>> receive_;
    std::vector<std::unique_ptr<ExchangeBuffer>> send_;
    std::int32_t capacity_;
    std::int32_t count_ = 0;
  };

  ClientExchange();
  virtual ~ClientExchange();
  ClientExchange(const ClientExchange&) = delete;
  ClientExchange& operator=(const ClientExchange&) = delete;

  void AddChannel(std::int32_t peer_id, std::int32_t key);
  // Forgets every channel and buffer.
  void Reset();
  bool HasChannel(std::int32_t key) const { return channels_.Find(key) != nullptr; }
  void PutInt(std::int32_t key, std::int32_t value);
  void PutDouble(std::int32_t key, double value);
  void PutString(std::int32_t key, std::string_view text);
  // Next value of the channel's received message; out untouched when the
  // key has no channel, no message arrived or the message holds no more.
  void GetInt(std::int32_t key, std::int32_t& out);
  void GetDouble(std::int32_t key, double& out);
  void GetString(std::int32_t key, char* out, std::size_t size);
  // Bytes not yet read of the channel's received message (-1: none).
  std::int32_t Remaining(std::int32_t key) const;
  bool Received(std::int32_t key) const;

  void SendAll();
  // Waits until every channel has one message, at most until the deadline;
  // the number of messages taken (0 at once for an empty set). Raises
  // LinkError "Channel not found" for a message whose key has no channel,
  // and when the bus closes or the deadline passes.
  std::int32_t ReceiveAll(void (*callback)(std::int32_t key) = nullptr,
                          std::chrono::steady_clock::time_point deadline =
                              std::chrono::steady_clock::time_point::max());
  std::int32_t channel_count() const { return channels_.count(); }

  void ClearReceived();
  void ReceivePass(void (*callback)(std::int32_t), long& idle);
  void ReceiveOne(ClientChannel& channel, void (*callback)(std::int32_t), long& idle);

 private:
  ClientChannel* Find(std::int32_t key) const { return channels_.FindAs<ClientChannel>(key); }

  BufferPool pool_;
  HashTable channels_{0.75};
  std::vector<std::unique_ptr<ClientChannel>> owned_;
  std::int32_t taken_ = 0;
};

extern ClientExchange gClientPool;
extern ClientExchange gServerPool;

// TCP line ends, one entry per CL_CONNECT or SV_BIND.
struct ClientLine {
  std::int32_t port = 0;
  std::unique_ptr<ExchangeTcp> connection;
};
struct ServerLine {
  std::int32_t port = 0;
  std::unique_ptr<ExchangeTcp> connection;
  std::int32_t process = 0;  // process started for this end (START_PROCESS), 0: none
  // The backlog, to listen again when the port was taken, and the system's
  // reason (errno) while the end has no socket because its port could not
  // be bound or listened on (0: it has).
  int backlog = 1;
  int bind_error = 0;
};
extern std::vector<ClientLine> gClientLines;
extern std::vector<ServerLine> gServerLines;

// Closes every TCP line end and forgets every bus channel (program end and
// tests).
void ReleaseLineLinks();

// The link routines of the line ends (index is always 0).
bool CL_CONNECT(const char* host, std::int32_t port, std::int32_t peer_id, std::int32_t kind);
// A TCP server end listens on every local IPv4 address, so that a client
// end on this machine or another reaches it; host is not read.
void SV_BIND(std::int32_t& port, std::int32_t peer_id, std::int32_t kind, std::string_view host);
void SV_LISTEN(std::int32_t backlog, std::int32_t port, std::int32_t index, std::int32_t kind);
// One accept attempt on every server end of port, each waiting 10 to 999
// ms. An end without a socket (its port was taken) first binds the port and
// listens again; while that fails, the attempt only waits, silently.
bool SV_ACCEPT(std::int32_t port, std::int32_t index, std::int32_t kind);
// The system's reason (an errno value) why the last TCP server end of port
// has no socket to listen on: its port could not be bound or listened on,
// at SV_BIND and at every attempt since. 0 when it listens or is connected,
// and for a bus channel.
int LineEndBindError(std::int32_t port, std::int32_t kind);

void CL_GET_INT(std::int32_t index, std::int32_t& out, std::int32_t port, std::int32_t kind);
void CL_GET_REAL(std::int32_t index, double& out, std::int32_t port, std::int32_t kind);
void CL_PUT_INT(std::int32_t index, std::int32_t value, std::int32_t port, std::int32_t kind);
void CL_PUT_REAL(std::int32_t index, double value, std::int32_t port, std::int32_t kind);
// Text of a line end's message: GET takes the next NUL-ended string (empty
// when there is none) blank-padded into the n characters of out; PUT
// appends at most 511 characters of a NUL-ended text, with its NUL.
void CL_GET_STR(std::int32_t index, std::int32_t n, char* out, std::int32_t port, std::int32_t kind);
void CL_PUT_STR(std::int32_t index, const char* text, std::int32_t port, std::int32_t kind);
void CL_SEND(std::int32_t index, std::int32_t port, std::int32_t kind);
bool CL_RECV(std::int32_t index, bool block, std::int32_t port, std::int32_t kind);
void CL_SEND_ALL();
std::int32_t CL_RECV_ALL();

void SV_GET_INT(std::int32_t index, std::int32_t& out, std::int32_t port, std::int32_t kind);
void SV_GET_REAL(std::int32_t index, double& out, std::int32_t port, std::int32_t kind);
void SV_PUT_INT(std::int32_t index, std::int32_t value, std::int32_t port, std::int32_t kind);
void SV_PUT_REAL(std::int32_t index, double value, std::int32_t port, std::int32_t kind);
void SV_GET_STR(std::int32_t index, std::int32_t n, char* out, std::int32_t port, std::int32_t kind);
void SV_PUT_STR(std::int32_t index, const char* text, std::int32_t port, std::int32_t kind);
void SV_SEND(std::int32_t index, std::int32_t port, std::int32_t kind);
bool SV_RECV(std::int32_t index, bool block, std::int32_t port, std::int32_t kind);
void SV_SEND_ALL();
std::int32_t SV_RECV_ALL();

// Starts the program at application (no search along PATH, no shell) with
// the arguments of command_line (blank-separated words, double quotes
// grouping blanks, \" a quote; its first word is the program's own name),
// once for every server end of port; both texts count at most 260
// characters. The process inherits the engine's environment and folder but
// no open file. A failure prints "CreateProcess failed (<errno>)." and
// returns false at once.
bool START_PROCESS(const char* application, const char* command_line, std::int32_t port);
// Waits for the processes started for the server ends of port to end.
void WAIT_PROCESS(std::int32_t port);

// The waits of the line exchange: what one wait for a line end's message
// ended in.
enum class LineWait { kMessage, kClosed, kTimeout };
// Waits for the next whole message of a TCP line end until the deadline
// (time_point::max(): without limit); the link is polled in slices of at
// most half a second, so a link that closes ends the wait at once. A bus end
// has its message after the RECV_ALL routine.
LineWait LineEndWait(bool server, std::int32_t port, std::int32_t kind,
                     std::chrono::steady_clock::time_point deadline);
// True when the end is a bus channel.
bool LineEndOnBus(bool server, std::int32_t kind);
// True when the end's message of the current bus wait has arrived.
bool LineEndReceived(bool server, std::int32_t port, std::int32_t kind);
// Bytes not yet read of the end's received message (-1 when none).
std::int32_t LineEndRemaining(bool server, std::int32_t port, std::int32_t kind);
// SV_ACCEPT waiting at most until the deadline (its wait of 10 to 999 ms cut
// to the time left).
bool LineEndAccept(std::int32_t port, std::int32_t kind, std::chrono::steady_clock::time_point deadline);
// CL_CONNECT giving up at the deadline (a host that does not answer).
bool LineEndConnect(const char* host, std::int32_t port, std::int32_t peer_id, std::int32_t kind,
                    std::chrono::steady_clock::time_point deadline);
// The bus RECV_ALL routines with a deadline (time_point::max(): without
// limit).
std::int32_t CL_RECV_ALL_UNTIL(std::chrono::steady_clock::time_point deadline);
std::int32_t SV_RECV_ALL_UNTIL(std::chrono::steady_clock::time_point deadline);

// The limits of the line-end waits, from the launch option "-knitimeout"
// (seconds). The connection phase of the first run gives up after that
// time, 30 s by default. Every later wait (the start-up handshake and the
// messages of every step) has no limit unless the option was given: the
// other process may be held by its front end (a pause) for any time, and a
// link that closes ends the wait at once.
std::chrono::milliseconds LineConnectTimeout();
// The limit of the waits after the connection phase; none without the
// option.
std::optional<std::chrono::milliseconds> LineWaitTimeout();
// The option's value: both limits.
void SetLineLinkTimeout(std::chrono::milliseconds timeout);

}  // namespace kalvo
