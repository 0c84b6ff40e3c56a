// Copyright the Velmora authors.
// libnim_tools_http.so stand-in: the one function the voice chat library calls.

#include <atomic>

#include "standins/nim/nim_standin.h"

namespace {
std::atomic<int32_t> init_count{0};
}  // namespace

extern "C" {

void nim_http_init(void) {
  ++init_count;
}

int32_t nim_http_standin_init_count(void) {
  return init_count.load();
}

}  // extern "C"
