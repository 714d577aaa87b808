// How the online client reaches the internet: the system's settings, a direct connection, or a
// named proxy. ProxySettings keeps them in the registry; NetworkCfgSettings, which the client
// uses, reads them from network.cfg in the documents folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/wininet/wininet.h"

// The modes are the WinInet access types.
inline constexpr int kProxyModeSystem = INTERNET_OPEN_TYPE_PRECONFIG;
inline constexpr int kProxyModeDirect = INTERNET_OPEN_TYPE_DIRECT;
inline constexpr int kProxyModeNamed = INTERNET_OPEN_TYPE_PROXY;

class ProxySettings {
 public:
  // Key word of the registry password's scrambling: the default of the "ScramblerKey" value
  // beside the password, which a user may set.
  static constexpr std::uint32_t kScramblerKey = 0x6B2E93D5u;

  virtual ~ProxySettings();
  virtual void Load();  // LoadFromRegistry
  virtual bool Save();  // SaveToRegistry
  virtual const char* CompanyName() const;
  virtual const char* ProductName() const = 0;
  virtual const char* SectionName() const;
  virtual const char* ModeValueName() const;
  virtual const char* ServerValueName() const;
  virtual const char* UserValueName() const;
  virtual const char* PasswordValueName() const;
  virtual std::uint32_t ScramblerKey() const;

  int GetMode() const { return mode_; }
  // Server ("host:port"), user and password are offered only for a named proxy, else null.
  const char* GetServer() const;
  const char* GetUser() const;
  const char* GetPassword() const;

  void SetMode(int mode) { mode_ = mode; }
  void SetServer(std::string server) { server_ = std::move(server); }
  void SetUser(std::string user) { user_ = std::move(user); }
  void SetPassword(std::string password) { password_ = std::move(password); }

 protected:
  void LoadFromRegistry();
  bool SaveToRegistry();
  void ClearProxy();
  // The "ScramblerKey" value of the settings section, else `builtIn`.
  std::uint32_t ScramblerKeySetting(std::uint32_t builtIn) const;

  int mode_ = kProxyModeSystem;
  std::string server_;
  std::string user_;
  std::string password_;
};

// network.cfg: 320 bytes, little-endian; written by a tool outside this program.
struct NetworkCfgRecord {
  float version;
  std::int32_t useProxy;           // 0: direct connection
  std::int32_t useSystemSettings;  // non-zero: the system's internet settings
  std::int32_t reserved;
  char proxyHost[260];
  std::int32_t proxyPort;
  char proxyUser[20];
  char proxyPassword[20];  // plain text
};
static_assert(sizeof(NetworkCfgRecord) == 320);
static_assert(offsetof(NetworkCfgRecord, useProxy) == 4);
static_assert(offsetof(NetworkCfgRecord, useSystemSettings) == 8);
static_assert(offsetof(NetworkCfgRecord, reserved) == 12);
static_assert(offsetof(NetworkCfgRecord, proxyHost) == 16);
static_assert(offsetof(NetworkCfgRecord, proxyPort) == 276);
static_assert(offsetof(NetworkCfgRecord, proxyUser) == 280);
static_assert(offsetof(NetworkCfgRecord, proxyPassword) == 300);

// Version 1.0, use proxy and system settings 1, port 80, empty texts.
NetworkCfgRecord DefaultNetworkCfg();
// Reads a file image into the record: false unless it is exactly 320 bytes of version 1.0 (the
// version field is taken either way). Texts end at their last byte at the latest.
bool ParseNetworkCfg(const std::uint8_t* data, std::size_t size, NetworkCfgRecord& record);
// network.cfg in the documents folder's "VEMO/Orvantide 3/".
bool ReadNetworkCfg(NetworkCfgRecord& record);

class NetworkCfgSettings : public ProxySettings {
 public:
  static constexpr std::uint32_t kScramblerKey = 0x1C57A04Eu;

  void Load() override;  // from network.cfg; the defaults select the system's settings
  bool Save() override;  // nothing writes network.cfg
  const char* ProductName() const override;
  std::uint32_t ScramblerKey() const override;
};

// The HTTP port of the service's servers and of update downloads: 80, moved only by tests, whose
// loopback servers cannot bind it.
inline constexpr unsigned short kServiceHttpPort = 80;
unsigned short ServiceHttpPort();
void SetServiceHttpPort(unsigned short port);

// A stand-in service to try the program against (the sample installation's): "host:port" in
// VL3_SERVICE_ADDRESS sends every call there in place of the service's own servers.
struct ServiceAddress {
  std::string host;  // empty: the service's own servers
  unsigned short port = 0;
};
// "host:port" with a port of 1..65535; anything else is none.
ServiceAddress ParseServiceAddress(std::string_view text);
// VL3_SERVICE_ADDRESS as the program started, read once.
const ServiceAddress& ServiceAddressSetting();
