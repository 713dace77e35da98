/*
 * Checks the wildcard matcher at three levels: whole patterns through MatchPattern and
 * WildcardMatch, a single star search through MatchStar, and the set behind a star through
 * ParseCharSet. Tables fix the exact result code, since failures are told apart and not just
 * counted as false. A slow recursive matcher, made of ReferenceMatch, ReferenceStar and
 * ReferenceBracket calling one another, then serves as the yardstick for random patterns. The last
 * test bounds the running time for patterns with many stars.
 */
#include "archive/wildcard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <string_view>

namespace {

struct Case {
  const char* pattern;
  const char* text;
  int32_t result;
};

TEST(MatchPattern, GivesTheDocumentedResultCodes) {
  // Once the text is used up, only a lone star at the very end of the pattern still matches: "a*"
  // accepts "a", while "**" on an empty text gives kWildTextEnded.
  const Case kCases[] = {
      {"*", "", kWildMatch},
      {"", "", kWildMatch},
      {"", "a", kWildPatternEnded},
      {"a", "", kWildTextEnded},
      {"a*", "a", kWildMatch},
      {"**", "", kWildTextEnded},
      {"*.swf", "book.swf", kWildMatch},
      {"*.swf", "book.swf.bak", kWildLiteralMismatch},
      {"b?ok.swf", "book.swf", kWildMatch},
      {"<a-c>x", "bx", kWildMatch},
      {"<!a-c>x", "bx", kWildSetMismatch},
      {"<c-a>", "b", kWildSetMismatch},
      {"<a-c", "b", kWildMalformed},
      {"<>x", "x", kWildMalformed},
      {"*?", "a", kWildTextEnded},
      {"*<0-9>", "123", kWildMatch},
      {"*<0-9>", "12a", kWildTextEnded},
      {"*<>", "a", kWildTextEnded},
      // Square brackets are ordinary characters; "<^...>" negates like "<!...>".
      {"[a]", "[a]", kWildMatch},
      {"<^a>b", "cb", kWildMatch},
      {"<^a>b", "ab", kWildSetMismatch},
      // A star whose search never finds the literal after it: the walk fails on that literal.
      {"*ab", "xyz", kWildLiteralMismatch},
      {"*?x", "a", kWildTextEnded},
      // The entry paths the application asks for.
      {"book.swf", "book.swf", kWildMatch},
      {"book.swf", "files\\book.swf", kWildLiteralMismatch},
      {"files\\*.xml", "files\\config.xml", kWildMatch},
      {"*\\book.bin", "files\\book.bin", kWildMatch},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\" text \"" + c.text + "\"");
    EXPECT_EQ(MatchPattern(c.pattern, c.text), c.result);
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.result == kWildMatch);
  }
}

TEST(MatchPattern, IgnoresLetterCase) {
  EXPECT_TRUE(WildcardMatch("book.swf", "BOOK.SWF"));
  // Letter case is ignored inside a bracket range too: "<C-D>" accepts the "c" of "config".
  EXPECT_TRUE(WildcardMatch("FILES\\<C-D>ONFIG.*", "files\\config.xml"));
  EXPECT_FALSE(WildcardMatch("book.swf", "book.swf "));
}

// Each star keeps its own set for its whole search: an attempt of the rest of the pattern that
// fails leaves the star to take that character, which must then be in the star's set.
TEST(MatchPattern, StarSetHoldsForTheWholeRun) {
  // In "1x2x" the rest "x" is tried at the first x and fails because "2x" is left over. The star
  // would then have to take that x, which is no digit, so the search ends there.
  const Case kCases[] = {
      {"*<0-9>x", "12x", kWildMatch},
      {"*<0-9>x", "1x2x", kWildTextEnded},
      {"*<!0-9>.txt", "notes.txt", kWildMatch},
      {"*<!0-9>.txt", "note5.txt", kWildTextEnded},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    EXPECT_EQ(MatchPattern(c.pattern, c.text), c.result);
  }
}

