// Copyright the Velmora authors.
// CInputFile: how every input file of the engine, its plug-ins and the programs is opened for
// reading. A name a user gives may be anything: a FIFO, whose open(2) blocks until a writer
// comes; a device that never ends (/dev/zero); a folder; a socket; or a file far larger than its
// kind of input can sensibly be. CInputFile opens without blocking, checks on the descriptor
// (fstat, so nothing can be swapped in between) that it is a regular file, checks its size against
// the input's limit before a byte is read, and never reads past that limit, even when the file
// grows meanwhile. Every refusal gives its reason in the same words for every input; the caller
// names the file in its own sentence.
//
// Libraries that open files by name themselves (GStreamer's URIs) get the same check through
// CheckInputFile before they are handed the name.
//
// One owner at a time (not thread-safe); the descriptor is closed with the object.

#ifndef BASE_INPUT_FILE_H_
#define BASE_INPUT_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace base {

// A limit for inputs that are streamed rather than read whole (media and music files).
inline constexpr uint64_t kNoSizeLimit = UINT64_MAX;

class CInputFile {
 public:
  // Opens |path| for reading; |max_bytes| is the largest size the input takes. Null, with the
  // reason in |why|, for a name that does not open ("No such file or directory", the system's
  // words), one that is not a regular file ("not a regular file (a FIFO)") or a file over the
  // limit ("larger than 4 MiB (5.2 MB)").
  static std::unique_ptr<CInputFile> Open(const std::string& path,
                                          uint64_t max_bytes,
                                          std::string* why);
  ~CInputFile();
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;

  const std::string& path() const { return path_; }
  // The size fstat gave at opening.
  uint64_t size() const { return size_; }
  // Bytes read (or sought) from the start so far.
  uint64_t offset() const { return offset_; }

  // Reads up to |capacity| bytes from the current position, never past the limit: the bytes read,
  // 0 at the end of the file (or at the limit), -1 on a read error (reason in |why|).
  ssize_t Read(void* buffer, size_t capacity, std::string* why);

  // Reads the rest of the file into |contents|. False with the reason in |why| on a read error or
  // when the file has grown past the limit since it was opened.
  bool ReadAll(std::string* contents, std::string* why);

  // Moves to |offset| from the start (a decoder that starts over or seeks); false when the
  // offset is past the limit or the system refuses.
  bool Seek(uint64_t offset);

 private:
  CInputFile(std::string path, int fd, uint64_t size, uint64_t max_bytes);

  const std::string path_;
  const int fd_;
  const uint64_t size_;
  const uint64_t max_bytes_;
  uint64_t offset_ = 0;
};

// Opens and checks |path| as CInputFile::Open does, then closes it. For a library that opens the
// file by name itself; |why| as Open.
bool CheckInputFile(const std::string& path, uint64_t max_bytes, std::string* why);

// "not a regular file (a FIFO)", "(a device)", "(a folder)", "(a socket)": the words for a name
// that is not a regular file, given its st_mode; for outputs too.
std::string NotARegularFile(unsigned int mode);

// A size in words: "300 bytes", "4 MiB", "1.5 GiB" for limits that are whole binary units, and
// "5.2 MB" for what a file holds.
std::string LimitText(uint64_t bytes);
std::string SizeText(uint64_t bytes);

}  // namespace base

#endif  // BASE_INPUT_FILE_H_
