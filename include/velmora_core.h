/* Copyright the Velmora authors.
 * Engine-wide exports (formats, status, result image, terminate) and source management.
 * See velmora.h for the conventions every export follows. */

#ifndef VELMORA_CORE_H_
#define VELMORA_CORE_H_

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

#endif /* VELMORA_CORE_H_ */
