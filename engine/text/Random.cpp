// The per-thread random engine.
#include "text/Random.hpp"

#include <array>
#include <utility>

namespace qil {

RandomEngine& ThreadRandomEngine() {
  thread_local RandomEngine engine = [] {
    std::random_device device;  // getrandom; a failure throws and ends the process
    std::array<uint32_t, 8> words;
    for (uint32_t& word : words) word = device();
    std::seed_seq sequence(words.begin(), words.end());
    return RandomEngine(sequence);
  }();
  return engine;
}

int32_t RandomInt(int32_t min, int32_t max) {
  if (max < min) std::swap(min, max);
  std::uniform_int_distribution<int32_t> distribution(min, max);
  return distribution(ThreadRandomEngine());
}

}  // namespace qil
