// Copyright the Velmora authors.
// CH264Encoder: one x264 encoder set up for live output. Zero latency (no B-frames, no lookahead),
// length-prefixed NAL units (no Annex B start codes), SPS and PPS kept apart from the stream.
// Average bit rate with a one-second VBV buffer for publishing; constant quality (CRF 20) for
// recording.
//
// Not thread-safe: the owning CVideoEncodeThread serialises every call under its encoder lock.

#ifndef ENGINE_ENCODE_H264_ENCODER_H_
#define ENGINE_ENCODE_H264_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <x264.h>
}

#include "engine/encode/media_packet.h"

class CH264Encoder {
 public:
  CH264Encoder();   // x264's defaults; not open
  ~CH264Encoder();  // Close()
  CH264Encoder(const CH264Encoder&) = delete;
  CH264Encoder& operator=(const CH264Encoder&) = delete;

  // Opens x264 for |width| x |height| at |frame_rate| frames/s; in average-bit-rate mode at
  // |bitrate_kbps|, otherwise at constant quality |crf| (0 to 51). Closes a previous encoder
  // first. Captures SPS and PPS.
  // Returns 0 on success, -1 when x264 refuses the parameters (x264_encoder_open), -2 when it
  // cannot write the headers.
  int Open(int width,
           int height,
           int bitrate_kbps,
           int frame_rate,
           bool average_bitrate,
           int crf = kDefaultCrf);
  static constexpr int kDefaultCrf = 20;

  // Encodes one contiguous I420 picture of the open size (width x height luma, then the two
  // quarter-size chroma planes), read in place: x264 copies it into its own frame once.
  // |*key_frame| in: an IDR picture is wanted (ignored when |no_forced_key_frames|); out: the
  // produced access unit is an IDR picture. |*timestamp_ms| in: the picture's time; out: the time
  // of the picture the access unit holds (x264 may hand back an earlier picture while its frame
  // threads fill). The access unit (NAL units each behind a 4-byte big-endian length) goes to
  // |out|, grown to what x264 hands out. Returns 0 with *out_size > 0, or -1 with *out_size 0 when
  // x264 produced nothing (or the encoder is not open).
  int Encode(const uint8_t* i420,
             CPacketBuffer* out,
             int* out_size,
             bool* key_frame,
             bool no_forced_key_frames,
             uint32_t* timestamp_ms);

  // At the end of the stream: hands out the next access unit x264 still holds back (its frame
  // threads keep a few pictures), with the same outputs as Encode. Returns -1 with *out_size 0
  // when none is left.
  int Flush(CPacketBuffer* out, int* out_size, bool* key_frame, uint32_t* timestamp_ms);

  // In average-bit-rate mode: the bit rate and the VBV (max rate and a one-second buffer) become
  // |bitrate_kbps| from the next picture on, without re-opening (no IDR picture is forced, the
  // headers stay). Returns 0, or -1 when not open, not in that mode, the rate is not positive or
  // x264 refuses it (the running rate is then kept).
  int Reconfigure(int bitrate_kbps);

  // Releases the picture, the encoder and the SPS/PPS copies. Safe when not open.
  void Close();

  bool is_open() const { return encoder_ != nullptr; }
  const std::vector<uint8_t>& sps() const { return sps_; }
  const std::vector<uint8_t>& pps() const { return pps_; }
  int width() const { return params_.i_width; }
  int height() const { return params_.i_height; }
  // Parameters as last set up (the test checks them).
  const x264_param_t& params() const { return params_; }

 private:
  x264_param_t params_;
  x264_t* encoder_ = nullptr;
  x264_picture_t picture_;          // describes the caller's I420 during Encode; owns no planes
  bool picture_allocated_ = false;  // picture_ is set up (the encoder is open)
  std::vector<uint8_t> sps_;
  std::vector<uint8_t> pps_;
  // Picture times run through x264 as presentation times, unwrapped to 64 bits.
  int64_t last_pts_ = -1;
  uint32_t last_timestamp_ = 0;
};

#endif  // ENGINE_ENCODE_H264_ENCODER_H_
