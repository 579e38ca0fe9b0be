// Runs one body on several threads released at the same moment, for tests of what happens when
// threads ask for the same thing at once. Test code only; returns once every thread has ended.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qil::test {

// Calls body(i) for i = 0 .. threads - 1, each on a thread of its own, once all have started.
inline void RunTogether(int threads, const std::function<void(int)>& body) {
  std::mutex mutex;
  std::condition_variable go;
  int waiting = 0;
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        go.notify_all();
        go.wait(lock, [&] { return waiting == threads; });
      }
      body(i);
    });
  }
  for (std::thread& thread : running) thread.join();
}

}  // namespace qil::test
