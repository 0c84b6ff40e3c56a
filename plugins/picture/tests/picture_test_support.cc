// Copyright the Velmora authors.

#include "plugins/picture/tests/picture_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace picture_test {

namespace {

// Made on first use by ScratchFolder and never freed, so the exit handler can still read it; empty
// when mkdtemp failed.
std::string* g_folder = nullptr;

void RemoveFolder() {
  // An empty path means no folder was made, so nothing is removed.
  if (g_folder != nullptr && !g_folder->empty())
    Run("rm -rf '" + *g_folder + "'");
}

}  // namespace

const std::string& ScratchFolder() {
  if (g_folder == nullptr) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velmora_pictures_XXXXXX";
    // mkdtemp replaces the six X's in place, so |pattern| then holds the new folder's path; this
    // branch runs once, so the exit handler is registered once.
    g_folder = new std::string(mkdtemp(pattern.data()) != nullptr ? pattern : "");
    std::atexit(&RemoveFolder);
  }
  return *g_folder;
}

std::string ScratchFile(const std::string& name) {
  return ScratchFolder() + "/" + name;
}

bool Run(const std::string& command) {
  // std::system returns the shell's wait status, which is 0 only when the command ran and exited
  // with 0.
  return std::system(command.c_str()) == 0;
}

std::string MakeWithFfmpeg(const std::string& name, const std::string& arguments) {
  const std::string path = ScratchFile(name);
  if (!Run("ffmpeg -nostdin -v error -y " + arguments + " '" + path + "'"))
    return std::string();
  return path;
}

std::vector<std::vector<uint8_t>> DecodeWithFfmpeg(const std::string& path,
                                                   const std::string& pix_fmt,
                                                   int width,
                                                   int height,
                                                   int max_frames) {
  std::vector<std::vector<uint8_t>> frames;
  // One frame of packed rows: 4 bytes a pixel for "bgra", 3 for any other |pix_fmt|.
  const size_t bytes = static_cast<size_t>(width) * height * (pix_fmt == "bgra" ? 4 : 3);
  const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -frames:v " +
                              std::to_string(max_frames) + " -f rawvideo -pix_fmt " + pix_fmt +
                              " -";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return frames;
  std::vector<uint8_t> frame(bytes);
  // Only whole frames are kept; a short read at the end of ffmpeg's output ends the loop and its
  // partial frame is dropped.
  while (std::fread(frame.data(), 1, bytes, pipe) == bytes)
    frames.push_back(frame);
  pclose(pipe);
  return frames;
}

bool PullNext(const capture_test::Plugin& plugin,
              void* inst,
              uint32_t* timestamp,
              Pulled* out,
              std::chrono::milliseconds limit) {
  // 64 KiB to start with; grown below when the plug-in reports a larger picture.
  std::vector<uint8_t> buffer(1 << 16);
  return capture_test::WaitFor(
      [&] {
        uint8_t* data = buffer.data();
        int32_t size = static_cast<int32_t>(buffer.size());
        int32_t bits = 0;
        // A copy, so *|timestamp| changes only when a picture was taken.
        uint32_t seen = *timestamp;
        if (plugin.GetOneImage(inst, &seen, &bits, &data, &size, 0)) {
          *timestamp = seen;
          out->timestamp = seen;
          out->bits = bits;
          out->data.assign(buffer.begin(), buffer.begin() + size);
          return true;
        }
        // A failed call that reports a size beyond the buffer is taken as a buffer too small: it
        // is grown to that size for the next round of the wait.
        if (size > static_cast<int32_t>(buffer.size()))
          buffer.resize(static_cast<size_t>(size));  // ask again for the same picture
        return false;
      },
      limit);
}

}  // namespace picture_test
