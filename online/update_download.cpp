/*
 * Fetches the file an update script names, checks its size and CRC, and marks it as startable only
 * if both match. DownloadUpdateFile runs the script's side: it opens an UpdateDownload and waits
 * for a verdict. The download's callbacks supply that verdict by storing any error details, then
 * setting flags_, then waking the script. Window messages report only the start and the progress;
 * the outcome travels through the flags and the script's result code.
 */
#include "online/update_download.h"

#include <zlib.h>

#include <memory>

#include "online/network_settings.h"
#include "online/update_script.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/files/private_files.h"

namespace {

constexpr unsigned short kDownloadLibraryVersion = 513;  // 1.2: no complete() calls
constexpr std::size_t kVerifyPiece = 64 * 1024;
constexpr unsigned kPollMs = 500;
constexpr unsigned kEndPollMs = 10;  // a verdict is in; only the worker's end is awaited

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

}  // namespace

bool ParseUpdateUrl(std::string_view url, UpdateLocation& out) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return false;
  std::string_view rest = url.substr(kScheme.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  std::string_view host = rest.substr(0, slash);
  for (char c : host)
    if (!IsHostChar(c)) return false;
  std::string_view name = rest.substr(rest.rfind('/') + 1);
  if (!IsPlainFileName(name)) return false;
  out.host.assign(host);
  out.path.assign(rest.substr(slash));
  out.name.assign(name);
  return true;
}

// --- the download object ---------------------------------------------------------------------

UpdateDownload::UpdateDownload(HWND window, UINT message, std::uint64_t expectedSize,
                               std::uint32_t expectedCrc)
    : pull_file(kDownloadLibraryVersion),
      window_(window),
      message_(message),
      expectedSize_(expectedSize),
      expectedCrc_(expectedCrc) {}

// Cancelled here and not left to the base, whose destructor runs when the callbacks' overrides and
// the members they use are already gone.
UpdateDownload::~UpdateDownload() { cancel(); }

bool UpdateDownload::Open(std::string_view url) {
  UpdateLocation where;
  if (!ParseUpdateUrl(url, where)) {
    errorCode_ = kDownloadErrorOther;
    return false;
  }
  const std::string& tmp = ScriptTempVariable();
  if (tmp.empty()) {
    errorCode_ = kDownloadErrorOpenFile;
    return false;
  }
  // Only the checked file name is taken from the URL, never its folders. The path is set before
  // the transfer opens, so DownloadUpdateFile can forget an earlier file of that name even if
  // opening fails.
  localPath_ = platform::ResolvePath(tmp + "/" + where.name);

  NetworkCfgSettings settings;
  settings.Load();
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  DownloadSessionInfo info;
  info.host_ = where.host;
  info.port_ = ServiceHttpPort();
  info.path_ = where.path;
  info.accessType_ = static_cast<unsigned>(settings.GetMode());
  info.proxyServer_ = text(settings.GetServer());
  info.user_ = text(settings.GetUser());
  info.password_ = text(settings.GetPassword());
  if (!open(&info, localPath_.c_str())) {
    errorCode_ = kDownloadErrorOther;
    return false;
  }
  return true;
}

void UpdateDownload::Post(int kind, unsigned long value) const {
  if (window_)
    PostMessage(window_, message_, static_cast<WPARAM>(kind), static_cast<LPARAM>(value));
}

unsigned int UpdateDownload::down_start(unsigned long status, unsigned long length) {
  if (status < 200 || status > 206) return static_cast<unsigned>(-1);
  flags_ = kDownloading;
  // A length of 0 leaves totalSize_ as it was, though the window is still told 0.
  if (length != 0) totalSize_ = length;
  Post(kUpdateDownloadStarted, length);
  return 0;
}

unsigned int UpdateDownload::progress(unsigned long bytes) {
  // More than the script asked for can only end as a wrong size: stop fetching it.
  if (bytes > expectedSize_) return 1;
  // Reports once per kReportStep bytes to keep messages few; the branch below adds the last report
  // when the total is reached less than a step after the previous one.
  if (bytes - lastReported_ >= kReportStep) {
    lastReported_ = bytes;
    Post(kUpdateProgress, bytes);
  } else if (bytes == totalSize_) {
    Post(kUpdateProgress, bytes);
  }
  return 0;
}

