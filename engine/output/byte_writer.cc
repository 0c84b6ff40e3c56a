// Copyright the Velmora authors.

#include "engine/output/byte_writer.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

std::unique_ptr<CFileWriter> CFileWriter::Open(const std::string& path, int* error) {
  int ignored = 0;
  if (!error)
    error = &ignored;
  *error = 0;
  if (path.empty()) {
    *error = ENOENT;
    return nullptr;
  }
  // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader forever. O_TRUNC is
  // left out so that nothing is emptied before it is known to be a regular file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = S_ISREG(info.st_mode) ? errno : EINVAL;
    ::close(fd);
    return nullptr;
  }
  // Kernel interface files look regular (/proc/version, /sys/...): writing a recording into one is
  // never meant, and some take the bytes.
  struct statfs volume;
  if (::fstatfs(fd, &volume) == 0) {
    switch (volume.f_type) {
      case PROC_SUPER_MAGIC:
      case SYSFS_MAGIC:
      case DEBUGFS_MAGIC:
      case TRACEFS_MAGIC:
      case SECURITYFS_MAGIC:
      case CGROUP_SUPER_MAGIC:
      case CGROUP2_SUPER_MAGIC:
      case BPF_FS_MAGIC:
        ::close(fd);
        *error = EINVAL;
        return nullptr;
      default:
        break;
    }
  }
  if (::ftruncate(fd, 0) != 0) {
    *error = errno;
    ::close(fd);
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::unique_ptr<CFileWriter>(new CFileWriter(fd));
}

CFileWriter::~CFileWriter() {
  ::close(fd_);
}

bool CFileWriter::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t done = ::write(fd_, bytes, size);
    if (done < 0) {
      if (errno == EINTR)
        continue;
      last_error_ = errno;
      return false;
    }
    if (done == 0) {
      last_error_ = ENOSPC;
      return false;
    }
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

bool CFileWriter::Truncate(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
    last_error_ = errno;
    return false;
  }
  return true;
}
