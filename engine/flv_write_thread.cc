// Copyright the Velmora authors.

#include "engine/flv_write_thread.h"

#include "base/tick_count.h"
#include "engine/flv_tags.h"

namespace {
// The AVC sequence header is built in a fixed area together with its tag header and trailer.
constexpr size_t kSequenceHeaderArea = 4100;
}  // namespace

CFlvWriteThread::CFlvWriteThread() = default;

// Stop comes before Join so the send loop sees the stop and returns. Only after Join has returned
// is no tag write in flight, so the file can be closed.
CFlvWriteThread::~CFlvWriteThread() {
  // The thread must be joined before the file goes away.
  Stop();
  Join();
  if (file_)
    std::fclose(file_);
}

bool CFlvWriteThread::OpenFile(const std::string& path) {
  // An earlier file is closed first. An empty or failing path therefore leaves no file open, and
  // every send operation then writes nothing.
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (path.empty())
    return false;
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr;
}

void CFlvWriteThread::MarkRecordStart() {
  uint32_t now = base::TickCount();
  // SendVideo and SendAudio read 0 as "not stamped yet", so a tick count of 0 is stored as 1.
  record_start_time_.store(now != 0 ? now : 1);  // only its being non-zero matters
}

void CFlvWriteThread::Run() {
  SendLoop();
}

void CFlvWriteThread::WriteTag(const uint8_t* head,
                               size_t head_size,
                               const uint8_t* payload,
                               size_t payload_size) {
  if (!file_)
    return;
  uint8_t trailer[flv::kTagTrailerSize];
  // The trailer is FLV's previous tag size, meaning the header block plus the payload. An 11-byte
  // tag header with a 5-byte prefix and 1000 payload bytes gives 1016.
  flv::WriteUint32(trailer, static_cast<uint32_t>(head_size + payload_size));
  std::fwrite(head, 1, head_size, file_);
  if (payload_size > 0)
    std::fwrite(payload, 1, payload_size, file_);
  std::fwrite(trailer, 1, sizeof(trailer), file_);
  std::fflush(file_);
}

int CFlvWriteThread::SendMetadata() {
  if (!file_)
    return 1;
  uint8_t block[flv::kFileHeaderSize + flv::kTagHeaderSize + flv::kFileMetadataSize +
                flv::kTagTrailerSize];
  // WriteFileHeader returns the end of the file header. The tag header's room is skipped and the
  // body is built first, because the tag header needs the body's size.
  uint8_t* body = flv::WriteFileHeader(block) + flv::kTagHeaderSize;
  uint8_t* end = flv::BuildFileMetadata(body, encode_width_, encode_height_, frame_rate_);
  uint32_t body_size = static_cast<uint32_t>(end - body);
  flv::WriteTagHeader(block + flv::kFileHeaderSize, flv::kTagScript, body_size, 0);
  // The trailer goes right behind the body. The file header, script tag and trailer then leave in
  // one write, because WriteTag has no place for a file header.
  end = flv::WriteUint32(end, body_size + flv::kTagHeaderSize);
  std::fwrite(block, 1, static_cast<size_t>(end - block), file_);
  std::fflush(file_);
  return 1;
}

int CFlvWriteThread::SendAvcSequenceHeader() {
  if (!file_)
    return 1;
  uint8_t area[kSequenceHeaderArea];
  uint8_t* body = area + flv::kTagHeaderSize;
  uint8_t* end =
      BuildAvcSequenceHeader(body, sizeof(area) - flv::kTagHeaderSize - flv::kTagTrailerSize);
  if (!end)
    return 1;  // SPS/PPS too large for the area: no header rather than a torn one
  uint32_t body_size = static_cast<uint32_t>(end - body);
  flv::WriteTagHeader(area, flv::kTagVideo, body_size, 0);
  // The body already sits behind its tag header in the area, so it goes out as the header block
  // with no separate payload.
  WriteTag(area, flv::kTagHeaderSize + body_size, nullptr, 0);
  return 1;
}

int CFlvWriteThread::SendAacSequenceHeader() {
  if (!file_)
    return 1;
  uint8_t area[flv::kTagHeaderSize + 8];
  uint8_t* body = area + flv::kTagHeaderSize;
  uint8_t* end = BuildAacSequenceHeader(body);
  uint32_t body_size = static_cast<uint32_t>(end - body);
  flv::WriteTagHeader(area, flv::kTagAudio, body_size, 0);
  WriteTag(area, flv::kTagHeaderSize + body_size, nullptr, 0);
  return 1;
}

int CFlvWriteThread::SendVideo(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) {
  if (!file_ || !packet.data || packet.size <= 0)
    return 1;
  // The first packet after MarkRecordStart fixes the base, so the stream's first tag gets time 0.
  // For example, with a base of 5000, a packet at 5040 is written at 40. Before the stamp the base
  // stays 0 and times pass through unchanged.
  if (video_base_ == 0 && record_start_time_.load() != 0)
    video_base_ = timestamp_ms;
  if (timestamp_ms < video_base_)
    return 1;
  uint8_t head[flv::kTagHeaderSize + flv::kVideoPrefixSize];
  // The body size counts the payload plus the 5 bytes of prefix that WriteVideoPrefix puts behind
  // the tag header.
  uint8_t* prefix = flv::WriteTagHeader(
      head, flv::kTagVideo, static_cast<uint32_t>(packet.size) + 5, timestamp_ms - video_base_);
  flv::WriteVideoPrefix(prefix, key_frame);
  WriteTag(head, sizeof(head), packet.data, static_cast<size_t>(packet.size));
  return 1;
}

int CFlvWriteThread::SendAudio(const MediaPacket& packet, uint32_t timestamp_ms) {
  if (!file_ || !packet.data || packet.size <= 0)
    return 1;
  if (audio_base_ == 0 && record_start_time_.load() != 0)
    audio_base_ = timestamp_ms;
  if (timestamp_ms < audio_base_)
    return 1;
  uint8_t head[flv::kTagHeaderSize + flv::kAudioPrefixSize];
  // The same holds for audio, with 2 prefix bytes in front of the payload.
  uint8_t* prefix = flv::WriteTagHeader(
      head, flv::kTagAudio, static_cast<uint32_t>(packet.size) + 2, timestamp_ms - audio_base_);
  flv::WriteAudioPrefix(prefix);
  WriteTag(head, sizeof(head), packet.data, static_cast<size_t>(packet.size));
  return 1;
}
