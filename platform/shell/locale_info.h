// The user's language as the platform abbreviates it: "ENU" for English (United States), "CHS"
// for Chinese (PRC), "CHT" for Chinese (Taiwan), "DEU" for German (Germany), ...
//
//   bool chinese_edition = LocaleAbbrevLanguageName() == "CHS";
//
// Taken from the POSIX locale (LC_ALL, then LC_MESSAGES, then LANG); an unset or "C" locale is
// English (United States).
#pragma once

#include <string>

std::string LocaleAbbrevLanguageName();
