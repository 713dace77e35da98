// Wildcard matching of entry paths.
//
//   if (WildcardMatch("files\\*.xml", "FILES\\config.xml")) ...   // case-insensitive
//   int code = MatchPattern("<a-c>x", "bx");                      // kWildMatch
//
// Pattern language: "?" is any one character, "*" a run of characters, "<...>" one character of
// a set ("<!...>" or "<^...>" one character not in it, "x-y" a range), and "*<...>" a run of
// characters of the set followed by the rest of the pattern. "[" and "]" are ordinary
// characters. Pattern and text are lower-cased first (ZipLowerCase); other comparisons are of
// unsigned 8-bit codes.
//
// The matcher memoises its star searches, so any pattern against any text is decided in time
// proportional to their lengths' product, without recursion; every star keeps its own set.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Result codes of MatchPattern and MatchStar.
enum : int32_t {
  kWildNoAttempt = 0,        // MatchStar only: no attempt made, the enclosing match goes on
  kWildMatch = 1,
  kWildPatternEnded = 2,     // the pattern ended while text remained
  kWildTextEnded = 3,        // the text ended while pattern remained, or the star search failed
  kWildSetMismatch = 4,      // a bracket set did not match the character
  kWildLiteralMismatch = 5,  // a literal character did not match
  kWildMalformed = 6,        // a set without its ">", an empty set, a range without its upper end
};

// The set a "*<...>" star is restricted to.
struct TCharSet {
  std::bitset<256> chars;
  bool negated = false;
  bool Empty() const { return chars.none(); }
  void Clear() {
    chars.reset();
    negated = false;
  }
};

bool WildcardMatch(const std::string& pattern, const std::string& text);
int32_t MatchPattern(const std::string& pattern, const std::string& text);

// The star search over already lower-cased text: pattern is the rest of the pattern from the star
// (or from behind the star's set), text the rest of the text; star_set is the star's own set.
int32_t MatchStar(std::string_view pattern, std::string_view text, const TCharSet& star_set);

// Reads the set of a star at pattern[p] that is followed by "<" into set and moves p behind its
// ">". Leaves the set empty when it is malformed or holds nothing.
void ParseCharSet(std::string_view pattern, size_t& p, TCharSet& set);

bool CharInSet(uint8_t ch, const TCharSet& set);
