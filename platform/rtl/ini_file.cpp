/*
 * Treats an INI file as a list of parsed lines. A lookup loads the file through ReadLines, then
 * narrows the list with FindSection and FindKey. An edit takes the same route, changes the list
 * and hands it to WriteLines, which builds the file again from the stored text of the lines, so
 * notes and odd spacing survive. No lines are kept between calls; the object holds only the
 * resolved path.
 */
#include "platform/rtl/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/rtl/code_page.h"
#include "platform/rtl/str_utils.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// One line of the file as the reading rules see it.
struct Line {
  std::string text;     // as stored (UTF-8), without its line end
  bool is_section = false;
  bool is_key = false;
  std::string name;     // section name or key, trimmed
  std::string value;    // trimmed, quotes kept
};

// A line ends up as a section, a key or neither. The last kind, such as a blank line or text
// without '=', keeps only its text, so lookups pass over it and rewrites still carry it.
Line ParseLine(const std::string& text) {
  Line line;
  line.text = text;
  const std::string trimmed = TrimBlanks(text);
  if (!trimmed.empty() && trimmed.front() == '[') {
    // Text after ']' is ignored, and without a ']' the name runs to the line end. For "[Font] x"
    // close is 5, so substr(1, 4) gives "Font".
    const size_t close = trimmed.find(']');
    line.is_section = true;
    line.name = TrimBlanks(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return line;
  }
  // Only the first '=' splits the line: "a=b=c" is key "a" with value "b=c".
  const size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return line;
  line.is_key = true;
  line.name = TrimBlanks(trimmed.substr(0, eq));
  line.value = TrimBlanks(trimmed.substr(eq + 1));
  return line;
}

// A missing file gives an empty list rather than an error, which lets WriteString create the file
// from nothing.
std::vector<Line> ReadLines(const std::string& path) {
  std::vector<Line> lines;
  if (path.empty()) return lines;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return lines;
  std::string bytes;
  char block[8192];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
  std::fclose(f);
  // Decoding waits for the whole file, because a block boundary may fall inside a multi-byte
  // character.
  std::string text = TextBytesToUtf8(bytes);
  // A byte order mark would otherwise hide a '[' at the start of the first line.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string one = text.substr(start, end - start);
    if (!one.empty() && one.back() == '\r') one.pop_back();
    lines.push_back(ParseLine(one));
    // Stepping past the line feed means a final line end adds no extra empty line: "a\n" gives one
    // line, not two.
    start = end + 1;
  }
  return lines;
}

// The half-open range of lines that belong to the first section of that name (header excluded),
// or {npos, npos} when there is none.
struct Range {
  size_t header = std::string::npos;
  size_t begin = std::string::npos;
  size_t end = std::string::npos;
};

// The next header of any name closes the section, even one that repeats the same name, so later
// sections of that name are not searched. Keys above the first header belong to no section.
Range FindSection(const std::vector<Line>& lines, const std::string& section) {
  Range r;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].is_section) continue;
    if (r.header != std::string::npos) {
      r.end = i;
      return r;
    }
    if (SameText(lines[i].name, section)) {
      r.header = i;
      r.begin = i + 1;
    }
  }
  if (r.header != std::string::npos) r.end = lines.size();
  return r;
}

// The index returned counts from the start of the file, not of the section, so callers can use it
// on the list directly.
size_t FindKey(const std::vector<Line>& lines, const Range& r, const std::string& ident) {
  if (r.header == std::string::npos) return std::string::npos;
  for (size_t i = r.begin; i < r.end; ++i) {
    if (lines[i].is_key && SameText(lines[i].name, ident)) return i;
  }
  return std::string::npos;
}

std::string Unquote(const std::string& value) {
  // The length test keeps a lone quote from serving as both ends of a pair, where size() - 2 would
  // also wrap around.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Cuts UTF-8 text after max_chars characters.
std::string CutChars(const std::string& text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // The cut falls where the next character starts, so no UTF-8 sequence is split. "aéb" with a
    // limit of 2 is cut at byte 3 and gives "aé".
    if (chars == max_chars) return text.substr(0, i);
    ++chars;
  }
  return text;
}

// An empty variable counts as unset. With neither variable usable the path is relative to the
// working directory, "./.config/" plus the name.
std::string ResolvePath(const std::string& file_name) {
  if (file_name.empty() || file_name.find('/') != std::string::npos) return file_name;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/" + file_name;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/" + file_name;
}

[[noreturn]] void WriteFailed(const std::string& path) {
  throw EIniFileException("Unable to write to " + path);
}

