// The books the player benchmarks play: the sample book the build makes, and real movies of
// ../shared/movies packed as books (the movie as "book.swf", everything beside it at its relative
// name); and a book that sounds.
//
//   for (const bench::TBook& book : bench::RealBooks(work_folder)) Open(book.path);
#pragma once

#include <string>
#include <vector>

namespace bench {

struct TBook {
  std::string name;  // "sample book", or the movie's folder name
  std::string path;
};

// The sample book, then MegaZine 3, the pv3d page turn and DevCafe, each written into folder;
// a movie missing from ../shared/movies is left out with a note on standard output.
std::vector<TBook> RealBooks(const std::string& folder);
// A book of one still frame that plays a tone over and over for hours, written into folder.
TBook SoundingBook(const std::string& folder);

}  // namespace bench
