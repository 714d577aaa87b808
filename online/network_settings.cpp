/*
 * Settles which proxy and which service port the online client uses. A load fills a mode plus
 * server, user and password, either from registry values or from the fixed-size network.cfg image,
 * and the getters hand the texts out only in named mode. Both loaders clear the old texts before
 * they fill in new ones, so one object can be loaded again. The registry form also saves,
 * scrambling the password with a key that its own section may override. The service port comes
 * from a process-wide atomic, or from an environment setting parsed once.
 */
#include "online/network_settings.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "online/password_scrambler.h"
#include "online/profile_store.h"
#include "platform/files/files.h"

namespace {

// Size of both the file and the read buffer; the header asserts that the record has no padding, so
// sizeof matches the file layout.
constexpr std::size_t kNetworkCfgSize = sizeof(NetworkCfgRecord);

// Little-endian fields of a byte image; every read checks the remaining length.
class LittleEndianReader {
 public:
  LittleEndianReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool U32(std::uint32_t& out) {
    // at_ never passes size_, so the subtraction cannot wrap; a refused read leaves the position
    // where it was.
    if (size_ - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) out |= static_cast<std::uint32_t>(data_[at_ + i]) << (8 * i);
    at_ += 4;
    return true;
  }
  bool I32(std::int32_t& out) {
    std::uint32_t u;
    if (!U32(u)) return false;
    out = static_cast<std::int32_t>(u);
    return true;
  }
  bool F32(float& out) {
    std::uint32_t u;
    if (!U32(u)) return false;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    std::memcpy(&out, &u, sizeof(out));
    return true;
  }
  // The text is cut at its last byte, so one the file leaves unterminated still ends inside it.
  template <std::size_t N>
  bool Text(char (&out)[N]) {
    if (size_ - at_ < N) return false;
    std::memcpy(out, data_ + at_, N);
    out[N - 1] = '\0';
    at_ += N;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  // Moves only after a successful read, so the order of calls must follow the file's field order.
  std::size_t at_ = 0;
};

}  // namespace

ProxySettings::~ProxySettings() = default;

void ProxySettings::Load() { LoadFromRegistry(); }
bool ProxySettings::Save() { return SaveToRegistry(); }
const char* ProxySettings::CompanyName() const { return "VEMO"; }
const char* ProxySettings::SectionName() const { return "Login"; }
const char* ProxySettings::ModeValueName() const { return "UseProxy"; }
const char* ProxySettings::ServerValueName() const { return "ProxyServer"; }
const char* ProxySettings::UserValueName() const { return "ProxyUser"; }
const char* ProxySettings::PasswordValueName() const { return "ProxyPasswd"; }
std::uint32_t ProxySettings::ScramblerKey() const { return ScramblerKeySetting(kScramblerKey); }

// Goes through a signed int because the store holds ints; the casts keep all 32 bits. The store is
// read on each call, so a changed key takes effect at the next load or save.
std::uint32_t ProxySettings::ScramblerKeySetting(std::uint32_t builtIn) const {
  ProfileStore store(ProductName(), CompanyName());
  return static_cast<std::uint32_t>(
      store.ReadInt(SectionName(), "ScramblerKey", static_cast<int>(builtIn)));
}

// The HTTP layer hands these to the named proxy only, so other modes offer none.
const char* ProxySettings::GetServer() const {
  // The pointer belongs to server_ and goes stale when the server is set, cleared or loaded again.
  return mode_ == kProxyModeNamed ? server_.c_str() : nullptr;
}
const char* ProxySettings::GetUser() const {
  return mode_ == kProxyModeNamed ? user_.c_str() : nullptr;
}
const char* ProxySettings::GetPassword() const {
  return mode_ == kProxyModeNamed ? password_.c_str() : nullptr;
}

void ProxySettings::ClearProxy() {
  server_.clear();
  user_.clear();
  password_.clear();
}

// Calls ProductName, which is pure virtual here, so it must not run from this class's constructor
// or destructor.
void ProxySettings::LoadFromRegistry() {
  ProfileStore store(ProductName(), CompanyName());
  const char* section = SectionName();
  int mode = store.ReadInt(section, ModeValueName(), kProxyModeSystem);
  // The number comes from outside the program; one that is no known mode, such as 2, becomes the
  // system's settings.
  if (mode != kProxyModeSystem && mode != kProxyModeDirect && mode != kProxyModeNamed)
    mode = kProxyModeSystem;
  mode_ = mode;
  // Comes before the early return, so a switch away from a named proxy leaves no old texts behind.
  ClearProxy();
  if (mode_ != kProxyModeNamed) return;
  server_ = store.ReadString(section, ServerValueName(), "");
  user_ = store.ReadString(section, UserValueName(), "");
  std::string stored = store.ReadString(section, PasswordValueName(), "");
  std::string plain;
  // A password that does not descramble under the current key stays empty, and the rest of the
  // proxy is kept.
  if (!stored.empty() && DescrambleText(stored.c_str(), ScramblerKey(), plain))
    password_ = std::move(plain);
}

bool ProxySettings::SaveToRegistry() {
  ProfileStore store(ProductName(), CompanyName());
  const char* section = SectionName();
  bool ok = store.WriteInt(section, ModeValueName(), mode_);
  if (mode_ == kProxyModeNamed) {
    // The write stands left of "&& ok" so that it still runs after an earlier one failed.
    ok = store.WriteString(section, ServerValueName(), server_.c_str()) && ok;
    ok = store.WriteString(section, UserValueName(), user_.c_str()) && ok;
    std::string scrambled;
    if (ScrambleText(password_.c_str(), ScramblerKey(), scrambled))
      ok = store.WriteString(section, PasswordValueName(), scrambled.c_str()) && ok;
    else
      store.WriteString(section, PasswordValueName(), nullptr);  // an empty password: no value
    return ok;
  }
  // Deleting a value that is not there is no failure.
  store.WriteString(section, ServerValueName(), nullptr);
  store.WriteString(section, UserValueName(), nullptr);
  store.WriteString(section, PasswordValueName(), nullptr);
  return ok;
}

// With both flags at 1, NetworkCfgSettings::Load takes its system branch, which is what a missing
// file leads to.
NetworkCfgRecord DefaultNetworkCfg() {
  NetworkCfgRecord record;
  std::memset(&record, 0, sizeof(record));
  record.version = 1.0f;
  record.useProxy = 1;
  record.useSystemSettings = 1;
  record.proxyPort = 80;
  return record;
}

bool ParseNetworkCfg(const std::uint8_t* data, std::size_t size, NetworkCfgRecord& record) {
  if (!data || size != kNetworkCfgSize) return false;
  LittleEndianReader in(data, size);
  if (!in.F32(record.version) || record.version != 1.0f) return false;
  // The remaining fields go into a copy, so a read that fails midway leaves the caller's other
  // fields untouched.
  NetworkCfgRecord r = record;
  if (!in.I32(r.useProxy) || !in.I32(r.useSystemSettings) || !in.I32(r.reserved) ||
      !in.Text(r.proxyHost) || !in.I32(r.proxyPort) || !in.Text(r.proxyUser) ||
      !in.Text(r.proxyPassword))
    return false;
  record = r;
  return true;
}

bool ReadNetworkCfg(NetworkCfgRecord& record) {
  char documents[MAX_PATH];
  if (!SHGetSpecialFolderPathA(nullptr, documents, CSIDL_PERSONAL, FALSE)) return false;
  std::string path = std::string(documents) + "/VEMO/Orvantide 3/network.cfg";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::uint8_t image[kNetworkCfgSize];
  DWORD high = 0, read = 0;
  // The size is split over two words: a file of 4 GiB + 320 bytes would also give a low word of
  // 320, hence the test of high.
  bool ok = GetFileSize(file, &high) == kNetworkCfgSize && high == 0 &&
            ReadFile(file, image, sizeof(image), &read, nullptr) && read == sizeof(image);
  CloseHandle(file);
  return ok && ParseNetworkCfg(image, sizeof(image), record);
}

void NetworkCfgSettings::Load() {
  NetworkCfgRecord record = DefaultNetworkCfg();
  ReadNetworkCfg(record);  // on failure the defaults stand
  ClearProxy();
  // A useProxy of 0 wins whatever useSystemSettings says; host, port, user and password count only
  // when neither earlier branch applies.
  if (record.useProxy == 0) {
    mode_ = kProxyModeDirect;
  } else if (record.useSystemSettings != 0) {
    mode_ = kProxyModeSystem;
  } else {
    mode_ = kProxyModeNamed;
    // The longest result fits: 259 host characters, a colon, ten digits and the terminator make
    // 271 of 272 bytes.
    char server[sizeof(record.proxyHost) + 12];
    std::snprintf(server, sizeof(server), "%s:%u", record.proxyHost,
                  static_cast<unsigned>(record.proxyPort));
    server_ = server;
    user_ = record.proxyUser;
    password_ = record.proxyPassword;
  }
}

bool NetworkCfgSettings::Save() { return false; }
const char* NetworkCfgSettings::ProductName() const { return "Orvantide 3"; }
std::uint32_t NetworkCfgSettings::ScramblerKey() const {
  return ScramblerKeySetting(kScramblerKey);
}

namespace {
std::atomic<unsigned short> g_serviceHttpPort{kServiceHttpPort};
}  // namespace

unsigned short ServiceHttpPort() {
  const unsigned short port = g_serviceHttpPort;
  const ServiceAddress& standIn = ServiceAddressSetting();
  return port == kServiceHttpPort && !standIn.host.empty() ? standIn.port : port;
}

ServiceAddress ParseServiceAddress(std::string_view text) {
  // The last colon splits the text, so "::1:80" gives host "::1" and port 80.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  unsigned port = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data() + colon + 1, end, port);
  // Requiring at == end refuses "80x"; an empty port or one too large for unsigned shows up in ec.
  if (ec != std::errc() || at != end || port == 0 || port > 65535) return {};
  return {std::string(text.substr(0, colon)), static_cast<unsigned short>(port)};
}

const ServiceAddress& ServiceAddressSetting() {
  // The first call reads the environment, and later changes to the variable have no effect.
  // Initialisation of a local static is thread-safe.
  static const ServiceAddress address = [] {
    const char* text = std::getenv("VL3_SERVICE_ADDRESS");
    return text ? ParseServiceAddress(text) : ServiceAddress{};
  }();
  return address;
}
void SetServiceHttpPort(unsigned short port) { g_serviceHttpPort = port; }