// write may accept only part of the data, so the loop resumes at done. An interrupted call is
// retried; a result of 0 counts as failure, since repeating it might never end.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void WriteLines(const std::string& path, const std::vector<Line>& lines) {
  if (path.empty()) WriteFailed(path);
  struct stat st {};
  // Existence decides both the refusal below and the permissions of the new file. The refusal must
  // be explicit because rename asks for rights on the folder, not on the file it replaces.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // A file that may not be written is refused, as the profile functions refuse it.
  if (exists && (!S_ISREG(st.st_mode) || ::access(path.c_str(), W_OK) != 0)) WriteFailed(path);
  std::string data;
  for (const Line& line : lines) data += line.text + "\r\n";
  // The temporary file shares the target's folder because rename cannot move a file across file
  // systems.
  const std::string temp = path + ".tmp-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // mkstemp overwrites the X characters in place, hence the writable, null-terminated buffer. It
  // creates the file with owner-only access, so the mode is set afterwards.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) WriteFailed(path);
  ::fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
  const bool written = WriteAll(fd, data);
  const bool closed = ::close(fd) == 0;
  // close can report a write error that came late, so its result is checked before the rename. The
  // temporary file is removed before WriteFailed throws.
  if (!written || !closed || ::rename(name.data(), path.c_str()) != 0) {
    ::unlink(name.data());
    WriteFailed(path);
  }
}

}  // namespace

// The path is settled here once; later changes to the environment do not move it.
TIniFile::TIniFile(const std::string& file_name) : FFileName(ResolvePath(file_name)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& default_value) const {
  const std::vector<Line> lines = ReadLines(FFileName);
  const size_t at = FindKey(lines, FindSection(lines, section), ident);
  // The default is cut like a stored value but keeps its quotes.
  if (at == std::string::npos) return CutChars(default_value, kIniValueMaxChars);
  // Quotes come off before the cut, so they do not count towards the limit.
  return CutChars(Unquote(lines[at].value), kIniValueMaxChars);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t default_value) const {
  // An empty string is no number, so a missing key, an empty value, malformed text and a number
  // beyond 32 bits all end in the default.
  return StrToIntDef(ReadString(section, ident, ""), default_value);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool default_value) const {
  // The text "true" is not a number and therefore gives the default.
  return ReadInteger(section, ident, default_value ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  std::vector<Line> lines = ReadLines(FFileName);
  const Range r = FindSection(lines, section);
  const Line entry = ParseLine(ident + "=" + value);
  const size_t at = FindKey(lines, r, ident);
  if (at != std::string::npos) {
    // The whole line is replaced, so the key takes the spelling of ident and loses its old
    // spacing.
    lines[at] = entry;
  } else if (r.header != std::string::npos) {
    // After the section's last non-blank line, so blank lines before the next section stay there.
    size_t insert = r.end;
    while (insert > r.begin && TrimBlanks(lines[insert - 1].text).empty()) --insert;
    // With a header at 0, keys at 1 and 2, a blank at 3 and the next header at 4, insert moves
    // from 4 to 3.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), entry);
  } else {
    lines.push_back(ParseLine("[" + section + "]"));
    lines.push_back(entry);
  }
  WriteLines(FFileName, lines);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  const std::vector<Line> lines = ReadLines(FFileName);
  const Range r = FindSection(lines, section);
  std::vector<std::string> keys;
  if (r.header == std::string::npos) return keys;
  // A repeated key is listed each time it occurs.
  for (size_t i = r.begin; i < r.end; ++i) {
    if (lines[i].is_key) keys.push_back(lines[i].name);
  }
  return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const Line& line : ReadLines(FFileName)) {
    if (line.is_section) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& section) const {
  const std::vector<Line> lines = ReadLines(FFileName);
  const Range r = FindSection(lines, section);
  std::vector<std::string> values;
  if (r.header == std::string::npos) return values;
  for (size_t i = r.begin; i < r.end; ++i) {
    if (!lines[i].is_key) continue;
    // The search finds at least line i itself, so first is a valid index. Lines "a=1" and "a=2"
    // both come out as "a=1", matching ReadString.
    const size_t first = FindKey(lines, r, lines[i].name);
    values.push_back(lines[i].name + "=" + CutChars(Unquote(lines[first].value), kIniValueMaxChars));
  }
  return values;
}

bool TIniFile::SectionExists(const std::string& section) const {
  const std::vector<Line> lines = ReadLines(FFileName);
  return FindSection(lines, section).header != std::string::npos;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  const std::vector<Line> lines = ReadLines(FFileName);
  return FindKey(lines, FindSection(lines, section), ident) != std::string::npos;
}

void TIniFile::EraseSection(const std::string& section) {
  std::vector<Line> lines = ReadLines(FFileName);
  const Range r = FindSection(lines, section);
  if (r.header == std::string::npos) return;
  // Everything up to the next header goes, blank lines and notes included. A later section of the
  // same name then becomes the one that lookups find.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r.header), lines.begin() + static_cast<std::ptrdiff_t>(r.end));
  WriteLines(FFileName, lines);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  std::vector<Line> lines = ReadLines(FFileName);
  const size_t at = FindKey(lines, FindSection(lines, section), ident);
  // Nothing is written when the key is absent. When it was repeated, deleting the first makes the
  // next one visible.
  if (at == std::string::npos) return;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
  WriteLines(FFileName, lines);
}
