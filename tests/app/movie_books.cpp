/*
 * Finds the shared movies through READER_SOURCE_DIR and packs one of them as a zip archive that
 * the program opens as a book. Without the variable or the folder the list is empty and no error
 * is raised, so callers decide whether to skip.
 */
#include "tests/app/movie_books.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "tools/zip_writer.h"

namespace apptest {

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::optional<fs::path> MoviesDir() {
  const char* source = std::getenv("READER_SOURCE_DIR");
  if (source == nullptr) return std::nullopt;
  std::error_code error;
  fs::path dir = fs::path(source) / ".." / "shared" / "movies";
  if (!fs::is_directory(dir, error)) return std::nullopt;
  return fs::canonical(dir, error);
}

std::vector<fs::path> SharedMovies() {
  std::vector<fs::path> movies;
  const std::optional<fs::path> dir = MoviesDir();
  if (!dir) return movies;
  for (const auto& item : fs::directory_iterator(*dir)) {
    if (item.is_directory() && fs::exists(item.path() / "test.swf")) movies.push_back(item.path());
  }
  // Directory iteration has no fixed order; sorting keeps runs comparable.
  std::sort(movies.begin(), movies.end());
  return movies;
}

std::string PackBook(const fs::path& movie, const std::string& dir) {
  // Matched against the path relative to the movie, so only top-level files are left out:
  // "data/output.txt" would still be packed.
  static const std::set<std::string> kLeftOut = {"output.txt", "test.toml", "input.json",
                                                 "output.expected.png"};
  std::vector<TZipWriterEntry> entries = {{"book.swf", FileBytes(movie / "test.swf")},
                                          {"files/config.xml", {'<', 'c', '/', '>'}}};
  for (const auto& item : fs::recursive_directory_iterator(movie)) {
    if (!item.is_regular_file()) continue;
    const std::string name = fs::relative(item.path(), movie).generic_string();
    const std::string ext = item.path().extension().string();
    if (name == "test.swf" || kLeftOut.count(name) || ext == ".as" || name.starts_with("src/") ||
        name.starts_with("LICEN"))
      continue;
    entries.push_back({name, FileBytes(item.path())});
  }
  const std::string path = dir + "/book.ovx";
  // A failed write fails the running test, but the path is returned all the same. The file name is
  // fixed, so books needed side by side must get different folders.
  EXPECT_TRUE(WriteBytesToFile(path, BuildZipArchive(entries)));
  return path;
}

}  // namespace apptest
