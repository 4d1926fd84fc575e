#pragma once

// SHA-256 (FIPS 180-4), for the hash of each firmware file in the log.

#include <cstddef>
#include <cstdint>

struct Sha256 {
    std::uint32_t state[8];
    std::uint8_t block[64];
    std::size_t block_used;
    std::uint64_t total;
};

void sha256_start(Sha256& hash);
void sha256_add(Sha256& hash, const std::uint8_t* data, std::size_t size);
// The digest as 64 lower-case hex digits and a NUL.
void sha256_finish(Sha256& hash, char hex[65]);
