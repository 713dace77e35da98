/*
 * Converts between TDateTime, calendar parts, DOS stamps and Unix times, and formats the result as
 * text. TDateTimeParts is the form in the middle: each conversion unpacks its source into parts,
 * limits them where needed and packs them into the target. Day numbers come from a pair of inverse
 * functions that count from 1970, and kUnixEpochDays shifts them to the TDateTime zero day. DOS
 * and Unix conversions work in local time through the C library. The two locale separators are
 * looked up on first use and then kept for the life of the process.
 */
#include "platform/rtl/date_time.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

constexpr int64_t kUnixEpochDays = 25569;  // 1 January 1970 as a TDateTime
constexpr double kMsPerDay = 86400000.0;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, because it indexes the table directly.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January of year 1 (proleptic Gregorian) to the date.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years are counted from 1 March, so the leap day falls at the end and January and February
  // belong to the year before.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // Day within the March-based year: 1 March gives 0, and 1 January gives (153 * 10 + 2) / 5 =
  // 306.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

// The inverse of DaysFromCivil: z is days since 1970-01-01, split into a 400-year era, a year in
// it and a March-based day.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Rounds down for negative z too, which keeps doe within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The era's last day, 146096, becomes 145999 and
  // gives year 399, where a plain division would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 10 and 11 are January and February of the next calendar
  // year.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Only splits the bits. Month 0 or 15, day 0, hour 31 and second 62 can all come out, so callers
// limit the parts afterwards.
TDateTimeParts DosParts(uint32_t v) {
  TDateTimeParts p;
  p.Year = 1980 + static_cast<int>(v >> 25);
  p.Month = static_cast<int>((v >> 21) & 0x0F);
  p.Day = static_cast<int>((v >> 16) & 0x1F);
  p.Hour = static_cast<int>((v >> 11) & 0x1F);
  p.Minute = static_cast<int>((v >> 5) & 0x3F);
  p.Second = static_cast<int>(v & 0x1F) * 2;
  return p;
}

// Outside 1980 to 2099 the whole stamp becomes the limit, not just its year. The other parts must
// already be in range, or their bits would run into the neighbouring field. Odd seconds round
// down: 59 is stored as 29 and reads back as 58.
uint32_t PartsToDos(const TDateTimeParts& p) {
  if (p.Year < 1980) return kMinDosDateTime;
  if (p.Year > 2099) return kMaxDosDateTime;
  return (static_cast<uint32_t>(p.Year - 1980) << 25) | (static_cast<uint32_t>(p.Month) << 21) |
         (static_cast<uint32_t>(p.Day) << 16) | (static_cast<uint32_t>(p.Hour) << 11) |
         (static_cast<uint32_t>(p.Minute) << 5) | static_cast<uint32_t>(p.Second / 2);
}

// Year and month go first because the day's limit depends on them: 31 February 2023 becomes 28
// February.
TDateTimeParts Clamped(TDateTimeParts p) {
  p.Year = std::clamp(p.Year, 1, 9999);
  p.Month = std::clamp(p.Month, 1, 12);
  p.Day = std::clamp(p.Day, 1, DaysInMonth(p.Year, p.Month));
  p.Hour = std::clamp(p.Hour, 0, 23);
  p.Minute = std::clamp(p.Minute, 0, 59);
  p.Second = std::clamp(p.Second, 0, 59);
  p.Millisecond = std::clamp(p.Millisecond, 0, 999);
  return p;
}

// The first separator between two conversions of the locale's format, e.g. ':' of "%H:%M:%S".
char SeparatorOf(nl_item item, char fallback) {
  // A temporary locale object reads the user's setting without changing the locale of the process.
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return fallback;
  // Copied into a string because the returned text belongs to the locale freed on the next line.
  const std::string format = nl_langinfo_l(item, locale);
  freelocale(locale);
  for (size_t i = 0; i + 2 < format.size(); ++i) {
    if (format[i] != '%') continue;
    // Skips the E and O modifiers, so that "%Ey" is treated like "%y".
    size_t next = i + 1;
    while (next < format.size() && (format[next] == 'E' || format[next] == 'O')) ++next;
    if (next + 1 < format.size()) {
      char c = format[next + 1];
      if (c != '%' && c != ' ' && !std::isalnum(static_cast<unsigned char>(c))) return c;
    }
  }
  return fallback;
}

std::string Padded(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

}  // namespace

