// Copyright the Velmora authors.
// IByteWriter: where the recorder's bytes go. The recorder writes every tag through it instead of
// a bare FILE*, so the file can be replaced (a test hands in a writer that fails at byte N) and so
// a failed write is seen where it happens.
//
// CFileWriter is the real one: a file descriptor written with write(2), no user-space buffer, so
// every completed Write is in the kernel's hands (a process that dies keeps it).
//
// A writer is used by one thread at a time.

#ifndef ENGINE_OUTPUT_BYTE_WRITER_H_
#define ENGINE_OUTPUT_BYTE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class IByteWriter {
 public:
  virtual ~IByteWriter() = default;

  // Writes all |size| bytes; false on any error (a short write is an error). After a false
  // result the writer's position is unknown: the caller truncates or gives up.
  virtual bool Write(const void* data, size_t size) = 0;
  // Hands written bytes on (a no-op for writers without a buffer). False on error.
  virtual bool Flush() = 0;
  // Cuts the output back to its first |size| bytes and continues writing there. False when it
  // cannot.
  virtual bool Truncate(uint64_t size) = 0;
  // errno of the last failure, 0 when none.
  virtual int last_error() const = 0;
};

class CFileWriter : public IByteWriter {
 public:
  // Opens |path| for a new recording: created with mode 0644 (less the umask) when absent,
  // emptied when present. A symbolic link is followed, as editors do. Refused with a null result
  // and |*error| set: anything that is not a regular file (a FIFO, a device, a directory: EINVAL
  // for those that open), a file of a kernel interface (/proc, /sys, debugfs, cgroups: EINVAL), a
  // file that cannot be emptied, and every failure of open(2) itself. The descriptor is
  // close-on-exec: a child started during a recording does not inherit it.
  static std::unique_ptr<CFileWriter> Open(const std::string& path, int* error);

  ~CFileWriter() override;

  bool Write(const void* data, size_t size) override;
  bool Flush() override { return true; }
  bool Truncate(uint64_t size) override;
  int last_error() const override { return last_error_; }

 private:
  explicit CFileWriter(int fd) : fd_(fd) {}

  int fd_;
  int last_error_ = 0;
};

#endif  // ENGINE_OUTPUT_BYTE_WRITER_H_
