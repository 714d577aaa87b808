// One update file over HTTP into $tmp, checked against the size and CRC-32 the script names.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/pullfile/pull_file.h"
#include "platform/base/win32.h"

// Error codes of the download library that the update step gives its own meaning.
inline constexpr unsigned kDownloadErrorRefused = 6;     // value: the HTTP status
inline constexpr unsigned kDownloadErrorOpenFile = 4;    // the local file could not be made
inline constexpr unsigned kDownloadErrorInternet = 100;  // value: the WinInet error
inline constexpr unsigned kDownloadErrorOther = 101;     // no worker, or no verdict from it

// "http://" host "/" path: the host a name or dotted address, the file name after the last "/"
// a plain one.
struct UpdateLocation {
  std::string host;
  std::string path;  // from the "/" after the host on
  std::string name;
};
bool ParseUpdateUrl(std::string_view url, UpdateLocation& out);

class DownloadSessionInfo : public pull_file::session_info {
 public:
  const char* host() const override { return host_.c_str(); }
  unsigned short port() const override { return port_; }
  const char* path() const override { return path_.c_str(); }
  unsigned int access_type() const override { return accessType_; }
  const char* proxy_server() const override { return proxyServer_.c_str(); }
  const char* user_name() const override { return user_.c_str(); }
  const char* password() const override { return password_.c_str(); }

  std::string host_;
  unsigned short port_ = 0;
  std::string path_;
  unsigned int accessType_ = 0;
  std::string proxyServer_;
  std::string user_;
  std::string password_;
};

class UpdateDownload : public pull_file {
 public:
  enum : unsigned {
    kDownloading = 1,
    kDownloadError = 2,
    kFileVerified = 4,
    kFileWrong = 8,
  };
  static constexpr unsigned long kReportStep = 4096;

  UpdateDownload(HWND window, UINT message, std::uint64_t expectedSize, std::uint32_t expectedCrc);
  ~UpdateDownload() override;

  // Starts the download of `url` into $tmp; false when the URL or $tmp does not allow it (the
  // error code then says why) or no worker could start.
  bool Open(std::string_view url);

  unsigned int down_start(unsigned long status, unsigned long length) override;
  unsigned int progress(unsigned long bytes) override;
  unsigned int down_end(unsigned int total) override;
  unsigned int error(unsigned int code, unsigned int value) override;

  unsigned Flags() const { return flags_; }
  unsigned ErrorCode() const { return errorCode_; }
  unsigned ErrorValue() const { return errorValue_; }
  const std::string& LocalPath() const { return localPath_; }
  void SetLocalPath(std::string path) { localPath_ = std::move(path); }

 private:
  void Post(int kind, unsigned long value) const;
  void Reject(unsigned code, unsigned value);

  HWND window_;
  UINT message_;
  std::atomic<unsigned> flags_{0};
  std::atomic<unsigned> errorCode_{0};
  std::atomic<unsigned> errorValue_{0};
  std::string localPath_;
  unsigned long totalSize_ = 0;
  unsigned long lastReported_ = 0;
  std::uint64_t expectedSize_;
  std::uint32_t expectedCrc_;
};

// Waits for the download's verdict, polling the cancel flag: 0 verified, 1 cancelled, 4 failed,
// 5 wrong file. A download that never started, or whose worker ended without a verdict, fails.
int WaitForUpdateDownload(UpdateDownload& download, bool opened);

// HTTPGET's effect: fetch, verify, and on success mark the file as startable.
int DownloadUpdateFile(const std::string& url, std::uint64_t size, std::uint32_t crc);
