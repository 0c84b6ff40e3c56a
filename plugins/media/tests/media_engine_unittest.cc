// Copyright the Velmora authors.
// The media plug-ins behind the engine's own adders: the engine loads Tavlin.so from the
// program's folder and keeps or refuses each file by what it really holds.

#include <gtest/gtest.h>

#include <string>

#include "base/utf16.h"
#include "plugins/media/tests/media_test_support.h"
#include "velmora_engine.h"

namespace {

using media_test::Media;
using media_test::MediaFile;

std::u16string Name(Media media) {
  return base::UTF8ToUTF16(MediaFile(media));
}

// A file with sound only is no picture source but is a sound source; a broken or fake file is a
// loading failure for both adders, with their own codes.
TEST(MediaEngineTest, AddersKeepWhatTheFileHolds) {
  const std::u16string sound = Name(Media::kMp3);
  const std::u16string film = Name(Media::kMp4);
  const std::u16string fake = Name(Media::kFakeMp4);
  const std::u16string truncated = Name(Media::kTruncated);
  const std::u16string missing = base::UTF8ToUTF16(picture_test::ScratchFile("missing.mp4"));

  EXPECT_EQ(AddVideoTavlin(sound.c_str()), 0);
  EXPECT_FALSE(IsVideoSource(sound.c_str()));
  EXPECT_EQ(AddAudioNetSource(sound.c_str()), 0);
  EXPECT_TRUE(IsAudioSource(sound.c_str()));

  EXPECT_EQ(AddVideoTavlin(film.c_str()), 0);
  EXPECT_TRUE(IsVideoSource(film.c_str()));

  for (const std::u16string& bad : {fake, truncated, missing}) {
    EXPECT_EQ(AddVideoTavlin(bad.c_str()), -3);
    EXPECT_EQ(AddAudioNetSource(bad.c_str()), -2);
    EXPECT_FALSE(IsVideoSource(bad.c_str()));
    EXPECT_FALSE(IsAudioSource(bad.c_str()));
  }
  EXPECT_EQ(DeleteVideoSource(film.c_str()), 0);
  EXPECT_EQ(DeleteAudioSource(sound.c_str()), 0);
  Terminate();
}

}  // namespace
