// Environment variables a test sets, put back as they were (or removed again) when the guard
// goes, so that the next test of the same process starts from the same environment.
#pragma once
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace platform::testing {

class EnvironmentGuard {
 public:
  EnvironmentGuard() = default;
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
  ~EnvironmentGuard() { Restore(); }

  void Set(const std::string& name, const std::string& value) {
    Keep(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Keep(name);
    ::unsetenv(name.c_str());
  }
  // Every variable set through the guard back as it was before the first change.
  void Restore() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    saved_.clear();
  }

 private:
  void Keep(const std::string& name) {
    if (saved_.count(name)) return;
    const char* old = ::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace platform::testing
