// Copyright the Velmora authors.

#include "engine/encode/h264_encoder.h"

#include <cstring>
#include <string>

#include "base/log.h"

CH264Encoder::CH264Encoder() {
  x264_param_default(&params_);
  std::memset(&picture_, 0, sizeof(picture_));
}

CH264Encoder::~CH264Encoder() {
  Close();
}

int CH264Encoder::Open(int width,
                       int height,
                       int bitrate_kbps,
                       int frame_rate,
                       bool average_bitrate,
                       int crf) {
  Close();
  x264_param_default_preset(&params_, "veryfast", "zerolatency");
  params_.i_log_level = X264_LOG_NONE;  // the engine writes no log
  params_.i_width = width;
  params_.i_height = height;
  params_.i_csp = X264_CSP_I420;
  params_.i_threads = 0;  // x264 chooses
  params_.b_sliced_threads = 0;
  params_.i_frame_total = 0;
  params_.i_frame_reference = 4;
  params_.i_keyint_max = 100;
  params_.i_keyint_min = 25;
  params_.i_scenecut_threshold = 40;
  params_.i_bframe = 0;
  params_.i_bframe_adaptive = 2;
  params_.i_bframe_pyramid = 0;
  params_.b_open_gop = 0;
  params_.b_deblocking_filter = 1;
  params_.b_cabac = 1;
  params_.i_fps_num = static_cast<uint32_t>(frame_rate);
  params_.i_fps_den = 1;
  params_.i_timebase_num = 1;
  params_.i_timebase_den = 12;
  params_.b_repeat_headers = 0;  // SPS and PPS travel in the sequence header only
  params_.b_annexb = 0;          // 4-byte length prefixes, the AVC sample layout FLV carries
  params_.analyse.i_me_method = X264_ME_DIA;
  params_.analyse.i_me_range = 16;
  params_.analyse.i_subpel_refine = 4;
  params_.analyse.b_chroma_me = 1;
  params_.analyse.i_trellis = 1;
  params_.analyse.i_noise_reduction = 0;
  if (average_bitrate) {
    params_.rc.i_rc_method = X264_RC_ABR;
    params_.rc.i_bitrate = bitrate_kbps;
    params_.rc.i_vbv_max_bitrate = bitrate_kbps;
    params_.rc.i_vbv_buffer_size = bitrate_kbps;  // one second
    params_.rc.f_vbv_buffer_init = 0.75f;
    params_.rc.f_qcompress = 0.6f;
    params_.rc.f_qblur = 0.5f;
    params_.rc.i_qp_min = 15;
    params_.rc.i_qp_max = 51;
    params_.rc.i_qp_step = 4;
  } else {
    params_.rc.i_rc_method = X264_RC_CRF;
    params_.rc.f_rf_constant = static_cast<float>(crf);
  }
  x264_param_apply_profile(&params_, "main");

  // Sizes x264 is known to refuse are refused here: a failed x264_encoder_open leaks what it had
  // allocated.
  const std::string format = std::to_string(width) + "x" + std::to_string(height) + " at " +
                             std::to_string(frame_rate) + " frames/s";
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || frame_rate <= 0) {
    base::Log(base::kLogError, "encode",
              "the H.264 encoder did not open for " + format +
                  ": the size must be positive and even, the rate positive");
    return -1;
  }
  encoder_ = x264_encoder_open(&params_);
  if (!encoder_) {
    base::Log(base::kLogError, "encode", "x264 refused to open for " + format);
    return -1;
  }

  x264_nal_t* nals = nullptr;
  int nal_count = 0;
  if (x264_encoder_headers(encoder_, &nals, &nal_count) < 0 || nal_count < 2 ||
      nals[0].i_payload < 4 || nals[1].i_payload < 4) {
    base::Log(base::kLogError, "encode", "x264 gave no stream headers for " + format);
    Close();
    return -2;
  }
  // The first NAL is the SPS, the second the PPS; each without its 4-byte length.
  sps_.assign(nals[0].p_payload + 4, nals[0].p_payload + nals[0].i_payload);
  pps_.assign(nals[1].p_payload + 4, nals[1].p_payload + nals[1].i_payload);

  // The input picture owns no planes: Encode points it at the caller's I420, which x264 copies
  // into its own frame (one copy fewer than filling a picture of our own first).
  x264_picture_init(&picture_);
  picture_.img.i_csp = X264_CSP_I420;
  picture_.img.i_plane = 3;
  picture_.img.i_stride[0] = width;
  picture_.img.i_stride[1] = picture_.img.i_stride[2] = (width + 1) / 2;
  picture_allocated_ = true;
  picture_.i_type = X264_TYPE_AUTO;
  picture_.i_qpplus1 = X264_QP_AUTO;
  last_pts_ = -1;
  return 0;
}

