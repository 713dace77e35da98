#include "platform/player/resource_stream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QResource>
#include <cstdint>

namespace {

// The pages of the program file that held a large resource are handed back once it is copied:
// nothing reads them again (and anything that did would have them read in afresh), so the
// program does not keep a second resident copy of its player image.
void ReleasePages(const char* bytes, qint64 size) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<uintptr_t>(bytes) + page - 1) / page * page;
  const auto end = (reinterpret_cast<uintptr_t>(bytes) + static_cast<uintptr_t>(size)) / page * page;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

}  // namespace

TResourceStream::TResourceStream(const std::string& name, const std::string& type) {
  const QResource resource(
      QStringLiteral(":/%1/%2").arg(QString::fromStdString(type), QString::fromStdString(name)));
  if (name.empty() || type.empty() || !resource.isValid() ||
      resource.data() == nullptr)  // a folder has no bytes
    throw EResNotFound("Resource " + name + " not found");
  // A resource stored uncompressed (the player's code image, tens of megabytes) is read where it
  // lies in the program; a compressed one is unpacked first.
  QByteArray unpacked;
  const char* bytes = reinterpret_cast<const char*>(resource.data());
  qint64 size = resource.size();
  if (resource.compressionAlgorithm() != QResource::NoCompression) {
    unpacked = resource.uncompressedData();
    bytes = unpacked.constData();
    size = unpacked.size();
  }
  TMemoryStream::Write(bytes, static_cast<int32_t>(size));
  SetPosition(0);
  if (unpacked.isNull()) ReleasePages(bytes, size);
}

int32_t TResourceStream::Write(const void*, int32_t) {
  throw EStreamError("Can't write to a read-only resource stream");
}
