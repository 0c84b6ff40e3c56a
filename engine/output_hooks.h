// Copyright the Velmora authors.
// What the engine core needs from the outputs (recorder and publisher): ending them.
// Called on the host's thread.

#ifndef ENGINE_OUTPUT_HOOKS_H_
#define ENGINE_OUTPUT_HOOKS_H_

// StopPublish: ends the publisher and its encoders (nothing when not publishing).
void OutputsStopPublish();

// StopRecord: ends the recorder and its encoders (nothing when not recording).
void OutputsStopRecord();

#endif  // ENGINE_OUTPUT_HOOKS_H_
