// Books made from the third-party movies of ../shared/movies, for the tests that play them in
// the real program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

// ../shared/movies beside the source tree, or nothing.
std::optional<std::filesystem::path> MoviesDir();

// Every movie folder there (one with a test.swf), sorted.
std::vector<std::filesystem::path> SharedMovies();

// The movie as "book.swf" with everything it loads at its relative name, and the file that
// makes the archive a book, written as dir/book.ovx; the test's own files stay out.
std::string PackBook(const std::filesystem::path& movie, const std::string& dir);

}  // namespace apptest
