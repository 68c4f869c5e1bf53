/*
 * Computes ContentDigest's value: Add mixes the bytes into hash_ eight at a time, keeps a word
 * left incomplete in pending_ and counts all bytes in count_, so any cutting of the same bytes
 * gives one value; Value mixes in the zero-padded leftover and the count, then scrambles the
 * result.
 */
#include <cstring>

#include "os/File.h"

namespace os {
namespace {

constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15u;

std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) noexcept {
    hash ^= word * 0xC2B2AE3D27D4EB4Fu;
    return ((hash << 31) | (hash >> 33)) * kMul;
}

}  // namespace

// Eight bytes a step, mixed by multiplication; a piece that ends inside a
// word leaves the rest of the word pending.
void ContentDigest::Add(const void* data, std::size_t count) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t used = static_cast<std::size_t>(count_ % 8);
    count_ += count;
    if (used != 0) {
        const std::size_t take = count < 8 - used ? count : 8 - used;
        std::memcpy(pending_ + used, bytes, take);
        bytes += take;
        count -= take;
        // For example, 3 pending bytes plus a 2-byte piece leave 5 pending and nothing mixed.
        if (used + take < 8) return;
        std::uint64_t word;
        std::memcpy(&word, pending_, 8);
        hash_ = Mix(hash_, word);
    }
    for (; count >= 8; bytes += 8, count -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash_ = Mix(hash_, word);
    }
    std::memcpy(pending_, bytes, count);
}

std::uint64_t ContentDigest::Value() const noexcept {
    std::uint64_t last = 0;
    const std::size_t used = static_cast<std::size_t>(count_ % 8);
    std::memcpy(&last, pending_, used);
    // The count tells apart inputs that differ only by trailing zero bytes.
    std::uint64_t hash = Mix(Mix(hash_, last), count_ * kMul);
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9u;
    return hash ^ (hash >> 32);
}

}  // namespace os
