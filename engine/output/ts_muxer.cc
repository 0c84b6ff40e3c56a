// Copyright the Velmora authors.

#include "engine/output/ts_muxer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <vector>

namespace {

// The time base of the input timestamps. Write converts from it into each stream's own time base.
constexpr AVRational kMillisecond{1, 1000};

// |bytes| as a codec's extradata (av_malloc'd, padded as libavcodec requires).
bool SetExtradata(AVCodecParameters* parameters, const std::vector<uint8_t>& bytes) {
  // An empty configuration is refused, so Open fails with "no decoder configuration" rather than
  // writing a header without it.
  if (bytes.empty())
    return false;
  // av_mallocz zeroes the padding bytes after the copied data.
  parameters->extradata =
      static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!parameters->extradata)
    return false;
  std::memcpy(parameters->extradata, bytes.data(), bytes.size());
  parameters->extradata_size = static_cast<int>(bytes.size());
  return true;
}

}  // namespace

TsMuxer::~TsMuxer() {
  Free();
}

// The I/O context is custom (AVFMT_FLAG_CUSTOM_IO), so avformat_free_context does not free it. Its
// buffer is freed first, through pb->buffer, and then the context. Both happen before the format
// context is freed, because the pointer is read from it.
void TsMuxer::Free() {
  if (!context_)
    return;
  if (context_->pb) {
    av_freep(&context_->pb->buffer);
    avio_context_free(&context_->pb);
  }
  avformat_free_context(context_);
  context_ = nullptr;
  // The streams belong to the freed context, so their pointers must not outlive it.
  video_ = audio_ = nullptr;
}

// Fail always returns false, so each failure path can end with return Fail(...).
bool TsMuxer::Fail(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof(text));
  error_ = std::string(what) + ": " + text;
  return false;
}

bool TsMuxer::Open(const TsStreamInfo& info, WriteFunction write, void* opaque, int max_write) {
  // A second Open drops the earlier muxer without writing its trailer.
  Free();
  header_written_ = finished_ = false;
  int code = avformat_alloc_output_context2(&context_, nullptr, "mpegts", nullptr);
  if (code < 0 || !context_)
    return Fail("no MPEG-TS muxer", code < 0 ? code : AVERROR(ENOMEM));
  // The buffer is max_write bytes, with write_flag 1 and only a write callback, so nothing is read
  // or sought. If av_malloc fails, pb stays null and the check below catches it.
  auto* buffer = static_cast<uint8_t*>(av_malloc(max_write));
  if (buffer)
    context_->pb = avio_alloc_context(buffer, max_write, 1, opaque, nullptr, write, nullptr);
  if (!context_->pb) {
    av_free(buffer);
    return Fail("no output buffer", AVERROR(ENOMEM));
  }
  // This caps each call of write at max_write bytes.
  context_->pb->max_packet_size = max_write;
  // Together these flags make every av_write_frame flush its bytes to write right away.
  context_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
  context_->flush_packets = 1;

  // The streams are made in this order, so video is stream 0 and audio is stream 1.
  video_ = avformat_new_stream(context_, nullptr);
  audio_ = avformat_new_stream(context_, nullptr);
  if (!video_ || !audio_)
    return Fail("no stream", AVERROR(ENOMEM));
  AVCodecParameters* video = video_->codecpar;
  video->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codec_id = AV_CODEC_ID_H264;
  video->width = info.width;
  video->height = info.height;
  video_->time_base = kMillisecond;
  // A frame rate of 0 or less leaves avg_frame_rate unset.
  if (info.frame_rate > 0)
    video_->avg_frame_rate = AVRational{info.frame_rate, 1};
  AVCodecParameters* audio = audio_->codecpar;
  audio->codec_type = AVMEDIA_TYPE_AUDIO;
  audio->codec_id = AV_CODEC_ID_AAC;
  audio->sample_rate = info.sample_rate;
  // The default layout is used for the given channel count, for example stereo for 2.
  av_channel_layout_default(&audio->ch_layout, info.channels);
  audio_->time_base = kMillisecond;
  if (!SetExtradata(video, info.avc_config) || !SetExtradata(audio, info.audio_config))
    return Fail("no decoder configuration", AVERROR(EINVAL));

  // Writing the header may replace the millisecond time bases set above, which is why Write
  // rescales every packet.
  code = avformat_write_header(context_, nullptr);
  if (code < 0)
    return Fail("the stream header was refused", code);
  header_written_ = true;
  return true;
}

bool TsMuxer::Write(AVStream* stream,
                    const uint8_t* data,
                    int size,
                    uint32_t timestamp_ms,
                    bool key) {
  // Writes are refused before a successful Open and after Finish.
  if (!header_written_ || finished_)
    return false;
  // A null or empty frame counts as written and produces no output.
  if (!data || size <= 0)
    return true;
  // A packet of its own (reference-counted), which the bit-stream filter and the muxer may keep.
  AVPacket* packet = av_packet_alloc();
  if (!packet || av_new_packet(packet, size) < 0) {
    av_packet_free(&packet);
    return Fail("no packet", AVERROR(ENOMEM));
  }
  std::memcpy(packet->data, data, size);
  packet->stream_index = stream->index;
  // Presentation and decoding time are set to the same value.
  packet->pts = packet->dts = timestamp_ms;
  if (key)
    packet->flags |= AV_PKT_FLAG_KEY;
  // For example, 1000 ms becomes 90000 in a time base of 1/90000.
  av_packet_rescale_ts(packet, kMillisecond, stream->time_base);
  // av_write_frame does no interleaving, so packets go out in the order given.
  const int code = av_write_frame(context_, packet);
  av_packet_free(&packet);
  return code < 0 ? Fail("a packet was not written", code) : true;
}

bool TsMuxer::WriteVideo(const uint8_t* data, int size, uint32_t timestamp_ms, bool key_frame) {
  return Write(video_, data, size, timestamp_ms, key_frame);
}

bool TsMuxer::WriteAudio(const uint8_t* data, int size, uint32_t timestamp_ms) {
  // Every AAC frame is marked as a key frame.
  return Write(audio_, data, size, timestamp_ms, true);
}

bool TsMuxer::Finish() {
  if (!header_written_ || finished_)
    return false;
  // finished_ is set before the trailer is written, so a failed trailer still ends the muxer, and
  // a second Finish returns false.
  finished_ = true;
  const int code = av_write_trailer(context_);
  return code < 0 ? Fail("the end of the stream was not written", code) : true;
}
