// Copyright the Velmora authors.
// Sanitizer settings compiled into the media test programs (and the second engine of the network
// test).
//
// GLib, loaded with GStreamer, allocates its first table of interned strings in its library
// constructor and never frees it (it keeps old tables for readers that never lock). GLib is not
// built with frame pointers, so under the fast unwinder every allocation made through g_malloc
// shows no caller and cannot be told from another. The full unwinder gives each leak its real
// stack, so that only allocations made by a library constructor (_dl_init) are suppressed and a
// GStreamer object our code fails to release is still reported. The engine's overlays draw text
// through fontconfig, which keeps its configuration for the life of the process.

extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:_dl_init\nleak:libfontconfig.so\n";
}

}  // extern "C"
