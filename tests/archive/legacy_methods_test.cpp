// The older methods: shrunk (1), reduced (2 to 5) and imploded (6). Hand-made bitstreams drive
// the decoders directly through a small pipe; archives made of them go through the reader; and
// every entry of the third-party legacy archives must come out with its stored CRC, byte for
// byte as Debian's unzip gives it where unzip decodes the method (it has no unreduce).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/explode.h"
#include "archive/extract_work_area.h"
#include "archive/legacy_output.h"
#include "archive/sorted_zip.h"
#include "archive/unreduce.h"
#include "archive/unshrink.h"
#include "archive/zip_reader.h"
#include "platform/rtl/streams.h"
#include "tests/support/archive_writer.h"
#include "tests/support/tool_runner.h"

namespace {

using ziptest::ArchiveWriter;
using ziptest::Bytes;
using ziptest::TempFile;
using ziptest::Quote;
using ziptest::RunCommand;

// Bits packed least significant first, as all three methods read them.
class BitWriter {
 public:
  BitWriter& Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) PutBit((value >> i) & 1);
    return *this;
  }
  // Bits of value from its most significant of `bits` down: a prefix code as sent.
  BitWriter& PutCode(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
    return *this;
  }
  BitWriter& Bytes(const std::string& bytes) {
    for (unsigned char c : bytes) Put(c, 8);
    return *this;
  }
  std::string Data() const { return out_; }

 private:
  void PutBit(uint32_t bit) {
    if (used_ % 8 == 0) out_ += '\0';
    out_.back() = static_cast<char>(out_.back() | (bit << (used_ % 8)));
    ++used_;
  }
  std::string out_;
  size_t used_ = 0;
};

// A decoder run on given bytes: RefillInput hands them out as the pipeline does, FlushOutput
// collects the window. The work block starts full of a marker, as an earlier entry leaves it.
class Pipe {
 public:
  Pipe(std::string input, int64_t uncompressed)
      : input_(std::move(input)), area_(nullptr, nullptr, blocks_) {
    std::memset(area_.LegacyWorkArea.get(), 0xA5, kLegacyWorkAreaSize);
    area_.CompressedLeft = static_cast<int64_t>(input_.size());
    area_.EntryUncompressedSize = uncompressed;
  }
  TLegacyIo& Io() { return io_; }
  TExtractWorkArea& Area() { return area_; }
  const std::string& Output() const { return output_; }
  int Flushes() const { return flushes_; }

 private:
  int32_t Refill(uint16_t& byte) {
    if (next_ >= input_.size()) return 0;
    byte = static_cast<unsigned char>(input_[next_++]);
    return 8;
  }
  void Flush() {
    ++flushes_;
    output_.append(reinterpret_cast<const char*>(area_.OutputBuffer.get()), area_.OutputCount);
    area_.OutputCount = 0;
    area_.OutputPtr = area_.OutputBuffer.get();
  }

  std::string input_;
  size_t next_ = 0;
  TExtractBlocks blocks_;
  TExtractWorkArea area_;
  std::string output_;
  int flushes_ = 0;
  TLegacyIo io_{area_, [this](uint16_t& b) { return Refill(b); }, [this] { Flush(); }};
};

const char* ResultName(TLegacyResult r) {
  switch (r) {
    case TLegacyResult::Done:
      return "Done";
    case TLegacyResult::InputEnded:
      return "InputEnded";
    case TLegacyResult::BadData:
      return "BadData";
    case TLegacyResult::OutOfMemory:
      return "OutOfMemory";
  }
  return "?";
}

// ---------------------------------------------------------------------------------------------
// Shared window

TEST(LegacyWindow, CopiesFromBeforeTheEntryAsZerosAndRepeatsOverlaps) {
  Pipe pipe("", 0);
  {
    TLegacyWindow window(pipe.Io(), 16384);
    window.Put('a');
    window.Put('b');
    window.Copy(5, 4);  // three bytes before the entry, then "a"
    window.Copy(1, 3);  // overlapping: repeats the last byte
    window.Finish();
  }
  pipe.Io().FlushOutput();
  EXPECT_EQ(pipe.Output(), std::string("ab\0\0\0aaaa", 9));
}

