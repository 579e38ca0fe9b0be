// Leaves a thread whose dynamic TLS block starts 16 bytes past a page boundary and holds the
// only pointer to a heap block, then ends, so that the leak check at exit scans that thread.
// QIL_PROBE_LEAK=1 also drops the last pointer to another block: the check must report it.
#include <dlfcn.h>  // dlopen, dlsym: the slot's library
#include <pthread.h>
#include <semaphore.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using SlotFunction = void** (*)();

SlotFunction gSlot = nullptr;
sem_t gPlaced;
sem_t gNever;
bool gLanded = false;

constexpr uintptr_t kPage = 4096;
constexpr size_t kSlotBytes = 16;
// A block of kSlotBytes takes a chunk of this many bytes: its header, then the block.
constexpr uintptr_t kChunkBytes = 32;

// Chunks of one size class are handed to a thread in ascending order: this takes them until
// the next one would start 16 bytes past a page boundary, then lets the slot's block take it.
void* PlaceSlot(void*) {
  std::vector<void*> taken;
  for (int i = 0; i < 4096; ++i) {
    void* chunk = std::malloc(kSlotBytes);
    taken.push_back(chunk);
    if ((reinterpret_cast<uintptr_t>(chunk) + kChunkBytes) % kPage == 16) break;
  }
  void** slot = gSlot();
  gLanded = reinterpret_cast<uintptr_t>(slot) % kPage == 16;
  slot[0] = std::malloc(100);  // reachable through this thread's slot alone
  for (void* chunk : taken) std::free(chunk);
  sem_post(&gPlaced);
  if (gLanded) sem_wait(&gNever);  // kept, with its slot, until the process ends
  return nullptr;
}

}  // namespace

int main() {
  sem_init(&gPlaced, 0, 0);
  sem_init(&gNever, 0, 0);
  void* library = dlopen(QIL_TLS_SLOT_LIBRARY, RTLD_NOW);
  if (!library) {
    std::printf("no library: %s\n", dlerror());
    return 2;
  }
  gSlot = reinterpret_cast<SlotFunction>(dlsym(library, "QilTlsSlot"));
  for (int tries = 0; tries < 64 && !gLanded; ++tries) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, PlaceSlot, nullptr) != 0) return 3;
    sem_wait(&gPlaced);
    if (gLanded) {
      pthread_detach(thread);
    } else {
      pthread_join(thread, nullptr);
    }
  }
  if (!gLanded) {
    std::printf("not placed\n");
    return 4;
  }
  if (const char* leak = std::getenv("QIL_PROBE_LEAK"); leak && std::strcmp(leak, "1") == 0) {
    void* volatile dropped = std::malloc(777);
    dropped = nullptr;
    (void)dropped;
  }
  std::printf("placed\n");
  std::fflush(stdout);
  return 0;
}
