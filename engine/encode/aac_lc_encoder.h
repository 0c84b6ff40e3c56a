// Copyright the Velmora authors.
// CAACLCEncoder: AAC-LC with libavcodec's native AAC encoder, set up as FAAC was: MPEG-4 LC,
// mid/side stereo allowed, no temporal noise shaping, the bit rate split evenly per channel
// (integer division), bandwidth chosen by the encoder, raw access units. Interleaved 8-, 16- or
// 32-bit PCM is converted to the encoder's planar float with libswresample and cut into frames
// of 1024 sample frames; every completed frame gives one access unit.

#ifndef ENGINE_ENCODE_AAC_LC_ENCODER_H_
#define ENGINE_ENCODE_AAC_LC_ENCODER_H_

#include <deque>
#include <vector>

#include "engine/encode/audio_encoder.h"

struct AVCodecContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class CAACLCEncoder : public IAudioEncoder {
 public:
  CAACLCEncoder();
  ~CAACLCEncoder() override;

  // 0 for an unsupported sample size, channel count or sample rate, or when libavcodec refuses.
  int Open(int sample_rate, int channels, int bits_per_sample, int bitrate_kbps) override;
  int Encode(const uint8_t* pcm, int sample_count, uint8_t* out, int* out_length) override;
  int InputSamples() override { return input_samples_; }
  int MaxOutputBytes() override { return max_output_bytes_; }
  void Close() override;
  bool UsesSbr() override { return false; }
  bool SecondCapability() override { return false; }

  // Total bit rate handed to the encoder (per-channel rate x channels); for tests.
  int64_t bit_rate() const;

  void Finish() override;
  // libavcodec's packet time: the frame's first sample frame, less the encoder's 1024 sample
  // frames of priming.
  bool LastUnitPts(int64_t* sample_frames) override;

 private:
  // Open without the log line: 1 opened, 0 not.
  int OpenCodec(int sample_rate, int channels, int bits_per_sample, int bitrate_kbps);
  bool EncodeFrames();
  // Moves the units libavcodec has finished into ready_.
  void TakePackets();

  struct ReadyUnit {
    std::vector<uint8_t> bytes;
    int64_t pts = 0;  // sample frames, as LastUnitPts reports it
  };

  AVCodecContext* context_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int channels_ = 0;
  int input_samples_ = 0;
  int max_output_bytes_ = 0;
  int64_t next_pts_ = 0;
  std::vector<float> planar_;    // converted samples of one call, channel after channel
  std::deque<ReadyUnit> ready_;  // access units not handed out yet
  int64_t last_unit_pts_ = 0;
  bool has_last_unit_ = false;  // a unit was handed out since Open
};

#endif  // ENGINE_ENCODE_AAC_LC_ENCODER_H_
