// A module for the loader's tests: two functions, and nothing else exported.
#define QIL_TEST_EXPORT extern "C" __attribute__((visibility("default")))

QIL_TEST_EXPORT int qil_test_answer() {
  return 42;
}

QIL_TEST_EXPORT int qil_test_add(int a, int b) {
  return a + b;
}
