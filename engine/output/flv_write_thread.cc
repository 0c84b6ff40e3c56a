// Copyright the Velmora authors.

#include "engine/output/flv_write_thread.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/input_file.h"
#include "base/log.h"
#include "engine/output/flv_tags.h"

namespace {
// The AVC sequence header is built in a fixed area together with its tag header and trailer.
constexpr size_t kSequenceHeaderArea = 4100;
// Room for the AAC sequence header body (prefix and AudioSpecificConfig, with SBR signalling).
constexpr size_t kAacSequenceHeaderRoom = 8;
}  // namespace

CFlvWriteThread::CFlvWriteThread() = default;

// Stop comes before Join so that the send loop ends and Join returns; the writer member is
// destroyed only after this body, when no thread uses it any more.
CFlvWriteThread::~CFlvWriteThread() {
  // The thread must be joined before the writer goes away.
  Stop();
  Join();
}

bool CFlvWriteThread::OpenFile(const std::string& path) {
  writer_.reset();
  writer_ = CFileWriter::Open(path, &open_error_);
  // path_ is kept even when the open fails, and FailWrite uses it in its log line.
  path_ = path;
  if (writer_ == nullptr) {
    // The writer refuses what is not a regular file with EINVAL: say what the file is instead.
    struct stat info {};
    const std::string why =
        open_error_ == EINVAL && stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)
            ? base::NotARegularFile(info.st_mode)
            : std::strerror(open_error_);
    base::Log(base::kLogError, "record", "cannot open the recording file " + path + ": " + why);
    return false;
  }
  base::Log(base::kLogInfo, "record", "recording to " + path);
  return true;
}

void CFlvWriteThread::SetWriter(std::unique_ptr<IByteWriter> writer) {
  writer_ = std::move(writer);
  // This clears the errno of an earlier OpenFile, so open_error() describes the writer now in use.
  // path_ is left as it was; when it is empty, FailWrite names it "file".
  open_error_ = 0;
}

void CFlvWriteThread::Run() {
  // There is only the send loop: no connection step comes before it, so writing starts with the
  // first send operation.
  SendLoop();
}

void CFlvWriteThread::FailWrite() {
  int error = writer_->last_error();
  // Bytes past whole_bytes_ belong to the tag that just failed, so cutting there leaves the file
  // ending at the trailer of the last complete tag.
  writer_->Truncate(whole_bytes_.load());
  // A writer that reports errno 0 still records EIO, so write_failed() becomes true and CanWrite()
  // false for every later send.
  write_error_.store(error != 0 ? error : EIO);
  base::Log(base::kLogError, "record",
            "writing the recording " + (path_.empty() ? std::string("file") : path_) +
                " failed: " + std::strerror(error != 0 ? error : EIO) + "; the file ends at byte " +
                std::to_string(whole_bytes_.load()) + " and the recording writes nothing more");
}

void CFlvWriteThread::WriteTag(const uint8_t* head,
                               size_t head_size,
                               const uint8_t* payload,
                               size_t payload_size,
                               bool trailer) {
  if (!CanWrite())
    return;
  uint8_t trailer_bytes[flv::kTagTrailerSize];
  // The previous tag size counts the tag header and the body but not the trailer itself. For a
  // 16-byte video head and a 1000-byte packet it is 1016.
  flv::WriteUint32(trailer_bytes, static_cast<uint32_t>(head_size + payload_size));
  bool ok = writer_->Write(head, head_size);
  if (ok && payload_size > 0)
    ok = writer_->Write(payload, payload_size);
  if (ok && trailer)
    ok = writer_->Write(trailer_bytes, sizeof(trailer_bytes));
  // Flushing after every tag hands each tag over whole before the next one starts.
  if (ok)
    ok = writer_->Flush();
  if (!ok) {
    FailWrite();
    return;
  }
  // whole_bytes_ grows only after every part and the flush succeeded, so it always marks the end
  // of the last complete tag, which is where FailWrite truncates.
  whole_bytes_ += head_size + payload_size + (trailer ? sizeof(trailer_bytes) : 0);
}

