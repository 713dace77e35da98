// Window settings a book carries: "ExeConfig.xml" (caption, window mode and size) or the title
// of its "index.html".
//
//   TExeConfigInfo info;
//   info.LoadFromStream(&stream);              // raises EXMLDocError on a file of another shape
//   if (info.WindowOpenMode == 1) form->SetWidth(info.WindowOpenWidth);
//
//   std::u16string text = DecodeTextFile(bytes);          // signature-aware, lines end in CR LF
//   std::u16string title = TextBetween(text, u"<title>", u"</title>");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

RTL_DECLARE_EXCEPTION(EXMLDocError, Exception);

class TExeConfigInfo : public TObject {
 public:
  std::string ExeCaption;
  int32_t WindowOpenMode = 0;  // 1 given size, 2 maximised, 3 fullscreen, else unchanged
  int32_t WindowOpenWidth = 0;
  int32_t WindowOpenHeight = 0;

  static std::string ConfigFileName() { return "ExeConfig.xml"; }
  // Reads the whole stream whatever its position. The file is untrusted: no network, no external
  // entities, no entity expansion. Raises EXMLDocError when it does not parse, lacks the root or
  // an element, or holds anything but text inside one of the four elements.
  void LoadFromStream(TMemoryStream* stream);
};

// Leading blanks, an optional sign, decimal digits or hexadecimal ones after "$", "x", "X", "0x"
// or "0X", nothing after them, and a value that fits in 32 bits; otherwise nothing.
std::optional<int32_t> ParseWholeNumber(std::string_view text);

// The text between the first start marker and the first end marker behind it; empty when either
// is missing.
std::u16string TextBetween(const std::u16string& text, const std::u16string& startMarker,
                           const std::u16string& endMarker);

// A text file as a list of lines loads it: a UTF-8, UTF-16LE or UTF-16BE signature decides the
// encoding; without one, valid UTF-8 is taken as such and anything else is read in the locale's
// legacy code page. Every line, the last one too, ends in CR LF.
std::u16string DecodeTextFile(std::string_view bytes);
