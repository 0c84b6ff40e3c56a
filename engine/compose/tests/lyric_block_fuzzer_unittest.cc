// Copyright the Velmora authors.
// The lyric block fuzzer's corpus, run as a plain test: every file goes through the same code
// the fuzzer exercises (lyric_block_exercise.h).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/compose/tests/lyric_block_exercise.h"

namespace {

TEST(LyricBlockFuzzerTest, CorpusRunsClean) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VELMORA_LYRIC_CORPUS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    ExerciseLyricBlock(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GE(files, 8u);
}

}  // namespace
