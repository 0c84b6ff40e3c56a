/* Copyright the Velmora authors.
 * Output layout, overlays and the audio mix.
 * See velmora.h for the conventions every export follows. */

#ifndef VELMORA_PIPELINE_H_
#define VELMORA_PIPELINE_H_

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

#endif /* VELMORA_PIPELINE_H_ */
