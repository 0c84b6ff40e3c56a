// Copyright the Velmora authors.
// The engine core's way of ending the outputs (Terminate): StopPublish, then StopRecord.

#include "engine/output_hooks.h"

#include "engine/output_control.h"

void OutputsStopPublish() {
  velmora::StopPublish();
}

void OutputsStopRecord() {
  velmora::StopRecord();
}
