#include "archive/wildcard.h"

#include <map>
#include <vector>

#include "archive/zip_utils.h"

// The match is a left-to-right walk over pattern and text. A star starts a search: it tries the
// rest of the pattern at every later text position where it could begin, and the search result
// is the first success, a failure of the star's set, or else the outcome of the last attempt.
// Searched naively that is exponential in the number of stars. Here every search result depends
// only on the star and the text position, so the searches are tabulated once per star, from the
// last star of the pattern to the first and from the end of the text to its start; a walk then
// costs one table look-up per star it meets and never recurses.

namespace {

constexpr bool IsStarOrAny(char c) { return c == '*' || c == '?'; }

// Larger tables mean a pattern of thousands of stars against a text of thousands of characters;
// such a match is refused as a failed star search rather than given unbounded memory.
constexpr size_t kMaxTableCells = size_t{1} << 25;

struct TStar {
  bool has_set = false;
  TCharSet set;
  size_t search_start = 0;  // where the star search reads the pattern: the star, or behind its set
  size_t attempt = 0;       // first pattern position after the run of "*" and "?" it skips
  size_t any_count = 0;     // "?" in that run: text characters the search takes before trying
  int search_table = -1;    // index into TMatcher::tables_: search result by text position
  int resume_table = -1;    // set stars: the walk that goes on when the search made no attempt
};

class TMatcher {
 public:
  TMatcher(std::string_view pattern, std::string_view text) : p_(pattern), t_(text) {}

  // Tabulates every star of the pattern, and the extra one given (a search that begins at
  // pattern position 0, used by MatchStar). False when the tables would be too large.
  bool Prepare(const TStar* extra) {
    if (p_.find('*') != std::string_view::npos) {
      // Where each run of "*" and "?" ends, and how many "?" it holds from each position on.
      run_end_.assign(p_.size() + 1, p_.size());
      run_anys_.assign(p_.size() + 1, 0);
      for (size_t i = p_.size(); i-- > 0;) {
        if (!IsStarOrAny(p_[i])) {
          run_end_[i] = i;
          continue;
        }
        run_end_[i] = run_end_[i + 1];
        run_anys_[i] = run_anys_[i + 1] + (p_[i] == '?' ? 1 : 0);
      }
      star_at_.assign(p_.size(), -1);
      for (size_t s = 0; s < p_.size(); ++s) {
        if (p_[s] != '*') continue;
        star_at_[s] = static_cast<int>(stars_.size());
        stars_.push_back(DescribeStar(s));
      }
    }
    if (extra) extra_ = DescribeSearch(*extra, 0);
    if (!FitsBudget(extra != nullptr)) return false;
    for (auto it = stars_.rbegin(); it != stars_.rend(); ++it) Tabulate(*it);
    if (extra) Tabulate(extra_);
    return true;
  }

  int32_t Walk(size_t i, size_t j) const;
  int32_t Search(const TStar& star, size_t j) const;
  const TStar& Extra() const { return extra_; }

 private:
  TStar DescribeStar(size_t s) const {
    TStar star;
    star.search_start = s;
    if (s + 1 < p_.size() && p_[s + 1] == '<') {
      star.has_set = true;
      size_t p = s;
      ParseCharSet(p_, p, star.set);
      star.search_start = p;
    }
    return DescribeSearch(star, star.search_start);
  }

  TStar DescribeSearch(TStar star, size_t start) const {
    star.search_start = start;
    if (start >= p_.size()) {
      star.attempt = start;
    } else if (!run_end_.empty()) {
      star.attempt = run_end_[start];
      star.any_count = run_anys_[start];
    } else {
      size_t i = start;
      for (; i < p_.size() && IsStarOrAny(p_[i]); ++i)
        if (p_[i] == '?') ++star.any_count;
      star.attempt = i;
    }
    return star;
  }

  bool FitsBudget(bool extra) const {
    size_t tables = extra ? 1 : 0;
    std::map<size_t, bool> plain_attempts;
    for (const TStar& star : stars_) {
      if (star.has_set)
        tables += 2;
      else
        plain_attempts[star.attempt] = true;
    }
    tables += plain_attempts.size();
    return tables == 0 || (t_.size() + 1) <= kMaxTableCells / tables;
  }

  void Tabulate(TStar& star);
  int32_t BracketAt(size_t& p, uint8_t c) const;

