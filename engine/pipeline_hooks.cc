// Copyright the Velmora authors.
// Placeholder answers for an engine without a compositor and mixer yet: nothing exists.

#include "engine/pipeline_hooks.h"

bool CompositorExists() {
  return false;
}

bool CompositorReadFrame(uint32_t*, int*, uint8_t*, int*, uint32_t, uint32_t) {
  return false;
}

int PipelineUnsetVideo(const std::u16string&, int) {
  return -1;
}

void PipelineRemoveAudio(CSource*) {}

void PipelineStopWorkers() {}

void PipelineJoinAndDeleteWorkers() {}

void PipelineReplaceCompositor() {}
