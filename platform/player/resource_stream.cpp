/*
 * Copies a Qt resource into a memory stream once, in the constructor, and refuses writes made
 * through the stream afterwards.
 */
#include "platform/player/resource_stream.h"

#include <QFile>

TResourceStream::TResourceStream(const std::string& name, const std::string& type) {
  QFile file(QStringLiteral(":/%1/%2").arg(QString::fromStdString(type), QString::fromStdString(name)));
  if (name.empty() || type.empty() || !file.open(QIODevice::ReadOnly))
    throw EResNotFound("Resource " + name + " not found");
  const QByteArray data = file.readAll();
  // The base's Write is named outright, because this class's own override throws.
  TMemoryStream::Write(data.constData(), static_cast<int32_t>(data.size()));
  SetPosition(0);
}

int32_t TResourceStream::Write(const void*, int32_t) {
  throw EStreamError("Can't write to a read-only resource stream");
}