int CH264Encoder::Encode(const uint8_t* i420,
                         CPacketBuffer* out,
                         int* out_size,
                         bool* key_frame,
                         bool no_forced_key_frames,
                         uint32_t* timestamp_ms) {
  *out_size = 0;
  bool wanted = *key_frame;
  *key_frame = false;
  if (!encoder_ || !picture_allocated_ || !i420)
    return -1;

  const size_t width = static_cast<size_t>(params_.i_width);
  const size_t height = static_cast<size_t>(params_.i_height);
  const size_t chroma_plane = ((width + 1) / 2) * ((height + 1) / 2);
  // x264 only reads the planes (it copies them into its frame during the call).
  uint8_t* planes = const_cast<uint8_t*>(i420);
  picture_.img.plane[0] = planes;
  picture_.img.plane[1] = planes + width * height;
  picture_.img.plane[2] = planes + width * height + chroma_plane;
  picture_.i_type = (wanted && !no_forced_key_frames) ? X264_TYPE_IDR : X264_TYPE_AUTO;

  // Picture times go through x264 as strictly increasing presentation times, so that the access
  // unit that comes out is stamped with the time of the picture it holds.
  uint32_t timestamp = timestamp_ms ? *timestamp_ms : 0;
  int64_t pts = last_pts_ < 0 ? 0 : last_pts_ + static_cast<uint32_t>(timestamp - last_timestamp_);
  if (last_pts_ >= 0 && pts <= last_pts_)
    pts = last_pts_ + 1;
  picture_.i_pts = pts;
  last_pts_ = pts;
  last_timestamp_ = timestamp;

  x264_nal_t* nals = nullptr;
  int nal_count = 0;
  x264_picture_t picture_out;
  int bytes = x264_encoder_encode(encoder_, &nals, &nal_count, &picture_, &picture_out);
  if (bytes <= 0 || nal_count <= 0)
    return -1;
  // x264 lays the payloads of one call out back to back.
  std::memcpy(out->Reserve(static_cast<size_t>(bytes)), nals[0].p_payload,
              static_cast<size_t>(bytes));
  *out_size = bytes;
  *key_frame = picture_out.i_type == X264_TYPE_IDR;
  if (timestamp_ms) {
    // Map the output presentation time back onto the picture clock.
    *timestamp_ms =
        static_cast<uint32_t>(timestamp - static_cast<uint32_t>(pts - picture_out.i_pts));
  }
  return 0;
}

int CH264Encoder::Flush(CPacketBuffer* out,
                        int* out_size,
                        bool* key_frame,
                        uint32_t* timestamp_ms) {
  *out_size = 0;
  *key_frame = false;
  if (!encoder_)
    return -1;
  while (x264_encoder_delayed_frames(encoder_) > 0) {
    x264_nal_t* nals = nullptr;
    int nal_count = 0;
    x264_picture_t picture_out;
    int bytes = x264_encoder_encode(encoder_, &nals, &nal_count, nullptr, &picture_out);
    if (bytes < 0)
      return -1;
    if (bytes == 0 || nal_count <= 0)
      continue;
    std::memcpy(out->Reserve(static_cast<size_t>(bytes)), nals[0].p_payload,
                static_cast<size_t>(bytes));
    *out_size = bytes;
    *key_frame = picture_out.i_type == X264_TYPE_IDR;
    if (timestamp_ms)
      *timestamp_ms = static_cast<uint32_t>(last_timestamp_ -
                                            static_cast<uint32_t>(last_pts_ - picture_out.i_pts));
    return 0;
  }
  return -1;
}

int CH264Encoder::Reconfigure(int bitrate_kbps) {
  if (!encoder_ || params_.rc.i_rc_method != X264_RC_ABR || bitrate_kbps <= 0)
    return -1;
  const x264_param_t before = params_;
  params_.rc.i_bitrate = bitrate_kbps;
  params_.rc.i_vbv_max_bitrate = bitrate_kbps;
  params_.rc.i_vbv_buffer_size = bitrate_kbps;  // one second, as at Open
  if (x264_encoder_reconfig(encoder_, &params_) < 0) {
    params_ = before;
    return -1;
  }
  return 0;
}

void CH264Encoder::Close() {
  if (picture_allocated_) {
    std::memset(&picture_, 0, sizeof(picture_));  // its planes were the caller's
    picture_allocated_ = false;
  }
  if (encoder_) {
    x264_encoder_close(encoder_);
    encoder_ = nullptr;
  }
  // Frees what the presets allocated inside the parameter block (the encoder keeps its own copy).
  x264_param_cleanup(&params_);
  sps_.clear();
  pps_.clear();
}
