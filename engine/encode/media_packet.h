// Copyright the Velmora authors.
// MediaPacket: one encoded packet handed from an encoder thread to an output.

#ifndef ENGINE_ENCODE_MEDIA_PACKET_H_
#define ENGINE_ENCODE_MEDIA_PACKET_H_

#include <cstdint>

// The bytes are |data| .. |data| + |size|. The receiver may write up to |headroom| bytes directly
// in front of |data| (the FLV prefix goes there). When |owned| is false the bytes stay the
// sender's and the receiver copies them before returning; encoders always pass headroom
// kMediaPacketHeadroom and owned false.
struct MediaPacket {
  uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t headroom = 0;
  bool owned = false;
};

constexpr int32_t kMediaPacketHeadroom = 20;

#endif  // ENGINE_ENCODE_MEDIA_PACKET_H_