TEST(LegacyWindow, WrapsAndCopiesAcrossTheWindowEnd) {
  // Fill past one window so that a copy reads bytes of the previous pass.
  Pipe pipe("", 0);
  std::string expected;
  {
    TLegacyWindow window(pipe.Io(), 16384);
    for (int i = 0; i < 16384 + 10; ++i) {
      window.Put(static_cast<uint8_t>(i * 7));
      expected += static_cast<char>(i * 7);
    }
    window.Copy(20, 300);  // source starts 10 bytes before the wrap
    for (int i = 0; i < 300; ++i) expected += expected[expected.size() - 20];
    window.Finish();
  }
  pipe.Io().FlushOutput();
  EXPECT_EQ(pipe.Output(), expected);
}

TEST(LegacyOutput, FlushesTheOutputWindowWheneverItFills) {
  Pipe pipe("", 0);
  for (int i = 0; i < kExtractBlockSize * 2 + 5; ++i)
    OutputByte(pipe.Io(), static_cast<uint8_t>(i));
  EXPECT_EQ(pipe.Flushes(), 2);
  EXPECT_EQ(pipe.Area().OutputCount, 5);
}

// ---------------------------------------------------------------------------------------------
// Unshrink

// Codes of a shrunk stream; 256 and its subcode are written like any code.
std::string ShrinkCodes(const std::vector<std::pair<uint32_t, int>>& codes) {
  BitWriter w;
  for (const auto& [code, bits] : codes) w.Put(code, bits);
  return w.Data();
}

std::vector<std::pair<uint32_t, int>> Nine(std::initializer_list<uint32_t> codes) {
  std::vector<std::pair<uint32_t, int>> out;
  for (uint32_t c : codes) out.emplace_back(c, 9);
  return out;
}