TDateTime EncodeDateTime(const TDateTimeParts& raw) {
  TDateTimeParts p = Clamped(raw);
  double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) + kUnixEpochDays);
  double ms = ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) * 1000.0 + p.Millisecond;
  // The platform keeps the time of day positive also before 1899: -1.25 is 29 Dec 1899, 06:00.
  return days >= 0 ? days + ms / kMsPerDay : days - ms / kMsPerDay;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  // NaN would pass through the clamp and has no defined conversion to an integer.
  if (!std::isfinite(value)) value = 0;
  // The upper limit lies about 0.86 ms before midnight, so it still rounds to 23:59:59.999 and not
  // into year 10000.
  value = std::clamp(value, -693593.0, 2958465.99999999);  // years 1 to 9999
  double whole = std::trunc(value);
  auto ms = static_cast<int64_t>(std::llround(std::fabs(value - whole) * kMsPerDay));
  if (ms >= 86400000) {
    ms = 0;
    whole += value >= 0 ? 1 : -1;
  }
  TDateTimeParts p;
  CivilFromDays(static_cast<int64_t>(whole) - kUnixEpochDays, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

TDateTime Now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm local;
  time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  // tm counts years from 1900 and months from 0. A leap second, 60, is held at 59.
  TDateTimeParts p{local.tm_year + 1900, local.tm_mon + 1,      local.tm_mday,
                   local.tm_hour,        local.tm_min,          std::min(local.tm_sec, 59),
                   static_cast<int>(tv.tv_usec / 1000)};
  return EncodeDateTime(p);
}

TDateTime FileDateToDateTime(uint32_t dos_date_time) {
  TDateTimeParts p = DosParts(dos_date_time);
  // Raw values 30 and 31 mean 60 and 62 seconds. Limiting them to 58 keeps the even step of DOS
  // times; EncodeDateTime alone would make them 59.
  p.Second = std::min(p.Second, 58);
  return EncodeDateTime(p);
}

uint32_t DateTimeToFileDate(TDateTime value) { return PartsToDos(DecodeDateTime(value)); }

uint32_t UnixToDosDateTime(time_t unix_time) {
  struct tm local;
  // The call fails when the year does not fit in tm, so the sign tells which end of the range was
  // passed.
  if (localtime_r(&unix_time, &local) == nullptr) return unix_time < 0 ? kMinDosDateTime : kMaxDosDateTime;
  TDateTimeParts p{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min,         std::min(local.tm_sec, 59), 0};
  return PartsToDos(p);
}

time_t DosDateTimeToUnix(uint32_t dos_date_time) {
  // Limited first, since mktime would otherwise carry: month 0 would turn into December of the
  // year before.
  TDateTimeParts p = Clamped(DosParts(dos_date_time));
  struct tm local = {};
  local.tm_year = p.Year - 1900;
  local.tm_mon = p.Month - 1;
  local.tm_mday = p.Day;
  local.tm_hour = p.Hour;
  local.tm_min = p.Minute;
  local.tm_sec = p.Second;
  // Lets mktime work out whether daylight saving time applied on that date.
  local.tm_isdst = -1;
  return mktime(&local);
}

char LocaleTimeSeparator() {
  static const char separator = SeparatorOf(T_FMT, ':');
  return separator;
}

char LocaleDateSeparator() {
  static const char separator = SeparatorOf(D_FMT, '/');
  return separator;
}

// Walks the pattern once, taking a run of equal letters as one field; its length picks padding or
// the short form.
std::string FormatDateTime(const std::string& pattern, TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::string out;
  // Set by an hour field and cleared by the next month or minute field. In "yyyy-mm-dd hh:mm" the
  // first mm is thus the month and the second the minute.
  bool after_hour = false;
  size_t i = 0;
  auto run = [&](char c) {
    // Setting bit 0x20 folds case, so "YYYY" and "yyyy" are the same field.
    size_t n = 0;
    while (i + n < pattern.size() && (pattern[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < pattern.size()) {
    char c = pattern[i];
    char lower = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      size_t end = pattern.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern as literal text.
      if (end == std::string::npos) end = pattern.size();
      out.append(pattern, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    size_t n = (lower >= 'a' && lower <= 'z') ? run(lower) : 0;
    switch (n == 0 ? '\0' : lower) {
      case 'y': out += n <= 2 ? Padded(p.Year % 100, 2) : Padded(p.Year, 4); break;
      case 'm':
        if (after_hour) out += n >= 2 ? Padded(p.Minute, 2) : std::to_string(p.Minute);
        else out += n >= 2 ? Padded(p.Month, 2) : std::to_string(p.Month);
        after_hour = false;
        break;
      case 'd': out += n >= 2 ? Padded(p.Day, 2) : std::to_string(p.Day); break;
      case 'h':
        out += n >= 2 ? Padded(p.Hour, 2) : std::to_string(p.Hour);
        after_hour = true;
        break;
      case 'n':
        out += n >= 2 ? Padded(p.Minute, 2) : std::to_string(p.Minute);
        after_hour = false;
        break;
      case 's': out += n >= 2 ? Padded(p.Second, 2) : std::to_string(p.Second); break;
      case 'z': out += n >= 3 ? Padded(p.Millisecond, 3) : std::to_string(p.Millisecond); break;
      default:
        // No letter here: one byte is copied or replaced by a separator, and n becomes 1 so that
        // the loop moves on. Runs of unknown letters are copied whole in their own case.
        if (n == 0) {
          n = 1;
          out += c == ':' ? LocaleTimeSeparator() : c == '/' ? LocaleDateSeparator() : c;
        } else {
          out.append(pattern, i, n);
        }
        break;
    }
    i += n;
  }
  return out;
}
