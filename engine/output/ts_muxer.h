// Copyright the Velmora authors.
// TsMuxer: an MPEG-TS stream of one H.264 and one AAC stream, made by libavformat's mpegts muxer
// and handed, as it is made, to a write function in pieces of at most |max_write| bytes (whole
// TS packets). Every packet is written out at once (nothing waits in the muxer's I/O buffer), so
// a live link carries each picture as soon as it is coded.
//
// Input: H.264 access units as the encoder makes them (NAL units behind 4-byte big-endian
// lengths; libavformat's h264_mp4toannexb filter turns them into Annex B with SPS and PPS in
// front of each key frame, from the decoder configuration record) and raw AAC frames (the muxer
// gives each an ADTS header from the AudioSpecificConfig). Times are in ms.
//
// Threads: one thread uses an object.

#ifndef ENGINE_OUTPUT_TS_MUXER_H_
#define ENGINE_OUTPUT_TS_MUXER_H_

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVStream;

// What the TS header describes.
struct TsStreamInfo {
  int width = 0;
  int height = 0;
  int frame_rate = 0;
  int sample_rate = 44100;
  int channels = 2;
  std::vector<uint8_t> avc_config;    // AVCDecoderConfigurationRecord
  std::vector<uint8_t> audio_config;  // AudioSpecificConfig
};

class TsMuxer {
 public:
  // Writes |size| bytes; returns false when they could not be written (the muxer then fails).
  using WriteFunction = int (*)(void* opaque, uint8_t* data, int size);

  TsMuxer() = default;
  ~TsMuxer();
  TsMuxer(const TsMuxer&) = delete;
  TsMuxer& operator=(const TsMuxer&) = delete;

  // Sets up the muxer and writes the header. False with error() set when the description is
  // refused or the write failed.
  bool Open(const TsStreamInfo& info, WriteFunction write, void* opaque, int max_write);
  // False with error() set when the muxer refused the packet or the write failed.
  bool WriteVideo(const uint8_t* data, int size, uint32_t timestamp_ms, bool key_frame);
  bool WriteAudio(const uint8_t* data, int size, uint32_t timestamp_ms);
  // Writes what the muxer holds back (the trailer). Once only; nothing after it.
  bool Finish();

  bool open() const { return context_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  bool Write(AVStream* stream, const uint8_t* data, int size, uint32_t timestamp_ms, bool key);
  bool Fail(const char* what, int code);
  void Free();

  AVFormatContext* context_ = nullptr;
  AVStream* video_ = nullptr;
  AVStream* audio_ = nullptr;
  bool header_written_ = false;
  bool finished_ = false;
  std::string error_;
};

#endif  // ENGINE_OUTPUT_TS_MUXER_H_
