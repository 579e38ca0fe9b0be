// Random numbers: one Mersenne Twister MT11213B per thread, created and seeded from the OS
// random device on the thread's first request, never shared. Any thread, its own engine only.
#pragma once

#include <cstdint>
#include <random>

namespace qil {

// MT11213B: 32-bit words, 351 words of state, default seed 5489.
using RandomEngine =
    std::mersenne_twister_engine<uint32_t, 32, 351, 175, 19, 0xCCAB8EE7u, 11, 0xFFFFFFFFu, 7,
                                 0x31B6AB00u, 15, 0xFFE50000u, 17, 1812433253u>;

// The calling thread's engine, seeded with a seed sequence over 8 words of the OS random
// device on first use.
RandomEngine& ThreadRandomEngine();

// A uniformly drawn integer in min..max (both included) from the thread's engine.
int32_t RandomInt(int32_t min, int32_t max);

}  // namespace qil
