// Links between the two ends of a transmission line held by two engine
// processes: bus channel sets and TCP line ends.
#include "host/line_links.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/link.hpp"
#include "host/link_error.hpp"
#include "host/msgbus.hpp"
#include "host/msgbus_abi.h"
#include "include/orvenv3.hpp"

namespace kalvo {

// Channel sets of the line ends that use the message bus, keyed by port: client ends here, server
// ends in gServerPool.
ClientExchange gClientPool;
ClientExchange gServerPool;
// TCP line ends, one entry per connect or bind. Several entries may share a port, and the per-port
// operations below act on each of them.
std::vector<ClientLine> gClientLines;
std::vector<ServerLine> gServerLines;

namespace {

// The wait limit stays unset until SetLineLinkTimeout gives both limits the same value.
std::chrono::milliseconds g_connect_timeout{30000};
std::optional<std::chrono::milliseconds> g_wait_timeout;

// The longest single poll of a wait without limit: the link is looked at
// again after each.
constexpr long long kWaitSliceMs = 500;

constexpr const char* kChannelNotFound = "Channel not found";
constexpr const char* kSecondMessage = "Second message for one line end within one step";
constexpr const char* kBusTimeout = "No message from the other process within the time limit";

}  // namespace

std::chrono::milliseconds LineConnectTimeout() { return g_connect_timeout; }
std::optional<std::chrono::milliseconds> LineWaitTimeout() { return g_wait_timeout; }
void SetLineLinkTimeout(std::chrono::milliseconds timeout) {
  g_connect_timeout = timeout;
  g_wait_timeout = timeout;
}

// ------------------------------------------------------------ buffer pool

ClientExchange::BufferPool::BufferPool(std::int32_t capacity) : capacity_(capacity) {
  // Receive and send buffers are paired by index. Each is held by a unique_ptr, so a buffer keeps
  // its address when the vectors grow, and the raw pointers that channels hold still point at it.
  receive_.reserve(static_cast<std::size_t>(capacity));
  send_.reserve(static_cast<std::size_t>(capacity));
}

ClientExchange::BufferPool::~BufferPool() {
  while (!receive_.empty()) {
    receive_.pop_back();
    send_.pop_back();
  }
}

void ClientExchange::BufferPool::Clear() {
  while (!receive_.empty()) {
    receive_.pop_back();
    send_.pop_back();
  }
  count_ = 0;
}

std::int32_t ClientExchange::BufferPool::AddPair() {
  // Capacity doubles until it exceeds count_ + 1: at 32 with 31 pairs it becomes 64.
  if (count_ + 1 >= capacity_) {
    while (capacity_ <= count_ + 1) capacity_ *= 2;
    receive_.reserve(static_cast<std::size_t>(capacity_));
    send_.reserve(static_cast<std::size_t>(capacity_));
  }
  receive_.push_back(std::make_unique<ExchangeBuffer>());
  send_.push_back(std::make_unique<ExchangeBuffer>());
  return count_++;
}

ExchangeBuffer* ClientExchange::BufferPool::ReceiveBuffer(std::int32_t i, std::int32_t n) {
  if (i < 0 || i >= count_) return nullptr;
  ExchangeBuffer* b = receive_[static_cast<std::size_t>(i)].get();
  // The position goes back to 0 first, so Reserve(n) leaves room for a whole n-byte message from
  // the start.
  b->set_position(0);
  b->Reserve(n);
  return b;
}

ExchangeBuffer* ClientExchange::BufferPool::SendBuffer(std::int32_t i) {
  if (i < 0 || i >= count_) return nullptr;
  return send_[static_cast<std::size_t>(i)].get();
}

// ------------------------------------------------------------ channel set

ClientExchange::ClientExchange() : pool_(32) {}

ClientExchange::~ClientExchange() {
  while (!owned_.empty()) owned_.pop_back();
}

void ClientExchange::Reset() {
  // The table holds raw pointers to the owned channels, so their keys are removed before the
  // channels are destroyed.
  for (const auto& c : owned_) channels_.Remove(c->key);
  while (!owned_.empty()) owned_.pop_back();
  pool_.Clear();
  taken_ = 0;
}

void ClientExchange::AddChannel(std::int32_t peer_id, std::int32_t key) {
  // A second channel for a key is ignored; the first keeps its peer.
  if (Find(key)) return;  // one channel per key
  const std::int32_t pair = pool_.AddPair();
  auto channel = std::make_unique<ClientChannel>();
  channel->key = key;
  channel->peer_id = peer_id;
  channel->send = pool_.SendBuffer(pair);
  channel->send->set_position(0);
  // Every bus message starts with its channel key in this machine's byte order. ReceiveOne reads
  // the key back to find the channel, and SendAll resets to position 4 so the key stays.
  channel->send->Write(&key, 4, false);
  // Insert refuses keys of 0 or below, so such a port raises the hashing error here.
  if (!channels_.Insert(channel.get(), key)) throw LinkError(link_text::kHashing);
  owned_.push_back(std::move(channel));
}

void ClientExchange::PutInt(std::int32_t key, std::int32_t value) {
  // Values go in this machine's byte order, without the per-value reversal of Exchange. An unknown
  // key drops the value.
  if (ClientChannel* c = Find(key)) c->send->Write(&value, 4, false);
}

void ClientExchange::PutDouble(std::int32_t key, double value) {
  if (ClientChannel* c = Find(key)) c->send->Write(&value, 8, false);
}

void ClientExchange::PutString(std::int32_t key, std::string_view text) {
  ClientChannel* c = Find(key);
  if (!c) return;
  // The text ends at its first NUL and is cut to 511 characters; one NUL follows.
  const std::size_t n = std::min<std::size_t>(text.find('\0') == std::string_view::npos
                                                  ? text.size()
                                                  : text.find('\0'),
                                              kExchangeStringBuffer - 1);
  c->send->Write(text.data(), static_cast<std::int32_t>(n), false);
  const char nul = '\0';
  c->send->Write(&nul, 1, false);
}

void ClientExchange::GetInt(std::int32_t key, std::int32_t& out) {
  ClientChannel* c = Find(key);
  // out keeps its value when the channel is unknown, had no message this round, or holds fewer
  // than 4 more bytes.
  if (!c || !c->received || c->received_end - c->received->position() < 4) return;
  c->received->Read(&out, 4, false);
}

void ClientExchange::GetDouble(std::int32_t key, double& out) {
  ClientChannel* c = Find(key);
  if (!c || !c->received || c->received_end - c->received->position() < 8) return;
  c->received->Read(&out, 8, false);
}

void ClientExchange::GetString(std::int32_t key, char* out, std::size_t size) {
  ClientChannel* c = Find(key);
  if (!c || !c->received || size == 0) return;
  std::size_t n = 0;
  // Reads byte by byte to the NUL or the message end. Characters past size - 1 are read and
  // dropped, so the next value starts behind the terminator: with size 4 and "hello", out is
  // "hel".
  while (c->received->position() < c->received_end) {
    char ch = 0;
    c->received->Read(&ch, 1, false);
    if (ch == '\0') break;
    if (n + 1 < size) out[n++] = ch;
  }
  out[n] = '\0';
}

std::int32_t ClientExchange::Remaining(std::int32_t key) const {
  const ClientChannel* c = Find(key);
  // -1 for an unknown channel or one with no message yet; otherwise the bytes left behind the key.
  if (!c || !c->received) return -1;
  return c->received_end - c->received->position();
}

bool ClientExchange::Received(std::int32_t key) const {
  const ClientChannel* c = Find(key);
  return c && c->received;
}

void ClientExchange::SendAll() {
  for (const auto& c : owned_) {
    // Each channel sends one message per call, even when it holds only its key, which matches
    // ReceiveAll waiting for one message per channel. Only the low 16 bits of peer_id go to the
    // bus.
    BusSendClient(c->peer_id & 0xffff, c->send->data(), c->send->position(), 0);
    c->send->set_position(4);  // the key stays
  }
}

void ClientExchange::ClearReceived() {
  // The buffers stay in the pool; only the channels' hold on them ends.
  for (const auto& c : owned_) c->received = nullptr;
  taken_ = 0;
}

void ClientExchange::ReceiveOne(ClientChannel& channel, void (*callback)(std::int32_t), long& idle) {
  const int peer = channel.peer_id & 0xffff;
  // Looks at the next message from the channel's peer. The result is taken as that message's size,
  // or KALVO_BUS_NOTHING when none waits.
  const int size = BusPeekClient(peer, nullptr, 0, 1);
  if (size == KALVO_BUS_NOTHING) {
    // idle counts empty looks in a row and is reset when a message arrives.
    BusIdle(idle++);
    return;
  }
  if (size < 0) throw LinkError(link_text::kTransportClosed);
  // A message must at least hold its 4-byte key.
  if (size < 4 || size > kExchangeMaxMessage) throw LinkError(link_text::kBadLength);
  // taken_ counts this round's messages. There is one receive buffer per channel, so one message
  // more means some channel sent twice.
  if (taken_ >= pool_.count()) throw LinkError(kSecondMessage);
  // Buffers are used in arrival order, not by channel.
  ExchangeBuffer* buffer = pool_.ReceiveBuffer(taken_, size);
  const int got = BusRecvClient(peer, buffer->data(), buffer->capacity(), 0);
  if (got < 4) throw LinkError(link_text::kTransportError);
  std::int32_t key = 0;
  buffer->Read(&key, 4, false);
  // The key decides the channel, not the peer that was looked at, so channels sharing a peer may
  // get their message through another channel's look.
  ClientChannel* owner = Find(key);
  if (!owner) throw LinkError(kChannelNotFound);
  if (owner->received) throw LinkError(kSecondMessage);
  owner->received = buffer;
  // received_end counts from the buffer start with the key included, so right after the key
  // Remaining is got - 4.
  owner->received_end = got;
  idle = 0;
  if (callback) callback(key);
  ++taken_;
}

void ClientExchange::ReceivePass(void (*callback)(std::int32_t), long& idle) {
  for (const auto& c : owned_) {
    // Channels already served, perhaps through another channel's look, are skipped.
    if (!c->received) ReceiveOne(*c, callback, idle);
  }
}

std::int32_t ClientExchange::ReceiveAll(void (*callback)(std::int32_t),
                                        std::chrono::steady_clock::time_point deadline) {
  // Last round's messages are dropped; the loop ends when every channel has one.
  ClearReceived();
  const std::int32_t want = pool_.count();
  long idle = 0;
  while (taken_ < want) {
    ReceivePass(callback, idle);
    // The deadline is checked after each full pass, so a pass that completes every channel returns
    // even when late. Example: with 3 channels and only 2 messages in at the deadline, LinkError
    // with kBusTimeout.
    if (taken_ < want && std::chrono::steady_clock::now() >= deadline) throw LinkError(kBusTimeout);
  }
  return taken_;
}

// ------------------------------------------------------------ TCP line ends

namespace {

bool bus_kind(std::int32_t kind, std::int32_t tcp_kind) {
  // tcp_kind is the kind that keeps an end on TCP: callers pass 4 for client ends and 3 for server
  // ends. Without gBusChannels every end is TCP.
  return gBusChannels && kind != tcp_kind;
}

template <class Lines>
ExchangeTcp* last_of(Lines& lines, std::int32_t port) {
  // The last entry of the port that has a connection, for results that must come from one end.
  ExchangeTcp* found = nullptr;
  for (auto& l : lines)
    if (l.port == port && l.connection) found = l.connection.get();
  return found;
}

// Every entry of port that has a connection object.
template <class Lines, class F>
void each_line(Lines& lines, std::int32_t port, F&& f) {
  for (auto& l : lines)
    if (l.port == port && l.connection) f(l);
}

template <class Lines, class F>
void each_of(Lines& lines, std::int32_t port, F&& f) {
  // Every matching entry gets the call, so a put reaches each end of the port and a get leaves the
  // last end's value.
  each_line(lines, port, [&f](auto& l) { f(*l.connection); });
}

// A caller's NUL-ended text, read no further than the 511 characters a
// message string holds.
std::string_view bounded_text(const char* text) {
  if (text == nullptr) return {};
  // strnlen bounds the read, so text with no NUL in its first 511 characters is cut there.
  return std::string_view(text, ::strnlen(text, kExchangeStringBuffer - 1));
}

template <class Lines>
void get_str(ClientExchange& pool, Lines& lines, bool bus, std::int32_t n, char* out, std::int32_t port) {
  char buffer[kExchangeStringBuffer];
  // Stays empty when nothing is read, as for an unknown port or a round without a message.
  buffer[0] = '\0';
  if (bus)
    pool.GetString(port, buffer, sizeof buffer);
  else
    each_of(lines, port, [&buffer](ExchangeTcp& e) { e.GetString(buffer, sizeof buffer); });
  // out receives the text through ToPaddedText with its size n.
  ToPaddedText(out, buffer, n);
}

template <class Lines>
void put_str(ClientExchange& pool, Lines& lines, bool bus, const char* text, std::int32_t port) {
  const std::string_view t = bounded_text(text);
  if (bus) return pool.PutString(port, t);
  each_of(lines, port, [t](ExchangeTcp& e) { e.PutString(t); });
}

}  // namespace

void ReleaseLineLinks() {
  // TCP entries are dropped first, then both channel sets with their buffers.
  gClientLines.clear();
  gServerLines.clear();
  gClientPool.Reset();
  gServerPool.Reset();
}

namespace {

// A client end's connection; limit_ms: the longest wait for the host to
// answer (0: the system's own).
bool connect_end(const char* host, std::int32_t port, std::int32_t peer_id, std::int32_t kind, int limit_ms) {
  // A bus end needs no connection: the channel is added, host is ignored, and the call succeeds at
  // once.
  if (bus_kind(kind, 4)) {
    gClientPool.AddChannel(peer_id, port);
    return true;
  }
  auto connection = std::make_unique<ExchangeTcp>();
  // A failed attempt prints nothing and records nothing, so a caller can retry afresh.
  connection->SetQuietConnect(true);
  connection->SetConnectLimit(limit_ms);
  if (!connection->Connect(host ? host : "", port)) return false;
  gClientLines.push_back(ClientLine{port, std::move(connection)});
  return true;
}

}  // namespace

bool CL_CONNECT(const char* host, std::int32_t port, std::int32_t peer_id, std::int32_t kind) {
  // Limit 0: the system's own connection wait.
  return connect_end(host, port, peer_id, kind, 0);
}

void SV_BIND(std::int32_t& port, std::int32_t peer_id, std::int32_t kind, std::string_view) {
  // A bus server end is only a channel keyed by port, and port stays as given.
  if (bus_kind(kind, 3)) {
    gServerPool.AddChannel(peer_id, port);
    return;
  }
  auto connection = std::make_unique<ExchangeTcp>();
  // Bound to every local IPv4 address, since the host argument is not passed on.
  const std::int32_t bound = ExchangeBind(*connection, port);
  // errno, or EINVAL when errno is 0, so a failure is never recorded as 0.
  const int error = bound < 0 ? (errno != 0 ? errno : EINVAL) : 0;
  // Port 0: the port the system chose, or -1 when the bind failed. A failed
  // bind still leaves its entry, without a socket: its accept attempts bind
  // the port again (a port taken by another socket may come free).
  if (port == 0) port = bound;
  ServerLine line;
  line.port = port;
  line.connection = std::move(connection);
  line.bind_error = error;
  gServerLines.push_back(std::move(line));
}

void SV_LISTEN(std::int32_t backlog, std::int32_t port, std::int32_t, std::int32_t kind) {
  if (bus_kind(kind, 3)) return;
  for (ServerLine& l : gServerLines) {
    // Ends already connected are left alone, so a repeated listen does not touch a live link.
    if (l.port != port || !l.connection || l.connection->handshake_done()) continue;
    // The backlog is kept even for an unbound end, so accept_end can listen with it after binding
    // again.
    l.backlog = backlog;
    if (l.bind_error != 0) continue;
    if (l.connection->Listen(backlog) != 0) {
      l.bind_error = errno != 0 ? errno : EINVAL;
      // Closing the socket and recording the error makes the next accept attempt bind afresh.
      l.connection->CloseSocket();
    }
  }
}

namespace {

// One accept attempt of a server end, waiting at most limit_ms. An end
// whose port could not be bound tries to bind and listen again first; when
// that fails too, the attempt is only its wait.
bool accept_end(ServerLine& l, int limit_ms) {
  // port > 0: an end whose bind of port 0 failed holds -1 and cannot bind again.
  if (l.bind_error != 0 && l.port > 0) {
    const bool listening =
        ExchangeBind(*l.connection, l.port) >= 0 && l.connection->Listen(l.backlog) == 0;
    // errno from the bind, or from Listen when the bind worked; Listen is skipped after a failed
    // bind.
    const int error = errno;
    if (listening) {
      l.bind_error = 0;
    } else {
      l.connection->CloseSocket();
      l.bind_error = error != 0 ? error : EINVAL;
    }
  }
  // Without a socket, Accept only waits and returns false.
  return l.connection->Accept(limit_ms);
}

// One accept attempt on every server end of port; true when the last one
// connected.
bool accept_on(std::int32_t port, int limit_ms) {
  bool result = false;
  // result is the last end's; an earlier end that connects is not reported.
  each_line(gServerLines, port, [&result, limit_ms](ServerLine& l) { result = accept_end(l, limit_ms); });
  return result;
}

}  // namespace

bool SV_ACCEPT(std::int32_t port, std::int32_t, std::int32_t kind) {
  if (bus_kind(kind, 3)) return true;
  return accept_on(port, 999);
}

int LineEndBindError(std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 3)) return 0;
  int error = 0;
  // The last end's error; 0 with no end.
  each_line(gServerLines, port, [&error](const ServerLine& l) { error = l.bind_error; });
  return error;
}

