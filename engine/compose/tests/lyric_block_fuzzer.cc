// Copyright the Velmora authors.
// libFuzzer target over the lyric block reader, the measuring and the lyric renderer. Built with
// clang only; run it with the corpus in lyric_block_corpus/:
//   lyric_block_fuzzer -max_total_time=600 <copy of lyric_block_corpus>

#include <cstddef>
#include <cstdint>

#include "engine/compose/tests/lyric_block_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExerciseLyricBlock(data, size);
  return 0;
}
