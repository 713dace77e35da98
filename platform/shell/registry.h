// A small key store in place of the system registry: keys with named string values, kept in one
// text file under the user's configuration folder ("$XDG_CONFIG_HOME/bookreader/registry.reg").
//
//   TRegistry registry;
//   registry.SetRootKey(HKEY_CLASSES_ROOT);
//   if (registry.OpenKey(".ovx", true)) {      // creates missing keys
//     registry.WriteString("", "VantroReader.ovx");   // "" is the key's default value
//     registry.CloseKey();
//   }
//
// Key paths use "\" between keys and compare ignoring case. A path starting with "\" is taken from
// the root, any other from the open key. Every change is written to the file at once (through a
// temporary file and a rename), so another process or a later run sees it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

RTL_DECLARE_EXCEPTION(ERegistryException, Exception);

class TRegistry {
 public:
  TRegistry() = default;
  ~TRegistry() = default;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  // Closes the open key.
  void SetRootKey(HKEY root);
  // The open key's path below the root, "" when none is open.
  const std::string& CurrentPath() const { return FCurrentPath; }

  // False when the key is missing and may not be created, or when the store cannot be written.
  bool OpenKey(const std::string& key, bool can_create);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  bool KeyExists(const std::string& key) const;
  // Removes the key with everything below it; false when it did not exist.
  bool DeleteKey(const std::string& key);
  bool HasSubKeys() const;
  std::vector<std::string> GetKeyNames() const;

  bool ValueExists(const std::string& name) const;
  // "" when the value is missing.
  std::string ReadString(const std::string& name) const;
  // ERegistryException "Failed to set data for '%s'" without an open key, on a read-only key, or
  // when the store cannot be written.
  void WriteString(const std::string& name, const std::string& value);
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetValueNames() const;

 private:
  std::string FullPath(const std::string& key) const;

  HKEY FRootKey = HKEY_CURRENT_USER;
  std::string FCurrentPath;
  bool FKeyOpen = false;
  bool FReadOnly = false;
};

// The store file; tests point it elsewhere (an empty name returns to the default).
std::string RegistryStoreFile();
void SetRegistryStoreFile(const std::string& file_name);
