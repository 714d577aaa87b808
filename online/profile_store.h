// One settings interface over an INI file or a registry key.
#pragma once
#include <string>

#include "platform/registry/registry.h"

class ProfileStore {
 public:
  // With a company name: HKEY_CURRENT_USER\Software\<company>\<product>, sections being subkeys
  // and keys values. Without one: the INI file named by the first string.
  ProfileStore(const char* fileOrProduct, const char* company);

  // The default when the value is missing, not a DWORD (registry) or a name is null.
  int ReadInt(const char* section, const char* key, int defaultValue) const;
  // At most 4096 characters; the default (empty when null) when the value is missing, not a
  // string or longer.
  std::string ReadString(const char* section, const char* key, const char* defaultValue) const;
  bool WriteInt(const char* section, const char* key, int value) const;
  // A null text deletes the value.
  bool WriteString(const char* section, const char* key, const char* text) const;
  // Registry only: the first DWORD value of the section at or after index; index then points
  // past it. false at the end and for an INI file.
  bool EnumIntValues(const char* section, std::string& name, DWORD& index) const;

  // Opened or created with read, create-subkey and set-value access; null on failure or when a
  // name is empty. The caller closes the key.
  HKEY OpenProductKey() const;
  HKEY OpenSubKey(const char* section) const;

 private:
  static constexpr DWORD kMaxText = 4096;

  bool UsesRegistry() const { return !company_.empty(); }

  std::string name_;
  std::string company_;
};
