// A library with one exported function, for the loader tests.
extern "C" __attribute__((visibility("default"))) int base_test_answer() {
  return 42;
}
