// Copyright the Velmora authors.
// What the status line shows that the engine's exports do not count: pictures encoded (read from
// the recording's tags as they are written) and bytes sent (what the RTMP server acknowledged on
// this process's TCP connections), and the line's own format.

#ifndef TOOLS_BROADCAST_STATUS_H_
#define TOOLS_BROADCAST_STATUS_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace broadcast {

// Follows an FLV file while it is written and counts its video pictures (sequence headers
// excluded). Only whole tags are counted; a tag still being written is read on the next call.
class FlvTagCounter {
 public:
  explicit FlvTagCounter(std::string path) : path_(std::move(path)) {}
  // Reads what was appended since the last call. Returns the pictures counted so far.
  int64_t Update();
  int64_t pictures() const { return pictures_; }
  int64_t file_bytes() const { return file_bytes_; }

 private:
  std::string path_;
  off_t offset_ = 13;  // after the 9-byte file header and the first previous-tag size
  int64_t pictures_ = 0;
  int64_t file_bytes_ = 0;
};

// Bytes this process sent over TCP and had acknowledged by the peer, summed over its open
// connections. Connections that close are remembered with their last count, so the total only
// grows.
class SentBytesMeter {
 public:
  int64_t Update();

 private:
  std::map<ino_t, uint64_t> last_acked_;  // per socket inode
  int64_t total_ = 0;
};

struct StatusSample {
  double elapsed_s = 0;
  double composed_fps = 0;
  double encoded_fps = -1;    // negative: not recording
  double sent_kbps = -1;      // negative: not publishing
  bool sent_measured = true;  // false over SRT: its UDP socket keeps no count of bytes sent
  int queue = 0;              // publishing queue depth; -1 link down
  std::string server;         // connected server, empty while none
  int reconnections = 0;
  int64_t record_bytes = -1;  // negative: not recording
};

std::string FormatStatusLine(const StatusSample& sample);

// "1.2 MB", "512 kB", "12 B".
std::string FormatBytes(int64_t bytes);

// The address with its stream name (and anything after it) hidden, for showing on screen:
// "rtmp://host:1935/live/****"; an address without a path has its query values hidden:
// "srt://host:9000?streamid=****&passphrase=****".
std::string MaskStreamKey(const std::string& url);

}  // namespace broadcast

#endif  // TOOLS_BROADCAST_STATUS_H_
