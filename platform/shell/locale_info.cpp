/*
 * Turns the POSIX locale from the environment into a three-letter language abbreviation. The
 * locale name is stripped of its suffix and normalised, then looked up in a fixed table, first
 * whole and then by language alone, with "ENU" as the last resort.
 */
#include "platform/shell/locale_info.h"

#include <cstdlib>

#include "platform/rtl/str_utils.h"

namespace {

// The locale text must be lower case with "_" as separator, since names are normalised to that
// form and compared exactly.
struct TLanguage {
  const char* locale;  // "zh_cn", or a bare language for its main country
  const char* abbreviation;
};

// Specific countries first; a bare language below gives its usual form.
constexpr TLanguage kLanguages[] = {
    {"zh_cn", "CHS"}, {"zh_sg", "ZHI"}, {"zh_tw", "CHT"}, {"zh_hk", "ZHH"}, {"zh_mo", "ZHM"},
    {"en_us", "ENU"}, {"en_gb", "ENG"}, {"en_au", "ENA"}, {"en_ca", "ENC"}, {"en_nz", "ENZ"},
    {"en_ie", "ENI"}, {"en_za", "ENS"}, {"fr_ca", "FRC"}, {"fr_be", "FRB"}, {"fr_ch", "FRS"},
    {"de_at", "DEA"}, {"de_ch", "DES"}, {"pt_br", "PTB"}, {"pt_pt", "PTG"}, {"es_mx", "ESM"},
    {"zh", "CHS"},    {"en", "ENU"},    {"fr", "FRA"},    {"de", "DEU"},    {"es", "ESN"},
    {"it", "ITA"},    {"ja", "JPN"},    {"ko", "KOR"},    {"ru", "RUS"},    {"pt", "PTB"},
    {"nl", "NLD"},    {"sv", "SVE"},    {"da", "DAN"},    {"nb", "NOR"},    {"no", "NOR"},
    {"fi", "FIN"},    {"pl", "PLK"},    {"cs", "CSY"},    {"hu", "HUN"},    {"tr", "TRK"},
    {"el", "ELL"},    {"he", "HEB"},    {"ar", "ARA"},    {"th", "THA"},    {"uk", "UKR"},
    {"vi", "VIT"},    {"id", "IND"},    {"sk", "SKY"},    {"sl", "SLV"},    {"ro", "ROM"},
    {"bg", "BGR"},    {"hr", "HRV"},    {"lt", "LTH"},    {"lv", "LVI"},    {"et", "ETI"},
};

// A variable that is set but empty counts as unset, so the next one is tried.
std::string LocaleName() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

std::string LocaleAbbrevLanguageName() {
  std::string name = LocaleName();
  // Drops the encoding and modifier: "zh_TW.UTF-8" becomes "zh_TW", then "zh_tw", which matches
  // "CHT".
  size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  name = LowerCase(name);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  const std::string language = name.substr(0, name.find('_'));
  for (const TLanguage& row : kLanguages) {
    if (name == row.locale) return row.abbreviation;
  }
  // Reached when the country has no row of its own: "de_li" finds nothing above, and its language
  // "de" gives "DEU".
  for (const TLanguage& row : kLanguages) {
    if (language == row.locale) return row.abbreviation;
  }
  return "ENU";
}
