#include "platform/player/resource_stream.h"

#include <dlfcn.h>

#include <QByteArray>
#include <QResource>

namespace {

// Whether bytes lie in the loaded file that holds this code: the program itself, where the
// resources are compiled in. Anything else (a resource file registered at run time, a library
// that may be unloaded) can go away while the process runs.
bool InThisProgram(const void* bytes) {
  Dl_info here{}, there{};
  static const char kAnchor = 0;
  return dladdr(&kAnchor, &here) != 0 && dladdr(bytes, &there) != 0 &&
         here.dli_fbase == there.dli_fbase;
}

}  // namespace

TResourceStream::TResourceStream(const std::string& name, const std::string& type) {
  const QResource resource(
      QStringLiteral(":/%1/%2").arg(QString::fromStdString(type), QString::fromStdString(name)));
  if (name.empty() || type.empty() || !resource.isValid() ||
      resource.data() == nullptr)  // a folder has no bytes
    throw EResNotFound("Resource " + name + " not found");
  if (resource.compressionAlgorithm() == QResource::NoCompression) {
    FBytes = resource.data();
    FSize = resource.size();
    FLasting = InThisProgram(FBytes);
    if (FLasting) return;
  }
  FUnpacked = std::make_unique<QByteArray>(resource.uncompressedData());
  FBytes = reinterpret_cast<const uint8_t*>(FUnpacked->constData());
  FSize = static_cast<int64_t>(FUnpacked->size());
}

TResourceStream::~TResourceStream() = default;

int32_t TResourceStream::Read(void* buffer, int32_t count) {
  return ReadFromMemory(FBytes, FSize, FPosition, buffer, count);
}

int32_t TResourceStream::Write(const void*, int32_t) {
  throw EStreamError("Can't write to a read-only resource stream");
}

int64_t TResourceStream::Seek(int64_t offset, int origin) {
  return SeekInMemory(FSize, FPosition, offset, origin);
}
