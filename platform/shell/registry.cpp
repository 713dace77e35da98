/*
 * Emulates a registry on top of one text file, which is parsed again for each query and rewritten
 * whole for each change. A TRegistry object holds only its root, open path and flags, so separate
 * objects see each other's saved changes. Methods turn a key into a full path, load the map and
 * look it up; changing methods hold one mutex from load to save. The helpers that load, save and
 * build paths do not take that mutex, which is not recursive and would deadlock if they did.
 */
#include "platform/shell/registry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/rtl/files.h"
#include "platform/rtl/guarded_value.h"
#include "platform/rtl/str_utils.h"

namespace {

// The file holds one section per key, "[HKEY_CLASSES_ROOT\.ovx]", then its values, one a line:
// @="default value" or "name"="value", with \\, \" and \n escaped inside the quotes.
struct TNoCase {
  // Names that differ only in case count as one entry, which keeps the spelling it was first
  // stored with.
  bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};
using TValues = std::map<std::string, std::string, TNoCase>;
using TKeys = std::map<std::string, TValues, TNoCase>;  // full path "ROOT\a\b" -> values

// Held over every load-change-save, so that threads do not lose each other's changes.
std::mutex& ChangeMutex() {
  static std::mutex m;
  return m;
}

// An empty string stands for no override.
TGuardedValue<std::string>& StoreOverride() {
  static TGuardedValue<std::string> name;
  return name;
}

std::string RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    default: return Format("HKEY_%08X", root);
  }
}

// Keeps each value on one line and its closing quote recognisable: a"b is stored as a\"b, and a
// line break as \n. Unquote reverses this.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// Reads a quoted string starting at line[at] == '"'; at ends after the closing quote.
bool Unquote(const std::string& line, size_t& at, std::string& out) {
  if (at >= line.size() || line[at] != '"') return false;
  out.clear();
  for (++at; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c == '\\' && at + 1 < line.size()) {
      char e = line[++at];
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out += c;
    }
  }
  // The line ended before a closing quote, so LoadStore drops the value.
  return false;
}

// A file that is absent or cannot be opened gives an empty map. Value lines before the first
// section are ignored; repeated sections merge, and the later of two equal names wins.
TKeys LoadStore() {
  TKeys keys;
  std::ifstream in(RegistryStoreFile(), std::ios::binary);
  std::string line;
  TValues* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      current = &keys[line.substr(1, line.size() - 2)];
      continue;
    }
    if (current == nullptr || line.empty()) continue;
    std::string name, value;
    size_t at = 0;
    // "@" leaves the name empty, and the empty name is the key's default value.
    if (line[0] == '@') {
      at = 1;
    } else if (!Unquote(line, at, name)) {
      continue;  // not a value line: skipped rather than guessed at
    }
    if (at >= line.size() || line[at] != '=') continue;
    ++at;
    if (Unquote(line, at, value)) (*current)[name] = value;
  }
  return keys;
}

bool SaveStore(const TKeys& keys) {
  const std::string file = RegistryStoreFile();
  try {
    ForceDirectories(ExtractFileDir(file));
  } catch (const Exception&) {
    return false;
  }
  std::ostringstream text;
  for (const auto& [path, values] : keys) {
    text << '[' << path << "]\n";
    for (const auto& [name, value] : values) {
      text << (name.empty() ? std::string("@") : "\"" + Escape(name) + "\"") << "=\"" << Escape(value)
           << "\"\n";
    }
    text << '\n';
  }
  // The temporary file lies beside the real one so that rename can replace it in a single step;
  // readers find either the old text or the new. The process id keeps two processes from sharing a
  // temporary file.
  const std::string temp = file + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text.str();
    // Closed before the test, because buffered text may fail to reach the disk only at this point.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// "a\\b\\" -> "a\b": empty parts dropped.
std::string CleanPath(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      if (!out.empty()) out += '\\';
      out += path.substr(start, end - start);
    }
    start = end + 1;
  }
  return out;
}

// The separator test keeps siblings apart: "R\ab" starts with "R\a" but is not below it.
bool IsBelow(const std::string& path, const std::string& parent) {
  return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
         CompareText(path.substr(0, parent.size()), parent) == 0;
}

}  // namespace

std::string RegistryStoreFile() {
  if (std::string name = StoreOverride().Get(); !name.empty()) return name;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored in favour of the home folder.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/bookreader/registry.reg";
}

void SetRegistryStoreFile(const std::string& file_name) { StoreOverride().Set(file_name); }

void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  FRootKey = root;
}

