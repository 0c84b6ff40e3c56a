// Copyright the Velmora authors.

#include "plugins/effect/apng_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace effect {

namespace {

// Deleters for unique_ptr: the FFmpeg free functions take the address of the pointer, so each one
// is given a local copy to clear.
struct FormatClose {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Turns a negative FFmpeg return code into its message text.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// |frame| (any pixel format the decoder gives) as a bottom-up BGRA bitmap.
bool ToBitmap(const AVFrame* frame, SwsContext** scale, picture::Bitmap* out) {
  *scale = sws_getCachedContext(
      *scale, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
      frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  // Null when swscale cannot convert the frame's pixel format; the caller then treats the whole
  // file as undecodable.
  if (*scale == nullptr)
    return false;
  out->width = frame->width;
  out->height = frame->height;
  out->bits = 32;
  const int stride = out->stride();
  // One zero-filled buffer of height rows of stride bytes, allocated again for each frame.
  out->pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(frame->height), 0);
  // Written bottom-up directly: the last row first, with a negative stride.
  uint8_t* last_row = out->pixels.data() + static_cast<size_t>(frame->height - 1) * stride;
  // Starting at the last row with a negative stride writes source row 0 at the bottom: with height
  // 2, source row 0 lands at offset stride and row 1 at offset 0.
  uint8_t* planes[4] = {last_row, nullptr, nullptr, nullptr};
  int strides[4] = {-stride, 0, 0, 0};
  // True only when swscale reports every row written.
  return sws_scale(*scale, frame->data, frame->linesize, 0, frame->height, planes, strides) ==
         frame->height;
}

}  // namespace

bool DecodeAnimatedPng(const std::string& path,
                       std::vector<TimedFrame>* frames,
                       std::string* error,
                       size_t max_frames) {
  frames->clear();
  AVFormatContext* opened = nullptr;
  // The APNG demuxer is chosen by name instead of being probed; a build without it gives the
  // demuxer-not-found error.
  const AVInputFormat* apng = av_find_input_format("apng");
  int rc = apng != nullptr ? avformat_open_input(&opened, path.c_str(), apng, nullptr)
                           : AVERROR_DEMUXER_NOT_FOUND;
  if (rc < 0) {
    *error = path + ": " + AvError(rc);
    return false;
  }
  // Owned only after a successful open; on failure avformat_open_input frees the context itself.
  std::unique_ptr<AVFormatContext, FormatClose> format(opened);
  if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0 || format->nb_streams < 1) {
    *error = path + ": not an animated PNG";
    return false;
  }
  // Only stream 0 is decoded; packets of other streams are skipped in the read loop.
  const AVStream* stream = format->streams[0];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
  if (codec == nullptr || decoder == nullptr ||
      avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    *error = path + ": no APNG decoder";
    return false;
  }
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  SwsContext* scale_raw = nullptr;
  // Frame n takes the duration of packet n, or 0 when no packet n was read.
  std::vector<int64_t> durations;  // of the packets in order: one frame each
  bool failed = false;
  auto drain = [&]() {
    while (!failed && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      TimedFrame timed;
      if (!ToBitmap(frame.get(), &scale_raw, &timed.bitmap)) {
        failed = true;
        break;
      }
      const size_t index = frames->size();
      const int64_t ticks = index < durations.size() ? durations[index] : 0;
      // For example, a time base of 1/100 and a duration of 5 gives 50 ms; a duration of 0 gives
      // 0, which is raised to kShortestFrameMs.
      const int64_t ms = av_rescale_q(ticks, stream->time_base, AVRational{1, 1000});
      timed.duration_ms = static_cast<uint32_t>(
          ms < static_cast<int64_t>(kShortestFrameMs) ? kShortestFrameMs : ms);
      // Frames past max_frames are still received, so the decoder keeps draining, but they are
      // dropped.
      if (frames->size() < max_frames)
        frames->push_back(std::move(timed));
      av_frame_unref(frame.get());
    }
  };
  while (!failed && av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == 0) {
      durations.push_back(packet->duration);
      if (avcodec_send_packet(decoder.get(), packet.get()) < 0)
        failed = true;
      drain();
    }
    av_packet_unref(packet.get());
  }
  // A null packet flushes the decoder so that the frames it still holds are drained.
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  // Adopted only after the last ToBitmap call, because sws_getCachedContext may replace the
  // context; it is freed on return.
  std::unique_ptr<SwsContext, ScaleFree> scale(scale_raw);
  // A failure or an empty result clears any frames already kept.
  if (failed || frames->empty()) {
    *error = path + ": the animated PNG does not decode";
    frames->clear();
    return false;
  }
  return true;
}

}  // namespace effect
