#pragma once
// Errors of the connection layer: an exception carrying one constant text.
// Transport operations catch them at their boundary and print
// "Exchange Error: %s"; errors of the channel containers reach the caller.

#include <exception>

namespace kalvo {

class LinkError : public std::exception {
 public:
  // text must be a string with static storage (the layer's constant texts).
  explicit LinkError(const char* text) noexcept : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

// The constant texts of the connection layer.
namespace link_text {
inline constexpr const char* kTransportError = "Unexpected error at transport mechanism.";
inline constexpr const char* kTransportClosed = "Unexpected closure of transport mechanism.";
inline constexpr const char* kWordReversal = "Word reversal not supported";
inline constexpr const char* kWordByteReversal = "Word-byte reversal not supported";
inline constexpr const char* kBadKey = "Bad key value received.";
inline constexpr const char* kBadFloat = "Bad floating point format";
inline constexpr const char* kCheckReadBuffer = "Unable to check read buffer.";
inline constexpr const char* kDllNotLoaded = "DLL Not Loaded";
inline constexpr const char* kHashing = "Hashing error";
// Guards of this implementation against malformed peers.
inline constexpr const char* kBadLength = "Bad message length received.";
inline constexpr const char* kShortMessage = "Value read beyond the end of the received message.";
inline constexpr const char* kUnterminated = "Unterminated string in the received message.";
inline constexpr const char* kTooLarge = "Message too large.";
}  // namespace link_text

}  // namespace kalvo
