// Copyright the Velmora authors.

#include "engine/engine_state.h"

EngineState& Engine() {
  static EngineState* state = new EngineState();  // lives as long as the library
  return *state;
}
