// The constant of the table's row, renamed since; its old name is still used.
constexpr std::size_t files_at_most = 4096;
static_assert(most_files == files_at_most);
