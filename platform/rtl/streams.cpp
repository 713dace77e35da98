#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/exceptions.h"

namespace {

// Used for error messages only. With "/books" as the working directory, "a.ovx" becomes
// "/books/a.ovx"; parts such as ".." are not resolved, and the name comes back unchanged if the
// directory cannot be told.
std::string FullPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return name;
  return std::string(cwd) + "/" + name;
}

}  // namespace

int64_t TStream::Size() {
  int64_t here = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(here, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) {}

// A negative count raises too, because the streams here answer 0 for it. Bytes that did arrive
// before a short read stay consumed: the position is not put back.
void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  if (count == 0) {
    source->SetPosition(0);
    count = source->Size() - source->Position();
  }
  constexpr int32_t kChunk = 64 * 1024;
  // Small copies allocate only what they need, and the lower bound of 1 keeps the buffer from
  // being empty. A source of 150000 bytes moves as 65536, 65536 and 18928.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(kChunk, std::max<int64_t>(count, 1))));
  int64_t done = 0;
  while (done < count) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, static_cast<int64_t>(chunk.size())));
    source->ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    done += n;
  }
  return done;
}

// One system read may return fewer bytes than asked, for example from a pipe, so it is repeated
// until count is met or the data ends. That lets ReadBuffer treat a short result as an error.
int32_t THandleStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(handle_, out + done, static_cast<size_t>(count - done));
    // A signal arrived before any byte moved, so the same request is simply made again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done;  // a failed read counts as no bytes
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(handle_, in + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a lost write is reported through the short count
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, int origin) {
  if (origin != soBeginning && origin != soCurrent && origin != soEnd) return -1;
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

void THandleStream::SetSize(int64_t new_size) {
  Seek(new_size, soBeginning);
  if (::ftruncate(handle_, static_cast<off_t>(new_size)) != 0) {
    // Saved at once, because later library calls may change errno.
    int err = errno;
    throw EInOutError(std::strerror(err), err);
  }
}

TFileStream::TFileStream(const std::string& file_name, uint16_t mode)
    : THandleStream(-1), file_name_(file_name) {
  int flags = O_CLOEXEC;
  // fmCreate must be tested before the access bits: 0xFFFF & 3 is 3, which would fall into the
  // read-only default. For fmOpenRead | fmShareDenyWrite, 0x0020 & 3 is 0, giving O_RDONLY; the
  // sharing bits do not affect the open.
  if (mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 3) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  handle_ = ::open(file_name.c_str(), flags, 0666);
  if (handle_ >= 0) {
    struct stat st;
    // Opening a directory read-only succeeds on POSIX systems, so it is turned into a failure
    // here. The handle is closed by hand because the destructor does not run when a constructor
    // throws.
    if (::fstat(handle_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(handle_);
      handle_ = -1;
      // Set after the close, which could overwrite it; the message below is built from this value.
      errno = EISDIR;
    }
  }
  if (handle_ < 0) {
    int err = errno;
    std::string text = std::strerror(err);
    if (mode == fmCreate)
      throw EFCreateError("Cannot create file \"" + FullPath(file_name) + "\". " + text);
    throw EFOpenError("Cannot open file \"" + FullPath(file_name) + "\". " + text);
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

int32_t ReadFromMemory(const uint8_t* bytes, int64_t size, int64_t& position, void* buffer,
                       int32_t count) {
  if (count <= 0 || position >= size) return 0;
  const int64_t n = std::min<int64_t>(count, size - position);
  std::memcpy(buffer, bytes + position, static_cast<size_t>(n));
  position += n;
  return static_cast<int32_t>(n);
}

int64_t SeekInMemory(int64_t size, int64_t& position, int64_t offset, int origin) {
  switch (origin) {
    case soBeginning: position = offset; break;
    case soCurrent: position += offset; break;
    case soEnd: position = size + offset; break;
    default: break;
  }
  if (position < 0) position = 0;
  return position;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  return ReadFromMemory(data_.data(), Size(), position_, buffer, count);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int64_t end = position_ + count;
  // Growing fills with zeros, so a gap left by seeking past the end reads as zeros. With size 4
  // and position 6, writing 3 bytes gives size 9, with bytes 4 and 5 zero.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
  return SeekInMemory(Size(), position_, offset, origin);
}

void TMemoryStream::SetSize(int64_t new_size) {
  if (new_size < 0) new_size = 0;
  data_.resize(static_cast<size_t>(new_size));
  if (position_ > new_size) position_ = new_size;
}

void TMemoryStream::SetCapacity(int64_t capacity) {
  if (capacity > 0) data_.reserve(static_cast<size_t>(capacity));
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* source) {
  source->SetPosition(0);
  int64_t size = source->Size();
  // Sized once before the loop, so the old contents are replaced and the pointers passed to
  // ReadBuffer stay valid. If the source then runs short, the exception leaves this stream at the
  // new size.
  SetSize(size);
  // Counts are 32-bit: big streams move in pieces.
  for (int64_t done = 0; done < size;) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 30));
    source->ReadBuffer(data_.data() + done, n);
    done += n;
  }
  position_ = 0;
}

// Writes the whole block whatever the current position, and leaves that position unchanged. The
// target receives it from its own position onwards.
void TMemoryStream::SaveToStream(TStream* target) {
  const auto size = static_cast<int64_t>(data_.size());
  for (int64_t done = 0; done < size;) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 30));
    target->WriteBuffer(data_.data() + done, n);
    done += n;
  }
}

void TMemoryStream::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TMemoryStream::SaveToFile(const std::string& file_name) {
  TFileStream file(file_name, fmCreate);
  SaveToStream(&file);
}

TStringStream::TStringStream(const std::string& text) {
  if (!text.empty()) Write(text.data(), static_cast<int32_t>(text.size()));
  // The write left the position at the end; without this the first read would find nothing.
  SetPosition(0);
}
