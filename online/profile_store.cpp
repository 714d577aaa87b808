/*
 * Keeps settings in an INI file or under the current user's registry key, chosen by whether a
 * company name was given. Registry access goes from OpenProductKey to OpenSubKey to the value, and
 * the handles are closed again before each read or write returns, so the object itself holds just
 * two names. Failed registry reads give the caller's default and failed writes give false. Opening
 * a key creates it when missing, so even a read can leave a new empty section behind.
 */
#include "online/profile_store.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Subkey creation is needed to make sections under the product key, and set-value covers both
// writing and deleting values.
constexpr REGSAM kAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

HKEY CreateKey(HKEY parent, const std::string& subKey) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess, nullptr,
                     &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Closes the key when the scope ends.
class KeyHolder {
 public:
  // Takes ownership of the key; null is allowed and is simply not closed. Copying is disabled
  // because two holders would close the same handle twice.
  explicit KeyHolder(HKEY key) : key_(key) {}
  ~KeyHolder() {
    if (key_) RegCloseKey(key_);
  }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

}  // namespace

ProfileStore::ProfileStore(const char* fileOrProduct, const char* company)
    : name_(fileOrProduct ? fileOrProduct : ""), company_(company ? company : "") {}

HKEY ProfileStore::OpenProductKey() const {
  // An empty company also means INI mode, so this gives null for a store that uses a file.
  if (name_.empty() || company_.empty()) return nullptr;
  return CreateKey(HKEY_CURRENT_USER, "Software\\" + company_ + "\\" + name_);
}

HKEY ProfileStore::OpenSubKey(const char* section) const {
  // An empty subkey name would open the product key itself and mix section values into it.
  if (!section || !*section) return nullptr;
  // The product key may close on return, since the section's handle stays valid without it.
  KeyHolder product(OpenProductKey());
  if (!product.get()) return nullptr;
  return CreateKey(product.get(), section);
}

int ProfileStore::ReadInt(const char* section, const char* key, int defaultValue) const {
  if (!section || !key) return defaultValue;
  if (!UsesRegistry())
    return static_cast<int>(GetPrivateProfileInt(section, key, defaultValue, name_.c_str()));
  KeyHolder sub(OpenSubKey(section));
  if (!sub.get()) return defaultValue;
  DWORD type = REG_NONE, value = 0, size = sizeof(value);
  // Both type and size must fit a DWORD. A stored 0xFFFFFFFF comes back as -1 through the cast.
  if (RegQueryValueEx(sub.get(), key, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value))
    return defaultValue;
  return static_cast<int>(value);
}

std::string ProfileStore::ReadString(const char* section, const char* key,
                                     const char* defaultValue) const {
  std::string fallback = defaultValue ? defaultValue : "";
  if (!UsesRegistry()) {
    // The size passed to the call counts the closing NUL, hence one more than the 4096 characters.
    std::vector<char> text(kMaxText + 1);
    GetPrivateProfileString(section, key, fallback.c_str(), text.data(), kMaxText + 1,
                            name_.c_str());
    return text.data();
  }
  if (!section || !key) return fallback;
  KeyHolder sub(OpenSubKey(section));
  if (!sub.get()) return fallback;
  std::vector<char> text(kMaxText);
  // size goes in as the buffer's capacity and comes back as the stored byte count; a larger value
  // makes the query fail and gives the fallback.
  DWORD type = REG_NONE, size = kMaxText;
  if (RegQueryValueEx(sub.get(), key, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                      &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return fallback;
  // The stored bytes need not end in a NUL.
  return std::string(text.data(), strnlen(text.data(), size));
}

bool ProfileStore::WriteInt(const char* section, const char* key, int value) const {
  if (!section || !key) return false;
  if (!UsesRegistry()) {
    // The longest int, -2147483648, needs 11 characters and a NUL, so 16 is enough.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return WritePrivateProfileString(section, key, text, name_.c_str()) != FALSE;
  }
  KeyHolder sub(OpenSubKey(section));
  if (!sub.get()) return false;
  DWORD dword = static_cast<DWORD>(value);
  return RegSetValueEx(sub.get(), key, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                       sizeof(dword)) == ERROR_SUCCESS;
}

bool ProfileStore::WriteString(const char* section, const char* key, const char* text) const {
  if (!section || !key) return false;
  // A null text goes straight through, as the profile call itself deletes the key in that case.
  if (!UsesRegistry()) return WritePrivateProfileString(section, key, text, name_.c_str()) != FALSE;
  KeyHolder sub(OpenSubKey(section));
  if (!sub.get()) return false;
  if (!text) return RegDeleteValue(sub.get(), key) == ERROR_SUCCESS;
  return RegSetValueEx(sub.get(), key, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

bool ProfileStore::EnumIntValues(const char* section, std::string& name, DWORD& index) const {
  if (!UsesRegistry()) return false;
  KeyHolder sub(OpenSubKey(section));
  if (!sub.get()) return false;
  // The position lives in index alone, so start at 0 and pass it back unchanged. With a DWORD, a
  // string and a DWORD stored, the first call leaves 1, the second skips the string and leaves 3,
  // and the third returns false.
  for (;; ++index) {
    char text[256];
    // Set again on each turn, because the call replaces size with the length of the name it found.
    DWORD size = sizeof(text), type = REG_NONE;
    LSTATUS status = RegEnumValue(sub.get(), index, text, &size, nullptr, &type, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) continue;  // a name too long for any DWORD we use
    if (status != ERROR_SUCCESS) return false;
    if (type != REG_DWORD) continue;
    name.assign(text, size);
    ++index;
    return true;
  }
}