TEST(MatchStar, ReportsWhetherAnAttemptWasMade) {
  TCharSet none;
  // The literal x never occurs in "abc", so the rest of the pattern is not tried even once. That
  // differs from an attempt that failed.
  EXPECT_EQ(MatchStar("*x", "abc", none), kWildNoAttempt);
  EXPECT_EQ(MatchStar("*c", "abc", none), kWildMatch);
  EXPECT_EQ(MatchStar("*", "abc", none), kWildMatch);
  EXPECT_EQ(MatchStar("*", "", none), kWildTextEnded);
  TCharSet digits;
  for (char c = '0'; c <= '9'; ++c) digits.chars.set(static_cast<uint8_t>(c));
  // With a set, the pattern handed over starts behind the set. An empty one means that the star's
  // set must cover all the remaining text, so the "a" in "1a3" fails.
  EXPECT_EQ(MatchStar("", "123", digits), kWildMatch);
  EXPECT_EQ(MatchStar("", "1a3", digits), kWildTextEnded);
}

TEST(ParseCharSet, ReadsRangesNegationAndStopsBehindTheSet) {
  struct SetCase {
    const char* pattern;
    const char* members;
    bool negated;
    size_t end;  // where p is left
  };
  const SetCase kCases[] = {
      {"*<a-c>x", "abc", false, 6},
      {"*<!xy>", "xy", true, 6},
      {"*<0->>z", "0123456789:;<=>", false, 6},  // an upper end of ">" is taken as it is
      {"*<c-a>", "", false, 6},      // a reversed range adds nothing
      {"*<ab", "", false, 4},        // no ">": the set is dropped
      {"*<a-", "", false, 2},        // a range without its upper end
  };
  for (const SetCase& c : kCases) {
    SCOPED_TRACE(c.pattern);
    TCharSet set;
    size_t p = 0;
    ParseCharSet(c.pattern, p, set);
    std::string members;
    // CharInSet tells which characters are listed and leaves negation to the caller, so "<!xy>"
    // yields "xy" here. The counter is an int because a uint8_t would wrap before reaching 256.
    for (int ch = 0; ch < 256; ++ch)
      if (CharInSet(static_cast<uint8_t>(ch), set)) members += static_cast<char>(ch);
    EXPECT_EQ(members, c.members);
    if (!set.Empty()) {
      EXPECT_EQ(set.negated, c.negated);
      EXPECT_EQ(p, c.end);
    }
  }
}

// A direct transcription of the star search, exponential but obviously right for short inputs;
// the tabulated matcher must agree with it everywhere.
int32_t ReferenceMatch(std::string_view p, std::string_view t);

// Tests c against the bracket at p[i] and, on a match, leaves i on the closing ">", which the
// caller's common step then passes.
int32_t ReferenceBracket(std::string_view p, size_t& i, uint8_t c) {
  const size_t n = p.size();
  if (++i >= n) return kWildMalformed;
  bool negated = false;
  if (p[i] == '!' || p[i] == '^') {
    negated = true;
    if (++i >= n) return kWildMalformed;
  }
  if (p[i] == '>') return kWildMalformed;
  bool found = false;
  while (p[i] != '>') {
    size_t lo = i, hi = i;
    if (++i >= n) return kWildMalformed;
    if (p[i] == '-') {
      hi = ++i;
      if (i >= n || p[hi] == '>') return kWildMalformed;
      ++i;
    }
    // The end is checked before the comparison, so "<a-c" is malformed even for "b", which lies in
    // the range.
    if (i >= n) return kWildMalformed;
    if (static_cast<uint8_t>(p[lo]) <= c && c <= static_cast<uint8_t>(p[hi])) {
      found = true;
      break;
    }
  }
  // Fails for a plain set without c and for a negated set with it.
  if (found == negated) return kWildSetMismatch;
  while (found && i < n && p[i] != '>') ++i;
  return i >= n ? kWildMalformed : kWildMatch;
}

