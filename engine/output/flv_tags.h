// Copyright the Velmora authors.
// The FLV bytes the outputs produce: the file header, tag headers, the per-packet prefixes of
// video and audio bodies, the AVC and AAC sequence headers and the two forms of the onMetaData
// script. All multi-byte integers are big-endian; script numbers are AMF0 doubles.
//
// Every builder writes into a caller buffer and returns the end of what it wrote. Pure functions,
// callable from any thread.

#ifndef ENGINE_OUTPUT_FLV_TAGS_H_
#define ENGINE_OUTPUT_FLV_TAGS_H_

#include <cstddef>
#include <cstdint>

namespace flv {

// Tag types (also the RTMP message types of the bodies).
constexpr uint8_t kTagAudio = 8;
constexpr uint8_t kTagVideo = 9;
constexpr uint8_t kTagScript = 18;

constexpr int kFileHeaderSize = 13;  // 9-byte header + previous tag size 0
constexpr int kTagHeaderSize = 11;
constexpr int kTagTrailerSize = 4;
constexpr int kVideoPrefixSize = 5;
constexpr int kAudioPrefixSize = 2;
// File script body of the four properties, and the stream form, whatever the values.
constexpr int kFileMetadataSize = 91;
constexpr int kStreamMetadataSize = 111;
// Fixed bytes of an AVC sequence header around its SPS and PPS.
constexpr int kAvcSequenceHeaderOverhead = 16;

// "FLV", version 1, flags 5 (audio and video), header size 9, previous tag size 0: 13 bytes.
uint8_t* WriteFileHeader(uint8_t* out);

// 11-byte tag header: type, 24-bit data size, timestamp bits 23..0, timestamp bits 31..24,
// stream id 0.
uint8_t* WriteTagHeader(uint8_t* out, uint8_t tag_type, uint32_t data_size, uint32_t timestamp_ms);

// 4-byte big-endian integer (the previous tag size after each tag).
uint8_t* WriteUint32(uint8_t* out, uint32_t value);

// Video body prefix of a coded frame: 0x17 (key frame) or 0x27, AVC packet type 1, composition
// time 0. 5 bytes.
uint8_t* WriteVideoPrefix(uint8_t* out, bool key_frame);

// Audio body prefix of a coded frame: 0xAF, AAC packet type 1 (raw). 2 bytes.
uint8_t* WriteAudioPrefix(uint8_t* out);

// AVC sequence header body (AVCDecoderConfigurationRecord behind the 5-byte prefix) from an SPS
// and a PPS without start codes or length prefixes. Needs kAvcSequenceHeaderOverhead + sps_length
// + pps_length bytes; returns null (writing nothing) when that exceeds |capacity|, when the SPS is
// shorter than 4 bytes, or when a length does not fit 16 bits.
uint8_t* BuildAvcSequenceHeader(uint8_t* out,
                                size_t capacity,
                                const uint8_t* sps,
                                int sps_length,
                                const uint8_t* pps,
                                int pps_length);

// Sampling frequency index of |sample_rate_hz| for the AudioSpecificConfig. With |sbr| the index
// is that of the core (half) rate where HE-AAC halves it, and |extension_byte| (optional)
// receives the byte holding the SBR-present flag and the extension rate index. Unlisted rates are
// described as 44100 Hz.
int AacSamplingIndex(int sample_rate_hz, bool sbr, uint8_t* extension_byte);

// AAC sequence header body: 0xAF, AAC packet type 0, AudioSpecificConfig (2 bytes for AAC-LC,
// 5 with SBR signalled). 4 or 7 bytes.
uint8_t* BuildAacSequenceHeader(uint8_t* out, int sample_rate_hz, int channels, bool sbr);

// Script bodies with width, height, framerate and videocodecid "avc1": the file form
// ("onMetaData" and an anonymous object, 91 bytes) and the stream form ("@setDataFrame",
// "onMetaData" and an ECMA array of 4, 111 bytes).
uint8_t* BuildFileMetadata(uint8_t* out, int width, int height, int frame_rate);
uint8_t* BuildStreamMetadata(uint8_t* out, int width, int height, int frame_rate);

}  // namespace flv

#endif  // ENGINE_OUTPUT_FLV_TAGS_H_
