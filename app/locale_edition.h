// The two editions of the reader and the web links each one opens.
//
//   if (GetLocaleString(LOCALE_SABBREVLANGNAME) == "CHS") { ... }   // "ENU", "CHT", ...
//   frmMain->ApplyLocaleEdition();           // at the first show: links, language file, captions
//   ShellOpen(HomePageUrl, "");              // the edition's home page
//   LoadLanguageFile(frame, LanguageFileName);   // empty in the standard edition
//
// The edition is chosen once per run, from the user's locale: a Chinese (PRC) locale selects the
// Simplified Chinese edition, which writes its built-in language file to the temporary folder and
// translates the windows with it. Everything else is the standard, English edition.
#pragma once

#include <cstdint>
#include <string>

// Information types of GetLocaleString, with their Windows numbers.
constexpr int32_t LOCALE_USER_DEFAULT = 0x0400;
constexpr int32_t LOCALE_SABBREVLANGNAME = 3;

// One piece of information about the user's locale; "" for a type this platform cannot answer.
std::string GetLocaleString(int32_t info_type);

// Link settings of the edition in use: the standard values until the Chinese edition is chosen.
extern std::string HomePageUrl;
extern std::string CreditLineText;
extern std::string ContactUrl;
extern std::string ProductPageUrl;
extern std::string ShareOnlineHelpUrl;
extern std::string UploadOnlineHelpUrl;

// Pages that every edition opens alike.
extern const char* const kProductPageUrl;           // the PDF product ("Get Vantro PDF", about box)
extern const char* const kProfessionalPageUrl;      // its professional edition
extern const char* const kProfessionalIndexUrl;     // the professional edition's index page

// The language file in use: empty in the standard edition, else the file under the temporary
// folder that ApplyLocaleEdition writes.
extern std::string LanguageFileName;

// The Chinese edition's language file as it is written: code page 936 bytes, 43 lines separated
// by CR LF, none after the last.
const std::string& DefaultLanguageText();

// Switches the link settings to the Chinese edition's values (the upload help page stays).
void UseChineseLinkSettings();
// Back to the standard edition: standard links, no language file, Qt in English. For a fresh
// start in tests.
void UseStandardEdition();

// Writes DefaultLanguageText to path with CR LF after every line, replacing the file as a whole.
// Raises EFCreateError when the file cannot be written, or when its folder is not a folder of
// this user's that only this user can write (a shared temporary folder may hold a planted one).
void WriteLanguageFile(const std::string& path);
