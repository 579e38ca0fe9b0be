// A module for the loader's tests: two functions, and nothing else exported. Built with
// QIL_TEST_UNRESOLVED it also has one that calls a function defined nowhere.
#define QIL_TEST_EXPORT extern "C" __attribute__((visibility("default")))

QIL_TEST_EXPORT int qil_test_answer() {
  return 42;
}

QIL_TEST_EXPORT int qil_test_add(int a, int b) {
  return a + b;
}

#ifdef QIL_TEST_UNRESOLVED
extern "C" int qil_test_unresolved();

QIL_TEST_EXPORT int qil_test_late() {
  return qil_test_unresolved();
}
#endif
