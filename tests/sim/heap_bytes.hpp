// How much a piece of code asks of the heap: this test binary's global operator new counts every
// byte requested.
#pragma once

#include <cstdint>

namespace heap_bytes {

// Bytes requested from operator new since the program started (frees are not subtracted).
uint64_t requested();

}  // namespace heap_bytes