TEST(Unshrink, DecodesHandMadeStreams) {
  struct Case {
    const char* label;
    std::vector<std::pair<uint32_t, int>> codes;
    std::string expected;
  };
  const Case kCases[] = {
      {"one code, then the data ends", Nine({'x'}), "x"},
      {"strings of defined codes", Nine({'a', 'b', 257, 258}), "ababba"},
      // 259 is not defined yet when it comes: the previous string plus its first byte.
      {"code defined by its own use", Nine({'a', 'b', 257, 259}), "abababa"},
      {"subcode other than 1 or 2 is ignored", Nine({'a', 256, 3, 'b', 257}), "abab"},
      {"subcode 1 widens the codes",
       {{'a', 9}, {256, 9}, {1, 9}, {'b', 10}, {257, 10}, {'c', 10}},
       "ababc"},
      // 257 "ab" and 258 "bc" continue nothing: both are freed, and 257 is defined anew.
      {"partial clear frees unused codes", Nine({'a', 'b', 'c', 256, 2, 'd', 257}), "abcdcd"},
      // 259 "abc" continues 257 "ab": 257 survives, 258 and 259 go.
      {"partial clear keeps continued codes", Nine({'a', 'b', 257, 'c', 256, 2, 257, 258}),
       "ababcabca"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Pipe pipe(ShrinkCodes(c.codes), static_cast<int64_t>(c.expected.size()));
    EXPECT_STREQ(ResultName(Unshrink(pipe.Io())), "Done");
    EXPECT_EQ(pipe.Output(), c.expected);
  }
}

TEST(Unshrink, DamagedStreamsEndCleanly) {
  struct Case {
    const char* label;
    std::string input;
    const char* result;
    std::string expected;
  };
  std::vector<std::pair<uint32_t, int>> widen = {{'a', 9}};
  for (int bits = 9; bits <= 13; ++bits) widen.insert(widen.end(), {{256, bits}, {1, bits}});
  widen.push_back({'b', 14});
  const Case kCases[] = {
      {"empty data", "", "Done", ""},
      // Eight codes end on a byte boundary; one more byte cannot hold a whole code.
      {"a partial code at the end is padding",
       ShrinkCodes(Nine({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})) + '\x01', "Done", "abcdefgh"},
      {"codes wider than 13 bits", ShrinkCodes(widen), "BadData", "a"},
      // 300 and 301 are never defined: the chain never reaches a byte.
      {"a chain that never reaches a byte", ShrinkCodes(Nine({300, 301, 'a'})), "BadData",
       std::string(1, static_cast<char>(300 & 0xFF))},
      {"code 256 at the end", ShrinkCodes(Nine({'a', 256})), "Done", "a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Pipe pipe(c.input, 100);
    EXPECT_STREQ(ResultName(Unshrink(pipe.Io())), c.result);
    EXPECT_EQ(pipe.Output(), c.expected);
  }
}

TEST(Unshrink, FillsTheWholeCodeTable) {
  // Every code a new two-byte string: the table fills up to 8191 at 13 bits, and further codes
  // still decode against the full table.
  BitWriter w;
  std::string expected;
  int bits = 9;
  int next = 257;
  w.Put('a', 9);
  expected += 'a';
  for (int i = 0; i < 9000; ++i) {
    if (next == (1 << bits) && bits < 13) {
      w.Put(256, bits).Put(1, bits);
      ++bits;
    }
    const uint32_t byte = static_cast<uint32_t>(i * 31 % 251);
    w.Put(byte, bits);
    expected += static_cast<char>(byte);
    if (next < 8192) ++next;
  }
  // Code 300 was defined by the 44th byte code: the 43rd byte, then the 44th.
  w.Put(300, 13);
  expected += static_cast<char>(42 * 31 % 251);
  expected += static_cast<char>(43 * 31 % 251);
  Pipe pipe(w.Data(), 1 << 20);
  EXPECT_STREQ(ResultName(Unshrink(pipe.Io())), "Done");
  EXPECT_TRUE(pipe.Output() == expected) << pipe.Output().size() << " / " << expected.size();
}

// ---------------------------------------------------------------------------------------------
// Unreduce

// A reduced stream with empty follower sets: every byte is 8 plain bits.
std::string ReducedPlain(const std::string& bytes, uint32_t set_bits = 0) {
  BitWriter w;
  for (int x = 255; x >= 0; --x) w.Put(set_bits, 6);
  return w.Bytes(bytes).Data();
}

std::string Seq(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

TEST(Unreduce, DecodesEscapesLengthsAndDistances) {
  struct Case {
    const char* label;
    int factor;
    std::string bytes;  // the coded byte values, each 8 plain bits
    std::string expected;
  };
  const Case kCases[] = {
      {"plain bytes", 1, "hello", "hello"},
      {"DLE then 0 is one DLE", 2, Seq({'a', 144, 0, 'b'}), Seq({'a', 144, 'b'})},
      // Length 2 (+3), distance 3: "abc" then five bytes from three back.
      {"match", 1, Seq({'a', 'b', 'c', 144, 2, 2}), "abcabcab"},
      // Factor 3: the top three bits of V are the high distance bits.
      {"distance high bits", 3,
       std::string("xy") + std::string(300, 'q') + Seq({144, 0x20 | 4, 0x2D}),
       std::string("xy") + std::string(300, 'q') + "xyqqqqq"},
      // Length field all ones (0x0F at factor 4): one more byte adds to it.
      {"long length", 4, Seq({'a', 144, 0x0F, 10, 0}), std::string(1, 'a') + std::string(28, 'a')},
      {"match before the start reads zeros", 1, Seq({'a', 'b', 144, 0x80, 9}),
       std::string("ab\0\0\0", 5)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Pipe pipe(ReducedPlain(c.bytes), static_cast<int64_t>(c.expected.size()));
    EXPECT_STREQ(ResultName(Unreduce(pipe.Io(), c.factor)), "Done");
    EXPECT_EQ(pipe.Output(), c.expected);
  }
}

TEST(Unreduce, UsesTheFollowerSetOfThePreviousByte) {
  // Sets are read for 255 down to 0. Byte 0 (the start) is followed by {'x', 'y'}, 'y' by
  // {'z'}; the others have none.
  BitWriter w;
  for (int x = 255; x >= 0; --x) {
    if (x == 'y') {
      w.Put(1, 6).Put('z', 8);
    } else if (x == 0) {
      w.Put(2, 6).Put('x', 8).Put('y', 8);
    } else {
      w.Put(0, 6);
    }
  }
  w.Put(0, 1).Put(1, 1);  // index 1 of {x, y}: 'y'
  w.Put(0, 1).Put(0, 1);  // index 0 of {z}: 'z'
  w.Put('k', 8);          // 'z' has no set: 8 plain bits
  Pipe pipe(w.Data(), 3);
  EXPECT_STREQ(ResultName(Unreduce(pipe.Io(), 1)), "Done");
  EXPECT_EQ(pipe.Output(), "yzk");
}

// ---------------------------------------------------------------------------------------------
// Explode

// Shannon-Fano codes as the format builds them from a tree's lengths: sorted by length
// (stable), then numbered from the last element on; sent first bit first.
struct Tree {
  std::vector<int> lengths;
  std::vector<uint32_t> codes;  // 16-bit codes, left-aligned
};

Tree MakeTree(std::vector<int> lengths) {
  Tree t{std::move(lengths), {}};
  const size_t n = t.lengths.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return t.lengths[a] < t.lengths[b]; });
  t.codes.assign(n, 0);
  uint32_t code = 0, increment = 0;
  int last_length = 0;
  for (size_t k = n; k-- > 0;) {
    const size_t i = order[k];
    code += increment;
    if (t.lengths[i] != last_length) {
      last_length = t.lengths[i];
      increment = 1u << (16 - last_length);
    }
    t.codes[i] = code;
  }
  return t;
}

// The tree description: a count byte, then runs of (repeat - 1) << 4 | (length - 1).
std::string DescribeTree(const std::vector<int>& lengths) {
  std::string runs;
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i] && run < 16) ++run;
    runs += static_cast<char>((run - 1) << 4 | (lengths[i] - 1));
    i += run;
  }
  return static_cast<char>(runs.size() - 1) + runs;
}

