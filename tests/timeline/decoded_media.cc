// Copyright the Velmora authors.

#include "tests/timeline/decoded_media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace timeline_test {

namespace {

// libav's messages are process-wide: the one probe running collects its errors.
std::mutex g_log_lock;
// Points at the running Decode's error list and is null otherwise, so libav messages logged
// outside a Decode are dropped; it is read and written only under g_log_lock.
std::vector<std::string>* g_errors = nullptr;

// Keeps only messages at AV_LOG_ERROR or more severe (lower level numbers). Each is formatted into
// 512 bytes, so longer messages are cut short.
void CollectErrors(void* /*object*/, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR)
    return;
  char line[512];
  std::vsnprintf(line, sizeof(line), format, args);
  std::lock_guard<std::mutex> hold(g_log_lock);
  if (g_errors != nullptr)
    g_errors->push_back(line);
}

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

// Returns null when no decoder exists for the stream's codec or any setup step fails, and the
// caller then only tags that stream's packets. Setting pkt_timebase gives the decoder's frame
// timestamps the stream's own time base, which TakePictures and TakeSound then convert.
CodecPtr OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr)
    return nullptr;
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0 ||
      avcodec_open2(context.get(), codec, nullptr) < 0)
    return nullptr;
  context->pkt_timebase = stream->time_base;
  return context;
}

// Rounds to the nearest millisecond; with a 1/1000 base the value is unchanged, and with 1/90000,
// t = 90000 gives 1000.
int64_t ToMs(int64_t t, AVRational base) {
  return av_rescale_q(t, base, AVRational{1, 1000});
}

class Reader {
 public:
  explicit Reader(DecodedMedia* out) : out_(out) {}

  // Drains every frame the decoder has ready and stores each one's mean over the first plane,
  // walked row by row with linesize as the stride. For example, a 320x240 frame of all 200 gives
  // 76800 pixels and a luma of 200. A missing timestamp is stored as 0.
  void TakePictures(AVCodecContext* decoder, AVFrame* frame, AVRational base) {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const int64_t pts = frame->best_effort_timestamp;
      double sum = 0;
      for (int y = 0; y < frame->height; ++y) {
        const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(frame->linesize[0]) * y;
        for (int x = 0; x < frame->width; ++x)
          sum += row[x];
      }
      const double pixels = static_cast<double>(frame->width) * frame->height;
      out_->pictures.push_back(
          {pts == AV_NOPTS_VALUE ? 0 : ToMs(pts, base), pixels > 0 ? sum / pixels : 0});
      av_frame_unref(frame);
    }
  }

  // Reads sample i of data[0] only; any format other than planar float or 16-bit contributes 0, so
  // it adds samples but never bursts.
  void TakeSound(AVCodecContext* decoder, AVFrame* frame, AVRational base) {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const int rate = frame->sample_rate;
      out_->sample_rate = rate;
      // Each frame placed at its packet's time, as a player reading FLV does.
      const double start_ms = static_cast<double>(frame->pts == AV_NOPTS_VALUE ? 0 : frame->pts) *
                              1000.0 * base.num / base.den;
      const bool planar_float = frame->format == AV_SAMPLE_FMT_FLTP;
      // A zero sample rate skips the loop, since times could not be derived.
      for (int i = 0; i < frame->nb_samples && rate > 0; ++i) {
        double value = 0;
        if (planar_float)
          value = reinterpret_cast<const float*>(frame->data[0])[i];
        else if (frame->format == AV_SAMPLE_FMT_S16P || frame->format == AV_SAMPLE_FMT_S16)
          value = reinterpret_cast<const int16_t*>(frame->data[0])[i] / 32768.0;
        // At 48000 Hz, sample 480 lies 10 ms after the frame's start.
        const double t_ms = start_ms + i * 1000.0 / rate;
        if (std::fabs(value) > 0.25) {
          // An onset needs more than 100 ms since the last loud sample. last_loud_ms_ starts far
          // in the past so the first loud sample always counts, and it carries across frames.
          if (t_ms - last_loud_ms_ > 100)
            out_->burst_onsets_ms.push_back(t_ms);
          last_loud_ms_ = t_ms;
        }
      }
      out_->sound_samples += frame->nb_samples;
      // A frame of 1024 samples at 44100 Hz ends about 23.2 ms after its start; the maximum keeps
      // out-of-order frames from pulling the end back.
      sound_end_ms_ = std::max(sound_end_ms_, start_ms + frame->nb_samples * 1000.0 / rate);
      av_frame_unref(frame);
    }
  }

  double sound_end_ms() const { return sound_end_ms_; }

 private:
  DecodedMedia* out_;
  double last_loud_ms_ = -1e18;
  double sound_end_ms_ = 0;
};

}  // namespace