int CFlvWriteThread::SendMetadata() {
  if (!CanWrite())
    return 1;
  uint8_t block[flv::kFileHeaderSize + flv::kTagHeaderSize + flv::kFileMetadataSize +
                flv::kTagTrailerSize];
  // The block holds the file header at 0, the tag header at 13 and the body at 24. The tag header
  // is written after the body because the body size is known only then.
  uint8_t* body = flv::WriteFileHeader(block) + flv::kTagHeaderSize;
  uint8_t* end = flv::BuildFileMetadata(body, encode_width_, encode_height_, frame_rate_);
  uint32_t body_size = static_cast<uint32_t>(end - body);
  flv::WriteTagHeader(block + flv::kFileHeaderSize, flv::kTagScript, body_size, 0);
  // The trailer goes into the block itself (91 body bytes plus 11 gives 102), and trailer=false
  // stops WriteTag from adding a second one.
  end = flv::WriteUint32(end, body_size + flv::kTagHeaderSize);
  WriteTag(block, static_cast<size_t>(end - block), nullptr, 0, /*trailer=*/false);
  return 1;
}

int CFlvWriteThread::SendAvcSequenceHeader() {
  if (!CanWrite())
    return 1;
  uint8_t area[kSequenceHeaderArea];
  uint8_t* body = area + flv::kTagHeaderSize;
  // The capacity leaves out the tag header in front and 4 trailer bytes; the trailer itself is
  // appended by WriteTag, not written into the area.
  uint8_t* end =
      BuildAvcSequenceHeader(body, sizeof(area) - flv::kTagHeaderSize - flv::kTagTrailerSize);
  if (!end)
    return 1;  // SPS/PPS too large for the area: no header rather than a torn one
  uint32_t body_size = static_cast<uint32_t>(end - body);
  flv::WriteTagHeader(area, flv::kTagVideo, body_size, 0);
  // head_size covers the tag header and the body, so the trailer WriteTag writes equals 11 +
  // body_size.
  WriteTag(area, flv::kTagHeaderSize + body_size, nullptr, 0);
  return 1;
}

int CFlvWriteThread::SendAacSequenceHeader() {
  if (!CanWrite())
    return 1;
  uint8_t area[flv::kTagHeaderSize + kAacSequenceHeaderRoom];
  uint8_t* body = area + flv::kTagHeaderSize;
  uint8_t* end = BuildAacSequenceHeader(body);
  uint32_t body_size = static_cast<uint32_t>(end - body);
  flv::WriteTagHeader(area, flv::kTagAudio, body_size, 0);
  WriteTag(area, flv::kTagHeaderSize + body_size, nullptr, 0);
  return 1;
}

int CFlvWriteThread::SendVideo(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) {
  // A null or empty packet writes nothing but still reports 1, so the loop goes on.
  if (!CanWrite() || !packet.data || packet.size <= 0)
    return 1;
  uint8_t head[flv::kTagHeaderSize + flv::kVideoPrefixSize];
  uint8_t* prefix =
      flv::WriteTagHeader(head, flv::kTagVideo,
                          static_cast<uint32_t>(packet.size) + flv::kVideoPrefixSize, timestamp_ms);
  flv::WriteVideoPrefix(prefix, key_frame);
  WriteTag(head, sizeof(head), packet.data, static_cast<size_t>(packet.size));
  return 1;
}

int CFlvWriteThread::SendAudio(const MediaPacket& packet, uint32_t timestamp_ms) {
  if (!CanWrite() || !packet.data || packet.size <= 0)
    return 1;
  uint8_t head[flv::kTagHeaderSize + flv::kAudioPrefixSize];
  uint8_t* prefix =
      flv::WriteTagHeader(head, flv::kTagAudio,
                          static_cast<uint32_t>(packet.size) + flv::kAudioPrefixSize, timestamp_ms);
  flv::WriteAudioPrefix(prefix);
  WriteTag(head, sizeof(head), packet.data, static_cast<size_t>(packet.size));
  return 1;
}
