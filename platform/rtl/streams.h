// The stream family that carries every byte between the subsystems.
//
//   TFileStream file("/books/a.ovx", fmOpenRead | fmShareDenyWrite);
//   TMemoryStream mem;
//   mem.CopyFrom(&file, 0);          // 0 copies the whole source from its start
//   mem.SetPosition(0);
//
// Counts are 32-bit signed as the callers expect; positions and sizes are 64-bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The open-mode word: access in bits 0-1, sharing in bits 4-6, and fmCreate.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFFFF;

class TStream : public TObject {
 public:
  // Returns the number of bytes copied; short only at the end of the data or on failure.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Returns the number of bytes taken.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // origin is a TSeekOrigin; other values are the stream's to refuse.
  virtual int64_t Seek(int64_t offset, int origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // Remembers the position, seeks to the end for the size, and seeks back.
  virtual int64_t Size();
  // Does nothing for streams without a size of their own.
  virtual void SetSize(int64_t new_size);

  // Raise EReadError "Stream read error" / EWriteError "Stream write error" when short.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source's position; count 0 copies all of source from its start.
  // Returns the number copied; raises EReadError when source runs short.
  int64_t CopyFrom(TStream* source, int64_t count);
};

// A stream over an operating-system file descriptor, which it does not close.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int handle) : handle_(handle) {}
  int Handle() const { return handle_; }
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  // Moves the file pointer to new_size and ends the file there; EInOutError on failure.
  void SetSize(int64_t new_size) override;

 protected:
  int handle_;
};

// A file opened by name. fmCreate creates the file or empties an existing one.
// Raises EFOpenError "Cannot open file "%s". %s" or EFCreateError "Cannot create file "%s". %s"
// with the full path and the operating system's text.
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::string& file_name, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  const std::string& FileName() const { return file_name_; }

 private:
  std::string file_name_;
};

// Read and seek over bytes in memory, as every stream over memory does them: position moves
// within [0, size], a read copies what lies between position and size.
int32_t ReadFromMemory(const uint8_t* bytes, int64_t size, int64_t& position, void* buffer,
                       int32_t count);
int64_t SeekInMemory(int64_t size, int64_t& position, int64_t offset, int origin);

// A growable block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t new_size) override;

  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  // Reserves room for later writes without changing the size.
  void SetCapacity(int64_t capacity);
  void Clear();
  void LoadFromStream(TStream* source);
  void SaveToStream(TStream* target);
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name);
  std::string ToString() const { return std::string(data_.begin(), data_.end()); }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// A memory stream initialised from a string.
class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(const std::string& text = std::string());
  std::string DataString() const { return ToString(); }
};
