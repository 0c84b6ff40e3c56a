// Copyright the Velmora authors.

#include "engine/output/flv_tags.h"

#include <cstring>

namespace flv {
namespace {

uint8_t* Put16(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
  return out + 2;
}

uint8_t* Put24(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 16);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value);
  return out + 3;
}

// Script name: 2-byte length and the bytes, no type marker.
uint8_t* PutName(uint8_t* out, const char* name) {
  size_t length = std::strlen(name);
  out = Put16(out, static_cast<uint32_t>(length));
  std::memcpy(out, name, length);
  return out + length;
}

// AMF0 string: marker 0x02, then a name.
uint8_t* PutString(uint8_t* out, const char* text) {
  *out++ = 0x02;
  return PutName(out, text);
}

// AMF0 number: marker 0x00, then the IEEE 754 double most significant byte first.
uint8_t* PutNumber(uint8_t* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  *out++ = 0x00;
  for (int shift = 56; shift >= 0; shift -= 8)
    *out++ = static_cast<uint8_t>(bits >> shift);
  return out;
}

uint8_t* PutVideoProperties(uint8_t* out, int width, int height, int frame_rate) {
  out = PutName(out, "width");
  out = PutNumber(out, width);
  out = PutName(out, "height");
  out = PutNumber(out, height);
  out = PutName(out, "framerate");
  out = PutNumber(out, frame_rate);
  out = PutName(out, "videocodecid");
  out = PutString(out, "avc1");
  // object / array end marker
  *out++ = 0x00;
  *out++ = 0x00;
  *out++ = 0x09;
  return out;
}

}  // namespace

uint8_t* WriteUint32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
  return out + 4;
}

uint8_t* WriteFileHeader(uint8_t* out) {
  static const uint8_t kHeader[kFileHeaderSize] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  std::memcpy(out, kHeader, sizeof(kHeader));
  return out + sizeof(kHeader);
}

uint8_t* WriteTagHeader(uint8_t* out, uint8_t tag_type, uint32_t data_size, uint32_t timestamp_ms) {
  *out++ = tag_type;
  out = Put24(out, data_size);
  out = Put24(out, timestamp_ms);                     // lower 24 bits of the timestamp
  *out++ = static_cast<uint8_t>(timestamp_ms >> 24);  // extended timestamp byte
  return Put24(out, 0);                               // stream id
}

uint8_t* WriteVideoPrefix(uint8_t* out, bool key_frame) {
  *out++ = key_frame ? 0x17 : 0x27;  // frame type (1 key, 2 inter) | codec id 7 (AVC)
  *out++ = 1;                        // AVC packet type: NAL units
  return Put24(out, 0);              // composition time
}

uint8_t* WriteAudioPrefix(uint8_t* out) {
  *out++ = 0xAF;  // AAC, 44 kHz, 16-bit, stereo: fixed, the sequence header holds the truth
  *out++ = 1;     // AAC packet type: raw
  return out;
}

uint8_t* BuildAvcSequenceHeader(uint8_t* out,
                                size_t capacity,
                                const uint8_t* sps,
                                int sps_length,
                                const uint8_t* pps,
                                int pps_length) {
  if (!out || !sps || !pps || sps_length < 4 || pps_length < 0 || sps_length > 0xFFFF ||
      pps_length > 0xFFFF)
    return nullptr;
  size_t needed = static_cast<size_t>(kAvcSequenceHeaderOverhead) + sps_length + pps_length;
  if (needed > capacity)
    return nullptr;
  *out++ = 0x17;
  *out++ = 0;  // AVC packet type: sequence header
  out = Put24(out, 0);
  *out++ = 1;       // configuration version
  *out++ = sps[1];  // profile
  *out++ = sps[2];  // profile compatibility
  *out++ = sps[3];  // level
  *out++ = 0xFF;    // 6 reserved bits | NAL length size - 1 = 3
  *out++ = 0xE1;    // 3 reserved bits | one SPS
  out = Put16(out, static_cast<uint32_t>(sps_length));
  std::memcpy(out, sps, sps_length);
  out += sps_length;
  *out++ = 1;  // one PPS
  out = Put16(out, static_cast<uint32_t>(pps_length));
  if (pps_length > 0)
    std::memcpy(out, pps, pps_length);
  return out + pps_length;
}

int AacSamplingIndex(int sample_rate_hz, bool sbr, uint8_t* extension_byte) {
  struct Row {
    int rate;
    int index;
    int sbr_index;
    uint8_t sbr_extension;
  };
  // Extension byte: SBR-present flag 1, 4-bit extension rate index, 3 zero bits.
  static const Row kRows[] = {
      {8000, 11, 11, 0xA0}, {11025, 10, 10, 0xA0}, {12000, 9, 9, 0xA0}, {16000, 8, 8, 0xA0},
      {22050, 7, 10, 0xB8}, {24000, 6, 6, 0xA0},   {32000, 5, 8, 0xA8}, {44100, 4, 7, 0xA0},
      {48000, 3, 6, 0x98},  {64000, 2, 2, 0xA0},   {88200, 1, 1, 0xA0}, {96000, 0, 0, 0xA0},
  };
  Row found = {44100, 4, 7, 0xA0};
  for (const Row& row : kRows) {
    if (row.rate == sample_rate_hz) {
      found = row;
      break;
    }
  }
  if (extension_byte)
    *extension_byte = found.sbr_extension;
  return sbr ? found.sbr_index : found.index;
}

uint8_t* BuildAacSequenceHeader(uint8_t* out, int sample_rate_hz, int channels, bool sbr) {
  uint8_t extension = 0;
  uint32_t index = static_cast<uint32_t>(AacSamplingIndex(sample_rate_hz, sbr, &extension));
  uint32_t channel_config = static_cast<uint32_t>(channels) & 0x0F;
  *out++ = 0xAF;
  *out++ = 0;  // AAC packet type: sequence header
  // object type 2 (5 bits) | frequency index (4) | channels (4) | 0 0 0 (3)
  uint32_t config = (2u << 11) | (index << 7) | (channel_config << 3);
  out = Put16(out, config);
  if (sbr) {
    *out++ = 0x56;  // sync extension type 0x2B7 (11 bits) | object type 5 = SBR (5 bits)
    *out++ = 0xE5;
    *out++ = extension;
  }
  return out;
}

uint8_t* BuildFileMetadata(uint8_t* out, int width, int height, int frame_rate) {
  out = PutString(out, "onMetaData");
  *out++ = 0x03;  // anonymous object
  return PutVideoProperties(out, width, height, frame_rate);
}

uint8_t* BuildStreamMetadata(uint8_t* out, int width, int height, int frame_rate) {
  out = PutString(out, "@setDataFrame");
  out = PutString(out, "onMetaData");
  *out++ = 0x08;  // ECMA array
  out = WriteUint32(out, 4);
  return PutVideoProperties(out, width, height, frame_rate);
}

}  // namespace flv