void PutSymbol(BitWriter& w, const Tree& t, int symbol) {
  const int len = t.lengths[static_cast<size_t>(symbol)];
  w.PutCode(t.codes[static_cast<size_t>(symbol)] >> (16 - len), len);
}

struct Token {
  int literal;  // -1 for a match
  uint32_t distance, length;
};
Token Lit(char c) { return {static_cast<unsigned char>(c), 0, 0}; }
Token Match(uint32_t distance, uint32_t length) { return {-1, distance, length}; }

// What the tokens stand for; bytes before the start are zeros.
std::string Expand(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (t.literal >= 0) {
      out += static_cast<char>(t.literal);
      continue;
    }
    for (uint32_t i = 0; i < t.length; ++i)
      out += t.distance > out.size() ? '\0' : out[out.size() - t.distance];
  }
  return out;
}

// Literal lengths that need a second table level: 1 to 7 bits once each, then 14 and 15.
std::vector<int> SkewedLiteralLengths() {
  std::vector<int> lengths(256, 15);
  const char common[] = "etaoins";
  for (int i = 0; i < 7; ++i) lengths[static_cast<unsigned char>(common[i])] = i + 1;
  int fourteen = 0;
  for (int s = 0; s < 256 && fourteen < 7; ++s)
    if (lengths[static_cast<size_t>(s)] == 15) lengths[static_cast<size_t>(s)] = 14, ++fourteen;
  return lengths;
}

// Distance codes of 2 to 8 bits: longer than a 7-bit first table.
std::vector<int> SkewedMatchLengths() {
  std::vector<int> lengths(64, 8);  // 2, 3, 4, 5 bits once each, 20 of 6, 16 of 7, 24 of 8
  for (int i = 0; i < 40; ++i) lengths[static_cast<size_t>(i)] = i < 4 ? i + 2 : (i < 24 ? 6 : 7);
  return lengths;
}

double Kraft(const std::vector<int>& lengths) {
  double sum = 0;
  for (int l : lengths) sum += 1.0 / (1 << l);
  return sum;
}

std::string Implode(uint16_t flags, const std::vector<Token>& tokens) {
  const bool big = (flags & 2) != 0;
  const bool three = (flags & 4) != 0;
  const Tree literals = MakeTree(SkewedLiteralLengths());
  const Tree lengths = MakeTree(std::vector<int>(64, 6));
  std::vector<int> distance_lengths = SkewedMatchLengths();
  const Tree distances = MakeTree(distance_lengths);
  std::string out;
  if (three) out += DescribeTree(literals.lengths);
  out += DescribeTree(lengths.lengths) + DescribeTree(distances.lengths);
  BitWriter w;
  const int low_bits = big ? 7 : 6;
  const uint32_t min_length = three ? 3 : 2;
  for (const Token& t : tokens) {
    if (t.literal >= 0) {
      w.Put(1, 1);
      if (three)
        PutSymbol(w, literals, t.literal);
      else
        w.Put(static_cast<uint32_t>(t.literal), 8);
      continue;
    }
    w.Put(0, 1);
    const uint32_t d = t.distance - 1;
    w.Put(d & ((1u << low_bits) - 1), low_bits);
    PutSymbol(w, distances, static_cast<int>(d >> low_bits));
    const uint32_t l = t.length - min_length;
    PutSymbol(w, lengths, static_cast<int>(std::min<uint32_t>(l, 63)));
    if (l >= 63) w.Put(l - 63, 8);
  }
  return out + w.Data();
}

