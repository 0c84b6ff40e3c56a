/* Copyright the Velmora authors.
 * Encoding, recording and publishing.
 * See velmora.h for the conventions every export follows. */

#ifndef VELMORA_OUTPUT_H_
#define VELMORA_OUTPUT_H_

#include <stdbool.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifndef VELMORA_EXPORT
#define VELMORA_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_OUTPUT_H_ */
