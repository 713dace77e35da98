// Small pieces of the platform's class library that several layers share: the persistent base,
// the filer through which it streams its data, and the duplicates rule of sorted lists.
//
//   class TMyList : public TPersistent {
//     void DefineProperties(TFiler& filer) override {
//       filer.DefineBinaryProperty("Data", [this](TStream* s) { Load(s); },
//                                  [this](TStream* s) { Save(s); }, !Empty());
//     }
//   };
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

enum TDuplicates : uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

using TStreamProc = std::function<void(TStream* stream)>;

// What a persistent object streams itself through; the streaming system implements it.
class TFiler {
 public:
  virtual ~TFiler() = default;
  // has_data false: the property is declared but carries nothing.
  virtual void DefineBinaryProperty(const std::string& name, TStreamProc read_data,
                                    TStreamProc write_data, bool has_data) = 0;
};

class TPersistent : public TObject {
 public:
  // Copies source into this object; the base raises EConvertError "Cannot assign a %s to a %s".
  virtual void Assign(const TPersistent* source);
  virtual void DefineProperties(TFiler& filer);

 protected:
  virtual void AssignTo(TPersistent* dest) const;
};

// The run-time class name of an object ("TSortedZip"), as messages show it.
std::string ObjectClassName(const TObject* object);
