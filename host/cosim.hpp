#pragma once
// Co-simulation channels: the engine and another simulator joined over the
// message bus. At chosen instants the engine sends a time-stamped set of
// values on a channel and reads the values the other side sent for a given
// time. Frames on the wire are big-endian whatever the host:
//   offset 0  u32 channel id, offset 4  f64 time, offset 12  count x f64.
// Received messages are recycled through a spare list, so a steady exchange
// allocates nothing once its first frames have arrived.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/hash_table.hpp"

namespace kalvo {

namespace Cosimulation {

// "Index out of bounds", "No data received" and the refusal of an oversized
// frame.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Message {
 public:
  explicit Message(std::int32_t count);
  virtual ~Message();  // destroys the rest of its list too
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  Message* next = nullptr;
  double time = 0.0;
  std::unique_ptr<double[]> values;
};

class Channel {
 public:
  Channel(std::int32_t peer_id, std::int32_t channel_id, std::int32_t receive_count,
          std::int32_t send_count);
  virtual ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void SetValue(double value, std::int32_t index);
  void Send(double time);
  double GetValue(double time, std::int32_t index);
  // Stores one received frame (ignored when shorter than this channel's or
  // when its time is not finite).
  void Store(const unsigned char* frame, std::uint64_t size);
  // Moves every received message to the spare list.
  void ForgetReceived();

  std::int32_t peer_id() const { return peer_id_; }
  std::int32_t channel_id() const { return channel_id_; }
  std::int32_t receive_count() const { return receive_count_; }
  std::int32_t send_count() const { return send_count_; }
  // Messages waiting in the received list and ready in the spare list.
  std::int32_t received_size() const;
  std::int32_t spare_size() const;

 private:
  std::int32_t peer_id_;
  std::int32_t channel_id_;
  std::int32_t receive_count_;
  std::int32_t send_count_;
  Message outgoing_;
  Message* received_ = nullptr;
  Message* received_tail_ = nullptr;
  Message* spare_ = nullptr;
  std::int32_t send_size_;
};

class ChannelManager {
 public:
  ChannelManager() = default;
  virtual ~ChannelManager();
  ChannelManager(const ChannelManager&) = delete;
  ChannelManager& operator=(const ChannelManager&) = delete;

  // Registers (and takes) a channel; false when its id is 0 or below or
  // already taken (the channel is then destroyed).
  bool Add(Channel* channel);
  Channel* Find(std::int32_t channel_id) const;
  // Empties the received list of every channel.
  void ForgetReceived();
  // Destroys every channel.
  void Clear();

 private:
  HashTable channels_{0.75};
  std::vector<std::unique_ptr<Channel>> owned_;
};

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Receives one frame from the peer, stores it to its channel (a frame for an
// id without a channel is dropped) and returns the frame's channel id. Waits
// while the bus has nothing from the peer, until the deadline (by default
// the receive time-out from now); then "No data received".
std::int32_t ReceiveMessage(std::int32_t peer_id);
std::int32_t ReceiveMessage(std::int32_t peer_id, Deadline deadline);

// The longest wait of GetValue for a usable frame before "No data received"
// (milliseconds; 30 000 unless set), and the deadline it gives from now.
void SetReceiveTimeout(std::int64_t milliseconds);
Deadline WaitLimit();

}  // namespace Cosimulation

// The frame buffer shared by every channel, for sending and receiving.
struct CosimBuffer {
  std::uint64_t capacity = 32;
  std::unique_ptr<unsigned char[]> data{new unsigned char[32]};
  // Re-allocates the block to exactly n bytes when it is smaller.
  void Reserve(std::uint64_t n);
};

extern Cosimulation::ChannelManager gChannelManager;
extern CosimBuffer gCosimBuffer;

// The case code's calls. An id without a channel makes SET, SEND and GET do
// nothing; a failure stops the run naming the routine.
void COSIM_OPEN(const std::int32_t& PEERID, const std::int32_t& CHANNELID,
                const std::int32_t& SENDCOUNT, const std::int32_t& RECVCOUNT);
void COSIM_SET(const std::int32_t& CHANNELID, const std::int32_t& INDEX, const double& VALUE);
void COSIM_SEND(const std::int32_t& CHANNELID, const double& TIME);
void COSIM_GET(const std::int32_t& CHANNELID, const double& TIME, const std::int32_t& INDEX,
               double& VALUE);
// At the start of every run after the first: empties the received lists of
// the channels (their messages go to the spare lists); the channels stay.
void COSIM_NEWRUN();

}  // namespace kalvo
