// Copyright the Velmora authors.

#include "engine/control/engine_state.h"

#include "engine/compose/video_process_thread.h"
#include "engine/mix/audio_process_thread.h"
#include "engine/output/output_chain.h"
#include "engine/sources/source.h"

EngineState::EngineState() = default;
EngineState::~EngineState() = default;
EngineState& EngineState::operator=(EngineState&&) = default;

EngineState& Engine() {
  static EngineState* state = new EngineState();  // lives as long as the library
  return *state;
}
