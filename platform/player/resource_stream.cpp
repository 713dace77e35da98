#include "platform/player/resource_stream.h"

#include <QResource>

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
}

int32_t TResourceStream::Write(const void*, int32_t) {
  throw EStreamError("Can't write to a read-only resource stream");
}
