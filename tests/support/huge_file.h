// Shared by the huge-file tests: inputs over 4 GiB as sparse files, and the
// checks that decide whether this machine can take them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Around the 32-bit boundary, where a length or offset held in 32 bits wraps.
inline constexpr std::uint64_t huge_sizes[] = {(1ULL << 32) - 1, 1ULL << 32, (1ULL << 32) + 1};

// Empty when the huge tests may run here; otherwise why not. They run only when
// CORVOS2_HUGE_TESTS=1 is set (CI sets it) and `dir` has `need` bytes free.
std::string huge_skip_reason(const std::filesystem::path& dir, std::uint64_t need);

// Offsets of the non-zero marker bytes in a huge input of `size` bytes: its
// ends, and both sides of the 2^31 and 2^32 boundaries.
std::vector<std::uint64_t> huge_marks(std::uint64_t size);
unsigned char huge_mark_value(std::uint64_t offset);

// Makes a sparse file of `size` bytes that holds zeros except at huge_marks().
void make_huge_input(const std::filesystem::path& p, std::uint64_t size);

// Reads the file and checks it holds `size` bytes with the content that
// make_huge_input() gives (zeros_only: nothing but zeros). Returns "" when it
// does, else what differs.
std::string check_huge_content(const std::filesystem::path& p, std::uint64_t size, bool zeros_only);

}  // namespace testing_support
