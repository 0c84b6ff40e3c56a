// Copyright the Velmora authors.

#include "base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace base {

namespace {

// Names the kind of a non-regular st_mode for NotARegularFile; any kind not tested below reads as
// "not a file".
const char* KindOf(unsigned int mode) {
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a file";
}

}  // namespace

std::string NotARegularFile(unsigned int mode) {
  return std::string("not a regular file (") + KindOf(mode) + ")";
}

std::string LimitText(uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  // Only exact multiples of 1024 get a unit, so a limit reads back exactly: 3000 gives "3000
  // bytes" and 4194304 gives "4 MiB".
  if (bytes < 1024 || bytes % 1024 != 0)
    return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // Divides while the value is at least 1024, stopping at TiB: 1610612736 goes to 1572864 KiB,
  // then 1536 MiB, then 1.5 GiB.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof(text),
                value == static_cast<double>(static_cast<uint64_t>(value)) ? "%.0f %s" : "%.1f %s",
                value, kUnits[unit]);
  return text;
}

std::string SizeText(uint64_t bytes) {
  char text[32];
  // Decimal units with one decimal place, for a file's actual size: 5200000 gives "5.2 MB", and
  // anything under a million is a plain byte count.
  if (bytes >= 1000ull * 1000 * 1000)
    std::snprintf(text, sizeof(text), "%.1f GB", static_cast<double>(bytes) / 1e9);
  else if (bytes >= 1000 * 1000)
    std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / 1e6);
  else
    std::snprintf(text, sizeof(text), "%llu bytes", static_cast<unsigned long long>(bytes));
  return text;
}

std::unique_ptr<CInputFile> CInputFile::Open(const std::string& path,
                                             uint64_t max_bytes,
                                             std::string* why) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer (nor a device for its carrier). It does
  // not change how a regular file reads.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A socket does not open at all (ENXIO): say what it is rather than the system's riddle.
    const int error = errno;
    struct stat info {};
    *why = stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) ? NotARegularFile(info.st_mode)
                                                                    : std::strerror(error);
    return nullptr;
  }
  struct stat info {};
  // Checks the opened descriptor, not the name, so the type and size belong to the file actually
  // opened.
  if (fstat(fd, &info) != 0) {
    *why = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = NotARegularFile(info.st_mode);
    ::close(fd);
    return nullptr;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  // kNoSizeLimit is the largest uint64_t, so no size exceeds it and a streamed input is never
  // refused here.
  if (size > max_bytes) {
    *why = "larger than " + LimitText(max_bytes) + " (" + SizeText(size) + ")";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<CInputFile>(new CInputFile(path, fd, size, max_bytes));
}

CInputFile::CInputFile(std::string path, int fd, uint64_t size, uint64_t max_bytes)
    : path_(std::move(path)), fd_(fd), size_(size), max_bytes_(max_bytes) {}

CInputFile::~CInputFile() {
  ::close(fd_);
}

ssize_t CInputFile::Read(void* buffer, size_t capacity, std::string* why) {
  // Cannot underflow: Seek refuses offsets past the limit, and each read adds at most left. At the
  // limit left is 0, and Read answers 0 as at the end of the file even when the file holds more.
  const uint64_t left = max_bytes_ - offset_;
  if (capacity > left)
    capacity = static_cast<size_t>(left);
  if (capacity == 0)
    return 0;
  // A read interrupted by a signal is retried; any other failure reports strerror(errno).
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) {
      offset_ += static_cast<uint64_t>(got);
      return got;
    }
    if (errno != EINTR) {
      if (why != nullptr)
        *why = std::strerror(errno);
      return -1;
    }
  }
}

bool CInputFile::ReadAll(std::string* contents, std::string* why) {
  contents->clear();
  // Reserves the size fstat gave, less what was already read. The loop still reads until Read
  // returns 0, so a file whose size changed is read correctly.
  if (size_ > offset_)
    contents->reserve(static_cast<size_t>(size_ - offset_));
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = Read(chunk, sizeof(chunk), why);
    if (got < 0)
      return false;
    if (got == 0)
      break;
    contents->append(chunk, static_cast<size_t>(got));
  }
  // Read stops at the limit without touching further bytes, so this raw one-byte read past it
  // tells a file exactly at the limit (read returns 0) from one that grew.
  if (offset_ == max_bytes_ && max_bytes_ != kNoSizeLimit) {
    // At the limit: one more byte means the file grew past it after it was checked.
    char extra = 0;
    ssize_t more = 0;
    do {
      more = ::read(fd_, &extra, 1);
    } while (more < 0 && errno == EINTR);
    if (more > 0) {
      *why = "larger than " + LimitText(max_bytes_) + " (it grew while being read)";
      contents->clear();
      return false;
    }
  }
  return true;
}

bool CInputFile::Seek(uint64_t offset) {
  // The INT64_MAX check keeps the cast to the signed off_t from wrapping.
  if (offset > max_bytes_ || offset > static_cast<uint64_t>(INT64_MAX))
    return false;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
    return false;
  offset_ = offset;
  return true;
}

bool CheckInputFile(const std::string& path, uint64_t max_bytes, std::string* why) {
  // The unique_ptr from Open is a temporary, destroyed at the end of this expression, which closes
  // the descriptor.
  return CInputFile::Open(path, max_bytes, why) != nullptr;
}

}  // namespace base
