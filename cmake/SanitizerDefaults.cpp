// The sanitizers' run-time defaults, built into every executable of a sanitized tree.
//
// intercept_tls_get_addr=0: the runtime's own record of each thread's dynamic TLS blocks (the
// thread-local storage of libraries opened with dlopen, the GL driver's among them) takes the
// C library's block layout of before glibc 2.25 for granted whenever a block starts 16 bytes
// past a page boundary, and reads the {size, start} of that layout from the 16 bytes before
// it. Blocks are heap chunks now, so those bytes are the allocator's chunk header, whose
// allocation stack number becomes the block's start: the leak check at exit then scans from
// a small number as an address and its tracer dies. Whether a block sits at such an address
// depends on where the heap stands when a thread first touches it, so a binary that loads
// the GL driver failed at exit now and then, after all its tests had passed.
// Without the record the leak check still scans every block, as the chunk the dynamic linker
// allocated that it is, so nothing held only in dynamic TLS reads as leaked.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
