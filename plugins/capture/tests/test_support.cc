// Copyright the Velmora authors.
// Helpers shared by the capture tests, and the sanitizer settings for GLib and GStreamer.

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plugins/capture/tests/plugin_loader.h"

namespace capture_test {

// Counts the descriptors of this process that are open on |path|. It resolves each /proc/self/fd
// link and compares the target with the canonical form of |path|. A path that realpath cannot
// resolve, such as one already removed, gives 0, and so does an unreadable /proc.
int OpenDescriptorsOf(const std::string& path) {
  char wanted[PATH_MAX];
  if (realpath(path.c_str(), wanted) == nullptr)
    return 0;
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr)
    return 0;
  while (dirent* entry = readdir(dir)) {
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[PATH_MAX];
    // readlink does not add a terminator, so one byte is kept free for the '\0' written below; the
    // "." and ".." entries are not links, so n stays negative and they are skipped.
    const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n > 0) {
      target[n] = '\0';
      if (std::string(target) == wanted)
        ++count;
    }
  }
  closedir(dir);
  return count;
}

// Returns -1 when /proc/self/fd cannot be read.
int OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr)
    return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.')
      ++count;
  }
  closedir(dir);
  return count - 1;  // the descriptor of |dir| itself
}

// The process id in the name keeps test processes that run in parallel from sharing a file; an
// unset or empty TMPDIR falls back to /tmp.
std::string ScratchPath(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  return folder + "/velmora_capture_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace capture_test
