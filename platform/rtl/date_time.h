// Dates and times: the platform's TDateTime (days since 30 December 1899, the time of day as the
// fraction), the DOS date-time of zip records (date in the high word, time in the low word, local
// time), and Unix times. Conversions clamp what lies outside a form's range; none raises.
//
//   uint32_t stamp = UnixToDosDateTime(st.st_mtime);       // 1980..2099, two-second steps
//   TDateTime when = FileDateToDateTime(stamp);
//   std::string text = FormatDateTime("yyyy-mm-dd hh:mm:ss", Now());
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Out-of-range parts are clamped (month 1-12, day 1 to the month's last, hour 0-23, ...).
TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);
TDateTime Now();

// The earliest and latest DOS date-times: 1 January 1980 00:00:00, 31 December 2099 23:59:58.
constexpr uint32_t kMinDosDateTime = (1u << 21) | (1u << 16);
constexpr uint32_t kMaxDosDateTime =
    (119u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

// A DOS date-time with every field clamped into its range and the day into its month.
TDateTime FileDateToDateTime(uint32_t dos_date_time);
uint32_t DateTimeToFileDate(TDateTime value);
// Local time, as zip tools write it.
uint32_t UnixToDosDateTime(time_t unix_time);
time_t DosDateTimeToUnix(uint32_t dos_date_time);

// Patterns: yyyy yy mm m dd d hh h nn n ss s zzz, "mm"/"m" after an hour mean minutes;
// ":" and "/" are the locale's time and date separators; text in quotes and any other character
// is copied.
std::string FormatDateTime(const std::string& pattern, TDateTime value);
// Taken from the user's locale (LC_ALL, LC_TIME, LANG) once; ':' and '/' when it says nothing.
char LocaleTimeSeparator();
char LocaleDateSeparator();