void CL_GET_INT(std::int32_t, std::int32_t& out, std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 4)) {
    // Zeroed first so a missing bus value reads as 0. On TCP, out keeps its value when the port
    // has no end.
    out = 0;
    gClientPool.GetInt(port, out);
    return;
  }
  each_of(gClientLines, port, [&out](ExchangeTcp& e) { e.GetInt(out); });
}

void CL_GET_REAL(std::int32_t, double& out, std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 4)) {
    out = 0.0;
    gClientPool.GetDouble(port, out);
    return;
  }
  each_of(gClientLines, port, [&out](ExchangeTcp& e) { e.GetDouble(out); });
}

void CL_PUT_INT(std::int32_t, std::int32_t value, std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 4)) return gClientPool.PutInt(port, value);
  each_of(gClientLines, port, [value](ExchangeTcp& e) { e.PutInt(value); });
}

void CL_PUT_REAL(std::int32_t, double value, std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 4)) return gClientPool.PutDouble(port, value);
  each_of(gClientLines, port, [value](ExchangeTcp& e) { e.PutDouble(value); });
}

void CL_GET_STR(std::int32_t, std::int32_t n, char* out, std::int32_t port, std::int32_t kind) {
  get_str(gClientPool, gClientLines, bus_kind(kind, 4), n, out, port);
}

