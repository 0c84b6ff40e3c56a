// Copyright the Velmora authors.

#include "tools/broadcast/status.h"

#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "base/input_file.h"
#include "base/log.h"

namespace broadcast {

// Reopens the file on each call and resumes at offset_, the start of the first tag not yet
// counted; if the file cannot be opened, the previous count is returned.
int64_t FlvTagCounter::Update() {
  // The recording is read as every input is: never waited on, only while it is a regular file.
  std::string why;
  std::unique_ptr<base::CInputFile> file = base::CInputFile::Open(path_, base::kNoSizeLimit, &why);
  if (!file)
    return pictures_;
  file_bytes_ = static_cast<int64_t>(file->size());
  // A tag: type (1), data size (3, big-endian), timestamp (3 + 1), stream id (3), data, then the
  // previous-tag size (4). A video tag's data starts with frame type and codec, then the AVC
  // packet type: 0 for the sequence header, 1 for pictures.
  for (;;) {
    // 13 bytes: the 11-byte tag header, then the first two data bytes, the last of which is the
    // AVC packet type.
    uint8_t header[13];
    if (!file->Seek(static_cast<uint64_t>(offset_)) ||
        file->Read(header, sizeof(header), &why) != static_cast<ssize_t>(sizeof(header)))
      break;
    // Three big-endian bytes: 00 01 00 gives 256.
    const off_t data_size = (off_t{header[1]} << 16) | (off_t{header[2]} << 8) | header[3];
    // Header, data and trailing size: a 256-byte tag at offset 13 ends at 13 + 11 + 256 + 4 = 284,
    // where the next tag begins.
    const off_t tag_end = offset_ + 11 + data_size + 4;
    // offset_ stays put, so this tag is read again on the next call.
    if (tag_end > file_bytes_)
      break;
    // Type 9 in the low five bits is video; only AVC packet type 1 is counted.
    if ((header[0] & 0x1F) == 9 && data_size >= 2 && header[12] == 1)
      ++pictures_;
    offset_ = tag_end;
  }
  return pictures_;
}

// Walks this process's open descriptors, skipping the listing's own descriptor, non-numeric names,
// non-sockets, and sockets that are not IPv4 or IPv6 stream sockets.
int64_t SentBytesMeter::Update() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr)
    return total_;
  std::set<ino_t> seen;
  while (dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(folder))
      continue;
    struct stat info = {};
    if (fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode))
      continue;
    sockaddr_storage address = {};
    socklen_t length = sizeof(address);
    int type = 0;
    socklen_t type_length = sizeof(type);
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6) ||
        getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &type_length) != 0 ||
        type != SOCK_STREAM) {
      continue;
    }
    tcp_info tcp = {};
    socklen_t tcp_length = sizeof(tcp);
    if (getsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_INFO, &tcp, &tcp_length) != 0)
      continue;
    // A socket seen for the first time gets a zero entry here, so every byte already acknowledged
    // on it is counted once.
    uint64_t& last = last_acked_[info.st_ino];
    // Only growth is added; a count at or below the remembered one adds nothing.
    if (tcp.tcpi_bytes_acked > last) {
      total_ += static_cast<int64_t>(tcp.tcpi_bytes_acked - last);
      last = tcp.tcpi_bytes_acked;
    }
    seen.insert(info.st_ino);
  }
  closedir(folder);
  // Entries for sockets no longer open are dropped, while total_ keeps their bytes.
  for (auto it = last_acked_.begin(); it != last_acked_.end();)
    it = seen.count(it->first) ? std::next(it) : last_acked_.erase(it);
  return total_;
}

// Decimal units: 1234567 gives "1.2 MB", and 512999 gives "512 kB" because the kilobytes are
// truncated.
std::string FormatBytes(int64_t bytes) {
  char text[32];
  if (bytes >= 1000 * 1000)
    std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / 1e6);
  else if (bytes >= 1000)
    std::snprintf(text, sizeof(text), "%lld kB", static_cast<long long>(bytes / 1000));
  else
    std::snprintf(text, sizeof(text), "%lld B", static_cast<long long>(bytes));
  return text;
}

std::string MaskStreamKey(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t host_end = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  // No path (srt://host:port?streamid=...&passphrase=...): the secrets are query values.
  if (host_end == std::string::npos)
    return base::MaskUrlSecrets(url);
  const size_t app_end = url.find('/', host_end + 1);
  if (app_end == std::string::npos)
    return url.substr(0, host_end + 1) + "****";
  return url.substr(0, app_end + 1) + "****";
}

std::string FormatStatusLine(const StatusSample& sample) {
  // Shown as hours, minutes and seconds: 3725 s gives 01:02:05.
  const auto seconds = static_cast<long long>(sample.elapsed_s);
  char text[512];
  int used = std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld  composed %4.1f/s",
                           seconds / 3600, seconds / 60 % 60, seconds % 60, sample.composed_fps);
  auto append = [&](const char* format, auto... values) {
    // Once the text fills the buffer, further appends are skipped instead of writing past it.
    if (used >= 0 && static_cast<size_t>(used) < sizeof(text))
      used += std::snprintf(text + used, sizeof(text) - used, format, values...);
  };
  if (sample.encoded_fps >= 0)
    append("  encoded %4.1f/s", sample.encoded_fps);
  // The sending fields appear only while publishing.
  if (sample.sent_kbps >= 0) {
    if (sample.sent_measured)
      append("  sent %5.0f kbit/s", sample.sent_kbps);
    else
      append("  sent %5s", "n/a");
    if (sample.queue < 0)
      append("  queue link down");
    else
      append("  queue %2d", sample.queue);
    append("  %s", sample.server.empty() ? "connecting..." : sample.server.c_str());
    append("  reconnects %d", sample.reconnections);
  }
  if (sample.record_bytes >= 0)
    append("  rec %s", FormatBytes(sample.record_bytes).c_str());
  return text;
}

}  // namespace broadcast
