#pragma once

// A property that must hold for every input: its failure stops the fuzzer
// with the reason, like a crash.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, reason)                                                     \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "property failed at %s:%d: %s\n", __FILE__, __LINE__, reason); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (false)
