// Copyright the Velmora authors.
// PipelineTest: EngineTest (a fresh engine state before and after each test) that also puts the
// audio timestamp adjustment back to 0.

#ifndef ENGINE_TESTS_PIPELINE_TEST_SUPPORT_H_
#define ENGINE_TESTS_PIPELINE_TEST_SUPPORT_H_

#include "engine/audio_process_thread.h"
#include "engine/tests/engine_test_support.h"

class PipelineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetAudioTimestampAdjustment(0);
  }
  void TearDown() override {
    EngineTest::TearDown();
    SetAudioTimestampAdjustment(0);
  }
};

#endif  // ENGINE_TESTS_PIPELINE_TEST_SUPPORT_H_
