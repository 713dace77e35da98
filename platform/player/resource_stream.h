// A read-only stream over one of the program's own resources, found by type and name.
//
//   TResourceStream image("flashOCX", "BIN");     // the resource ":/BIN/flashOCX"
//   UsePlayerImage(&image);
//
// The resource's bytes are copied into memory when the stream is made.
#pragma once

#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

RTL_DECLARE_EXCEPTION(EResNotFound, Exception);

class TResourceStream : public TMemoryStream {
 public:
  // Raises EResNotFound "Resource <name> not found" when the program carries no such resource.
  TResourceStream(const std::string& name, const std::string& type);
  // A resource is never written.
  int32_t Write(const void* buffer, int32_t count) override;
};
