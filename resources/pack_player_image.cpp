// Build step: packs the player's page and engine files into the code image.
//   pack_player_image <output> <name>=<file> [<name>=<file> ...]
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/player/player_image.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pack_player_image <output> <name>=<file>...\n";
    return 2;
  }
  std::vector<TImageFile> files;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    // The first '=' splits the argument, so the path may itself contain '='. Bad arguments exit
    // with 2, file errors with 1.
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "pack_player_image: expected <name>=<file>, got " << arg << "\n";
      return 2;
    }
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    std::ostringstream data;
    // Inserting a stream buffer that yields no characters sets failbit, so an empty file is
    // reported as unreadable too.
    if (!in || !(data << in.rdbuf())) {
      std::cerr << "pack_player_image: cannot read " << arg.substr(eq + 1) << "\n";
      return 1;
    }
    files.push_back({arg.substr(0, eq), data.str()});
  }
  std::string image = PackPlayerImage(files);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  // The flush brings out errors in buffered bytes here, while they can still change the exit code.
  if (!out.write(image.data(), static_cast<std::streamsize>(image.size())) || !out.flush()) {
    std::cerr << "pack_player_image: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
