// Copyright the Velmora authors.

#include "engine/encode/aac_lc_encoder.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "base/log.h"

namespace {
// Also stands in for the encoder's frame size whenever the opened context reports none, and sets
// the FIFO's first capacity to four frames.
constexpr int kFrameLength = 1024;  // sample frames per AAC-LC access unit
// Largest AAC access unit per channel (6144 bits), as FAAC reports it.
constexpr int kMaxBytesPerChannel = 768;
}  // namespace

CAACLCEncoder::CAACLCEncoder() = default;

// Close frees every libav object, so destroying an encoder that never opened, or whose Open
// failed, frees nothing twice.
CAACLCEncoder::~CAACLCEncoder() {
  Close();
}

// Returns 1 when encoding can start and 0 otherwise, writing one error line with the requested
// format on failure.
int CAACLCEncoder::Open(int sample_rate, int channels, int bits_per_sample, int bitrate_kbps) {
  const int opened = OpenCodec(sample_rate, channels, bits_per_sample, bitrate_kbps);
  if (opened == 0) {
    base::Log(base::kLogError, "encode",
              "the AAC encoder did not open for " + std::to_string(sample_rate) + " samples/s, " +
                  std::to_string(bits_per_sample) + " bits, " + std::to_string(channels) +
                  " channels at " + std::to_string(bitrate_kbps) + " kbit/s");
  }
  return opened;
}

int CAACLCEncoder::OpenCodec(int sample_rate, int channels, int bits_per_sample, int bitrate_kbps) {
  // Releases whatever an earlier Open built, so a second Open starts from nothing, and every later
  // failure path calls Close again to undo partial setup.
  Close();
  AVSampleFormat input_format;
  // Input is interleaved integer PCM of 8, 16 or 32 bits; any other width is refused before
  // anything is allocated.
  switch (bits_per_sample) {
    case 8:
      input_format = AV_SAMPLE_FMT_U8;
      break;
    case 16:
      input_format = AV_SAMPLE_FMT_S16;
      break;
    case 32:
      input_format = AV_SAMPLE_FMT_S32;
      break;
    default:
      return 0;
  }
  // The upper limit of 8 matches the fixed plane arrays in Encode and Finish.
  if (channels < 1 || channels > 8 || sample_rate <= 0 || bitrate_kbps <= 0)
    return 0;
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec)
    return 0;
  context_ = avcodec_alloc_context3(codec);
  if (!context_)
    return 0;
  // The engine writes no log: every message of the encoder is moved below the quietest level.
  context_->log_level_offset = AV_LOG_TRACE;
  context_->sample_rate = sample_rate;
  av_channel_layout_default(&context_->ch_layout, channels);
  context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  // Packet times in sample frames, the unit the frames are given in.
  context_->time_base = AVRational{1, sample_rate};
  // FAAC's rate is per channel.
  context_->bit_rate = static_cast<int64_t>(bitrate_kbps * 1000 / channels) * channels;
  context_->profile = FF_PROFILE_AAC_LOW;
  context_->cutoff = 0;  // automatic bandwidth
  // One quantization pass per band, as FAAC's quality-driven quantizer does; the default
  // two-loop search spends about twice the time per frame.
  av_opt_set(context_->priv_data, "aac_coder", "fast", 0);
  av_opt_set_int(context_->priv_data, "aac_ms", 1, 0);
  av_opt_set_int(context_->priv_data, "aac_tns", 0, 0);
  if (avcodec_open2(context_, codec, nullptr) < 0) {
    Close();
    return 0;
  }
  // Only the sample format changes, from interleaved integers to planar float; layout and rate are
  // the same on both sides.
  if (swr_alloc_set_opts2(&resampler_, &context_->ch_layout, AV_SAMPLE_FMT_FLTP, sample_rate,
                          &context_->ch_layout, input_format, sample_rate, 0, nullptr) < 0 ||
      swr_init(resampler_) < 0) {
    Close();
    return 0;
  }
  fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, kFrameLength * 4);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!fifo_ || !frame_ || !packet_) {
    Close();
    return 0;
  }
  // These are set only after every allocation succeeded; Close returns them to zero.
  channels_ = channels;
  input_samples_ = kFrameLength * channels;
  // For stereo this is 1536 bytes, the size the caller's output buffer must hold.
  max_output_bytes_ = kMaxBytesPerChannel * channels;
  next_pts_ = 0;
  return 1;
}

