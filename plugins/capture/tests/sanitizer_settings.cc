// Copyright the Velmora authors.
// Sanitizer settings compiled into the capture test programs.
//
// GLib and GStreamer are not built with ThreadSanitizer. Their internal hand-offs (memory a
// streaming thread allocates and the host thread frees, objects published through GLib's own
// atomics and futex-based locks) are invisible to it and come out as reports whose accesses lie
// entirely inside GLib and GStreamer. ignore_noninstrumented_modules drops the memory accesses of
// interceptors called from those uninstrumented libraries while keeping their lock operations,
// so every access made by our own (instrumented) code is still checked; a deliberate race in the
// grabber callback is reported with this setting.

extern "C" {

__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}

}  // extern "C"
