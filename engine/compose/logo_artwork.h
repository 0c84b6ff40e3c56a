// Copyright the Velmora authors.
// The logo pictures, PNG files made at build time from artwork/logo_small.svg (72 x 18) and
// artwork/logo_large.svg (81 x 21) and compiled in as byte arrays.

#ifndef ENGINE_COMPOSE_LOGO_ARTWORK_H_
#define ENGINE_COMPOSE_LOGO_ARTWORK_H_

#include <cstddef>

extern const unsigned char kLogoSmallPng[];
extern const size_t kLogoSmallPngSize;
extern const unsigned char kLogoLargePng[];
extern const size_t kLogoLargePngSize;

#endif  // ENGINE_COMPOSE_LOGO_ARTWORK_H_