// 0 when there are no tags, as for LastMs.
int64_t DecodedMedia::FirstMs() const {
  int64_t first = INT64_MAX;
  for (const Tag& tag : tags)
    first = std::min(first, tag.ms);
  return tags.empty() ? 0 : first;
}

int64_t DecodedMedia::LastMs() const {
  int64_t last = INT64_MIN;
  for (const Tag& tag : tags)
    last = std::max(last, tag.ms);
  return tags.empty() ? 0 : last;
}

// The error list is hooked up before the callback is installed and unhooked after the default
// callback is restored, so messages land only in this call's result. Only one stream of each kind
// is read, and each of its packets is tagged before it is decoded. The format context is closed
// even when opening failed.
DecodedMedia Decode(const std::string& path) {
  DecodedMedia out;
  {
    std::lock_guard<std::mutex> hold(g_log_lock);
    g_errors = &out.errors;
  }
  av_log_set_callback(CollectErrors);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0 &&
      avformat_find_stream_info(format, nullptr) >= 0) {
    out.opened = true;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    CodecPtr video_decoder = video >= 0 ? OpenDecoder(format->streams[video]) : nullptr;
    CodecPtr audio_decoder = audio >= 0 ? OpenDecoder(format->streams[audio]) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    Reader reader(&out);
    while (av_read_frame(format, packet) >= 0) {
      const int index = packet->stream_index;
      if (index == video || index == audio) {
        const AVRational base = format->streams[index]->time_base;
        // Decode time is used, falling back to pts when a packet has none.
        const int64_t t = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        out.tags.push_back({index == video, ToMs(t, base)});
        AVCodecContext* decoder = index == video ? video_decoder.get() : audio_decoder.get();
        if (decoder != nullptr && avcodec_send_packet(decoder, packet) == 0) {
          if (index == video)
            reader.TakePictures(decoder, frame, base);
          else
            reader.TakeSound(decoder, frame, base);
        }
      }
      av_packet_unref(packet);
    }
    // A null packet flushes the decoder, so frames still held for reordering come out.
    if (video_decoder && avcodec_send_packet(video_decoder.get(), nullptr) == 0)
      reader.TakePictures(video_decoder.get(), frame, format->streams[video]->time_base);
    if (audio_decoder && avcodec_send_packet(audio_decoder.get(), nullptr) == 0)
      reader.TakeSound(audio_decoder.get(), frame, format->streams[audio]->time_base);
    // Frames can leave the decoder out of presentation order, so pictures are sorted by time.
    std::sort(out.pictures.begin(), out.pictures.end(),
              [](const Picture& a, const Picture& b) { return a.ms < b.ms; });
    out.sound_end_ms = reader.sound_end_ms();
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  av_log_set_callback(av_log_default_callback);
  {
    std::lock_guard<std::mutex> hold(g_log_lock);
    g_errors = nullptr;
  }
  return out;
}

// dark_before starts true, so a bright first picture counts. Lumas 20, 200, 210, 30, 180 give
// white at the second and fifth pictures.
std::vector<double> WhitePictureTimes(const DecodedMedia& media) {
  std::vector<double> white;
  bool dark_before = true;
  for (const Picture& picture : media.pictures) {
    const bool bright = picture.luma > 150;
    if (bright && dark_before)
      white.push_back(static_cast<double>(picture.ms));
    dark_before = !bright;
  }
  return white;
}

// Returns 1e18 for an empty list. On a tie the earlier element is kept.
double Nearest(const std::vector<double>& times, double t) {
  double best = 1e18;
  for (double x : times)
    best = std::fabs(x - t) < std::fabs(best - t) ? x : best;
  return best;
}

// Index 0 is sound and 1 is pictures. Sound tags from 0 to 60000 and picture tags from 33 to 59967
// give [83, 59917]. A stream with no tags leaves from above to, so nothing falls within the span.
std::pair<double, double> BothStreamsSpan(const DecodedMedia& media) {
  int64_t first[2] = {INT64_MAX, INT64_MAX}, last[2] = {INT64_MIN, INT64_MIN};
  for (const Tag& tag : media.tags) {
    first[tag.video] = std::min(first[tag.video], tag.ms);
    last[tag.video] = std::max(last[tag.video], tag.ms);
  }
  return {static_cast<double>(std::max(first[0], first[1])) + 50,
          static_cast<double>(std::min(last[0], last[1])) - 50};
}

// Each white picture inside the span gets its nearest burst onset less its own time; with no
// bursts at all the offset is huge.
std::vector<SyncOffset> SyncOffsets(const DecodedMedia& media) {
  const auto [from, to] = BothStreamsSpan(media);
  std::vector<SyncOffset> offsets;
  for (double white : WhitePictureTimes(media)) {
    if (white >= from && white <= to)
      offsets.push_back({white, Nearest(media.burst_onsets_ms, white) - white});
  }
  return offsets;
}

}  // namespace timeline_test
