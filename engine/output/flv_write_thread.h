// Copyright the Velmora authors.
// CFlvWriteThread: the FLV recorder. It runs the send loop of COutputThread without any
// connection, and its five send operations write FLV tags through an IByteWriter: the file header
// and script tag, the two sequence headers (all at time 0), then the video and audio tags with
// times relative to each stream's first packet (the send loop writes no packet before the
// sequence headers, so the first packets are the first the stream's encoder made). Every tag is
// handed to the kernel as soon as it is written, so a process that dies mid-recording leaves a file
// that is whole up to its last tag.
//
// A failed write (a full disk, an I/O error) ends the recording where the last whole tag ended:
// the writer is cut back to that byte, nothing is written afterwards (not even when space comes
// back), and write_failed() / write_error() tell the engine why.
//
// Owns the writer; it is set by OpenFile or SetWriter before Start and released by the destructor
// after Join. Everything that touches the writer runs on this thread.

#ifndef ENGINE_OUTPUT_FLV_WRITE_THREAD_H_
#define ENGINE_OUTPUT_FLV_WRITE_THREAD_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/output/byte_writer.h"
#include "engine/output/output_thread.h"

class CFlvWriteThread : public COutputThread {
 public:
  CFlvWriteThread();
  ~CFlvWriteThread() override;  // joins, then closes the file

  // Drops the current writer, then opens |path| as CFileWriter::Open describes. True when it
  // opened; otherwise open_error() holds the errno. Call before Start only.
  bool OpenFile(const std::string& path);
  int open_error() const { return open_error_; }

  // Uses |writer| instead of a file (tests). Call before Start only.
  void SetWriter(std::unique_ptr<IByteWriter> writer);

  // True once a write failed; the file then ends at the last whole tag. Any thread.
  bool write_failed() const { return write_error_.load() != 0; }
  // errno of the failed write (0 while none failed). Any thread.
  int write_error() const { return write_error_.load(); }
  int output_error() const override { return write_error(); }
  // Bytes of whole tags written so far. Any thread.
  uint64_t bytes_written() const { return whole_bytes_.load(); }

 protected:
  void Run() override;
  bool DrainsOnStop() const override { return true; }

  // Each writes its tag. Nothing is written while there is no writer or after a failed write; the
  // operations still report 1: the recorder has no link to restore. Times are on the recording's
  // one base (COutputThread: the earlier of the first picture and the first block), so an offset
  // between sound and picture is kept in the file.
  int SendVideo(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) override;
  int SendAudio(const MediaPacket& packet, uint32_t timestamp_ms) override;
  int SendMetadata() override;
  int SendAvcSequenceHeader() override;
  int SendAacSequenceHeader() override;

 private:
  bool CanWrite() const { return writer_ && write_error_.load() == 0; }
  // Writes one tag: the header block (tag header and body prefix), the payload, the trailing
  // previous tag size. |trailer| false writes the block as it is (the file header block carries
  // its own trailer).
  void WriteTag(const uint8_t* head,
                size_t head_size,
                const uint8_t* payload,
                size_t payload_size,
                bool trailer = true);
  // After a failed write: cut the file back to the last whole tag and remember why.
  void FailWrite();

  std::unique_ptr<IByteWriter> writer_;
  int open_error_ = 0;
  std::string path_;                      // for the log; set by OpenFile before the thread starts
  std::atomic<uint64_t> whole_bytes_{0};  // written by this thread only
  std::atomic<int> write_error_{0};
};

#endif  // ENGINE_OUTPUT_FLV_WRITE_THREAD_H_
