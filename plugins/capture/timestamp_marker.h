// Copyright the Velmora authors.
// The timestamp file of a capture instance. SetTimestampFlag creates (or truncates) a file and
// sets the flag; each stored buffer then steps a counter that the whole module shares. While the
// flag is set the counter counts up to 201; the buffer that finds it at 201 resets it to 0,
// clears the flag and closes the file. Nothing is written into the file: with the counter at 0 it
// is created empty and closed on the 202nd stored buffer.
//
// Thread-safe: SetFile runs on the host's thread, Step on the streaming thread.

#ifndef PLUGINS_CAPTURE_TIMESTAMP_MARKER_H_
#define PLUGINS_CAPTURE_TIMESTAMP_MARKER_H_

#include <fstream>
#include <memory>
#include <string>

#include "base/lock.h"

namespace capture {

// The module-wide counter step: with |*flag| set, counts up while at most 200 and returns false;
// at 201 resets to 0, clears |*flag| and returns true (close the file now). Flag clear: false.
bool StepTimestampCounter(bool* flag);

// The module-wide counter's value (for tests).
int TimestampCounterValue();

// Sets the module-wide counter back to 0 (the module's state starts afresh).
void ResetTimestampCounter();

class CTimestampMarker {
 public:
  CTimestampMarker();
  ~CTimestampMarker();  // flushes and closes an open file

  // Opens |path_utf8| for output (created or truncated); closes a file opened before. A path that
  // cannot be opened leaves no file open; |flag| is stored all the same.
  void SetFile(bool flag, const std::string* path_utf8);

  // One stored buffer.
  void Step();

  bool file_open();

 private:
  base::Lock lock_;
  std::unique_ptr<std::ofstream> stream_ GUARDED_BY(lock_);
  bool flag_ GUARDED_BY(lock_) = false;
};

}  // namespace capture

#endif  // PLUGINS_CAPTURE_TIMESTAMP_MARKER_H_
