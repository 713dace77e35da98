// A read-only stream over one of the program's own resources, found by type and name.
//
//   TResourceStream image("flashOCX", "BIN");     // the resource ":/BIN/flashOCX"
//   UsePlayerImage(&image);
//
// A resource stored uncompressed in the program is read where it lies, without a copy; a
// compressed one is unpacked into the stream when it is made.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

RTL_DECLARE_EXCEPTION(EResNotFound, Exception);

class QByteArray;

class TResourceStream : public TStream {
 public:
  // Raises EResNotFound "Resource <name> not found" when the program carries no such resource.
  TResourceStream(const std::string& name, const std::string& type);
  ~TResourceStream() override;
  int32_t Read(void* buffer, int32_t count) override;
  // A resource is never written.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override { return FSize; }

  const uint8_t* Memory() const { return FBytes; }
  // True when the bytes are part of the program's own file, mapped for the whole run: views
  // into them stay valid after the stream is gone.
  bool Lasting() const { return FLasting; }

 private:
  std::unique_ptr<QByteArray> FUnpacked;  // a compressed resource's bytes, as Qt unpacked them
  const uint8_t* FBytes = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
  bool FLasting = false;
};
