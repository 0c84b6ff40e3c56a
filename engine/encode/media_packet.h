// Copyright the Velmora authors.
// MediaPacket: one encoded packet handed from an encoder thread to an output, and CPacketBuffer,
// the buffer an encoder writes its packets into.

#ifndef ENGINE_ENCODE_MEDIA_PACKET_H_
#define ENGINE_ENCODE_MEDIA_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes in front of every packet that its receiver may write: the output writes the FLV body
// prefix there, and the publisher then librtmp's chunk header in front of that (up to 18 bytes,
// RTMP_MAX_HEADER_SIZE), so a message leaves from the queued bytes without another copy.
constexpr int32_t kMediaPacketHeadroom = 32;

// The bytes are |data| .. |data| + |size|. The receiver may write up to |headroom| bytes directly
// in front of |data|. When |owned| is false the bytes stay the sender's and the receiver copies
// them before returning; encoders always pass headroom kMediaPacketHeadroom and owned false.
struct MediaPacket {
  uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t headroom = 0;
  bool owned = false;
};

// Grows to the largest packet its encoder hands out, with kMediaPacketHeadroom bytes in front.
// Used by one thread.
class CPacketBuffer {
 public:
  // The first byte of a packet of up to |bytes| bytes (the buffer grows when it must; what it held
  // is not kept).
  uint8_t* Reserve(size_t bytes) {
    if (bytes_.size() < kMediaPacketHeadroom + bytes) {
      bytes_.clear();
      bytes_.resize(kMediaPacketHeadroom + bytes);
    }
    return bytes_.data() + kMediaPacketHeadroom;
  }
  // The first byte of a packet within what was reserved so far.
  uint8_t* data() { return Reserve(0); }
  // The packet of |size| bytes at Reserve()'s pointer.
  MediaPacket Packet(int32_t size) {
    return MediaPacket{bytes_.data() + kMediaPacketHeadroom, size, kMediaPacketHeadroom, false};
  }
  size_t capacity() const {
    return bytes_.size() > kMediaPacketHeadroom ? bytes_.size() - kMediaPacketHeadroom : 0;
  }

 private:
  std::vector<uint8_t> bytes_;
};

#endif  // ENGINE_ENCODE_MEDIA_PACKET_H_