void CL_PUT_STR(std::int32_t, const char* text, std::int32_t port, std::int32_t kind) {
  put_str(gClientPool, gClientLines, bus_kind(kind, 4), text, port);
}

void CL_SEND(std::int32_t, std::int32_t port, std::int32_t kind) {
  // Bus values leave only with CL_SEND_ALL.
  if (bus_kind(kind, 4)) return;
  each_of(gClientLines, port, [](ExchangeTcp& e) { e.Send(); });
}

bool CL_RECV(std::int32_t, bool block, std::int32_t port, std::int32_t kind) {
  // Bus messages arrive only with CL_RECV_ALL, so this reports success at once.
  if (bus_kind(kind, 4)) return true;
  bool result = false;
  // The result of the port's last end.
  each_of(gClientLines, port, [&result, block](ExchangeTcp& e) { result = e.Receive(block); });
  return result;
}

void CL_SEND_ALL() { gClientPool.SendAll(); }
std::int32_t CL_RECV_ALL() { return gClientPool.ReceiveAll(); }

void SV_GET_INT(std::int32_t, std::int32_t& out, std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 3)) {
    out = 0;
    gServerPool.GetInt(port, out);
    return;
  }
  each_of(gServerLines, port, [&out](ExchangeTcp& e) { e.GetInt(out); });
}

