#include "tools/swf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tools/swf_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes int so that characters and numbers can stand in one list without casts; each value keeps
// its low byte.
Bytes Of(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

// Works on its own copy of the bytes and appends the string by its length, so zero bytes inside it
// are kept.
Bytes Cat(Bytes a, const std::string& s) {
  a.insert(a.end(), s.begin(), s.end());
  return a;
}

// Gives the first tag with the code, or nullptr. The pointer refers into the file's tag list, so
// the file must stay alive.
const TSwfTag* FindTag(const TSwfFile& f, uint16_t code) {
  for (const TSwfTag& t : f.tags) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

TEST(SwfBits, FieldWidthsHoldTheirValues) {
  struct Case {
    int32_t value;
    int bitsSigned;
  };
  // The widths are the smallest in two's complement: 255 needs 8 bits and a sign bit, while -256
  // just fits in 9. 11000 lies between 2^13 and 2^14, so it takes 14 bits and the sign.
  const Case kCases[] = {{0, 1}, {1, 2}, {-1, 1}, {-2, 2}, {255, 9}, {-256, 9}, {11000, 15}, {-16384, 15}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TSwfBits::BitsSigned(c.value), c.bitsSigned);
    TSwfBits bits;
    bits.SB(c.value, c.bitsSigned);
    // Kept in a named variable because TBitReader holds a reference to it.
    Bytes data = bits.Data();
    TBitReader r(data, 0);
    EXPECT_EQ(r.SB(c.bitsSigned), c.value);
  }
}

TEST(SwfMovie, HeaderOfAStandardStageMatchesTheKnownBytes) {
  TSwfMovie movie(550, 400, 24.0, 6);  // version 6: no FileAttributes tag
  movie.ShowFrame();
  // The rectangle takes 5 + 4 * 15 = 65 bits, padded to 9 bytes. With 8 bytes before it, 4 for
  // rate and count, and two empty tags of 2 bytes each, the file has 25 bytes, so its length fits
  // in the first length byte.
  Bytes swf = movie.Finish();
  // "FWS", version, length, RECT 0..11000 x 0..8000 twips in 15-bit fields, 24.0 fps, 1 frame.
  Bytes head = Of({'F', 'W', 'S', 6, static_cast<int>(swf.size()), 0, 0, 0, 0x78, 0x00, 0x05, 0x5F, 0x00,
                   0x00, 0x0F, 0xA0, 0x00, 0x00, 0x18, 0x01, 0x00});
  // Must stop the test on failure, or the slice below would run past the end.
  ASSERT_GE(swf.size(), head.size());
  EXPECT_EQ(Bytes(swf.begin(), swf.begin() + static_cast<long>(head.size())), head);
  // ShowFrame then End, both with short headers and no body.
  EXPECT_EQ(Bytes(swf.end() - 4, swf.end()), Of({0x40, 0x00, 0x00, 0x00}));
}

TEST(SwfMovie, ReadsBackAsTheTagsWritten) {
  TSwfMovie movie(320, 240, 12.5);
  movie.SetBackgroundColor({1, 2, 3});
  TSwfShape box;
  box.Rect(0, 0, 10, 10, box.SolidFill({9, 9, 9}));
  uint16_t id = movie.DefineShape(box);
  movie.Place(1, id, 5, 6, "box");
  movie.ShowFrame();
  TSwfActions stop;
  stop.Stop();
  movie.DoAction(stop);
  movie.ShowFrame();
  Bytes swf = movie.Finish();

  TSwfFile f = ReadSwf(swf);
  EXPECT_EQ(std::string(f.signature), "FWS");
  EXPECT_EQ(f.version, 8);
  EXPECT_EQ(f.fileLength, swf.size());
  // A pixel is 20 twips: 320 * 20 = 6400.
  EXPECT_EQ(f.xMax, 6400);
  EXPECT_EQ(f.yMax, 4800);
  EXPECT_EQ(f.frameRate, 0x0C80);  // 12.5 in 8.8
  EXPECT_EQ(f.frameCount, 2);
  std::vector<uint16_t> codes;
  for (const TSwfTag& t : f.tags) codes.push_back(t.code);
  // Pins the order as well as the set of tags; the fixed indices used below rest on it.
  EXPECT_EQ(codes, (std::vector<uint16_t>{swfFileAttributes, swfSetBackgroundColor, swfDefineShape3,
                                          swfPlaceObject2, swfShowFrame, swfDoAction, swfShowFrame, swfEnd}));
  EXPECT_EQ(f.tags[1].body, Of({1, 2, 3}));
  EXPECT_EQ(f.tags[5].body, Of({0x07, 0x00}));

  // PlaceObject2: HasName, HasMatrix, HasCharacter; depth 1; the shape; translate (100, 120) twips.
  TBitReader r(f.tags[3].body, 0);
  // 0x26 is 0x20 for the name, 0x04 for the matrix and 0x02 for the character.
  EXPECT_EQ(r.U8(), 0x26);
  EXPECT_EQ(r.U16(), 1);
  EXPECT_EQ(r.U16(), id);
  EXPECT_EQ(r.UB(1), 0u);  // no scale
  EXPECT_EQ(r.UB(1), 0u);  // no rotation
  int n = static_cast<int>(r.UB(5));
  EXPECT_EQ(r.SB(n), 100);
  EXPECT_EQ(r.SB(n), 120);
  // The matrix may end inside a byte; String reads through U8, which skips the padding bits first.
  EXPECT_EQ(r.String(), "box");
  EXPECT_EQ(r.Pos(), f.tags[3].body.size());
}

TEST(SwfMovie, CompressedFormHoldsTheSameTags) {
  // Builds the same movie twice, so the two forms differ in compression alone.
  auto make = [] {
    TSwfMovie movie(100, 100, 24);
    TSwfActions a;
    for (int i = 0; i < 50; ++i) a.Push({"repeated text compresses well"}).Pop();
    movie.DoAction(a);
    movie.ShowFrame();
    return movie;
  };
  TSwfMovie plain = make(), packed = make();
  Bytes fws = plain.Finish(false), cws = packed.Finish(true);
  EXPECT_LT(cws.size(), fws.size());
  TSwfFile a = ReadSwf(fws), b = ReadSwf(cws);
  EXPECT_EQ(std::string(b.signature), "CWS");
  EXPECT_EQ(a.fileLength, b.fileLength);  // both give the uncompressed length
  ASSERT_EQ(a.tags.size(), b.tags.size());
  for (size_t i = 0; i < a.tags.size(); ++i) EXPECT_EQ(a.tags[i].body, b.tags[i].body);
}

TEST(SwfMovie, TagHeaderTurnsLongAtSixtyThreeBytes) {
  // Version 6 writes no FileAttributes tag, so index 0 is the first tag added here and the fourth
  // is End.
  TSwfMovie movie(10, 10, 1, 6);
  // 62 is the longest short form, because 63 is 0x3F, the mark of a long header. 70000 also needs
  // more than 16 bits of length.
  movie.Tag(77, Bytes(62, 0xAA));
  movie.Tag(77, Bytes(63, 0xBB));
  movie.Tag(77, Bytes(70000, 0xCC));
  TSwfFile f = ReadSwf(movie.Finish());
  ASSERT_EQ(f.tags.size(), 4u);
  EXPECT_FALSE(f.tags[0].longHeader);
  EXPECT_EQ(f.tags[0].body.size(), 62u);
  EXPECT_TRUE(f.tags[1].longHeader);
  EXPECT_EQ(f.tags[1].body.size(), 63u);
  EXPECT_EQ(f.tags[2].body.size(), 70000u);
}

TEST(SwfMovie, BitmapIsStoredPremultipliedAndCompressed) {
  TSwfMovie movie(10, 10, 1);
  uint16_t id = movie.DefineBitsLossless(2, 1, {0xFF102030u, 0x80FF0000u});
  TSwfFile f = ReadSwf(movie.Finish());
  const TSwfTag* tag = FindTag(f, swfDefineBitsLossless2);
  ASSERT_NE(tag, nullptr);
  TBitReader r(tag->body, 0);
  EXPECT_EQ(r.U16(), id);
  EXPECT_EQ(r.U8(), 5);  // 32-bit ARGB
  EXPECT_EQ(r.U16(), 2);
  EXPECT_EQ(r.U16(), 1);
  // The fields before the pixels take 2 + 1 + 2 + 2 = 7 bytes, and two pixels of 4 bytes inflate
  // to 8. The second has alpha 0x80, so its red 0xFF is stored as 255 * 128 / 255 = 0x80.
  Bytes pixels = Inflate(tag->body.data() + 7, tag->body.size() - 7, 8);
  EXPECT_EQ(pixels, Of({0xFF, 0x10, 0x20, 0x30, 0x80, 0x80, 0x00, 0x00}));

  // Two by two needs four pixels and gets three; the next call has no width.
  EXPECT_THROW(movie.DefineBitsLossless(2, 2, {0, 0, 0}), std::invalid_argument);
  EXPECT_THROW(movie.DefineBitsLossless(0, 1, {}), std::invalid_argument);
}

TEST(SwfMovie, SoundIsStoredAsLittleEndianSamplesAndStartsWithItsLoops) {
  TSwfMovie movie(10, 10, 1);
  uint16_t id = movie.DefineSound(22050, {0x0102, -2});
  movie.StartSound(id, 300);
  movie.StartSound(id);
  TSwfFile f = ReadSwf(movie.Finish());
  ASSERT_EQ(f.tags.size(), 5u);  // file attributes first, End last
  EXPECT_EQ(f.tags[1].code, swfDefineSound);
  // Uncompressed little-endian (3), 22 kHz (2), 16-bit, mono; two samples.
  EXPECT_EQ(f.tags[1].body, Of({static_cast<uint8_t>(id), 0, 0x3A, 2, 0, 0, 0, 0x02, 0x01, 0xFE, 0xFF}));
  EXPECT_EQ(f.tags[2].code, swfStartSound);
  EXPECT_EQ(f.tags[2].body, Of({static_cast<uint8_t>(id), 0, 0x04, 0x2C, 0x01}));
  EXPECT_EQ(f.tags[3].body, Of({static_cast<uint8_t>(id), 0, 0}));

  EXPECT_THROW(movie.DefineSound(8000, {0}), std::invalid_argument);
  EXPECT_THROW(movie.DefineSound(44100, {}), std::invalid_argument);
}

TEST(SwfMovie, EditTextCarriesFontColourLayoutAndText) {
  TSwfMovie movie(100, 100, 1);
  uint16_t font = movie.DefineDeviceFont("_serif", true);
  TSwfEditText t;
  t.x = 1, t.y = 2, t.w = 50, t.h = 20;
  t.fontId = font;
  t.fontSize = 14;
  t.color = {10, 20, 30, 255};
  t.align = TSwfEditText::Center;
  t.multiline = t.wordWrap = true;
  t.variable = "v";
  t.text = "Caf\u00e9 \u2013 page";
  movie.DefineEditText(t);
  TSwfFile f = ReadSwf(movie.Finish());

  const TSwfTag* fontTag = FindTag(f, swfDefineFont2);
  ASSERT_NE(fontTag, nullptr);
  // id, flags (bold), language, name length, name, no glyphs, code table offset
  Bytes expectedFont = Cat(Of({font, 0, 0x01, 1, 6}), "_serif");
  // A glyph count of 0, then the offset 2: it is counted from the offset field itself, which is 2
  // bytes long, so the empty code table starts right after it.
  for (int b : {0, 0, 2, 0}) expectedFont.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(fontTag->body, expectedFont);

  const TSwfTag* textTag = FindTag(f, swfDefineEditText);
  ASSERT_NE(textTag, nullptr);
  TBitReader r(textTag->body, 0);
  r.U16();
  int n = static_cast<int>(r.UB(5));
  // The order is xMin, xMax, yMin, yMax in twips: 1 * 20, (1 + 50) * 20, 2 * 20 and (2 + 20) * 20.
  EXPECT_EQ(r.SB(n), 20);
  EXPECT_EQ(r.SB(n), 1020);
  EXPECT_EQ(r.SB(n), 40);
  EXPECT_EQ(r.SB(n), 440);
  uint8_t f1 = r.U8(), f2 = r.U8();
  EXPECT_EQ(f1 & 0x80, 0x80);  // HasText
  EXPECT_EQ(f1 & 0x61, 0x61);  // WordWrap, Multiline, HasFont
  EXPECT_EQ(f2 & 0x20, 0x20);  // HasLayout
  EXPECT_EQ(f2 & 0x01, 0);     // device font, no outlines
  EXPECT_EQ(r.U16(), font);
  EXPECT_EQ(r.U16(), 280);  // 14 px in twips
  // A braced list is evaluated from left to right, so the four reads follow the byte order;
  // function arguments would not promise that.
  EXPECT_EQ((Bytes{r.U8(), r.U8(), r.U8(), r.U8()}), Of({10, 20, 30, 255}));
  EXPECT_EQ(r.U8(), 2);  // centred
  // Skips the rest of the layout, four 16-bit fields, to reach the variable name.
  for (int i = 0; i < 4; ++i) r.U16();
  EXPECT_EQ(r.String(), "v");
  EXPECT_EQ(r.String(), t.text);
  EXPECT_EQ(r.Pos(), textTag->body.size());
}

TEST(SwfMovie, ButtonActionsAreFoundThroughTheirOffsets) {
  TSwfMovie movie(100, 100, 1);
  TSwfShape look;
  look.Rect(0, 0, 10, 10, look.SolidFill({1, 1, 1}));
  uint16_t shape = movie.DefineShape(look);
  TSwfButton b;
  b.upId = shape;
  b.onRelease.FsCommand("fullscreen", "true");
  b.keyCode = 2;
  b.onKey.Stop();
  movie.DefineButton(b);
  TSwfFile f = ReadSwf(movie.Finish());
  const TSwfTag* tag = FindTag(f, swfDefineButton2);
  ASSERT_NE(tag, nullptr);
  const Bytes& body = tag->body;
  TBitReader r(body, 0);
  r.U16();
  EXPECT_EQ(r.U8(), 0);
  size_t actionOffset = r.U16();
  // The offset is counted from its own field, which starts at byte 3 after the 2-byte id and the
  // flags byte.
  size_t conds = 3 + actionOffset;
  // Guards the direct indexing and the slices that follow.
  ASSERT_LT(conds, body.size());
  EXPECT_EQ(body[conds - 1], 0);  // CharacterEndFlag right before the actions

  TBitReader c(body, conds);
  uint16_t size = c.U16();
  EXPECT_EQ(c.U16(), 0x0008);  // released over the button
  // The size covers the whole condition, its own 2 bytes and the 2 flag bytes included. The
  // actions thus start at conds + 4, and the next condition at conds + size.
  Bytes release(body.begin() + static_cast<long>(conds + 4), body.begin() + static_cast<long>(conds + size));
  TSwfActions expected;
  expected.FsCommand("fullscreen", "true");
  EXPECT_EQ(release, expected.Code());
  TBitReader k(body, conds + size);
  EXPECT_EQ(k.U16(), 0);         // the last condition
  // The key code sits in the upper 7 bits of the condition flags, above the 9 mouse bits.
  EXPECT_EQ(k.U16(), 2u << 9);   // key code 2: right arrow
  EXPECT_EQ(Bytes(body.end() - 2, body.end()), Of({0x07, 0x00}));
}

// Walks the shape records of a DefineShape3 body: every layer must close on its start point
// and stay inside the declared bounds.
TEST(SwfShape, EveryPrimitiveClosesInsideItsBounds) {
  struct Case {
    const char* name;
    std::function<void(TSwfShape&)> draw;
  };
  const Case kCases[] = {
      {"rect", [](TSwfShape& s) { s.Rect(10, 20, 100, 50, s.SolidFill({1, 2, 3})); }},
      {"round rect", [](TSwfShape& s) { s.RoundRect(5, 5, 60, 40, 8, s.SolidFill({1, 2, 3}), s.LineStyle(2, {})); }},
      {"ellipse", [](TSwfShape& s) { s.Ellipse(50, 40, 30, 20, s.LinearGradient(20, 20, 60, 40, true, {{0, {}}, {255, {}}})); }},
      {"triangle and rect", [](TSwfShape& s) {
         s.Polygon({{0, 0}, {40, 10}, {5, 30}}, s.SolidFill({}));
         // Negative coordinates make sure that the bounds don't simply start at 0.
         s.Rect(-10, -10, 5, 400, s.BitmapFill(7, 4, 4, -10, -10, 5, 400));
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TSwfShape shape;
    c.draw(shape);
    TSwfMovie movie(10, 10, 1);
    movie.DefineShape(shape);
    TSwfFile f = ReadSwf(movie.Finish());
    const TSwfTag* tag = FindTag(f, swfDefineShape3);
    ASSERT_NE(tag, nullptr);
    TBitReader r(tag->body, 0);
    r.U16();
    int n = static_cast<int>(r.UB(5));
    int32_t xMin = r.SB(n), xMax = r.SB(n), yMin = r.SB(n), yMax = r.SB(n);
    EXPECT_EQ(r.U8(), 0);  // fill styles up front
    EXPECT_EQ(r.U8(), 0);  // line styles up front
    // Index widths for the styles; each new style block replaces them.
    int fillBits = static_cast<int>(r.UB(4)), lineBits = static_cast<int>(r.UB(4));
    // x and y are the pen in twips, startX and startY the point where the current layer began.
    int32_t x = 0, y = 0, startX = 0, startY = 0;
    int layers = 0;
    auto inside = [&] {
      EXPECT_TRUE(x >= xMin && x <= xMax && y >= yMin && y <= yMax) << x << "," << y;
    };
    // Called when the next layer begins and once after the last; before the first layer there is
    // nothing to compare.
    auto closeLayer = [&] {
      if (layers > 0) {
        EXPECT_EQ(x, startX);
        EXPECT_EQ(y, startY);
      }
    };
    while (true) {
      // A first bit of 0 marks a style change or the end, 1 an edge.
      if (r.UB(1) == 0) {
        uint32_t flags = r.UB(5);
        if (flags == 0) break;  // EndShapeRecord
        if (flags & 0x10) {     // new styles: skip the arrays by their own counts
          closeLayer();
          // The style arrays start on a byte boundary, though the flags before them end inside a
          // byte.
          r.Align();
          uint8_t fills = r.U8();
          for (int i = 0; i < fills; ++i) {
            uint8_t type = r.U8();
            if (type == 0x00) {
              r.U32();
              continue;
            }
            // Type 0x41 is a bitmap fill and has the bitmap's id before its matrix.
            if (type == 0x41) r.U16();
            // In the matrix, scale and rotation are optional pairs, each with its own width; the
            // translation is always there.
            bool hasScale = r.UB(1);
            if (hasScale) { int k = static_cast<int>(r.UB(5)); r.SB(k); r.SB(k); }
            bool hasRotate = r.UB(1);
            if (hasRotate) { int k = static_cast<int>(r.UB(5)); r.SB(k); r.SB(k); }
            int k = static_cast<int>(r.UB(5));
            r.SB(k);
            r.SB(k);
            if (type == 0x10) {
              uint8_t stops = r.U8();
              // A stop is a ratio byte and a colour of 4 bytes.
              for (int s = 0; s < stops; ++s) { r.U8(); r.U32(); }
            }
          }
          uint8_t lines = r.U8();
          for (int i = 0; i < lines; ++i) { r.U16(); r.U32(); }
          fillBits = static_cast<int>(r.UB(4));
          lineBits = static_cast<int>(r.UB(4));
          ++layers;
          // The walk expects new styles in a record of their own: it goes to the next record
          // without reading move or style fields from this one.
          continue;
        }
        if (flags & 0x01) {
          int k = static_cast<int>(r.UB(5));
          // A move gives a position from the shape's origin, not a step from the pen, so it is
          // assigned and not added.
          x = startX = r.SB(k);
          y = startY = r.SB(k);
          inside();
        }
        if (flags & 0x02) r.UB(fillBits);
        if (flags & 0x04) {
          // Style numbers start again at 1 in each layer, and each layer here brings one fill.
          EXPECT_EQ(r.UB(fillBits), 1u);
        }
        if (flags & 0x08) r.UB(lineBits);
      } else if (r.UB(1) == 1) {  // straight edge
        // The stored width is 2 less than the real one, so 4 bits cover widths from 2 to 17.
        int k = static_cast<int>(r.UB(4)) + 2;
        // A first flag of 1 means both deltas follow. Otherwise one more bit chooses: 1 for a
        // vertical step, 0 for a horizontal one.
        if (r.UB(1)) {
          x += r.SB(k);
          y += r.SB(k);
        } else if (r.UB(1)) {
          y += r.SB(k);
        } else {
          x += r.SB(k);
        }
        inside();
      } else {  // curved edge: control point, then anchor
        int k = static_cast<int>(r.UB(4)) + 2;
        x += r.SB(k);
        y += r.SB(k);
        // The control point is checked too: a quadratic curve stays within the triangle of its
        // start, control and end points, so the curve is inside when these are. The anchor is
        // relative to the control point.
        inside();
        x += r.SB(k);
        y += r.SB(k);
        inside();
      }
    }
    closeLayer();
    // Each primitive makes one layer, even with both fill and line. The std::string makes this
    // compare text, not pointers.
    EXPECT_EQ(layers, c.name == std::string("triangle and rect") ? 2 : 1);
    r.Align();
    EXPECT_EQ(r.Pos(), tag->body.size());
  }
}

TEST(SwfShape, UnknownStylesAndShortPathsAreRefused) {
  TSwfShape s;
  EXPECT_THROW(s.Rect(0, 0, 1, 1, 1), std::invalid_argument);
  EXPECT_THROW(s.Rect(0, 0, 1, 1, 0, 3), std::invalid_argument);
  EXPECT_THROW(s.Polygon({{0, 0}}, 0), std::invalid_argument);
  EXPECT_THROW(s.LinearGradient(0, 0, 1, 1, false, {}), std::invalid_argument);
  EXPECT_TRUE(s.Empty());
}

TEST(SwfActions, EncodesEachActionByteForByte) {
  struct Case {
    const char* name;
    std::function<void(TSwfActions&)> write;
    // The bytes without the closing zero, which Code() adds and Code(false) leaves out. In the
    // load cases the strings "p.swf" and "clip" have two zeros between them: the first ends one
    // string, the second is the type byte of the next.
    Bytes expected;
  };
  const Case kCases[] = {
      {"push string", [](TSwfActions& a) { a.Push({"a"}); }, Of({0x96, 3, 0, 0, 'a', 0})},
      {"push integer", [](TSwfActions& a) { a.Push({5}); }, Of({0x96, 5, 0, 7, 5, 0, 0, 0})},
      {"push negative", [](TSwfActions& a) { a.Push({-1}); }, Of({0x96, 5, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF})},
      // doubles are stored high 32 bits first, each half little-endian
      {"push double", [](TSwfActions& a) { a.Push({1.5}); }, Of({0x96, 9, 0, 6, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0})},
      {"push others", [](TSwfActions& a) { a.Push({true, TSwfActions::TNull{}, TSwfActions::TUndefined{}, TSwfActions::TRegister{2}}); },
       Of({0x96, 6, 0, 5, 1, 2, 3, 4, 2})},
      {"fscommand", [](TSwfActions& a) { a.FsCommand("fullscreen", "true"); },
       Cat(Of({0x83, 26, 0}), std::string("FSCommand:fullscreen\0true\0", 26))},
      {"goto frame", [](TSwfActions& a) { a.GotoFrame(1).Play(); }, Of({0x81, 2, 0, 1, 0, 0x06})},
      {"loadMovie", [](TSwfActions& a) { a.LoadMovie("p.swf", "clip"); },
       Cat(Cat(Of({0x96, 13, 0, 0}), std::string("p.swf\0\0clip\0", 12)), std::string("\x9A\x01\x00\x40", 4))},
      {"loadVariables", [](TSwfActions& a) { a.LoadVariables("v.txt", "_root"); },
       Cat(Cat(Of({0x96, 14, 0, 0}), std::string("v.txt\0\0_root\0", 13)), std::string("\x9A\x01\x00\xC0", 4))},
      {"store register", [](TSwfActions& a) { a.StoreRegister(1); }, Of({0x87, 1, 0, 1})},
      {"simple ops", [](TSwfActions& a) { a.GetVariable().SetMember().CallMethod().NewObject().Stop(); },
       Of({0x1C, 0x4F, 0x52, 0x40, 0x07})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TSwfActions a;
    c.write(a);
    EXPECT_EQ(a.Code(false), c.expected);
    Bytes terminated = c.expected;
    terminated.push_back(0);
    EXPECT_EQ(a.Code(), terminated);
  }
  TSwfActions a;
  EXPECT_THROW(a.Op(0x96), std::invalid_argument);
}

TEST(SwfActions, BranchesLandOnTheirLabels) {
  TSwfActions a;
  auto top = a.NewLabel(), end = a.NewLabel();
  a.Bind(top);            // 0
  a.Push({true});         // 0..5
  a.If(end);              // 5..10
  a.Jump(top);            // 10..15
  a.Bind(end);            // 15
  a.Stop();
  // Branch offsets count from the end of the branch record. The first ends at 10 and goes to 15,
  // so it holds 5; the jump ends at 15 and goes back to 0, so it holds -15, stored as F1 FF.
  EXPECT_EQ(a.Code(false), Of({0x96, 2, 0, 5, 1, 0x9D, 2, 0, 5, 0, 0x99, 2, 0, 0xF1, 0xFF, 0x07}));

  TSwfActions dangling;
  dangling.Jump(dangling.NewLabel());
  // A label that was not bound has no position, and this shows up when the code is asked for.
  EXPECT_THROW(dangling.Code(), std::logic_error);
}

TEST(SwfActions, FunctionBodyFollowsItsRecord) {
  TSwfActions a;
  // The record length 8 covers the name, the parameter count, "x" and the size field, but not the
  // body. The body is 5 for the jump, 6 for the push and 1 each for the last two actions: 13. The
  // jump goes to the next action, so its offset is 0.
  a.DefineFunction("f", {"x"}, [](TSwfActions& body) {
    auto skip = body.NewLabel();
    body.Jump(skip).Bind(skip).PushPath("x").Return();
  });
  // name, one parameter "x", code size 13, then the body with its branch resolved inside it
  EXPECT_EQ(a.Code(false), Of({0x9B, 8, 0, 'f', 0, 1, 0, 'x', 0, 13, 0,
                               0x99, 2, 0, 0, 0, 0x96, 3, 0, 0, 'x', 0, 0x1C, 0x3E}));
}

TEST(SwfActions, CallsPushArgumentsLastFirstThenCountAndTarget) {
  TSwfActions call;
  call.Call("page.holder.loadMovie", {[](TSwfActions& x) { x.Push({"a.swf"}); },
                                      [](TSwfActions& x) { x.Push({"GET"}); }});
  TSwfActions expected;
  // The comparison is by bytes, so the grouping matters too: two values in one Push and two Push
  // records give different code.
  expected.Push({"GET"}).Push({"a.swf"}).Push({2}).Push({"page"}).GetVariable().Push({"holder"}).GetMember()
      .Push({"loadMovie"}).CallMethod();
  EXPECT_EQ(call.Code(), expected.Code());

  TSwfActions fn;
  fn.CallStatement("turn", {[](TSwfActions& x) { x.Push({-1}); }});
  TSwfActions fnExpected;
  // As a statement the call drops its result with Pop, so nothing stays on the stack.
  fnExpected.Push({-1}).Push({1}).Push({"turn"}).CallFunction().Pop();
  EXPECT_EQ(fn.Code(), fnExpected.Code());

  TSwfActions set;
  set.SetPath("a.b", [](TSwfActions& x) { x.New("XML", {}); });
  TSwfActions setExpected;
  // The object and the member name go on the stack before the value. For the constructor the
  // argument count 0 comes before the class name, both in one record.
  setExpected.Push({"a"}).GetVariable().Push({"b"}).Push({0, "XML"}).NewObject().SetMember();
  EXPECT_EQ(set.Code(), setExpected.Code());
}

}  // namespace
