/* Copyright the Velmora authors.
 *
 * The exports of libVelmora.so, the broadcast engine. Plain C functions with the C calling
 * convention; strings are zero-terminated UTF-16 (char16_t); bool is one byte. Unless an export
 * says otherwise it returns 0 for success and a small negative code for failure. A null pointer
 * argument gets the export's failure result (or no effect), never a crash.
 *
 * The host calls the exports from one thread at a time; the engine state is not locked.
 */

#ifndef VELMORA_H_
#define VELMORA_H_

#include "velmora_engine.h"
#include "velmora_lyric_block.h"
#include "velmora_output.h"
#include "velmora_pipeline.h"

#endif /* VELMORA_H_ */
