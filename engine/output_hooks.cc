// Copyright the Velmora authors.
// Placeholder answers for an engine without outputs yet: nothing to stop.

#include "engine/output_hooks.h"

void OutputsStopPublish() {}

void OutputsStopRecord() {}
