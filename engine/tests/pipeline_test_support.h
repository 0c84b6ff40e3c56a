// Copyright the Velmora authors.
// PipelineTest: a GoogleTest fixture for compositor and mixer tests through the exports. Before
// and after each test it ends the pipeline (Terminate), deletes every source and returns the
// engine state to its values at load.

#ifndef ENGINE_TESTS_PIPELINE_TEST_SUPPORT_H_
#define ENGINE_TESTS_PIPELINE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include "engine/audio_process_thread.h"
#include "engine/engine_core.h"
#include "engine/engine_state.h"
#include "engine/source.h"

inline void ResetPipelineForTesting() {
  velmora::Terminate();
  EngineState& engine = Engine();
  for (auto& entry : engine.video_sources)
    delete entry.second;
  for (auto& entry : engine.audio_sources)
    delete entry.second;
  engine.video_sources.clear();
  engine.audio_sources.clear();
  engine = EngineState();
  SetAudioTimestampAdjustment(0);
}

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetPipelineForTesting(); }
  void TearDown() override { ResetPipelineForTesting(); }
};

#endif  // ENGINE_TESTS_PIPELINE_TEST_SUPPORT_H_
