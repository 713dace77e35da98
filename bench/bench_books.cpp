/*
 * Builds the books in memory as lists of archive entries and writes each out as one .ovx file.
 * RealBooks takes the built sample as it is and sends the movie folders through PackBook, while
 * SoundingBook generates its movie in code. Each book written here holds its movie as "book.swf"
 * next to a minimal files/config.xml.
 */
#include "bench/bench_books.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/swf_writer.h"
#include "tools/zip_writer.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The file that makes the archive a book goes with it; sources and licences stay out.
bool PackBook(const fs::path& movie, const std::string& path) {
  std::vector<TZipWriterEntry> entries = {{"book.swf", FileBytes(movie / "test.swf")},
                                          {"files/config.xml", {'<', 'c', '/', '>'}}};
  for (const auto& item : fs::recursive_directory_iterator(movie)) {
    if (!item.is_regular_file()) continue;
    // generic_string puts "/" between folders, so entry names do not depend on the host's
    // separator.
    const std::string name = fs::relative(item.path(), movie).generic_string();
    // test.swf is already in the list as book.swf. The name tests look at the relative path, so
    // they match only at the top of the movie's folder, while .as files are left out at any depth.
    if (name == "test.swf" || item.path().extension() == ".as" || name.starts_with("LICEN")) continue;
    entries.push_back({name, FileBytes(item.path())});
  }
  return WriteBytesToFile(path, BuildZipArchive(entries));
}

}  // namespace

std::vector<TBook> RealBooks(const std::string& folder) {
  std::vector<TBook> books;
  const std::string sample = std::string(READER_BINARY_DIR) + "/tools/sample.ovx";
  if (fs::exists(sample)) books.push_back({"sample book", sample});
  const fs::path movies = fs::path(READER_SOURCE_DIR) / ".." / "shared" / "movies";
  // The folder must exist before PackBook writes into it.
  fs::create_directories(folder);
  for (const char* movie : {"as3-megazine3", "as3-pv3d-pageturn", "as3-devcafe-pageflip-lite"}) {
    const std::string path = folder + "/" + movie + ".ovx";
    if (fs::exists(movies / movie / "test.swf") && PackBook(movies / movie, path))
      books.push_back({movie, path});
    else
      std::printf("%s: not in ../shared/movies, left out\n", movie);
  }
  return books;
}

TBook SoundingBook(const std::string& folder) {
  TSwfMovie movie(640, 480, 24);
  movie.SetBackgroundColor({0x30, 0x50, 0x70});
  TSwfShape box;
  box.Rect(160, 120, 320, 240, box.SolidFill({0xE0, 0xD0, 0x40}));
  movie.Place(1, movie.DefineShape(box));
  movie.StartSound(movie.DefineSound(22050, SwfTone(22050, 440, 1, 0.25)), 65535);
  TSwfActions stop;
  stop.Stop();
  movie.DoAction(stop);
  // ShowFrame closes the frame, so the shape, the sound and the stop action must all be added
  // before it.
  movie.ShowFrame();
  fs::create_directories(folder);
  const TBook book{"sounding tone", folder + "/sounding.ovx"};
  WriteBytesToFile(book.path, BuildZipArchive({{"book.swf", movie.Finish()},
                                               {"files/config.xml", {'<', 'c', '/', '>'}}}));
  return book;
}

}  // namespace bench
