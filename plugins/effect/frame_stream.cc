// Copyright the Velmora authors.

#include "plugins/effect/frame_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/input_file.h"
#include "base/log.h"
#include "plugins/picture/picture_budget.h"

namespace effect {

namespace {

constexpr char kComponent[] = "FFmpeg";
constexpr int kIoBufferBytes = 64 * 1024;

// The buffer is zeroed, so the returned text is always terminated.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// Set on a thread while it decodes a pass of a looping animation that has been through once
// already: FFmpeg says the same about a damaged file on every pass.
thread_local bool t_repeating = false;

// Sets |t_repeating| for the scope's lifetime and restores the earlier value at exit. Restart
// called inside DecodeNext's scope therefore leaves DecodeNext's setting in place afterwards.
class RepeatingScope {
 public:
  explicit RepeatingScope(bool repeating) : saved_(t_repeating) { t_repeating = repeating; }
  ~RepeatingScope() { t_repeating = saved_; }

 private:
  const bool saved_;
};

// FFmpeg's messages ("inflate returned error -3") go to the log at their level, a line at a time,
// instead of standard error; repeats of a looping animation's later passes at debug level. The
// callback is process-wide; it lives in this plug-in, which is never unloaded.
void OnFfmpegLog(void* object, int level, const char* format, va_list arguments) {
  // Messages above FFmpeg's set level are dropped before any formatting.
  if (level > av_log_get_level())
    return;
  // FFmpeg may send one line in several calls. The pieces gather per thread, and a line is logged
  // only when its newline arrives.
  thread_local std::string pending;
  // FFmpeg's own state: it tells av_log_format_line2 whether the next piece starts a new line and
  // so gets the object's prefix.
  thread_local int print_prefix = 1;
  char line[1024];
  av_log_format_line2(object, level, format, arguments, line, sizeof(line), &print_prefix);
  pending += line;
  // The empty check guards back(). A piece without a newline waits for the rest of its line.
  if (pending.empty() || pending.back() != '\n')
    return;
  pending.pop_back();
  // A repeated pass always maps to debug. Otherwise AV_LOG_WARNING maps to a warning, and
  // AV_LOG_INFO to info.
  const int ours = t_repeating               ? base::kLogDebug
                   : level <= AV_LOG_ERROR   ? base::kLogError
                   : level <= AV_LOG_WARNING ? base::kLogWarning
                   : level <= AV_LOG_VERBOSE ? base::kLogInfo
                                             : base::kLogDebug;
  base::Log(ours, kComponent, pending);
  pending.clear();
}

void RouteFfmpegMessages() {
  static std::once_flag once;
  // The callback is installed once per process, however many streams open.
  std::call_once(once, [] { av_log_set_callback(&OnFfmpegLog); });
}

// FFmpeg's read callback over the CInputFile. A read error becomes EIO, and zero bytes becomes
// AVERROR_EOF, which FFmpeg expects at the end instead of 0.
int ReadFromFile(void* opaque, uint8_t* buffer, int size) {
  const ssize_t got = static_cast<base::CInputFile*>(opaque)->Read(
      buffer, static_cast<size_t>(size > 0 ? size : 0), nullptr);
  if (got < 0)
    return AVERROR(EIO);
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

// AVSEEK_SIZE answers with the size without moving, and the AVSEEK_FORCE bit is ignored. For
// example, SEEK_END with offset -8 on a 100-byte file moves to 92; a negative target or a failed
// seek gives EINVAL.
int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<base::CInputFile*>(opaque);
  const auto size = static_cast<int64_t>(file->size());
  if (whence & AVSEEK_SIZE)
    return size;
  int64_t target = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      target += static_cast<int64_t>(file->offset());
      break;
    case SEEK_END:
      target += size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0 || !file->Seek(static_cast<uint64_t>(target)))
    return AVERROR(EINVAL);
  return target;
}

// Bytes 00 00 00 0D give 13.
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// The FFmpeg objects of one pass through the file.
struct CFrameStream::Context {
  // Works on a partly opened context too: every FFmpeg free here accepts null, so any early return
  // of Open leaves cleanup to this destructor.
  ~Context() {
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    // avio_context_free does not free the buffer, and FFmpeg may have replaced the buffer Open
    // allocated, so the one currently held by |io| is freed.
    if (io != nullptr)
      av_freep(&io->buffer);
    avio_context_free(&io);
  }

  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scale = nullptr;
  // Destroyed after the destructor body, so |io|, which reads it through its opaque pointer, is
  // gone first. Restart moves it from context to context.
  std::unique_ptr<base::CInputFile> file;

