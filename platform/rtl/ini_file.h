// INI files read and written by the rules of the Windows profile functions.
//
//   TIniFile ini("/home/me/.config/reader/open.ini");
//   std::string last = ini.ReadString("History Files", "1", "");
//   int size = ini.ReadInteger("Font", "Size", -1);
//   ini.WriteString("History Files", "1", "/books/atlas.ovx");   // EIniFileException on failure
//
// Reading: sections and keys match without regard to the case of A to Z; blanks and tabs around
// section names, keys and values are dropped; a value enclosed in one pair of single or double
// quotes loses that pair; a value is cut at 2,047 characters; the first of two equal keys wins;
// keys come in file order. Every call reads the file afresh; a missing file has no sections.
// The bytes are taken as UTF-8 when they are valid UTF-8, else decoded from the locale's ANSI
// code page.
//
// Writing: one key at a time, the whole file rewritten as UTF-8 with CR LF line ends, other lines
// kept as they were. A new key goes after the last line of its section, a new section at the end.
// The file is replaced in one step (written beside it, then renamed), so a failed write leaves the
// old file whole; any failure raises EIniFileException "Unable to write to %s".
//
// A file name without a folder names a file in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), where the profile functions would use the system folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"

class TIniFile : public TObject {
 public:
  explicit TIniFile(const std::string& file_name);

  // The path the file is read from and written to.
  const std::string& FileName() const { return FFileName; }

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& default_value) const;
  // Decimal, or hexadecimal after "$" or "0x"; any other text gives the default.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t default_value) const;
  // A whole number other than 0 is true.
  bool ReadBool(const std::string& section, const std::string& ident, bool default_value) const;

  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  void WriteBool(const std::string& section, const std::string& ident, bool value);

  // The keys of a section in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;
  std::vector<std::string> ReadSections() const;
  // "key=value" for every key of the section, in file order, each value read as ReadString reads it.
  std::vector<std::string> ReadSectionValues(const std::string& section) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;

  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& ident);

 private:
  std::string FFileName;
};

// The longest value a read returns, in characters.
constexpr size_t kIniValueMaxChars = 2047;
