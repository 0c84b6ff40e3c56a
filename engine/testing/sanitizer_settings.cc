// Copyright the Velmora authors.
// Sanitizer settings compiled into the engine's test program and the lyric fuzzer.
//
// The overlays draw text through Pango, Cairo and fontconfig, which are not built with the
// sanitizers. Fontconfig keeps its configuration and caches for the life of the process and
// never frees them (a leak report made and lost inside libfontconfig). Pango initialises
// fontconfig on a thread of its own and publishes the result through GLib's futex-based locks,
// which ThreadSanitizer cannot see, so string reads inside fontconfig come out as races;
// ignore_noninstrumented_modules drops the memory accesses of interceptors called from those
// uninstrumented libraries while keeping their lock operations, so every access made by our own
// code is still checked.

extern "C" {

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}

}  // extern "C"