  // Opens |demuxer| on |file| from its start; the decoder too unless |demux_only|.
  bool Open(const std::string& path, const char* demuxer, bool demux_only, std::string* why) {
    // Every pass reads from byte 0 of the same descriptor, wherever the previous pass left it.
    if (!file->Seek(0)) {
      *why = "cannot read it from the start";
      return false;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    // If avio_alloc_context fails, the buffer is still ours and is freed below.
    io = buffer != nullptr ? avio_alloc_context(buffer, kIoBufferBytes, 0, file.get(),
                                                &ReadFromFile, nullptr, &SeekInFile)
                           : nullptr;
    if (io == nullptr) {
      av_free(buffer);
      *why = "out of memory";
      return false;
    }
    format = avformat_alloc_context();
    const AVInputFormat* input = av_find_input_format(demuxer);
    if (format == nullptr || input == nullptr) {
      *why = std::string("FFmpeg has no ") + demuxer + " demuxer";
      return false;
    }
    format->pb = io;
    // With custom I/O, avformat_close_input leaves |io| to the destructor. Reading goes through
    // |io|, and the path only names the stream.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int rc = avformat_open_input(&format, path.c_str(), input, nullptr);
    if (rc < 0) {  // |format| is freed by the failure
      *why = AvError(rc);
      return false;
    }
    // Only stream 0 is used, here, in the scan and in DecodeNext.
    if (format->nb_streams < 1) {
      *why = "no picture stream";
      return false;
    }
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) {
      *why = "out of memory";
      return false;
    }
    // The scan at opening needs packet durations only.
    if (demux_only)
      return true;
    const AVStream* stream = format->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoder = avcodec_alloc_context3(codec);
    if (codec == nullptr || decoder == nullptr ||
        avcodec_parameters_to_context(decoder, stream->codecpar) < 0) {
      *why = std::string("FFmpeg has no ") + demuxer + " decoder";
      return false;
    }
    // One frame out for each packet in, and damage reported rather than concealed.
    decoder->thread_count = 1;
    // Damage makes the decoder fail instead of concealing it, which leads to the "does not decode
    // whole" result in DecodeNext.
    decoder->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
    if (avcodec_open2(decoder, codec, nullptr) < 0) {
      *why = std::string("FFmpeg has no ") + demuxer + " decoder";
      return false;
    }
    return true;
  }
};

// Reads the 8-byte signature. For a PNG, it then walks chunk headers until acTL (animated), IDAT
// or IEND (still), a failed read or seek, or 1000 chunks.
StreamKind StreamKindOf(const std::string& path) {
  std::string why;
  std::unique_ptr<base::CInputFile> file =
      base::CInputFile::Open(path, picture::kAnimationFileLimit, &why);
  uint8_t head[8] = {};
  // A file that does not open or is shorter than 8 bytes gives kNone.
  if (!file || file->Read(head, sizeof(head), &why) != 8)
    return StreamKind::kNone;
  if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)
    return StreamKind::kGif;
  if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0)
    return StreamKind::kNone;
  // Chunks: length (4, big-endian), type (4), data, checksum (4). The animation control chunk
  // comes before the first image data.
  for (int chunks = 0; chunks < 1000; ++chunks) {
    if (file->Read(head, sizeof(head), &why) != 8)
      return StreamKind::kNone;
    if (std::memcmp(head + 4, "acTL", 4) == 0)
      return StreamKind::kAnimatedPng;
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0)
      return StreamKind::kNone;
    // Skips the data and its 4-byte checksum. For IHDR of length 13, read up to offset 16, the
    // next header is at 16 + 13 + 4 = 33.
    if (!file->Seek(file->offset() + Be32(head) + 4))
      return StreamKind::kNone;
  }
  return StreamKind::kNone;
}

std::unique_ptr<CFrameStream> CFrameStream::Open(const std::string& path,
                                                 StreamKind kind,
                                                 std::string* error) {
  // Done before any FFmpeg call, so FFmpeg's messages already go to the log.
  RouteFfmpegMessages();
  std::unique_ptr<CFrameStream> stream(new CFrameStream());
  stream->path_ = path;
  // Any kind other than kGif, kNone included, gets the apng demuxer.
  stream->demuxer_ = kind == StreamKind::kGif ? "gif" : "apng";
  std::string why;
  // Every failure sets |why| and returns false, so the message is formed in one place. The context
  // is freed with the lambda unless it is handed over.
  const bool opened = [&] {
    auto context = std::make_unique<Context>();
    context->file = base::CInputFile::Open(path, picture::kAnimationFileLimit, &why);
    if (!context->file || !context->Open(path, stream->demuxer_, true, &why))
      return false;
    const AVStream* video = context->format->streams[0];
    stream->width_ = video->codecpar->width;
    stream->height_ = video->codecpar->height;
    // The declared canvas is checked before anything is decoded.
    if (!picture::CheckDeclaredSize(stream->width_, stream->height_, &why))
      return false;
    // Every frame's time, by demuxing alone: nothing is decoded.
    int rc = 0;
    while ((rc = av_read_frame(context->format, context->packet)) >= 0) {
      if (context->packet->stream_index == 0) {
        // Rescales from the stream's time base to milliseconds. With time base 1/100 and duration
        // 10, this gives 100 ms; 0 becomes kShortestFrameMs, and the result is capped at
        // UINT32_MAX / 2.
        const int64_t ms =
            av_rescale_q(context->packet->duration, video->time_base, AVRational{1, 1000});
        stream->durations_ms_.push_back(static_cast<uint32_t>(
            ms < static_cast<int64_t>(kShortestFrameMs) ? kShortestFrameMs
                                                        : std::min<int64_t>(ms, UINT32_MAX / 2)));
      }
      av_packet_unref(context->packet);
      // Checked after the push, so exactly kMaxAnimationFrames frames pass and one more fails.
      if (stream->durations_ms_.size() > kMaxAnimationFrames) {
        why = "more than " + std::to_string(kMaxAnimationFrames) + " frames";
        return false;
      }
    }
    // A read error stops the scan early: the frames counted so far are kept and played.
    if (rc != AVERROR_EOF)
      base::Log(base::kLogWarning, kComponent, path + ": frames after a damaged one are left out");
    if (stream->durations_ms_.empty()) {
      why = "no frame in it";
      return false;
    }
    // Restart takes the file from this context and opens the decoder for the first pass.
    stream->context_ = std::move(context);
    return stream->Restart(&why);
  }();
  if (!opened) {
    *error = path + ": " + (why.empty() ? "does not decode" : why);
    return nullptr;
  }
  return stream;
}

