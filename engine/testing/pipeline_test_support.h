// Copyright the Velmora authors.
// PipelineTest: EngineTest (a fresh engine state before and after each test, the audio timestamp
// adjustment included) for the compositor and mixer tests.

#ifndef ENGINE_TESTING_PIPELINE_TEST_SUPPORT_H_
#define ENGINE_TESTING_PIPELINE_TEST_SUPPORT_H_

#include "engine/mix/audio_process_thread.h"
#include "engine/testing/engine_test_support.h"

class PipelineTest : public EngineTest {};

#endif  // ENGINE_TESTING_PIPELINE_TEST_SUPPORT_H_
