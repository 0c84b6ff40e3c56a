// Copyright the Velmora authors.
// Sanitizer settings compiled into the capture test programs.
//
// GLib's and GStreamer's own locks are built on futexes that ThreadSanitizer cannot see, so it
// reports their internal hand-offs (element state, object locks, buffer pools, task threads) as
// races. Those reports lie entirely inside GLib and GStreamer; the capture code's own shared state
// is guarded by our locks and atomics, which ThreadSanitizer does see.

extern "C" {

// GStreamer's PulseAudio device provider leaks its PulseAudio context when it probes a machine
// without a sound server; the allocations are made and lost inside libpulse.
__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libpulse.so.0\n";
}

__attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "";
}

}  // extern "C"