CFrameStream::~CFrameStream() = default;

bool CFrameStream::Restart(std::string* why) {
  // The first pass, from Open, is 1 and not repeating. From the second pass on, the messages of
  // opening are logged at debug level.
  RepeatingScope repeating(++passes_ > 1);
  auto fresh = std::make_unique<Context>();
  // The file is moved out before the old context is freed, so the descriptor survives. Only one
  // set of FFmpeg objects exists at a time.
  fresh->file = std::move(context_->file);
  context_.reset();
  const bool opened = fresh->Open(path_, demuxer_, false, why);
  // Kept even on failure: it still holds the file, so the next Restart can rewind it.
  context_ = std::move(fresh);
  // A failed start is tried again by the next DecodeNext.
  next_index_ = opened ? 0 : durations_ms_.size();
  return opened;
}

bool CFrameStream::DecodeNext(picture::Bitmap* out, size_t* index, std::string* why) {
  // Past the last frame (end of a pass, a failed read or a failed restart), the stream starts over
  // from the file's start.
  if (next_index_ >= durations_ms_.size() && !Restart(why)) {
    *index = 0;
    return false;
  }
  RepeatingScope repeating(passes_ > 1);
  Context& c = *context_;
  *index = next_index_;
  int rc = 0;
  // The next packet of the picture stream (the frames counted at opening are all there).
  while ((rc = av_read_frame(c.format, c.packet)) >= 0 && c.packet->stream_index != 0)
    av_packet_unref(c.packet);
  // Advanced before the result is known, so a frame that fails is passed over and the next call
  // goes on with the one after it.
  ++next_index_;
  if (rc < 0) {
    // The read failed, so no packet is left in this pass. Setting the index past the end makes the
    // next call restart.
    next_index_ = durations_ms_.size();  // the next call starts over
    *why = "frame " + std::to_string(*index) + ": " + AvError(rc);
    return false;
  }
  // With one decoding thread, the frame comes out for the packet just sent. Any error here,
  // AVERROR(EAGAIN) included, counts as a frame that does not decode whole.
  rc = avcodec_send_packet(c.decoder, c.packet);
  av_packet_unref(c.packet);
  if (rc >= 0)
    rc = avcodec_receive_frame(c.decoder, c.frame);
  // A frame flagged as corrupt or with decode errors is refused. It is unreferenced so the next
  // decode starts clean.
  if (rc < 0 || (c.frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || c.frame->decode_error_flags != 0) {
    *why = "frame " + std::to_string(*index) + " does not decode whole" +
           (rc < 0 ? " (" + AvError(rc) + ")" : std::string());
    av_frame_unref(c.frame);
    return false;
  }
  const AVFrame* frame = c.frame;
  // The scaler is reused while the frame's format and size stay the same. Source and destination
  // sizes are equal, so only the pixel format changes.
  c.scale = sws_getCachedContext(
      c.scale, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
      frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  bool converted = false;
  // A frame whose size differs from the declared canvas is not converted and fails as "cannot be
  // converted".
  if (c.scale != nullptr && frame->width == width_ && frame->height == height_) {
    out->width = frame->width;
    out->height = frame->height;
    out->bits = 32;
    const int stride = out->stride();
    out->pixels.resize(static_cast<size_t>(stride) * static_cast<size_t>(frame->height));
    // Written bottom-up directly: the last row first, with a negative stride.
    uint8_t* last_row = out->pixels.data() + static_cast<size_t>(frame->height - 1) * stride;
    // Starting at the last row with a negative stride, the frame's top row lands at the end of the
    // buffer: bottom-up.
    uint8_t* planes[4] = {last_row, nullptr, nullptr, nullptr};
    int strides[4] = {-stride, 0, 0, 0};
    // Succeeds only when every row was written.
    converted = sws_scale(c.scale, frame->data, frame->linesize, 0, frame->height, planes,
                          strides) == frame->height;
  }
  // Releases the decoder's frame buffers before the next frame is decoded.
  av_frame_unref(c.frame);
  if (!converted)
    *why = "frame " + std::to_string(*index) + " cannot be converted";
  return converted;
}

}  // namespace effect
