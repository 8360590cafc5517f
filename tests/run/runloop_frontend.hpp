#pragma once
// A front end played by a thread at the far end of the socket pair that the
// engine's link adopted: it takes every message the engine sends, keeps them
// in order, and answers the messages that begin with given integers (the end
// of a run, a wait for other processes) with replies queued for them. What
// the engine needs before it asks (start-up commands, granted steps) the
// test writes to the peer before the run.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tests/host/peer_util.hpp"

namespace kalvo::test {

class FrontEndThread {
 public:
  using Bytes = std::vector<unsigned char>;
  using Ints = std::vector<std::int32_t>;

  explicit FrontEndThread(RawPeer& peer) : peer_(peer) {}
  ~FrontEndThread() { Stop(); }
  FrontEndThread(const FrontEndThread&) = delete;
  FrontEndThread& operator=(const FrontEndThread&) = delete;

  // Each message that begins with `head` takes the next of `replies`.
  void On(Ints head, std::vector<Ints> replies) {
    rules_.push_back({std::move(head), std::deque<Ints>(replies.begin(), replies.end())});
  }
  void Start() {
    thread_ = std::thread([this] { Serve(); });
  }
  // Stops serving (after taking what is still on the way) and returns every
  // message taken.
  std::vector<Bytes> Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

  static Ints IntsOf(const Bytes& b, std::size_t count = 1000000) {
    Ints v;
    for (std::size_t k = 0; k + 4 <= b.size() && v.size() < count; k += 4)
      v.push_back(ReadInt(&b[k], false));
    return v;
  }
  static void Send(RawPeer& peer, const Ints& ints) {
    Bytes body;
    for (std::int32_t v : ints) AppendInt(body, v, false);
    peer.Write(Framed(body, false));
  }

 private:
  struct Rule {
    Ints head;
    std::deque<Ints> replies;
  };

  void Serve() {
    for (;;) {
      // The stop is read before the look: a look that began after the stop
      // began after the engine's last send, and so it finds whatever is
      // still on the way. A stop seen only after an empty look could have
      // come with messages that arrived in between.
      const bool stopping = stop_;
      const Bytes len = peer_.Read(4, 50);
      if (len.size() < 4) {
        if (stopping) return;
        continue;
      }
      const std::int32_t n = ReadInt(len.data(), false);
      const Bytes body = peer_.Read(static_cast<std::size_t>(n > 4 ? n - 4 : 0));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(body);
      }
      const Ints ints = IntsOf(body, 8);
      for (Rule& r : rules_) {
        if (r.replies.empty() || ints.size() < r.head.size()) continue;
        if (!std::equal(r.head.begin(), r.head.end(), ints.begin())) continue;
        Send(peer_, r.replies.front());
        r.replies.pop_front();
        break;
      }
    }
  }

  RawPeer& peer_;
  std::vector<Rule> rules_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Bytes> messages_;
};

}  // namespace kalvo::test
