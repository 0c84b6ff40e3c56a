// Copyright the Velmora authors.
// Leak-checker suppressions for sanitizer builds of the login window's tests: fontconfig keeps
// its configuration and caches for the life of the process and never frees them. Our own code
// gets no suppression.

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