TEST(Explode, TreeLengthsUsedByTheTestsAreComplete) {
  EXPECT_DOUBLE_EQ(Kraft(SkewedLiteralLengths()), 1.0);
  EXPECT_DOUBLE_EQ(Kraft(SkewedMatchLengths()), 1.0);
}

TEST(Explode, DecodesAllFourFormsWithLongAndEarlyMatches) {
  struct Form {
    uint16_t flags;
    uint32_t longest;  // the longest match: base of code 63 plus 255
    uint32_t farthest;
  };
  const Form kForms[] = {{0, 320, 4096}, {2, 320, 8192}, {4, 321, 4096}, {6, 321, 8192}};
  for (const Form& form : kForms) {
    SCOPED_TRACE("flags " + std::to_string(form.flags));
    const uint32_t shortest = (form.flags & 4) ? 3 : 2;
    std::vector<Token> tokens = {Match(7, shortest)};  // before the first byte: zeros
    for (char c : std::string("the quick brown fox jumps over the lazy dog; "))
      tokens.push_back(Lit(c));
    tokens.push_back(Match(1, 40));             // repeats the blank
    tokens.push_back(Match(45, form.longest));  // overlapping, code 63 with its extension
    for (int i = 0; i < 9000; ++i) tokens.push_back(Lit(static_cast<char>(i * 13 % 256)));
    tokens.push_back(Match(form.farthest, 100));
    tokens.push_back(Match(64, shortest + 62));  // code 62: no extension
    tokens.push_back(Lit('e'));
    const std::string expected = Expand(tokens);
    // The distance table's first level is wider for entries above 200,000 compressed bytes.
    for (int64_t compressed : {int64_t{200000}, int64_t{200001}}) {
      SCOPED_TRACE(compressed);
      Pipe pipe(Implode(form.flags, tokens), static_cast<int64_t>(expected.size()));
      pipe.Area().CompressedLeft = compressed;
      EXPECT_STREQ(ResultName(Explode(pipe.Io(), form.flags)), "Done");
      EXPECT_TRUE(pipe.Output() == expected) << pipe.Output().size() << " / " << expected.size();
    }
  }
}

