/*
 * Carries out Win32 file calls with POSIX ones: names go through ResolvePath, descriptors live in
 * FileObject behind a handle, and errno values become Win32 last errors. Most calls finish on the
 * calling thread. A read with an OVERLAPPED on an overlapped handle is instead recorded in the
 * file's request map and queued to a single worker thread, and GetOverlappedResult later collects
 * its outcome and removes the record. Directory searches take a snapshot of the matches on the
 * first call and hand it out entry by entry.
 */
#include "platform/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/paths.h"

namespace platform {
namespace {

// Codes without a case of their own end up as ERROR_INVALID_PARAMETER. Pass errno straight after
// the failing call, before another call can change it.
DWORD ErrnoToWin32(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

BOOL Fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// Reads up to `size` bytes at `offset`: ERROR_SUCCESS, ERROR_HANDLE_EOF when nothing was
// left to read, or the error; `done` counts what arrived.
DWORD ReadAt(int fd, void* buffer, DWORD size, off_t offset, DWORD* done) {
  *done = 0;
  // pread may deliver less than asked, so the loop goes on until the buffer is full or the file
  // ends. Asking for 100 bytes with 60 left gives ERROR_SUCCESS and 60; the next read at the end
  // gives ERROR_HANDLE_EOF. The descriptor's own position does not move.
  while (*done < size) {
    ssize_t n = ::pread(fd, static_cast<char*>(buffer) + *done, size - *done, offset + *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoToWin32(errno);
    if (n == 0) return *done == 0 ? ERROR_HANDLE_EOF : ERROR_SUCCESS;
    *done += static_cast<DWORD>(n);
  }
  return ERROR_SUCCESS;
}

// The state of one queued read, shared by the file's request map and the worker's job so that it
// outlives whichever lets go first. The lock guards all the other fields, and status and bytes
// count only once finished is true.
struct Request {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  bool cancelled = false;
  DWORD status = ERROR_IO_INCOMPLETE;
  DWORD bytes = 0;
};

// Owns the descriptor and closes it when the object is destroyed. The request map is keyed by the
// caller's OVERLAPPED address and holds reads that are pending or not yet collected; queueing
// another read with the same address replaces the entry.
class FileObject : public KernelObject {
 public:
  explicit FileObject(int fd, bool overlapped) : fd(fd), overlapped(overlapped) {}
  ~FileObject() override {
    if (fd >= 0) ::close(fd);
  }
  int fd;
  bool overlapped;
  std::mutex requestsLock;
  std::map<OVERLAPPED*, std::shared_ptr<Request>> requests;
};

// Gives null when the handle belongs to another kind of object, such as a search, which callers
// report as ERROR_INVALID_HANDLE.
FileObject* AsFile(HANDLE h) { return dynamic_cast<FileObject*>(ObjectFromHandle(h)); }

// One worker runs every overlapped read in the order they were queued.
class IoWorker {
 public:
  struct Job {
    FileObject* file;  // holds a reference
    OVERLAPPED* ov;
    std::shared_ptr<Request> request;
    void* buffer;
    DWORD size;
    off_t offset;
  };
  static IoWorker& Get() {
    static IoWorker* worker = new IoWorker();  // lives for the process: jobs may still run at exit
    return *worker;
  }
  void Queue(Job job) {
    {
      std::lock_guard<std::mutex> l(lock_);
      jobs_.push_back(std::move(job));
    }
    // Notifying after the lock is released spares the worker from waking only to wait for the
    // mutex.
    wake_.notify_one();
  }

 private:
  IoWorker() {
    // The members are constructed before this body runs, so the thread finds them ready. Detaching
    // is possible because the object is never destroyed.
    std::thread([this] { Run(); }).detach();
  }
  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> l(lock_);
        // The predicate covers spurious wake-ups and a job queued before the worker began to wait.
        wake_.wait(l, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // The queue lock is free from here on, so callers can add jobs while a slow read is in
      // progress.
      DWORD done = 0;
      bool cancelled;
      {
        std::lock_guard<std::mutex> l(job.request->lock);
        // Cancellation is looked at once, before the read starts. A read already under way runs to
        // its end and reports its real result.
        cancelled = job.request->cancelled;
      }
      const DWORD status = cancelled
                               ? ERROR_OPERATION_ABORTED
                               : ReadAt(job.file->fd, job.buffer, job.size, job.offset, &done);
      // The OVERLAPPED and its event belong to the caller and may be gone once the request
      // shows finished, so the event is signalled before anyone can see that.
      {
        // Holding the request lock through SetEvent keeps GetOverlappedResult from returning, and
        // its caller from releasing the OVERLAPPED, while it is still being used here.
        std::lock_guard<std::mutex> l(job.request->lock);
        job.ov->Internal = status;
        job.ov->InternalHigh = done;
        job.request->status = status;
        job.request->bytes = done;
        job.request->finished = true;
        if (job.ov->hEvent) SetEvent(job.ov->hEvent);
      }
      job.request->done.notify_all();
      // Gives back the reference ReadFile took for this job, which kept the descriptor open until
      // now. The file may be destroyed here.
      job.file->Release();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
};

// The matches found by FindFirstFileA, with next as the index of the entry to hand out after the
// current one.
struct FindObject : public KernelObject {
  std::vector<WIN32_FIND_DATAA> entries;
  std::size_t next = 0;
};

// The times stay zero. When stat fails, as for a dangling symbolic link, the entry keeps its name
// with zero attributes and size. A name too long for cFileName is cut.
void FillFind(const std::string& dir, const char* name, WIN32_FIND_DATAA* d) {
  std::memset(d, 0, sizeof(*d));
  std::snprintf(d->cFileName, sizeof(d->cFileName), "%s", name);
  struct stat st {};
  if (::stat((dir + "/" + name).c_str(), &st) == 0) {
    d->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) d->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    // The size is split in two halves: 5 GiB, 0x140000000, is stored as high 1 and low 0x40000000.
    d->nFileSizeLow = static_cast<DWORD>(st.st_size);
    d->nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
  }
}

// The result means two things: the length without the terminator on success, the size needed with
// it on failure. For "abc", a size of 4 copies and gives 3, while a size of 3 or a null buffer
// writes nothing and gives 4.
BOOL CopyOut(const std::string& s, DWORD size, LPSTR buffer, DWORD* result) {
  if (s.size() + 1 > size || !buffer) {
    *result = static_cast<DWORD>(s.size() + 1);
    return FALSE;
  }
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  *result = static_cast<DWORD>(s.size());
  return TRUE;
}

}  // namespace
}  // namespace platform

using namespace platform;

// The share mode, security attributes and template are ignored, and of the flags only
// FILE_FLAG_OVERLAPPED has an effect.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = ResolvePath(name);
  int oflags = O_CLOEXEC;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
    oflags |= O_RDWR;
  else if (access & GENERIC_WRITE)
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      // O_EXCL makes the existence test and the creation one atomic step.
      oflags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      oflags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_ALWAYS:
      oflags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      oflags |= O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  // POSIX lets a folder be opened for reading, so it has to be refused here as Win32 does.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int fd = ::open(path.c_str(), oflags, 0644);
  if (fd < 0) {
    SetLastError(ErrnoToWin32(errno));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return MakeHandle(new FileObject(fd, (flags & FILE_FLAG_OVERLAPPED) != 0));
}

// The checks on file type and size are left to OpenRegularFile, which is expected to leave its
// reason in errno. The handle is never overlapped, so its reads run on the calling thread.
HANDLE platform::OpenRegularFileForReading(LPCSTR name, std::uint64_t maxBytes) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int fd = OpenRegularFile(ResolvePath(name), maxBytes);
  if (fd < 0) {
    SetLastError(ErrnoToWin32(errno));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return MakeHandle(new FileObject(fd, false));
}

// Takes one of three paths: queued to the worker, positioned but finished on return, or sequential
// from the descriptor's own position. On the sequential path the end of the file is TRUE with
// fewer bytes, or none.
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
  FileObject* f = AsFile(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (read) *read = 0;
  if (!buffer && toRead) return Fail(ERROR_INVALID_PARAMETER);
  if (ov) {
    // The halves join into one 64-bit offset: OffsetHigh 1 and Offset 0x10 give 0x100000010.
    off_t offset =
        static_cast<off_t>((static_cast<std::uint64_t>(ov->OffsetHigh) << 32) | ov->Offset);
    if (!f->overlapped) {
      // A handle without the overlapped flag reads at the offset and returns when done.
      DWORD got = 0;
      DWORD status = ReadAt(f->fd, buffer, toRead, offset, &got);
      ov->Internal = status;
      ov->InternalHigh = got;
      if (ov->hEvent) SetEvent(ov->hEvent);
      if (read) *read = got;
      // The end of the file counts as success here, with zero bytes read, while Internal still
      // holds ERROR_HANDLE_EOF.
      return status == ERROR_SUCCESS || status == ERROR_HANDLE_EOF ? TRUE : Fail(status);
    }
    auto request = std::make_shared<Request>();
    // The status, the event and the map entry must be set before the job is queued, because the
    // worker may finish at once. Resetting the event later could wipe out its signal and leave the
    // caller waiting.
    ov->Internal = ERROR_IO_PENDING;
    ov->InternalHigh = 0;
    if (ov->hEvent) ResetEvent(ov->hEvent);
    {
      std::lock_guard<std::mutex> l(f->requestsLock);
      f->requests[ov] = request;
    }
    // This reference belongs to the job and is released by the worker after the read.
    f->AddRef();
    // From here on the worker writes to the buffer and the OVERLAPPED, so both must stay valid
    // until the request has finished.
    IoWorker::Get().Queue({f, ov, request, buffer, toRead, offset});
    return Fail(ERROR_IO_PENDING);
  }
  DWORD done = 0;
  while (done < toRead) {
    ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrnoToWin32(errno));
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (read) *read = done;
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE h, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait) {
  FileObject* f = AsFile(h);
  if (!f || !ov) return Fail(ERROR_INVALID_HANDLE);
  std::shared_ptr<Request> request;
  {
    std::lock_guard<std::mutex> l(f->requestsLock);
    auto it = f->requests.find(ov);
    // No entry means the operation ran on the calling thread or was already collected, so the
    // outcome is taken from the OVERLAPPED itself.
    if (it == f->requests.end()) {
      if (transferred) *transferred = static_cast<DWORD>(ov->InternalHigh);
      return ov->Internal == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(ov->Internal));
    }
    // The shared pointer keeps the request alive through the wait, even if another thread collects
    // it or the entry is replaced.
    request = it->second;
  }
  std::unique_lock<std::mutex> l(request->lock);
  if (!request->finished) {
    if (!wait) return Fail(ERROR_IO_INCOMPLETE);
    request->done.wait(l, [&] { return request->finished; });
  }
  DWORD status = request->status;
  DWORD bytes = request->bytes;
  // Released before requestsLock is taken, because CancelIo locks in the opposite order, map first
  // and request second; holding both here could deadlock.
  l.unlock();
  {
    std::lock_guard<std::mutex> lk(f->requestsLock);
    auto it = f->requests.find(ov);
    // The OVERLAPPED may have been reused for a new read in the meantime, so the entry is erased
    // only if it is still this request.
    if (it != f->requests.end() && it->second == request) f->requests.erase(it);
  }
  if (transferred) *transferred = bytes;
  return status == ERROR_SUCCESS ? TRUE : Fail(status);
}

// Only marks the requests and does not wait. A read still in the queue ends with
// ERROR_OPERATION_ABORTED and its event is signalled as usual; one that has finished keeps its
// result.
BOOL CancelIo(HANDLE h) {
  FileObject* f = AsFile(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> l(f->requestsLock);
  for (auto& [ov, r] : f->requests) {
    std::lock_guard<std::mutex> rl(r->lock);
    r->cancelled = true;
  }
  return TRUE;
}

// Runs on the calling thread even for an overlapped handle. An OVERLAPPED supplies the offset,
// leaves the descriptor's position alone, and receives the status and byte count in the fields
// GetOverlappedResult falls back on.
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
  FileObject* f = AsFile(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (written) *written = 0;
  DWORD done = 0;
  while (done < toWrite) {
    // After a short write the rest continues where it stopped: at offset 4096 with 1000 bytes
    // done, the next attempt starts at 5096.
    ssize_t n =
        ov ? ::pwrite(f->fd, static_cast<const char*>(buffer) + done, toWrite - done,
                      static_cast<off_t>(
                          ((static_cast<std::uint64_t>(ov->OffsetHigh) << 32) | ov->Offset) + done))
           : ::write(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrnoToWin32(errno));
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  if (ov) {
    ov->Internal = ERROR_SUCCESS;
    ov->InternalHigh = done;
    if (ov->hEvent) SetEvent(ov->hEvent);
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
  FileObject* f = AsFile(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  return ::fsync(f->fd) == 0 ? TRUE : Fail(ErrnoToWin32(errno));
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
  FileObject* f = AsFile(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  int whence = method == FILE_BEGIN     ? SEEK_SET
               : method == FILE_CURRENT ? SEEK_CUR
               : method == FILE_END     ? SEEK_END
                                        : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
  // Moving past the end is allowed and does not change the file's size by itself. A move to before
  // the start fails.
  off_t r = ::lseek(f->fd, static_cast<off_t>(distance.QuadPart), whence);
  if (r < 0) return Fail(ERROR_INVALID_PARAMETER);
  if (newPosition) newPosition->QuadPart = r;
  return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
  LARGE_INTEGER d, pos;
  // With a high half, the low half is unsigned: high -1 and low 0xFFFFFFF0 make -16. Without one,
  // the distance is a signed 32-bit value and is sign-extended.
  d.QuadPart = distanceHigh
                   ? static_cast<LONGLONG>(
                         (static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                         static_cast<DWORD>(distance))
                   : distance;
  if (!SetFilePointerEx(h, d, &pos, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(pos.QuadPart >> 32);
  // A valid position can have the low half 0xFFFFFFFF, the same as INVALID_SET_FILE_POINTER.
  // Clearing the last error lets callers tell the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos.QuadPart);
}

// Cuts the file at the current position, or extends it with zeros when the position lies past the
// end.
BOOL SetEndOfFile(HANDLE h) {
  FileObject* f = AsFile(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  return pos >= 0 && ::ftruncate(f->fd, pos) == 0 ? TRUE : Fail(ErrnoToWin32(errno));
}

BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) {
  FileObject* f = AsFile(h);
  if (!f || !size) return Fail(ERROR_INVALID_HANDLE);
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) return Fail(ErrnoToWin32(errno));
  size->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(h, &s)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(s.QuadPart >> 32);
  return static_cast<DWORD>(s.QuadPart);
}

// Sets or clears a lock without waiting, and reports any refusal by fcntl as ERROR_LOCK_VIOLATION.
static BOOL RangeLock(HANDLE h, DWORD offLo, DWORD offHi, DWORD lenLo, DWORD lenHi, short type) {
  FileObject* f = AsFile(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  // Zeroing matters beyond tidiness: open-file-description locks require l_pid to be 0.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>((static_cast<std::uint64_t>(offHi) << 32) | offLo);
  fl.l_len = static_cast<off_t>((static_cast<std::uint64_t>(lenHi) << 32) | lenLo);
  // Open-file-description locks belong to the handle, like Win32's.
  if (::fcntl(f->fd, F_OFD_SETLK, &fl) != 0) return Fail(ERROR_LOCK_VIOLATION);
  return TRUE;
}
BOOL LockFile(HANDLE h, DWORD offLo, DWORD offHi, DWORD lenLo, DWORD lenHi) {
  FileObject* f = AsFile(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  // fcntl grants a write lock only on a descriptor open for writing. A read-only handle therefore
  // takes a shared lock, which other read-only handles can hold on the same range.
  int mode = ::fcntl(f->fd, F_GETFL) & O_ACCMODE;
  return RangeLock(h, offLo, offHi, lenLo, lenHi, mode == O_RDONLY ? F_RDLCK : F_WRLCK);
}
BOOL UnlockFile(HANDLE h, DWORD offLo, DWORD offHi, DWORD lenLo, DWORD lenHi) {
  return RangeLock(h, offLo, offHi, lenLo, lenHi, F_UNLCK);
}

BOOL DeleteFileA(LPCSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  return ::unlink(ResolvePath(name).c_str()) == 0 ? TRUE : Fail(ErrnoToWin32(errno));
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  std::string dst = ResolvePath(to);
  // rename would silently replace an existing target, so this test is what makes the call refuse
  // without the flag.
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && ::access(dst.c_str(), F_OK) == 0)
    return Fail(ERROR_ALREADY_EXISTS);
  return ::rename(ResolvePath(from).c_str(), dst.c_str()) == 0 ? TRUE : Fail(ErrnoToWin32(errno));
}

DWORD GetFileAttributesA(LPCSTR name) {
  struct stat st {};
  if (!name || ::stat(ResolvePath(name).c_str(), &st) != 0) {
    SetLastError(name ? ErrnoToWin32(errno) : ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // Read-only means that the owner's write bit is off, the same rule FillFind applies.
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  std::string path = ResolvePath(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(ErrnoToWin32(errno));
  mode_t mode = st.st_mode & 07777;
  // Read-only removes the write bit for owner, group and others, but clearing it restores only the
  // owner's: 0664 becomes 0444 and then 0644.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  return ::chmod(path.c_str(), mode) == 0 ? TRUE : Fail(ErrnoToWin32(errno));
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  if (::mkdir(ResolvePath(name).c_str(), 0755) == 0) return TRUE;
  // ErrnoToWin32 would give ERROR_FILE_EXISTS, the code for files; an existing folder is reported
  // as ERROR_ALREADY_EXISTS.
  return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToWin32(errno));
}

BOOL RemoveDirectoryA(LPCSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  return ::rmdir(ResolvePath(name).c_str()) == 0 ? TRUE : Fail(ErrnoToWin32(errno));
}

// The outcome is the return value itself, and this function does not set the last error.
int SHCreateDirectoryExA(HWND, LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (!path || !*path) return static_cast<int>(ERROR_INVALID_PARAMETER);
  std::string p = ResolvePath(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0)
    return static_cast<int>(S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);
  return CreateFolders(p) ? 0 : static_cast<int>(ERROR_PATH_NOT_FOUND);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof(cwd))) {
    SetLastError(ErrnoToWin32(errno));
    return 0;
  }
  DWORD result = 0;
  // The returned BOOL can be ignored, since the result already tells a copied length from a needed
  // size.
  CopyOut(cwd, size, buffer, &result);
  return result;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  // The current directory belongs to the whole process, so the change reaches all threads.
  return ::chdir(ResolvePath(path).c_str()) == 0 ? TRUE : Fail(ErrnoToWin32(errno));
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  DWORD result = 0;
  CopyOut(TempFolder(), size, buffer, &result);
  return result;
}

BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int csidl, BOOL create) {
  if (!path || csidl != CSIDL_PERSONAL) return FALSE;
  std::string dir = create ? MakeDocumentsFolder() : DocumentsFolder();
  if (dir.empty()) return FALSE;
  // The caller's buffer must hold MAX_PATH characters; a length of MAX_PATH - 1 is the longest
  // that leaves room for the terminator.
  if (dir.size() >= MAX_PATH) return FALSE;
  std::memcpy(path, dir.c_str(), dir.size() + 1);
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  std::string dir = directory ? ResolvePath(directory) : ".";
  // A name that still begins with a drive letter after ResolvePath is answered with the file
  // system of the current directory.
  if (dir.size() >= 2 && dir[1] == ':') dir = ".";
  struct statvfs s {};
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &s) != 0) return Fail(ErrnoToWin32(errno));
  // f_bavail leaves out the blocks reserved for privileged users, which f_bfree includes. Both
  // count units of f_frsize, and the cast keeps the product in 64 bits.
  if (freeToCaller) freeToCaller->QuadPart = static_cast<ULONGLONG>(s.f_bavail) * s.f_frsize;
  if (total) total->QuadPart = static_cast<ULONGLONG>(s.f_blocks) * s.f_frsize;
  if (totalFree) totalFree->QuadPart = static_cast<ULONGLONG>(s.f_bfree) * s.f_frsize;
  return TRUE;
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string p(pattern);
  for (char& c : p)
    if (c == '\\') c = '/';
  std::size_t slash = p.rfind('/');
  // "SAVES\*.sav" splits into the folder "SAVES/" and the mask "*.sav". Keeping the slash lets a
  // pattern in the root folder still name "/".
  std::string dir = slash == std::string::npos ? "." : ResolvePath(p.substr(0, slash + 1));
  if (dir.empty()) dir = ".";
  std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  // To fnmatch "*.*" demands a dot in the name, whereas on Windows it matches every name.
  if (mask == "*.*") mask = "*";
  auto* find = new FindObject();
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      // Without FNM_PERIOD a leading dot is nothing special, so "*" also matches ".", ".." and dot
      // files.
      if (::fnmatch(mask.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
      WIN32_FIND_DATAA entry;
      FillFind(dir, e->d_name, &entry);
      find->entries.push_back(entry);
    }
    ::closedir(d);
  }
  // A folder that cannot be opened ends here too, with the same error as one without a match.
  if (find->entries.empty()) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0];
  // Entry 0 has just been handed out, so FindNextFileA continues with entry 1.
  find->next = 1;
  return MakeHandle(find);
}

// Entries come in the order readdir gave them, unsorted, and files created or deleted since
// FindFirstFileA do not change the list.
BOOL FindNextFileA(HANDLE h, WIN32_FIND_DATAA* data) {
  auto* find = dynamic_cast<FindObject*>(ObjectFromHandle(h));
  if (!find || !data) return Fail(ERROR_INVALID_HANDLE);
  if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE h) { return CloseHandle(h); }
