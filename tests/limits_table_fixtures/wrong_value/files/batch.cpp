// The constants of a table row that went wrong: the batch grew to 64 MiB.
constexpr std::size_t most_files = 4096;
constexpr std::uint64_t most_bytes = std::uint64_t{64} << 20;
constexpr double least_time = 50e-3;  // seconds