bool CAACLCEncoder::EncodeFrames() {
  const int frame_size = context_->frame_size > 0 ? context_->frame_size : kFrameLength;
  // Only whole frames are encoded; a remainder stays in the FIFO for the next Encode or for
  // Finish.
  while (av_audio_fifo_size(fifo_) >= frame_size) {
    // The frame is unreferenced and given new buffers each pass, so a buffer the encoder still
    // holds is never overwritten.
    av_frame_unref(frame_);
    frame_->nb_samples = frame_size;
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = context_->sample_rate;
    if (av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout) < 0 ||
        av_frame_get_buffer(frame_, 0) < 0)
      return false;
    if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), frame_size) != frame_size)
      return false;
    // Times count sample frames from zero: 0, 1024, 2048 and so on.
    frame_->pts = next_pts_;
    next_pts_ += frame_size;
    if (avcodec_send_frame(context_, frame_) < 0)
      return false;
    TakePackets();
  }
  return true;
}

void CAACLCEncoder::TakePackets() {
  // Drains every packet ready now; the loop ends when the encoder needs more input or is fully
  // flushed.
  while (avcodec_receive_packet(context_, packet_) == 0) {
    // A unit larger than the announced maximum is dropped rather than written past a buffer.
    if (packet_->size > 0 && packet_->size <= max_output_bytes_)
      ready_.push_back(
          {std::vector<uint8_t>(packet_->data, packet_->data + packet_->size), packet_->pts});
    av_packet_unref(packet_);
  }
}

// Hands back at most one access unit per call, oldest first; a null pcm returns queued units
// without adding input, which is how units left after Finish are collected.
int CAACLCEncoder::Encode(const uint8_t* pcm, int sample_count, uint8_t* out, int* out_length) {
  if (out_length)
    *out_length = 0;
  if (!context_ || !out)
    return 0;
  if (pcm && sample_count > 0) {
    // sample_count counts samples over all channels: 2049 stereo samples make 1024 sample frames
    // and the last sample is lost.
    const int sample_frames = sample_count / channels_;  // a partial sample frame is dropped
    if (sample_frames > 0) {
      // planar_ holds each channel as one contiguous run of sample_frames values, laid end to end.
      planar_.resize(static_cast<size_t>(sample_frames) * channels_);
      uint8_t* planes[8];
      for (int c = 0; c < channels_; ++c)
        planes[c] =
            reinterpret_cast<uint8_t*>(planar_.data() + static_cast<size_t>(c) * sample_frames);
      const uint8_t* in_planes[1] = {pcm};
      int converted = swr_convert(resampler_, planes, sample_frames, in_planes, sample_frames);
      if (converted > 0) {
        av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), converted);
        EncodeFrames();
      }
    }
  }
  if (ready_.empty())
    return 0;
  const ReadyUnit& unit = ready_.front();
  const int bytes = static_cast<int>(unit.bytes.size());
  std::memcpy(out, unit.bytes.data(), unit.bytes.size());
  // Remembers the time of the unit just returned for LastUnitPts.
  last_unit_pts_ = unit.pts;
  has_last_unit_ = true;
  ready_.pop_front();
  if (out_length)
    *out_length = bytes;
  return bytes;
}

void CAACLCEncoder::Finish() {
  if (!context_)
    return;
  const int frame_size = context_->frame_size > 0 ? context_->frame_size : kFrameLength;
  const int left = av_audio_fifo_size(fifo_);
  if (left > 0) {
    // The last partial frame, padded with silence to a whole one.
    std::vector<float> silence(static_cast<size_t>(frame_size - left) * channels_, 0.0f);
    void* planes[8];
    for (int c = 0; c < channels_; ++c)
      planes[c] = silence.data() + static_cast<size_t>(c) * (frame_size - left);
    av_audio_fifo_write(fifo_, planes, frame_size - left);
    EncodeFrames();
  }
  // A null frame starts the flush, so the encoder releases the units it still holds.
  if (avcodec_send_frame(context_, nullptr) < 0)
    return;
  TakePackets();
}

// Returns false until Encode has returned a unit since the last Open.
bool CAACLCEncoder::LastUnitPts(int64_t* sample_frames) {
  if (!has_last_unit_ || !sample_frames)
    return false;
  *sample_frames = last_unit_pts_;
  return true;
}

// Reports the rounded rate set in OpenCodec, or 0 when nothing is open.
int64_t CAACLCEncoder::bit_rate() const {
  return context_ ? context_->bit_rate : 0;
}

void CAACLCEncoder::Close() {
  avcodec_free_context(&context_);
  swr_free(&resampler_);
  // The FIFO free call does not null the pointer, so it is cleared here to keep a second Close
  // harmless.
  if (fifo_) {
    av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
  }
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  ready_.clear();
  has_last_unit_ = false;
  channels_ = 0;
  input_samples_ = 0;
  max_output_bytes_ = 0;
}
