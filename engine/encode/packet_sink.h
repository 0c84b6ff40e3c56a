// Copyright the Velmora authors.
// IPacketSink: where an encoder thread hands what it produced. The outputs (the recorder and the
// publisher) implement it; the encoders know only this interface, so the encoding layer does not
// depend on the outputs built on top of it.
//
// Every method may be called from any thread (the encoder threads call them while the output's
// own thread runs); implementations lock what they share.

#ifndef ENGINE_ENCODE_PACKET_SINK_H_
#define ENGINE_ENCODE_PACKET_SINK_H_

#include <cstdint>

#include "engine/encode/media_packet.h"

class IPacketSink {
 public:
  virtual ~IPacketSink() = default;

  // Replaces the stored SPS and PPS (without start codes or length prefixes). Null or
  // non-positive lengths store nothing.
  virtual void SetAvcHeaders(const uint8_t* sps,
                             int sps_length,
                             const uint8_t* pps,
                             int pps_length) = 0;

  // Queue one encoded access unit. False means "not now" (the queue is full): the caller keeps
  // the packet and retries later. The sink copies the bytes; |packet| stays the caller's.
  virtual bool PushVideoPacket(const MediaPacket& packet,
                               uint32_t timestamp_ms,
                               bool key_frame) = 0;
  virtual bool PushAudioPacket(const MediaPacket& packet, uint32_t timestamp_ms) = 0;

  // False once nothing pushed would ever be sent (an output that was stopped or has ended takes
  // and drops what it is given): an encoder that ends skips its drain when no sink sends.
  virtual bool Sends() const { return true; }
};

#endif  // ENGINE_ENCODE_PACKET_SINK_H_
