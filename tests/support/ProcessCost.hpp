// What a call costs the test's own process: CPU time of all its threads, and how far its
// resident memory rose above where it stood (the kernel's high-water mark, reset first, so that
// earlier peaks do not count). Under AddressSanitizer the figures include its shadow memory: a
// byte touched costs an eighth more. Test and benchmark code only; one thread at a time.
#pragma once

#include <time.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace qil::test {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline int64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
  }
  return -1;
}

// Sets the high-water mark back to the present resident size; false when the kernel refuses.
inline bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return bool(clear);
}

inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Cost {
  double cpuSeconds = 0;
  int64_t peakGrowth = -1;  // bytes; -1 when the peak could not be reset or read
};

inline Cost Measure(const std::function<void()>& call) {
  const bool reset = ResetPeakResident();
  const int64_t before = StatusBytes("VmRSS");
  const double start = ProcessCpuSeconds();
  call();
  Cost cost;
  cost.cpuSeconds = ProcessCpuSeconds() - start;
  const int64_t peak = StatusBytes("VmHWM");
  if (reset && before >= 0 && peak >= 0) cost.peakGrowth = peak > before ? peak - before : 0;
  return cost;
}

}  // namespace qil::test
