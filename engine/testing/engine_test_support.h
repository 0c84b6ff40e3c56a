// Copyright the Velmora authors.
// EngineTest: a GoogleTest fixture that gives each test a fresh engine state. Before and after
// each test it ends the pipeline (Terminate), deletes every source, empties the device tables,
// restores the default formats and scratch buffers and the normal plug-in file names.

#ifndef ENGINE_TESTING_ENGINE_TEST_SUPPORT_H_
#define ENGINE_TESTING_ENGINE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include "engine/control/engine_control.h"
#include "engine/control/engine_state.h"
#include "engine/sources/plugin_files.h"
#include "engine/sources/source.h"

inline void ResetEngineForTesting() {
  velmora::Terminate();
  EngineState& engine = Engine();
  for (auto& entry : engine.video_sources)
    delete entry.second;
  for (auto& entry : engine.audio_sources)
    delete entry.second;
  for (CSource* source : engine.forgotten_screen_sources)
    delete source;
  engine.video_sources.clear();
  engine.audio_sources.clear();
  engine.forgotten_screen_sources.clear();
  // Everything else back to the values at load (every worker pointer is null after Terminate
  // unless an output is still running, which a test must end itself).
  engine = EngineState();
  for (PluginKind kind : {PluginKind::kCamera, PluginKind::kScreen, PluginKind::kMedia,
                          PluginKind::kImage, PluginKind::kEffect, PluginKind::kAudioCapture,
                          PluginKind::kMusic, PluginKind::kAudioEffect})
    SetPluginFileForTesting(kind, "");
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineForTesting(); }
  void TearDown() override { ResetEngineForTesting(); }
};

#endif  // ENGINE_TESTING_ENGINE_TEST_SUPPORT_H_
