// Co-simulation channels over the message bus.
#include "host/cosim.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "host/msgbus.hpp"
#include "host/msgbus_abi.h"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

// The single registry every COSIM_ routine looks channels up in. ReceiveMessage also uses it to
// hand each incoming frame to the channel named in the frame's first four bytes.
Cosimulation::ChannelManager gChannelManager;
// Shared by Send and ReceiveMessage: each call builds or reads one whole frame in it before the
// next call reuses the block.
CosimBuffer gCosimBuffer;

// Grows only, and the old bytes are not carried over, so callers write or receive the whole frame
// after reserving. Example: capacity 32, Reserve(60) gives a fresh 60-byte block; a later
// Reserve(40) does nothing.
void CosimBuffer::Reserve(std::uint64_t n) {
  if (capacity >= n) return;
  data.reset(new unsigned char[n]);
  capacity = n;
}

namespace Cosimulation {

namespace {

// The largest frame taken from the bus.
constexpr std::uint64_t kMaxFrame = 64ull * 1024ull * 1024ull;
// Read by WaitLimit each time a wait starts; SetReceiveTimeout changes it for every later wait.
std::int64_t g_timeout_ms = 30000;

// Most significant byte first: 0x01020304 is written as the bytes 01 02 03 04.
void put_u32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Copies the double's bit pattern into an integer and writes it most significant byte first, the
// order get_real reads back.
void put_real(unsigned char* p, double x) {
  std::uint64_t v = 0;
  std::memcpy(&v, &x, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

// Inverse of put_u32: the bytes 01 02 03 04 give 0x01020304.
std::uint32_t get_u32(const unsigned char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
  return v;
}

// Inverse of put_real: rebuilds the 64-bit pattern big-endian and copies it into a double, so NaN
// and infinities arrive bit for bit and Store can test them.
double get_real(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  double x = 0.0;
  std::memcpy(&x, &v, 8);
  return x;
}

// Counts below 0 are taken as 0.
std::int32_t count_of(std::int32_t n) { return n > 0 ? n : 0; }

}  // namespace

// A wait already under way keeps the deadline it took from WaitLimit.
void SetReceiveTimeout(std::int64_t milliseconds) { g_timeout_ms = milliseconds; }

// The array is value-initialised, so every value starts at 0.0; a negative count gives an empty
// array.
Message::Message(std::int32_t count)
    : values(new double[static_cast<std::size_t>(count_of(count))]()) {}

Message::~Message() {
  // The rest of the list, without one level of recursion per message.
  Message* m = next;
  // Cut off before the loop so each deleted message has a null next and frees only itself.
  next = nullptr;
  while (m != nullptr) {
    Message* after = m->next;
    m->next = nullptr;
    delete m;
    m = after;
  }
}

// The counts are clamped first, and members are initialised in declaration order, so outgoing_,
// spare_ and send_size_ all see the clamped counts. One spare message is ready from the start.
// send_size_ is 12 header bytes plus 8 per value: 3 values give 36.
Channel::Channel(std::int32_t peer_id, std::int32_t channel_id, std::int32_t receive_count,
                 std::int32_t send_count)
    : peer_id_(peer_id),
      channel_id_(channel_id),
      receive_count_(count_of(receive_count)),
      send_count_(count_of(send_count)),
      outgoing_(send_count_),
      spare_(new Message(receive_count_)),
      send_size_(8 * send_count_ + 12) {}

// Deleting a list head frees the whole list through Message's destructor, so these two deletes
// free every received and spare message.
Channel::~Channel() {
  delete received_;
  delete spare_;
}

// Walks the list on every call, so its cost grows with the list.
std::int32_t Channel::received_size() const {
  std::int32_t n = 0;
  for (const Message* m = received_; m; m = m->next) ++n;
  return n;
}

std::int32_t Channel::spare_size() const {
  std::int32_t n = 0;
  for (const Message* m = spare_; m; m = m->next) ++n;
  return n;
}

// The value waits in outgoing_ until Send writes it out and resets it.
void Channel::SetValue(double value, std::int32_t index) {
  if (index < 0 || index >= send_count_) throw Error("Index out of bounds");
  outgoing_.values[static_cast<std::size_t>(index)] = value;
}

// Builds the header and values in the shared buffer and hands send_size_ bytes to the bus for the
// peer's low 16 bits. Each value is zeroed once written, so one not set again before the next Send
// goes out as 0.0.
void Channel::Send(double time) {
  const std::uint64_t size = static_cast<std::uint64_t>(send_size_);
  gCosimBuffer.Reserve(size);
  unsigned char* p = gCosimBuffer.data.get();
  put_u32(p, static_cast<std::uint32_t>(channel_id_));
  put_real(p + 4, time);
  for (std::int32_t i = 0; i < send_count_; ++i) {
    double& v = outgoing_.values[static_cast<std::size_t>(i)];
    put_real(p + 12 + 8 * i, v);
    v = 0.0;
  }
  BusSendClient(peer_id_ & 0xffff, p, send_size_, 0);
}

// Frames shorter than the header plus this channel's values are dropped; longer ones are taken and
// their extra bytes ignored. Example: 2 values need at least 28 bytes.
void Channel::Store(const unsigned char* frame, std::uint64_t size) {
  if (size < static_cast<std::uint64_t>(8 * receive_count_ + 12)) return;
  // A frame without a finite time cannot be placed in time: kept, it would
  // stay at the head of the list and answer every later request.
  const double time = get_real(frame + 4);
  if (!std::isfinite(time)) return;
  // A spare message is reused when there is one, else one is allocated; appending at the tail
  // keeps the list in arrival order.
  Message* m = spare_;
  if (m != nullptr) {
    spare_ = m->next;
    m->next = nullptr;
  } else {
    m = new Message(receive_count_);
  }
  m->time = time;
  for (std::int32_t i = 0; i < receive_count_; ++i)
    m->values[static_cast<std::size_t>(i)] = get_real(frame + 12 + 8 * i);
  if (received_tail_) {
    received_tail_->next = m;
  } else {
    received_ = m;
  }
  received_tail_ = m;
}

// Splices the whole received list in front of the spares in constant time through the tail
// pointer; nothing is freed.
void Channel::ForgetReceived() {
  if (!received_) return;
  received_tail_->next = spare_;
  spare_ = received_;
  received_ = nullptr;
  received_tail_ = nullptr;
}

// Answers from the first received message whose time is at or after the time asked for, recycling
// older ones first. Example: messages at 1.0, 2.0 and 3.0 and a request for 2.0 send 1.0 to the
// spares and answer from 2.0. With nothing left it reads frames from the peer until one for this
// channel arrives, then looks again, until the deadline passes.
double Channel::GetValue(double time, std::int32_t index) {
  if (index < 0 || index >= receive_count_) throw Error("Index out of bounds");
  // The wait, when there is one, is counted from here: frames that cannot
  // answer (too short, without a time, too old, for other channels) do not
  // start it again.
  bool waiting = false;
  Deadline deadline{};
  for (;;) {
    // Messages older than the time asked for go to the spare list in one piece.
    Message* first_old = received_;
    Message* last_old = nullptr;
    // Only the leading run of older messages is taken: the scan stops at the first message at or
    // after the time asked for.
    for (Message* m = received_; m && m->time < time; m = m->next) last_old = m;
    if (last_old) {
      received_ = last_old->next;
      if (!received_) received_tail_ = nullptr;
      last_old->next = spare_;
      spare_ = first_old;
    }
    // The head answers even when its time is later than the one asked for.
    if (received_) return received_->values[static_cast<std::size_t>(index)];
    if (!waiting) {
      waiting = true;
      // Set only on the first empty pass, so later passes share one deadline.
      deadline = WaitLimit();
    } else if (Clock::now() >= deadline) {
      throw Error("No data received");
    }
    // Frames for other channels are stored in those channels on the way. A frame with this id ends
    // the inner loop, and the outer loop looks again, since Store may have dropped that frame.
    while (ReceiveMessage(peer_id_, deadline) != channel_id_) {
      if (Clock::now() >= deadline) throw Error("No data received");
    }
  }
}

// Built on the steady clock, so changes to the wall-clock time do not move a deadline.
Deadline WaitLimit() { return Clock::now() + std::chrono::milliseconds(g_timeout_ms); }

std::int32_t ReceiveMessage(std::int32_t peer_id) { return ReceiveMessage(peer_id, WaitLimit()); }

// Polls the bus with a peek and no buffer until it reports something. The clock is read only on
// every 256th pass. A size of 4 bytes or fewer, too short for a channel id, throws "No data
// received", as does a receive that yields nothing.
std::int32_t ReceiveMessage(std::int32_t peer_id, Deadline deadline) {
  const int peer = peer_id & 0xffff;
  int size = KALVO_BUS_NOTHING;
  for (long iteration = 0;; ++iteration) {
    size = BusPeekClient(peer, nullptr, 0, 0);
    if (size != KALVO_BUS_NOTHING) break;
    if ((iteration & 255) == 0 && Clock::now() >= deadline) break;
    // The pass count is handed on to BusIdle.
    BusIdle(iteration);
  }
  if (size <= 4) throw Error("No data received");
  if (static_cast<std::uint64_t>(size) > kMaxFrame)
    throw Error("Frame of " + std::to_string(size) + " bytes refused (more than 64 MiB)");
  // At least the peeked size is reserved, and the whole capacity is then offered to the receive.
  gCosimBuffer.Reserve(static_cast<std::uint64_t>(size));
  const int got = BusRecvClient(peer, gCosimBuffer.data.get(),
                                static_cast<int>(gCosimBuffer.capacity), 0);
  if (got <= 0) throw Error("No data received");
  // The id is returned even when no channel has it (the frame is then dropped); this return value
  // is how GetValue tells its own frames from others.
  const std::int32_t id = static_cast<std::int32_t>(get_u32(gCosimBuffer.data.get()));
  if (Channel* c = gChannelManager.Find(id))
    c->Store(gCosimBuffer.data.get(), static_cast<std::uint64_t>(got));
  return id;
}

ChannelManager::~ChannelManager() { Clear(); }

// Ownership is taken before any check: on every false the unique_ptr deletes the channel, so the
// caller must not use the pointer afterwards. The table keeps a raw pointer, and owned_ keeps the
// object alive.
bool ChannelManager::Add(Channel* channel) {
  std::unique_ptr<Channel> owned(channel);
  if (!channel || channel->channel_id() <= 0) return false;
  if (!channels_.Insert(channel, channel->channel_id())) return false;
  owned_.push_back(std::move(owned));
  return true;
}

Channel* ChannelManager::Find(std::int32_t channel_id) const {
  return channels_.FindAs<Channel>(channel_id);
}

void ChannelManager::ForgetReceived() {
  for (const auto& c : owned_) c->ForgetReceived();
}

// Every id leaves the table before the channels are destroyed, so Find cannot return a freed
// channel.
void ChannelManager::Clear() {
  for (const auto& c : owned_) channels_.Remove(c->channel_id());
  owned_.clear();
}

}  // namespace Cosimulation

namespace {

// Declared noreturn: control does not come back to the calling COSIM_ routine after ABORTRUN.
[[noreturn]] void stop(const char* routine, const std::exception& e) {
  POSTMSG(0, 0, 2, 1, e.what());
  ABORTRUN(routine, 1);
}

}  // namespace

// An id already open is left as it is, counts unchanged. The case passes SENDCOUNT before
// RECVCOUNT, and the constructor takes receive before send, hence the swapped order below.
void COSIM_OPEN(const std::int32_t& PEERID, const std::int32_t& CHANNELID,
                const std::int32_t& SENDCOUNT, const std::int32_t& RECVCOUNT) {
  if (gChannelManager.Find(CHANNELID)) return;
  gChannelManager.Add(new Cosimulation::Channel(PEERID, CHANNELID, RECVCOUNT, SENDCOUNT));
}

void COSIM_SET(const std::int32_t& CHANNELID, const std::int32_t& INDEX, const double& VALUE) {
  Cosimulation::Channel* c = gChannelManager.Find(CHANNELID);
  if (!c) return;
  try {
    c->SetValue(VALUE, INDEX);
  } catch (const std::exception& e) {
    stop("COSIM_SET", e);
  }
}

void COSIM_SEND(const std::int32_t& CHANNELID, const double& TIME) {
  Cosimulation::Channel* c = gChannelManager.Find(CHANNELID);
  if (!c) return;
  try {
    c->Send(TIME);
  } catch (const std::exception& e) {
    stop("COSIM_SEND", e);
  }
}

void COSIM_GET(const std::int32_t& CHANNELID, const double& TIME, const std::int32_t& INDEX,
               double& VALUE) {
  Cosimulation::Channel* c = gChannelManager.Find(CHANNELID);
  if (!c) return;
  try {
    VALUE = c->GetValue(TIME, INDEX);
  } catch (const std::exception& e) {
    stop("COSIM_GET", e);
  }
}

void COSIM_NEWRUN() { gChannelManager.ForgetReceived(); }

}  // namespace kalvo
