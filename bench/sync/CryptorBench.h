#pragma once

// The file cryptor's benchmarks (CryptorBench.cpp): their files are made
// by setUp, after the application exists, and removed by tearDown, before
// it goes.
namespace lk::bench::cryptor {
void setUp();
void tearDown();
} // namespace lk::bench::cryptor