TEST(Explode, BadTreesEndTheEntryWithNothingWritten) {
  const std::string uniform = DescribeTree(std::vector<int>(64, 6));
  const std::string tokens = BitWriter().Put(1, 1).Put('a', 8).Data();
  struct Case {
    const char* label;
    std::string input;
  };
  const Case kCases[] = {
      {"more lengths than codes", DescribeTree(std::vector<int>(65, 6)) + uniform + tokens},
      {"fewer lengths than codes", uniform + DescribeTree(std::vector<int>(63, 6)) + tokens},
      {"over-subscribed", DescribeTree(std::vector<int>(64, 5)) + uniform + tokens},
      {"incomplete", uniform + DescribeTree(std::vector<int>(64, 7)) + tokens},
      {"data ends inside a tree", uniform.substr(0, 3)},
      {"no data", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Pipe pipe(c.input, 1);
    EXPECT_STREQ(ResultName(Explode(pipe.Io(), 0)), "BadData");
    EXPECT_EQ(pipe.Flushes(), 0);
    EXPECT_EQ(pipe.Output(), "");
  }
}

// Unreduce and explode count the entry's size down; unshrink runs to the end of its data.
TEST(LegacyDecoders, ProduceNothingForNoSizeAndStopWhenTheDataEnds) {
  const std::vector<Token> tokens = {Lit('a'), Lit('b'), Match(2, 10)};
  struct Decoder {
    const char* label;
    std::string input;
    std::string all;  // what the input holds
    TLegacyResult (*run)(TLegacyIo&);
  };
  const Decoder kDecoders[] = {
      {"unreduce", ReducedPlain("abc"), "abc", [](TLegacyIo& io) { return Unreduce(io, 2); }},
      {"explode, two trees", Implode(0, tokens), Expand(tokens),
       [](TLegacyIo& io) { return Explode(io, 0); }},
      {"explode, three trees", Implode(6, tokens), Expand(tokens),
       [](TLegacyIo& io) { return Explode(io, 6); }},
  };
  struct Size {
    const char* label;
    int64_t size;
    const char* result;
    size_t produced;  // bytes of `all`
  };
  const Size kSizes[] = {
      {"size 0", 0, "Done", 0},
      {"low 32 bits negative", int64_t{0x80000000}, "Done", 0},
      {"size 2^32 + 2 counts as 2", (int64_t{1} << 32) + 2, "Done", 2},
      // The size claims far more than the data holds; explode's input repeats its last byte
      // past the end, and neither decoder may live on that.
      {"data ends early", 0x7FFFFFFF, "InputEnded", std::string::npos},
  };
  for (const Decoder& d : kDecoders) {
    for (const Size& c : kSizes) {
      SCOPED_TRACE(std::string(d.label) + ", " + c.label);
      Pipe pipe(d.input, c.size);
      EXPECT_STREQ(ResultName(d.run(pipe.Io())), c.result);
      EXPECT_EQ(pipe.Output(), d.all.substr(0, c.produced));
    }
  }
}

// Damaged data never makes a decoder index past its tables or run on: random bytes, and good
// imploded streams with one byte changed, through every decoder and setting (the sanitizer
// build checks every access).
TEST(LegacyDecoders, EndOnDamagedAndRandomInput) {
  std::mt19937 random(20240611);
  std::vector<std::string> inputs;
  for (int i = 0; i < 150; ++i) {
    std::string bytes(random() % 600, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    inputs.push_back(bytes);
  }
  std::vector<Token> tokens;
  for (char c : std::string("damaged streams end cleanly; ")) tokens.push_back(Lit(c));
  tokens.push_back(Match(30, 200));
  tokens.push_back(Match(4000, 20));
  for (uint16_t flags : {0, 2, 4, 6}) {
    const std::string good = Implode(flags, tokens);
    for (size_t at = 0; at < good.size(); at += 3) {
      std::string bad = good;
      bad[at] = static_cast<char>(bad[at] ^ (1 << (at % 8)));
      inputs.push_back(bad);
    }
  }
  constexpr int64_t kSize = 1 << 16;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    {
      Pipe pipe(inputs[i], kSize);
      Unshrink(pipe.Io());
    }
    for (int factor = 1; factor <= 4; ++factor) {
      Pipe pipe(inputs[i], kSize);
      Unreduce(pipe.Io(), factor);
      EXPECT_LE(pipe.Output().size(), size_t{kSize} + 385);  // the last copy may overshoot
    }
    for (uint16_t flags : {0, 2, 4, 6}) {
      Pipe pipe(inputs[i], kSize);
      Explode(pipe.Io(), flags);
      EXPECT_LE(pipe.Output().size(), size_t{kSize} + 321);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Through the reader

TEST(LegacyEntries, ExtractInOneRunAndADamagedEntryDoesNotStopIt) {
  const std::string text = "abababa";
  const std::vector<Token> tokens = {Lit('x'), Lit('y'), Match(2, 20), Lit('z')};
  const std::string imploded = Expand(tokens);
  ArchiveWriter writer;
  auto add = [&](const char* name, const std::string& data, uint16_t method, std::string payload,
                 uint16_t flags = 0) {
    ziptest::Entry& e = writer.Add(name, data, method);
    e.Payload = std::move(payload);
    e.Flags = flags;
  };
  add("a.shr", text, 1, ShrinkCodes(Nine({'a', 'b', 257, 259})));
  add("b.red", "hello", 3, ReducedPlain("hello"));
  add("c.shr", text, 1, ShrinkCodes(Nine({300, 301, 'a'})));  // damaged
  add("d.imp", imploded, 6, Implode(4, tokens), 4);
  // Decodes to more than its recorded size: nothing past the size is written.
  add("e.shr", "ab", 1, ShrinkCodes(Nine({'a', 'b', 257})));
  add("f.red", "hello", 5, ReducedPlain("hello"));
  TempFile file(writer.Build());

  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.SetOverwriteMode(Always);
  reader.ReadDirectory();
  std::vector<int32_t> bad;
  std::vector<std::string> done;
  reader.OnBadCRC = [&](TObject*, uint32_t, uint32_t, int32_t index) { bad.push_back(index); };
  reader.OnEndUnZip = [&](TObject*, int32_t index, const std::string&) {
    done.push_back(reader.EntryPath(index));
  };
  TMemoryStream all;
  EXPECT_EQ(reader.ExtractToStream(&all, "*"), 4);
  EXPECT_EQ(done, (std::vector<std::string>{"a.shr", "b.red", "d.imp", "f.red"}));
  EXPECT_EQ(bad.size(), 2u);

  const struct {
    int32_t index;
    std::string expected;
    int32_t written;
  } kEntries[] = {{0, text, 1}, {1, "hello", 1}, {3, imploded, 1}, {4, "", 0}, {5, "hello", 1}};
  for (const auto& e : kEntries) {
    SCOPED_TRACE(reader.EntryPath(e.index));
    TMemoryStream out;
    EXPECT_EQ(reader.ExtractEntryToStream(&out, e.index), e.written);
    EXPECT_EQ(out.ToString(), e.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Third-party archives

// Stored names that unzip can be asked for one at a time, by the reader's path of each.
std::map<std::string, std::string> UnzipNames(const std::string& archive) {
  std::string listing;
  std::map<std::string, std::string> names;
  if (!RunCommand("unzip -Z1 " + Quote(archive) + " 2>/dev/null", listing)) return names;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string name = listing.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name.find_first_of("*?[]\\") != std::string::npos) continue;
    std::string path = name;
    std::replace(path.begin(), path.end(), '/', '\\');
    names[path] = name;
  }
  return names;
}

TEST(LegacyCorpus, EveryEntryComesOutWithItsStoredCrc) {
  const auto dir = ziptest::CorpusDir();
  if (!dir || !std::filesystem::is_directory(*dir + "/legacy"))
    GTEST_SKIP() << "no legacy archives in the corpus";
  std::string ignored;
  const bool have_unzip = RunCommand("command -v unzip >/dev/null 2>&1", ignored);

  std::vector<std::string> archives;
  for (const auto& item : std::filesystem::directory_iterator(*dir + "/legacy"))
    if (item.is_regular_file()) archives.push_back(item.path().string());
  std::sort(archives.begin(), archives.end());

  std::map<uint16_t, int> by_method;
  std::set<uint16_t> implode_forms;
  int compared = 0;
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    TZipReader reader(nullptr);
    reader.SetZipName(archive);
    reader.SetOverwriteMode(Always);
    ASSERT_NO_THROW(reader.ReadDirectory());
    const auto names = have_unzip ? UnzipNames(archive) : std::map<std::string, std::string>();
    for (int32_t i = 0; i < reader.EntryCount(); ++i) {
      const TZipHeaderInfo* entry = reader.SortedEntries()->Entry(i);
      if (entry->FileName().empty()) continue;
      const std::string path = reader.EntryPath(i);
      SCOPED_TRACE(path);
      const uint16_t method = entry->CompressionMethod;
      TMemoryStream out;
      EXPECT_EQ(reader.ExtractEntryToStream(&out, i), 1);
      EXPECT_EQ(static_cast<uint64_t>(out.Size()), entry->GetUncompressedSize());
      ++by_method[method];
      if (method == 6) implode_forms.insert(entry->GeneralFlags & 6);

      const auto name = names.find(path);
      if (method == 2 || method == 3 || method == 4 || method == 5 || name == names.end()) continue;
      std::string expected;
      if (!RunCommand("unzip -p -qq " + Quote(archive) + " " + Quote(name->second) + " 2>/dev/null",
                      expected))
        continue;
      EXPECT_TRUE(out.ToString() == expected) << "sizes " << out.Size() << " / " << expected.size();
      ++compared;
    }
  }
  // The corpus holds every method (the hand-made streams above cover the implode forms it
  // lacks).
  for (uint16_t method = 1; method <= 6; ++method) EXPECT_GT(by_method[method], 0) << method;
  if (have_unzip) {
    EXPECT_GT(compared, 100);
  }
  std::printf("legacy entries by method:");
  for (const auto& [method, count] : by_method) std::printf(" %u:%d", method, count);
  std::printf("; implode forms:");
  for (uint16_t form : implode_forms) std::printf(" %u", form);
  std::printf("; %d compared with unzip\n", compared);
}

}  // namespace
