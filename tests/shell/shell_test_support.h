// A scratch folder per test, removed afterwards.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

class TScratchDir {
 public:
  TScratchDir() {
    // mkdtemp fills in the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/shell_test.XXXXXX";
    path_ = mkdtemp(pattern);
  }
  // Write permission comes back first, since rm cannot empty a folder that a test made read-only.
  ~TScratchDir() { std::system(("chmod -R u+w '" + path_ + "' && rm -rf '" + path_ + "'").c_str()); }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty string.
inline std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteWholeFile(const std::string& name, const std::string& text) {
  // The temporary stream closes with this statement, so the text is in the file on return.
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}