void UpdateDownload::Reject(unsigned code, unsigned value) {
  // A wrong file goes at once, so nothing can start it later.
  DeleteFile(localPath_.c_str());
  errorCode_ = code;
  errorValue_ = value;
  // Set after the code and value, because the waiting script reads both as soon as it sees the
  // flag.
  flags_ = kFileWrong;
  WakeUpdateScript();
}

// Reads the finished file back from disk, so the check covers what was really written and not what
// passed through memory. The size is compared before the CRC, so a short file is reported as a
// wrong size.
unsigned int UpdateDownload::down_end(unsigned int) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t count = 0;
  // A link put in place of the download is not followed.
  int e = platform::ReadFilePiecesNoLink(localPath_, kVerifyPiece,
                                         [&](const unsigned char* piece, std::size_t n) {
                                           crc = crc32(crc, piece, static_cast<uInt>(n));
                                           count += n;
                                         });
  if (e != 0) {
    Reject(kVerifyUnreadable, static_cast<unsigned>(e));
    return 0;
  }
  if (count != expectedSize_) {
    Reject(kVerifySizeDiffers, 0);
  } else if (static_cast<std::uint32_t>(crc) != expectedCrc_) {
    Reject(kVerifyCrcDiffers, 0);
  } else {
    flags_ = kFileVerified;
    WakeUpdateScript();
  }
  return 0;
}

unsigned int UpdateDownload::error(unsigned int code, unsigned int value) {
  errorCode_ = code;
  errorValue_ = value;
  flags_ = kDownloadError;
  WakeUpdateScript();
  return 0;
}

// --- the script's step -----------------------------------------------------------------------

int WaitForUpdateDownload(UpdateDownload& download, bool opened) {
  auto fail = [&](int result) {
    unsigned code = download.ErrorCode();
    // A code of 0 would look like no error, so it is replaced by the general one.
    SetUpdateDownloadFailure(code != 0 ? code : kDownloadErrorOther, download.ErrorValue());
    return result;
  };
  if (!opened) return fail(kScriptDownloadError);
  for (;;) {
    // Read before the flags: a verdict that arrives between reading them and the wait below then
    // shows as a changed count and is not slept through.
    unsigned seen = UpdateScriptWakeCount();
    unsigned flags = download.Flags();
    if (flags & UpdateDownload::kDownloadError) return fail(kScriptDownloadError);
    if (flags & UpdateDownload::kFileWrong) return fail(kScriptFileWrong);
    // A failure already in wins over a cancel, but a verified file does not: while the worker
    // still runs, a cancel ends the step as cancelled.
    if (UpdateCancelRaised()) {
      download.cancel();
      return kScriptCancelled;
    }
    if (!download.is_running()) {
      // The worker has ended, so its verdict, if any, is in.
      flags = download.Flags();
      if (flags & UpdateDownload::kFileVerified) return kScriptGoOn;
      if (flags & UpdateDownload::kDownloadError) return fail(kScriptDownloadError);
      if (flags & UpdateDownload::kFileWrong) return fail(kScriptFileWrong);
      // The worker ended without any verdict, which counts as a download error.
      return fail(kScriptDownloadError);
    }
    WaitUpdateScriptWake(seen, (flags & UpdateDownload::kFileVerified) ? kEndPollMs : kPollMs);
  }
}

int DownloadUpdateFile(const std::string& url, std::uint64_t size, std::uint32_t crc) {
  // A cancel left over from an earlier step would otherwise end this download at once.
  ClearUpdateCancelFlag();
  auto download =
      std::make_unique<UpdateDownload>(UpdateScriptWindow(), UpdateScriptMessage(), size, crc);
  bool opened = download->Open(url);
  std::string path = download->LocalPath();
  // An earlier file of this name is startable no more: this download replaces or removes it.
  if (!path.empty()) ForgetVerifiedDownload(path);
  int result = WaitForUpdateDownload(*download, opened);
  // The download object goes before the file is made executable, so its worker is cancelled by
  // then; the path was copied above for this reason.
  download.reset();
  // Only a verified file becomes executable, and only it may be started later in the run.
  if (result == kScriptGoOn && platform::MakeOwnerOnlyProgram(path)) MarkVerifiedDownload(path);
  // If the file could not be made a program, the result is still kScriptGoOn, but the path stays
  // unmarked.
  return result;
}