int32_t ReferenceStar(std::string_view p, std::string_view t, const TCharSet& set) {
  const size_t n = p.size(), m = t.size();
  size_t i = 0, j = 0;
  int32_t r = kWildNoAttempt;
  // Further stars add nothing, but each "?" uses up one character. For "*?" on "a" that leaves no
  // text, hence kWildTextEnded below.
  if (n > 0)
    for (; j < m && i < n && (p[i] == '*' || p[i] == '?'); ++i)
      if (p[i] == '?') ++j;
  if (j >= m) return kWildTextEnded;
  if (n > 0 && i >= n) return kWildMatch;
  do {
    // An attempt is made only where the next literal fits or a bracket begins; otherwise r stays
    // kWildNoAttempt.
    if (n > 0 && (p[i] == t[j] || p[i] == '<')) r = ReferenceMatch(p.substr(i), t.substr(j));
    if (r != kWildMatch && !set.Empty() &&
        CharInSet(static_cast<uint8_t>(t[j]), set) == set.negated)
      return kWildTextEnded;
    ++j;
  } while (r != kWildMatch && j < m);
  return n == 0 ? kWildMatch : r;
}

int32_t ReferenceMatch(std::string_view p, std::string_view t) {
  if (p == "*") return kWildMatch;
  const size_t n = p.size(), m = t.size();
  size_t i = 0, j = 0;
  int32_t r = kWildNoAttempt;
  while (r == kWildNoAttempt && i < n) {
    if (j >= m) return (p[i] == '*' && i == n - 1) ? kWildMatch : kWildTextEnded;
    if (p[i] == '*') {
      TCharSet set;
      // Only a "<" directly behind this star gives it a set. In "**<0-9>" the first star has none,
      // ReferenceStar skips both, and the bracket matches a single character.
      if (i + 1 < n && p[i + 1] == '<') {
        ParseCharSet(p, i, set);
        if (set.Empty()) return kWildTextEnded;
      }
      r = ReferenceStar(i < n ? p.substr(i) : std::string_view(), t.substr(j), set);
    } else if (p[i] == '<') {
      const int32_t b = ReferenceBracket(p, i, static_cast<uint8_t>(t[j]));
      if (b != kWildMatch) return b;
    } else if (p[i] != '?' && p[i] != t[j]) {
      // "*ab" on "xyz" ends here: the star makes no attempt, both indexes advance by one, and "a"
      // meets "y".
      r = kWildLiteralMismatch;
    }
    ++i;
    ++j;
  }
  if (r != kWildNoAttempt) return r;
  return j >= m ? kWildMatch : kWildPatternEnded;
}

TEST(MatchPattern, AgreesWithTheDirectSearchOnRandomInputs) {
  std::mt19937 random(20261221);
  // No capitals in either alphabet: the reference compares bytes as they are, while MatchPattern
  // ignores case. The fixed seed makes a failing round repeatable.
  const std::string pattern_chars = "ab*?<>!-";
  const std::string text_chars = "ab-";
  for (int round = 0; round < 60000; ++round) {
    std::string pattern, text;
    for (int k = static_cast<int>(random() % 9); k > 0; --k)
      pattern += pattern_chars[random() % pattern_chars.size()];
    for (int k = static_cast<int>(random() % 8); k > 0; --k)
      text += text_chars[random() % text_chars.size()];
    ASSERT_EQ(MatchPattern(pattern, text), ReferenceMatch(pattern, text))
        << "pattern \"" << pattern << "\" text \"" << text << "\"";
  }
}

TEST(MatchPattern, ManyStarsFinishQuickly) {
  // The naive search tries every split of the text among the stars: far beyond any time limit.
  std::string pattern;
  for (int k = 0; k < 30; ++k) pattern += "*a";
  pattern += "*b";
  const std::string text(200, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MatchPattern(pattern, text), kWildTextEnded);
  EXPECT_FALSE(WildcardMatch(std::string(30, '*') + "<0-9>b", text));
  // Without the final "*b" the pattern ends in "a", and its 30 stars can share out the other 170
  // characters.
  EXPECT_TRUE(WildcardMatch(pattern.substr(0, pattern.size() - 2), text));
  // Tens of thousands of stars: no recursion that could exhaust the stack.
  EXPECT_TRUE(WildcardMatch(std::string(50000, '*') + "a", text));
  EXPECT_FALSE(WildcardMatch(std::string(20000, '*') + "b", text));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
