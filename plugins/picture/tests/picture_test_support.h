// Copyright the Velmora authors.
// Helpers of the picture plug-in tests: a private scratch folder, media made at test time with
// ffmpeg, pictures decoded by ffmpeg for comparison, and pulls from a loaded plug-in.

#ifndef PLUGINS_PICTURE_TESTS_PICTURE_TEST_SUPPORT_H_
#define PLUGINS_PICTURE_TESTS_PICTURE_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/capture/tests/plugin_loader.h"

namespace picture_test {

// A folder of this process under TMPDIR (or /tmp), made on first use and removed at exit.
const std::string& ScratchFolder();
std::string ScratchFile(const std::string& name);

// Runs |command| through the shell; true when it exits with 0.
bool Run(const std::string& command);

// Makes |name| in the scratch folder with "ffmpeg -v error -y <arguments> <path>"; the path, or
// empty when ffmpeg fails.
std::string MakeWithFfmpeg(const std::string& name, const std::string& arguments);

// The frames of |path| decoded by ffmpeg as top-down |pix_fmt| ("bgra", "bgr24") rasters of
// |width| x |height| (packed rows), at most |max_frames| of them.
std::vector<std::vector<uint8_t>> DecodeWithFfmpeg(const std::string& path,
                                                   const std::string& pix_fmt,
                                                   int width,
                                                   int height,
                                                   int max_frames);

// One picture pulled from a plug-in.
struct Pulled {
  uint32_t timestamp = 0;
  int32_t bits = 0;
  std::vector<uint8_t> data;  // bottom-up, rows padded to 4 bytes
};

// Pulls the next picture newer than *|timestamp| from |plugin|'s instance |inst| through
// GetOneImage, waiting at most |limit|. False when none came.
bool PullNext(const capture_test::Plugin& plugin,
              void* inst,
              uint32_t* timestamp,
              Pulled* out,
              std::chrono::milliseconds limit = std::chrono::seconds(5));

// The pixel (x, y) counted from the top of a bottom-up raster of |height| rows of |stride|
// bytes, |bytes| per pixel.
inline const uint8_t* PixelFromTop(const std::vector<uint8_t>& raster,
                                   int stride,
                                   int height,
                                   int bytes,
                                   int x,
                                   int y) {
  return raster.data() + static_cast<size_t>(height - 1 - y) * stride +
         static_cast<size_t>(x) * bytes;
}

}  // namespace picture_test

#endif  // PLUGINS_PICTURE_TESTS_PICTURE_TEST_SUPPORT_H_
