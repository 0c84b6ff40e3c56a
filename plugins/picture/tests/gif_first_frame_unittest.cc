// Copyright the Velmora authors.

#include "plugins/picture/gif_first_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A GIF of 2 x 1 pixels with a global colour table of two entries, a graphic control extension
// and |frames| images of two pixels each.
std::string Gif(int frames) {
  std::string gif = std::string("GIF89a\x02\x00\x01\x00\x80\x00\x00", 13) + std::string(6, '\x7f');
  for (int i = 0; i < frames; ++i) {
    gif += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);           // 10 cs, terminator
    gif += std::string("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00", 10);  // descriptor
    gif += std::string("\x02\x02\x44\x01\x00", 5);  // code size, one sub-block, terminator
  }
  return gif + ";";
}

size_t FirstFrameEnd(const std::string& gif, size_t chunk, bool* found) {
  picture::CGifFirstFrame walk;
  size_t taken = 0;
  for (size_t at = 0; at < gif.size() && !walk.found(); at += chunk) {
    const std::string part = gif.substr(at, chunk);
    taken += walk.Feed(reinterpret_cast<const uint8_t*>(part.data()), part.size());
  }
  *found = walk.found();
  return taken;
}

TEST(GifFirstFrameTest, EndsAfterTheFirstImageWhateverTheChunks) {
  const std::string one = Gif(1);
  const std::string three = Gif(3);
  for (size_t chunk : {size_t{1}, size_t{5}, size_t{4096}}) {
    bool found = false;
    // The first image ends one byte before the trailer of a one-frame file.
    EXPECT_EQ(FirstFrameEnd(three, chunk, &found), one.size() - 1) << chunk;
    EXPECT_TRUE(found);
  }
  bool found = true;
  FirstFrameEnd(three.substr(0, 30), 4096, &found);
  EXPECT_FALSE(found) << "cut inside the first image";
  picture::CGifFirstFrame walk;
  walk.Feed(reinterpret_cast<const uint8_t*>("GIF89a\x02\x00\x01\x00\x00\x00\x00;"), 14);
  EXPECT_TRUE(walk.broken()) << "a trailer before any image";
}

}  // namespace