void SV_GET_REAL(std::int32_t, double& out, std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 3)) {
    out = 0.0;
    gServerPool.GetDouble(port, out);
    return;
  }
  each_of(gServerLines, port, [&out](ExchangeTcp& e) { e.GetDouble(out); });
}

void SV_PUT_INT(std::int32_t, std::int32_t value, std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 3)) return gServerPool.PutInt(port, value);
  each_of(gServerLines, port, [value](ExchangeTcp& e) { e.PutInt(value); });
}

void SV_PUT_REAL(std::int32_t, double value, std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 3)) return gServerPool.PutDouble(port, value);
  each_of(gServerLines, port, [value](ExchangeTcp& e) { e.PutDouble(value); });
}

void SV_GET_STR(std::int32_t, std::int32_t n, char* out, std::int32_t port, std::int32_t kind) {
  get_str(gServerPool, gServerLines, bus_kind(kind, 3), n, out, port);
}

void SV_PUT_STR(std::int32_t, const char* text, std::int32_t port, std::int32_t kind) {
  put_str(gServerPool, gServerLines, bus_kind(kind, 3), text, port);
}

void SV_SEND(std::int32_t, std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 3)) return;
  each_of(gServerLines, port, [](ExchangeTcp& e) { e.Send(); });
}

bool SV_RECV(std::int32_t, bool block, std::int32_t port, std::int32_t kind) {
  if (bus_kind(kind, 3)) return true;
  bool result = false;
  each_of(gServerLines, port, [&result, block](ExchangeTcp& e) { result = e.Receive(block); });
  return result;
}

