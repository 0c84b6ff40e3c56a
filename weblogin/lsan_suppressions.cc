// Copyright the Velmora authors.
// Leak-checker suppressions for sanitizer builds of the login window and its tests. Only
// libraries that keep process-lifetime state and never free it are named: fontconfig (its
// configuration and the font caches that cairo and pango build on it) and JavaScriptCore (state
// WebKit creates with the first web view). Our own code gets no suppression.

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}
