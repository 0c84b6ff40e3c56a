// Copyright the Velmora authors.
// The engine core's view of the compositor and the mixer, over Engine().compositor and
// Engine().mixer.

#include "engine/pipeline_hooks.h"

#include "engine/audio_process_thread.h"
#include "engine/engine_state.h"
#include "engine/pipeline_control.h"
#include "engine/video_process_thread.h"

// Counts a compositor that exists but has not been started or has been stopped.
bool CompositorExists() {
  return Engine().compositor != nullptr;
}

bool CompositorReadFrame(uint32_t* timestamp,
                         int* format,
                         uint8_t* buffer,
                         int* size,
                         uint32_t after,
                         uint32_t max_age_ms) {
  CVideoProcessThread* compositor = Engine().compositor;
  if (compositor == nullptr)
    return false;
  // The frame ring lives inside the compositor, so a missing compositor answers false before any
  // argument is read.
  return compositor->ReadFrame(timestamp, format, buffer, size, after, max_age_ms);
}

int PipelineUnsetVideo(const std::u16string& name, int layer) {
  return LayoutUnsetVideo(name, layer);
}

// The mixer pointer is checked first, so removing a source before any mixer exists does nothing.
void PipelineRemoveAudio(CSource* source) {
  if (Engine().mixer != nullptr)
    Engine().mixer->RemoveSource(source);
}

// Both workers are told to stop before either is joined. This way neither Join in
// PipelineJoinAndDeleteWorkers waits on a worker that was never asked to end.
void PipelineStopWorkers() {
  EngineState& engine = Engine();
  if (engine.compositor != nullptr)
    engine.compositor->Stop();
  if (engine.mixer != nullptr)
    engine.mixer->Stop();
}

void PipelineJoinAndDeleteWorkers() {
  EngineState& engine = Engine();
  if (engine.compositor != nullptr)
    engine.compositor->Join();
  if (engine.mixer != nullptr)
    engine.mixer->Join();
  // Deleting a null pointer does nothing, so these need no checks. Clearing the pointers makes
  // CompositorExists false and turns the other hooks into no-ops.
  delete engine.compositor;
  engine.compositor = nullptr;
  delete engine.mixer;
  engine.mixer = nullptr;
}

void PipelineReplaceCompositor() {
  EngineState& engine = Engine();
  if (engine.compositor == nullptr)
    return;
  // Stop comes before Join because Join waits for the worker to end.
  engine.compositor->Stop();
  engine.compositor->Join();
  delete engine.compositor;
  engine.compositor = nullptr;
  // The result is not needed here. If creation fails, the compositor stays null and the hooks
  // answer as if none existed.
  EnsureCompositor();  // stopped, with empty layers
}
