// What the fuzz targets share: the input as text or bytes, and a check that stops the run with
// a message when a reader breaks a promise of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace QuarloFuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::vector<std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) { return {data, data + size}; }

[[noreturn]] inline void broken(const char* promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// Runs `read`; whatever it throws counts as a refusal of the input, and gives false.
template <typename Read>
bool accepted(Read&& read) {
    try {
        read();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace QuarloFuzz

#define QUARLO_FUZZ_CHECK(condition)                                                                                   \
    do {                                                                                                               \
        if (!(condition)) ::QuarloFuzz::broken(#condition);                                                            \
    } while (false)
