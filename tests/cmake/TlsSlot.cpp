// A thread-local slot in a library opened with dlopen: each thread's slot is a dynamic TLS block.
extern "C" {

__thread void* qil_tls_slot[2];

void** QilTlsSlot() {
  return qil_tls_slot;
}

}  // extern "C"