// With "a" open under HKEY_CURRENT_USER, "b" gives "HKEY_CURRENT_USER\a\b", while "\b" gives
// "HKEY_CURRENT_USER\b". An empty key gives the open key itself, which is how the value methods
// find their section.
std::string TRegistry::FullPath(const std::string& key) const {
  std::string relative = CleanPath(key);
  std::string below = (!key.empty() && key[0] == '\\') || !FKeyOpen || FCurrentPath.empty()
                          ? relative
                          : (relative.empty() ? FCurrentPath : FCurrentPath + "\\" + relative);
  return below.empty() ? RootName(FRootKey) : RootName(FRootKey) + "\\" + below;
}

// The key is resolved against the one already open, which stays open if this fails. The root
// counts as present even when the file has no section for it.
bool TRegistry::OpenKey(const std::string& key, bool can_create) {
  std::lock_guard<std::mutex> lock(ChangeMutex());
  const std::string full = FullPath(key);
  const std::string root = RootName(FRootKey);
  TKeys keys = LoadStore();
  if (full != root && keys.find(full) == keys.end()) {
    if (!can_create) return false;
    // Every key along the path exists afterwards, as the registry creates them.
    for (size_t at = full.find('\\', root.size() + 1); at != std::string::npos;
         at = full.find('\\', at + 1)) {
      // Indexing adds an empty section where none exists and leaves an existing one untouched. For
      // "R\a\b\c" the loop adds "R\a" and "R\a\b", and the full path follows after it.
      keys[full.substr(0, at)];
    }
    keys[full];
    if (!SaveStore(keys)) return false;
  }
  FCurrentPath = full.size() > root.size() ? full.substr(root.size() + 1) : std::string();
  FKeyOpen = true;
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  if (!KeyExists(key)) return false;
  // Must be computed before FCurrentPath changes, since a relative key is resolved against it.
  const std::string full = FullPath(key);
  const std::string root = RootName(FRootKey);
  FCurrentPath = full.size() > root.size() ? full.substr(root.size() + 1) : std::string();
  FKeyOpen = true;
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FCurrentPath.clear();
  FKeyOpen = false;
  FReadOnly = false;
}

bool TRegistry::KeyExists(const std::string& key) const {
  const std::string full = FullPath(key);
  if (full == RootName(FRootKey)) return true;
  TKeys keys = LoadStore();
  return keys.find(full) != keys.end();
}

// The root itself is refused. Nothing is written when no section matched.
bool TRegistry::DeleteKey(const std::string& key) {
  const std::string full = FullPath(key);
  if (full == RootName(FRootKey)) return false;
  std::lock_guard<std::mutex> lock(ChangeMutex());
  TKeys keys = LoadStore();
  bool found = false;
  for (auto it = keys.begin(); it != keys.end();) {
    if (CompareText(it->first, full) == 0 || IsBelow(it->first, full)) {
      it = keys.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found && SaveStore(keys);
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (!FKeyOpen) return names;
  const std::string full = FullPath("");
  for (const auto& [path, values] : LoadStore()) {
    // Lists direct children only: with "R\a" open, "R\a\b" yields "b", while "R\a\b\c" is passed
    // over because of its further separator.
    if (IsBelow(path, full) && path.find('\\', full.size() + 1) == std::string::npos)
      names.push_back(path.substr(full.size() + 1));
  }
  return names;
}

bool TRegistry::HasSubKeys() const { return !GetKeyNames().empty(); }

bool TRegistry::ValueExists(const std::string& name) const {
  if (!FKeyOpen) return false;
  TKeys keys = LoadStore();
  auto key = keys.find(FullPath(""));
  return key != keys.end() && key->second.count(name) > 0;
}

// A missing value and a stored empty one look the same here; ValueExists tells them apart.
std::string TRegistry::ReadString(const std::string& name) const {
  if (!FKeyOpen) return std::string();
  TKeys keys = LoadStore();
  auto key = keys.find(FullPath(""));
  if (key == keys.end()) return std::string();
  auto value = key->second.find(name);
  return value == key->second.end() ? std::string() : value->second;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  const std::string failed = "Failed to set data for '" + name + "'";
  if (!FKeyOpen || FReadOnly) throw ERegistryException(failed);
  std::lock_guard<std::mutex> lock(ChangeMutex());
  TKeys keys = LoadStore();
  // Both lookups create what is missing, so a key deleted since it was opened comes back with this
  // write.
  keys[FullPath("")][name] = value;
  if (!SaveStore(keys)) throw ERegistryException(failed);
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!FKeyOpen || FReadOnly) return false;
  std::lock_guard<std::mutex> lock(ChangeMutex());
  TKeys keys = LoadStore();
  auto key = keys.find(FullPath(""));
  // Returning early when nothing was erased avoids rewriting the file.
  if (key == keys.end() || key->second.erase(name) == 0) return false;
  return SaveStore(keys);
}

// The default value, if set, appears as an empty name.
std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (!FKeyOpen) return names;
  TKeys keys = LoadStore();
  auto key = keys.find(FullPath(""));
  if (key != keys.end()) {
    for (const auto& [name, value] : key->second) names.push_back(name);
  }
  return names;
}
