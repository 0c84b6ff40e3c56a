// Copyright the Velmora authors.
// What the engine core and the source exports need from the compositor and the mixer. The
// compositor and mixer code implements these over Engine().compositor / Engine().mixer; each is
// a no-op (or "nothing there") answer while the worker does not exist.
// All are called on the host's thread.

#ifndef ENGINE_PIPELINE_HOOKS_H_
#define ENGINE_PIPELINE_HOOKS_H_

#include <cstdint>
#include <string>

class CSource;

// True when a compositor exists (started or not).
bool CompositorExists();

// Forwards to the compositor's ReadFrame (the frame ring's Read). False without a compositor.
bool CompositorReadFrame(uint32_t* timestamp,
                         int* format,
                         uint8_t* buffer,
                         int* size,
                         uint32_t after,
                         uint32_t max_age_ms);

// Takes the video source |name| off the output (UnsetOutputVideo(name, layer) semantics; -1 means
// every layer). When it returns, the compositor no longer uses the source. Returns the export's
// result code.
int PipelineUnsetVideo(const std::u16string& name, int layer);

// Removes |source| from the mixer, if a mixer exists. When it returns, the mixer no longer uses it.
void PipelineRemoveAudio(CSource* source);

// The first pass of ending the pipeline: Stop on the compositor and the mixer (those that exist).
void PipelineStopWorkers();

// The second and third passes: Join both, delete both, clear both pointers.
void PipelineJoinAndDeleteWorkers();

// After a change of the global video format: if a compositor exists, stop, join and delete it and
// create a new, stopped, empty one from the current formats.
void PipelineReplaceCompositor();

#endif  // ENGINE_PIPELINE_HOOKS_H_
