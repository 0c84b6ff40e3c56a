/* Copyright the Velmora authors.
 *
 * The exports of libVelmora.so, the broadcast engine. Plain C functions with the C calling
 * convention; strings are zero-terminated UTF-16 (char16_t); bool is one byte. Unless an export
 * says otherwise it returns 0 for success and a small negative code for failure. A null pointer
 * argument gets the export's failure result (or no effect), never a crash.
 *
 * The host calls the exports from one thread at a time; the engine state is not locked. Builds with
 * debug checks (every CMake build type but Release and MinSizeRel) hold the host to one thread:
 * the first thread that calls an export owns the engine until Terminate, and an export called on
 * another thread meanwhile stops the process with a message naming the export and both threads.
 * VelmoraSetLogCallback and VelmoraResultText may be called from any thread.
 */

#ifndef VELMORA_H_
#define VELMORA_H_

#include "velmora_engine.h"
#include "velmora_lyric_block.h"
#include "velmora_output.h"
#include "velmora_pipeline.h"

#endif /* VELMORA_H_ */