void SV_SEND_ALL() { gServerPool.SendAll(); }
std::int32_t SV_RECV_ALL() { return gServerPool.ReceiveAll(); }

namespace {

// The words of a command line: blanks separate, double quotes group, a
// backslash before a quote makes it part of the word.
std::vector<std::string> command_words(std::string_view line) {
  // Example: a "b c" d\"e gives the words a, b c and d"e. A bare "" gives one empty word, and a
  // quote left open runs to the end of the line.
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      word.push_back('"');
      in_word = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

constexpr std::size_t kProcessText = 260;

std::string process_text(const char* text) {
  if (text == nullptr) return {};
  // At most 260 characters are taken.
  return std::string(text, ::strnlen(text, kProcessText));
}

}  // namespace

bool START_PROCESS(const char* application, const char* command_line, std::int32_t port) {
  const std::string path = process_text(application);
  std::vector<std::string> words = command_words(process_text(command_line));
  // Without command words, the program's path is its only argument.
  if (words.empty()) words.push_back(path);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors from 3 up are closed in the child, so it inherits no line socket.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  bool started = true;
  // One child per server entry of the port. With no entry, nothing starts and the result is true.
  for (ServerLine& l : gServerLines) {
    if (l.port != port) continue;
    // Cleared first so a failed start leaves 0, which WAIT_PROCESS skips.
    l.process = 0;
    pid_t pid = 0;
    // posix_spawn takes the path as given, without a search of PATH, and returns the error number.
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    if (error != 0) {
      std::printf("CreateProcess failed (%d).\n", error);
      std::fflush(stdout);
      started = false;
      // Stops at the first failure; children started for earlier entries keep running and keep
      // their ids.
      break;
    }
    l.process = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

void WAIT_PROCESS(std::int32_t port) {
  for (ServerLine& l : gServerLines) {
    if (l.port != port || l.process <= 0) continue;
    int status = 0;
    // Retried when a signal interrupts; the exit status is not used.
    while (::waitpid(l.process, &status, 0) < 0 && errno == EINTR) {
    }
    // Reset so a second wait skips this child.
    l.process = 0;
  }
}

std::int32_t CL_RECV_ALL_UNTIL(std::chrono::steady_clock::time_point deadline) {
  return gClientPool.ReceiveAll(nullptr, deadline);
}

std::int32_t SV_RECV_ALL_UNTIL(std::chrono::steady_clock::time_point deadline) {
  return gServerPool.ReceiveAll(nullptr, deadline);
}

LineWait LineEndWait(bool server, std::int32_t port, std::int32_t kind,
                     std::chrono::steady_clock::time_point deadline) {
  using std::chrono::steady_clock;
  // A bus end does not wait. It only tells whether this round's ReceiveAll already gave the
  // channel a message.
  if (bus_kind(kind, server ? 3 : 4)) {
    return (server ? gServerPool : gClientPool).Received(port) ? LineWait::kMessage
                                                                : LineWait::kTimeout;
  }
  // The port's last end; a missing or closed one reports closed.
  ExchangeTcp* e = server ? last_of(gServerLines, port) : last_of(gClientLines, port);
  if (!e || e->IsClosed()) return LineWait::kClosed;
  // The end's own receive time-out is restored on every way out of the loop.
  const int before = e->receive_timeout();
  LineWait result = LineWait::kTimeout;
  for (;;) {
    const steady_clock::time_point now = steady_clock::now();
    if (now >= deadline) {
      // One last look without waiting.
      if (e->Receive(false)) result = LineWait::kMessage;
      else if (e->IsClosed()) result = LineWait::kClosed;
      break;
    }
    // With 1200 ms left, the receives wait 500, 500 and 200 ms, then take the final look without
    // waiting.
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // A whole slice, or what is left of the limit (at least 1 ms: a receive
    // time-out of 0 would wait without limit).
    e->SetReceiveTimeout(static_cast<int>(std::clamp<long long>(left, 1, kWaitSliceMs)));
    if (e->Receive(true)) {
      result = LineWait::kMessage;
      break;
    }
    // Not a time-out: the link closed or failed (reported by the receive).
    if (e->IsClosed() || !e->timed_out()) {
      result = LineWait::kClosed;
      break;
    }
  }
  e->SetReceiveTimeout(before);
  return result;
}

bool LineEndAccept(std::int32_t port, std::int32_t kind, std::chrono::steady_clock::time_point deadline) {
  if (bus_kind(kind, 3)) return true;
  // Milliseconds left, clamped to 0..999, so 0 once the deadline has passed.
  const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count();
  return accept_on(port, static_cast<int>(std::clamp<long long>(left, 0, 999)));
}

bool LineEndConnect(const char* host, std::int32_t port, std::int32_t peer_id, std::int32_t kind,
                    std::chrono::steady_clock::time_point deadline) {
  const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count();
  // At least 1 ms, since 0 would mean the system's own wait, so a deadline already passed still
  // gets one short attempt.
  return connect_end(host, port, peer_id, kind, static_cast<int>(std::clamp<long long>(left, 1, 1 << 30)));
}

bool LineEndOnBus(bool server, std::int32_t kind) { return bus_kind(kind, server ? 3 : 4); }

bool LineEndReceived(bool server, std::int32_t port, std::int32_t kind) {
  // TCP ends have no round of received messages, so false.
  if (!bus_kind(kind, server ? 3 : 4)) return false;
  return (server ? gServerPool : gClientPool).Received(port);
}

std::int32_t LineEndRemaining(bool server, std::int32_t port, std::int32_t kind) {
  // Bus: -1 when no message came this round. TCP: the last end's unread bytes, or -1 with no end.
  if (bus_kind(kind, server ? 3 : 4)) return (server ? gServerPool : gClientPool).Remaining(port);
  ExchangeTcp* e = server ? last_of(gServerLines, port) : last_of(gClientLines, port);
  return e ? e->Remaining() : -1;
}

}  // namespace kalvo
