// Copyright the Velmora authors.
// CFlvWriteThread: the FLV recorder. It runs the send loop of CRtmpProcessThread without any
// connection, and its five send operations write FLV tags to a file: the file header and script
// tag, the two sequence headers (all at time 0), then the video and audio tags with times
// relative to each stream's first packet. Every tag is flushed as soon as it is written, so a
// process that dies mid-recording leaves a file that is whole up to its last tag.
//
// Owns the file; it is opened by OpenFile before Start and closed by the destructor after Join.
// MarkRecordStart is called from the recording video encoder's thread; everything else that
// touches the file runs on this thread.

#ifndef ENGINE_FLV_WRITE_THREAD_H_
#define ENGINE_FLV_WRITE_THREAD_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/rtmp_process_thread.h"

class CFlvWriteThread : public CRtmpProcessThread {
 public:
  CFlvWriteThread();
  ~CFlvWriteThread() override;  // closes the file

  // Closes the file if one is open, then creates or truncates |path| for binary writing. True
  // when it opened. Call before Start only.
  bool OpenFile(const std::string& path);

  // Stamps the record start time (the recording video encoder calls it when it first has SPS and
  // PPS, before handing them over). Until it is stamped, stream bases are not fixed. Any thread.
  void MarkRecordStart();

 protected:
  void Run() override;

  // Each writes its tag and flushes. Nothing is written while no file is open; the operations
  // still report 1: the recorder has no link to restore. A packet stamped below its stream's base
  // is skipped (nothing written) and also reports 1.
  int SendVideo(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) override;
  int SendAudio(const MediaPacket& packet, uint32_t timestamp_ms) override;
  int SendMetadata() override;
  int SendAvcSequenceHeader() override;
  int SendAacSequenceHeader() override;

 private:
  // Writes one tag: the header block (tag header and body prefix), the payload, the trailing
  // previous tag size, then flushes.
  void WriteTag(const uint8_t* head, size_t head_size, const uint8_t* payload, size_t payload_size);

  FILE* file_ = nullptr;
  uint32_t video_base_ = 0;  // this thread only
  uint32_t audio_base_ = 0;  // this thread only
  std::atomic<uint32_t> record_start_time_{0};
};

#endif  // ENGINE_FLV_WRITE_THREAD_H_
