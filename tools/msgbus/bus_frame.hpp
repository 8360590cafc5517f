#pragma once
// Wire format of the project's message-bus stand-in, shared by the plug-in
// (libkalvo_msgbus.so) and the bus's other side (BusPeer).
//
// One TCP connection per engine process. Every bus message travels as one
// frame: a 12-byte header of three little-endian unsigned 32-bit words
// (channel, id, length) followed by length bytes of payload.
//   channel 0 hello:  sent once by the plug-in after connecting; id = the
//                     instance id given with "/ID", no payload.
//   channel 1 server: front-end messages (id 0: the front end).
//   channel 2 client: line and co-simulation messages (id: the peer id).
//   channel 3 other:  the "other" entries.

#include <cstddef>
#include <cstdint>

namespace kalvo::msgbus {

enum class Channel : std::uint32_t { kHello = 0, kServer = 1, kClient = 2, kOther = 3 };

inline constexpr std::size_t kFrameHeader = 12;
// Largest payload either side accepts.
inline constexpr std::uint32_t kMaxPayload = 64u * 1024u * 1024u;

inline void PutWord(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint32_t GetWord(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void EncodeHeader(unsigned char* header, Channel channel, std::int32_t id,
                         std::uint32_t length) {
  PutWord(header, static_cast<std::uint32_t>(channel));
  PutWord(header + 4, static_cast<std::uint32_t>(id));
  PutWord(header + 8, length);
}

}  // namespace kalvo::msgbus