  std::string_view p_;
  std::string_view t_;
  std::vector<TStar> stars_;     // in pattern order
  std::vector<int> star_at_;     // pattern position -> index into stars_, -1 for other characters
  std::vector<size_t> run_end_;
  std::vector<size_t> run_anys_;
  TStar extra_;
  std::vector<std::vector<int8_t>> tables_;
  std::map<size_t, int> plain_table_by_attempt_;
};

// The search table of a star: entry j is the result of the star search begun at text position j
// (after the "?" of its run have taken their characters).
void TMatcher::Tabulate(TStar& star) {
  const size_t m = t_.size();
  const bool tail_set = star.search_start >= p_.size();  // a set star that ends the pattern
  if (star.has_set && star.set.Empty()) return;          // the walk fails before searching
  if (!star.has_set) {
    auto found = plain_table_by_attempt_.find(star.attempt);
    if (found != plain_table_by_attempt_.end()) {
      star.search_table = found->second;
      return;
    }
  }
  std::vector<int8_t> table(m, 0);
  if (star.has_set || star.attempt < p_.size()) {
    int8_t next = 0;
    for (size_t j = m; j-- > 0;) {
      int32_t r = kWildNoAttempt;
      if (!tail_set && (p_[star.attempt] == '<' || p_[star.attempt] == t_[j]))
        r = Walk(star.attempt, j);
      int32_t value;
      if (r == kWildMatch)
        value = kWildMatch;
      else if (!star.set.Empty() &&
               CharInSet(static_cast<uint8_t>(t_[j]), star.set) == star.set.negated)
        value = kWildTextEnded;
      else if (j == m - 1)
        value = tail_set ? kWildMatch : r;
      else
        value = next != kWildNoAttempt ? next : r;
      table[j] = next = static_cast<int8_t>(value);
    }
  }
  tables_.push_back(std::move(table));
  star.search_table = static_cast<int>(tables_.size() - 1);
  if (!star.has_set) plain_table_by_attempt_[star.attempt] = star.search_table;

  if (star.has_set && !tail_set) {
    std::vector<int8_t> resume(m + 1, 0);
    for (size_t j = 0; j <= m; ++j) resume[j] = static_cast<int8_t>(Walk(star.search_start + 1, j));
    tables_.push_back(std::move(resume));
    star.resume_table = static_cast<int>(tables_.size() - 1);
  }
}

// The star search begun at text position j (j inside the text).
int32_t TMatcher::Search(const TStar& star, size_t j) const {
  const size_t n = p_.size();
  if (star.search_start < n) {
    if (j + star.any_count >= t_.size()) return kWildTextEnded;
    if (star.attempt >= n) return kWildMatch;  // only "*" and "?" were left
    j += star.any_count;
  }
  return tables_[star.search_table][j];
}

// One character against the bracket set at p_[p] ("<"); on a match p is left at its ">".
int32_t TMatcher::BracketAt(size_t& p, uint8_t c) const {
  const size_t n = p_.size();
  auto at = [&](size_t k) { return static_cast<uint8_t>(p_[k]); };
  if (++p >= n) return kWildMalformed;
  bool negated = false;
  if (p_[p] == '!' || p_[p] == '^') {
    negated = true;
    if (++p >= n) return kWildMalformed;
  }
  if (p_[p] == '>') return kWildMalformed;
  bool found = false;
  while (p_[p] != '>') {
    size_t lo = p, hi = p;
    if (++p >= n) return kWildMalformed;
    if (p_[p] == '-') {
      hi = ++p;
      if (p >= n || p_[hi] == '>') return kWildMalformed;
      ++p;
    }
    if (p >= n) return kWildMalformed;
    if (at(lo) <= c && c <= at(hi)) {
      found = true;
      break;
    }
  }
  if (found == negated) return kWildSetMismatch;
  while (found && p < n && p_[p] != '>') ++p;
  if (p >= n) return kWildMalformed;
  return kWildMatch;
}

int32_t TMatcher::Walk(size_t i, size_t j) const {
  const size_t n = p_.size();
  const size_t m = t_.size();
  while (i < n) {
    if (j >= m) return (p_[i] == '*' && i == n - 1) ? kWildMatch : kWildTextEnded;
    const char c = p_[i];
    if (c == '*') {
      const TStar& star = stars_[star_at_[i]];
      if (star.has_set && star.set.Empty()) return kWildTextEnded;
      const int32_t r = Search(star, j);
      if (r != kWildNoAttempt) return r;
      if (star.has_set) return tables_[star.resume_table][j + 1];
      // The search found no place for the literal after the run, so the walk goes on through
      // the run one character at a time and fails on that literal, or on the end of the text.
      return (j + (star.attempt - i) >= m) ? kWildTextEnded : kWildLiteralMismatch;
    }
    if (c == '<') {
      const int32_t r = BracketAt(i, static_cast<uint8_t>(t_[j]));
      if (r != kWildMatch) return r;
    } else if (c != '?' && c != t_[j]) {
      return kWildLiteralMismatch;
    }
    ++i;
    ++j;
  }
  return j >= m ? kWildMatch : kWildPatternEnded;
}

}  // namespace

bool CharInSet(uint8_t ch, const TCharSet& set) { return set.chars.test(ch); }

void ParseCharSet(std::string_view pattern, size_t& p, TCharSet& set) {
  const size_t n = pattern.size();
  set.Clear();
  p += 2;
  if (p >= n) return;
  if (pattern[p] == '^' || pattern[p] == '!') {
    set.negated = true;
    ++p;
  }
  while (p < n && pattern[p] != '>') {
    if (p + 1 < n && pattern[p + 1] == '-') {
      if (p + 2 >= n) {
        set.chars.reset();
        return;
      }
      const auto lo = static_cast<uint8_t>(pattern[p]);
      const auto hi = static_cast<uint8_t>(pattern[p + 2]);
      for (unsigned c = lo; c <= hi; ++c) set.chars.set(c);
      p += 2;
    } else {
      set.chars.set(static_cast<uint8_t>(pattern[p]));
    }
    ++p;
  }
  if (p >= n)
    set.chars.reset();
  else
    ++p;
}

int32_t MatchStar(std::string_view pattern, std::string_view text, const TCharSet& star_set) {
  if (text.empty()) return kWildTextEnded;
  TMatcher matcher(pattern, text);
  TStar search;
  search.has_set = !star_set.Empty();
  search.set = star_set;
  if (!matcher.Prepare(&search)) return kWildTextEnded;
  return matcher.Search(matcher.Extra(), 0);
}

int32_t MatchPattern(const std::string& pattern, const std::string& text) {
  const std::string p = ZipLowerCase(pattern);
  const std::string t = ZipLowerCase(text);
  if (p == "*") return kWildMatch;
  TMatcher matcher(p, t);
  if (!matcher.Prepare(nullptr)) return kWildTextEnded;
  return matcher.Walk(0, 0);
}

bool WildcardMatch(const std::string& pattern, const std::string& text) {
  return MatchPattern(pattern, text) == kWildMatch;
}
