// The sample book "Miso and the Lighthouse": a spread of two pages on an open book, the pages
// being small movies of their own drawn with shapes, one bitmap and device-font text. Nothing
// here comes from elsewhere: every picture is drawn by the functions below.
#include "tools/sample_book.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>

namespace {

using TPoints = std::vector<std::pair<double, double>>;
using TBody = TSwfActions::TBody;

// All layout below is in these stage units. The two pages fill x 100 to 860, which leaves 100 free
// on each side of a 960 wide stage for the arrows, and y 84 to 584, which leaves the strip below
// for the counter and the command buttons.
constexpr int kStageWidth = 960, kStageHeight = 640;
constexpr int kPageWidth = 380, kPageHeight = 500;
// The right page must start exactly where the left one ends, 100 + 380 = 480, because the blank
// paper is drawn as one rectangle two pages wide and the fold is shaded around kRightPageX.
constexpr double kLeftPageX = 100, kRightPageX = 480, kPageY = 84;

constexpr TSwfColor kPaper{251, 247, 236};
constexpr TSwfColor kInk{45, 38, 32};
constexpr TSwfColor kHeadingInk{110, 44, 30};
constexpr TSwfColor kMuted{140, 128, 112};
constexpr TSwfColor kFrameLine{150, 120, 90};

constexpr const char* kRunningTitle = "Miso and the Lighthouse";

TSwfColor Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return {r, g, b, a}; }

// The text is captured by value because the returned body runs after this call has ended, when the
// parameter no longer exists. The same holds for the two helpers that follow.
TBody PushText(const std::string& s) {
  return [s](TSwfActions& a) { a.Push({s}); };
}
TBody PushNumber(int n) {
  return [n](TSwfActions& a) { a.Push({n}); };
}
// Unlike the two helpers above, which fix their value while the movie is being built, this one
// emits a lookup, so the value is read when the script runs in the player.
TBody PushPathOf(const std::string& path) {
  return [path](TSwfActions& a) { a.PushPath(path); };
}

// Character ids of the three fonts. They are numbered by the movie that defined them, so a TFonts
// must not be carried over to another movie; each movie here calls DefineFonts for itself.
struct TFonts {
  uint16_t serif, serifBold, sansItalic;
};

// The names with a leading underscore are the player's generic device fonts, so no glyph outlines
// are defined here and the exact look depends on the machine that plays the movie.
TFonts DefineFonts(TSwfMovie& movie) {
  return {movie.DefineDeviceFont("_serif"), movie.DefineDeviceFont("_serif", true),
          movie.DefineDeviceFont("_sans", false, true)};
}

// Filled by position in brace lists, so the order of the fields is part of every call: box, size,
// colour, then optionally alignment and multiline. {40, 14, 300, 18, 10, kMuted} is a box of 300
// by 18 at (40, 14) with size 10 text.
struct TTextBox {
  double x, y, w, h;
  double size;
  TSwfColor color;
  TSwfEditText::TAlign align = TSwfEditText::Left;
  bool multiline = false;
};

// Only defines the field and returns its id; nothing shows until the caller places it. The
// multiline flag also switches on word wrap and a leading of 3, so a single-line text must fit the
// width of its box.
uint16_t Text(TSwfMovie& movie, uint16_t font, const TTextBox& box, const std::string& text) {
  TSwfEditText t;
  t.x = box.x;
  t.y = box.y;
  t.w = box.w;
  t.h = box.h;
  t.fontId = font;
  t.fontSize = box.size;
  t.color = box.color;
  t.align = box.align;
  t.multiline = t.wordWrap = box.multiline;
  t.leading = box.multiline ? 3 : 0;
  t.text = text;
  return movie.DefineEditText(t);
}

// ---- illustrations, each drawn in its own box from (0, 0)

// A sunset sky with a few stars, as a bitmap so that the book also carries a picture.
std::vector<uint32_t> SkyPixels(int w, int h) {
  // Needs w of at least 1 and h of at least 3: the gradient divides by h - 1 and the stars take a
  // remainder by h / 3. The cast makes the product be computed in size_t rather than int.
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  // Adding 0.5 before the cast rounds to the nearest value, which works because the colour
  // channels are never negative.
  auto mix = [](int a, int b, double t) { return static_cast<uint32_t>(a + (b - a) * t + 0.5); };
  for (int y = 0; y < h; ++y) {
    double t = static_cast<double>(y) / (h - 1);
    // deep blue at the top, rose in the middle, warm orange at the horizon
    uint32_t r, g, b;
    // The two ramps meet at the same colour, so there is no visible seam: at t = 0.55 the upper
    // one has reached (196, 96, 120), which is where the lower one starts. The last row has t = 1
    // and gets (252, 196, 120).
    if (t < 0.55) {
      double u = t / 0.55;
      r = mix(24, 196, u), g = mix(34, 96, u), b = mix(84, 120, u);
    } else {
      double u = (t - 0.55) / 0.45;
      r = mix(196, 252, u), g = mix(96, 196, u), b = mix(120, 120, u);
    }
    // Pixels are stored row by row from the top, as 0xAARRGGBB with full alpha. The colour depends
    // on y alone, so it is mixed once per row.
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = 0xFF000000u | r << 16 | g << 8 | b;
  }
  // A fixed seed gives the same stars, and so the same bytes, on every run. The unsigned
  // arithmetic wraps by definition, which the generator relies on.
  uint32_t seed = 12345;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are shifted away before
    // the remainder is taken. Stars stay in the top third: with h = 75 the rows are 0 to 24. Two
    // stars may land on one pixel, so 40 is an upper limit.
    int x = static_cast<int>((seed >> 8) % static_cast<uint32_t>(w));
    seed = seed * 1103515245u + 12345u;
    int y = static_cast<int>((seed >> 8) % static_cast<uint32_t>(h / 3));
    px[static_cast<size_t>(y) * w + x] = 0xFFFFF8E0u;
  }
  return px;
}

void DrawFrame(TSwfShape& s, double w, double h) {
  // Fill 0 leaves the inside open, so only the border is drawn. The scenes call this last to lay
  // the border over whatever reaches their edges.
  s.Polygon({{0, 0}, {w, 0}, {w, h}, {0, h}}, 0, s.LineStyle(1.5, kFrameLine));
}

// The height covers the wall alone; gallery, lamp room and roof come on top of it. For height 100
// they add 3 + 15 + 19.36, so the tip is about 137 above baseY, and the scene must leave room for
// that.
void DrawLighthouse(TSwfShape& s, double baseX, double baseY, double height, bool lit) {
  double half = height * 0.18, top = height * 0.11;
  // Goes linearly from half at the base to top at full height, with side -1 for the left wall and
  // 1 for the right. For height 100 the half width is 18 at the ground, 16.6 at y = 20 and 11 at
  // the top.
  auto edgeX = [&](double y, int side) {  // the tapering wall at height y above the base
    double t = y / height;
    return baseX + side * (half - (half - top) * t);
  };
  s.Polygon({{edgeX(0, -1), baseY}, {edgeX(0, 1), baseY}, {edgeX(height, 1), baseY - height},
             {edgeX(height, -1), baseY - height}},
            s.SolidFill({245, 242, 235}), s.LineStyle(0.8, {120, 110, 100}));
  // The bands take their corners from edgeX as well, so they follow the slope of the wall. For
  // height 100 they cover 20 to 37 and 55 to 72.
  for (double band : {0.2, 0.55}) {  // red bands
    double y0 = height * band, y1 = height * (band + 0.17);
    s.Polygon({{edgeX(y0, -1), baseY - y0}, {edgeX(y0, 1), baseY - y0}, {edgeX(y1, 1), baseY - y1},
               {edgeX(y1, -1), baseY - y1}},
              s.SolidFill({178, 42, 40}));
  }
  double roomW = top * 2.2, roomH = height * 0.15, gallery = baseY - height;
  s.Rect(baseX - roomW / 2 - 3, gallery - 3, roomW + 6, 4, s.SolidFill({55, 52, 58}));
  s.Rect(baseX - roomW / 2, gallery - 3 - roomH, roomW, roomH,
         s.SolidFill(lit ? TSwfColor{255, 232, 140} : TSwfColor{70, 80, 95}));
  s.Polygon({{baseX - roomW / 2 - 3, gallery - 3 - roomH}, {baseX + roomW / 2 + 3, gallery - 3 - roomH},
             {baseX, gallery - 3 - roomH - roomW * 0.8}},
            s.SolidFill({150, 36, 36}));
}

// Takes the movie as well as the shape because the sky is a character of its own: it has to be
// defined in the same movie before the shape that fills with its id.
void DrawTitleScene(TSwfMovie& movie, TSwfShape& s) {
  const double w = 300, h = 220, horizon = 150;
  std::vector<uint32_t> sky = SkyPixels(150, 75);
  uint16_t bitmap = movie.DefineBitsLossless(150, 75, sky);
  // The bitmap is stretched to twice its size, 150 by 75 onto 300 by 150, which keeps it small in
  // the file.
  s.Rect(0, 0, w, horizon, s.BitmapFill(bitmap, 150, 75, 0, 0, w, horizon));
  // The sun is centred on the horizon and painted before the sea, so the sea hides its lower half.
  // Swapping the two would show a full disc floating on the water.
  s.Ellipse(215, horizon, 24, 24, s.SolidFill({255, 214, 130}));
  s.Rect(0, horizon, w, h - horizon,
         s.LinearGradient(0, horizon, w, h - horizon, true, {{0, {52, 92, 140}}, {255, {18, 36, 70}}}));
  // The strips narrow from a half width of 26 at y = 156 to 11 at y = 206, all centred on the
  // sun's x of 215.
  for (int i = 0; i < 6; ++i) {  // the sun's path on the water
    double y = horizon + 6 + i * 10, half = 26 - i * 3;
    s.Rect(215 - half, y, half * 2, 2.5, s.SolidFill({255, 200, 120, 150}));
  }
  // The beam starts at (60, 40), inside the lamp room of the tower drawn below, which spans
  // roughly y 32 to 41. It is painted before the tower so that the tower covers its tip; moving
  // one means moving the other.
  s.Polygon({{60, 40}, {w, 4}, {w, 64}}, s.SolidFill({255, 240, 180, 70}));  // the beam
  s.Polygon({{0, 118}, {30, 104}, {62, 100}, {96, 112}, {118, 138}, {136, 176}, {150, h}, {0, h}},
            s.SolidFill({62, 52, 48}));
  DrawLighthouse(s, 60, 102, 58, true);
  DrawFrame(s, w, h);
}

// All offsets are for k = 1 and measured from the middle of the paws' base line, upwards being
// minus. The ears end 86 * k above baseY, so a cat at 150 with k = 1 reaches up to y = 64.
void DrawCat(TSwfShape& s, double cx, double baseY, double k, TSwfColor fur) {
  // Each fur channel must be at most 225, or adding 30 would wrap around in uint8_t and turn the
  // paws dark. The lightest fur used here has 128, which gives 158.
  TSwfColor light{static_cast<uint8_t>(fur.r + 30), static_cast<uint8_t>(fur.g + 30),
                  static_cast<uint8_t>(fur.b + 30)};
  // The tail comes first so that the body covers the end where it is attached.
  s.Polyline({{cx + 16 * k, baseY - 4 * k}, {cx + 36 * k, baseY - 10 * k}, {cx + 44 * k, baseY - 30 * k},
              {cx + 38 * k, baseY - 50 * k}, {cx + 30 * k, baseY - 52 * k}},
             s.LineStyle(7 * k, fur));
  s.Ellipse(cx, baseY - 26 * k, 24 * k, 27 * k, s.SolidFill(fur));
  s.Ellipse(cx, baseY - 62 * k, 17 * k, 15 * k, s.SolidFill(fur));
  s.Polygon({{cx - 15 * k, baseY - 66 * k}, {cx - 12 * k, baseY - 86 * k}, {cx - 3 * k, baseY - 74 * k}},
            s.SolidFill(fur));
  s.Polygon({{cx + 3 * k, baseY - 74 * k}, {cx + 12 * k, baseY - 86 * k}, {cx + 15 * k, baseY - 66 * k}},
            s.SolidFill(fur));
  // Draws one half of the face per pass and mirrors it through side. Inside the pass the pupil has
  // to follow the iris, as it lies on top of it. Whisker width is not scaled by k, unlike their
  // length.
  for (int side : {-1, 1}) {
    s.Ellipse(cx + side * 7 * k, baseY - 63 * k, 3.6 * k, 4.4 * k, s.SolidFill({232, 204, 70}));
    s.Ellipse(cx + side * 7 * k, baseY - 63 * k, 1.3 * k, 3.6 * k, s.SolidFill({20, 20, 20}));
    s.Ellipse(cx + side * 9 * k, baseY - 2 * k, 8 * k, 4 * k, s.SolidFill(light));  // paws
    int whisker = s.LineStyle(0.6, {70, 70, 70});
    s.Polyline({{cx + side * 4 * k, baseY - 56 * k}, {cx + side * 22 * k, baseY - 59 * k}}, whisker);
    s.Polyline({{cx + side * 4 * k, baseY - 55 * k}, {cx + side * 21 * k, baseY - 52 * k}}, whisker);
  }
  s.Polygon({{cx - 2.5 * k, baseY - 57 * k}, {cx + 2.5 * k, baseY - 57 * k}, {cx, baseY - 54 * k}},
            s.SolidFill({220, 140, 150}));
}

void DrawStairs(TSwfMovie&, TSwfShape& s) {
  const double w = 300, h = 170;
  s.Rect(0, 0, w, h, s.LinearGradient(0, 0, w, h, false, {{0, {236, 222, 196}}, {255, {214, 196, 166}}}));
  s.Ellipse(250, 36, 20, 20, s.SolidFill({255, 236, 170, 120}));  // a lamp on the wall
  s.Ellipse(250, 36, 8, 8, s.SolidFill({255, 224, 120}));
  // Each step reaches to the right edge and down to the bottom, and the next, higher one is
  // painted over it, which leaves just the front 34 units visible. The tops go from y = 126 for
  // the first step to y = 38 for the fifth, 22 apart.
  for (int i = 0; i < 5; ++i) {
    double x = 130 + i * 34, y = 148 - (i + 1) * 22;
    s.Rect(x, y, w - x, 170 - y, s.SolidFill({184, 152, 120}), s.LineStyle(1, {140, 110, 85}));
  }
  // Painted after the steps to cover their lower ends. Its top at 148 is the level the steps are
  // counted from, so the first one rises 22 like the others.
  s.Rect(0, 148, w, 22, s.SolidFill({160, 128, 98}));
  DrawCat(s, 78, 150, 1.0, {118, 118, 128});
  DrawFrame(s, w, h);
}

void DrawStorm(TSwfMovie&, TSwfShape& s) {
  const double w = 300, h = 170;
  s.Rect(0, 0, w, h, s.LinearGradient(0, 0, w, h, true, {{0, {36, 40, 56}}, {255, {86, 92, 108}}}));
  int rain = s.LineStyle(1, {176, 188, 210, 170});
  // The remainder by 4 staggers the drops in height: they start at 52, 64, 76 and 88, then at 52
  // again. Rain goes before clouds and sea so that both cover the parts of the drops that run into
  // them.
  for (int i = 0; i < 32; ++i) {
    double x = 12 + i * 9, y = 52 + (i % 4) * 12;
    s.Polyline({{x, y}, {x - 7, y + 26}}, rain);
  }
  const std::tuple<double, double, double, double> clouds[] = {
      {56, 38, 50, 26}, {112, 28, 54, 28}, {176, 38, 58, 26}, {236, 30, 50, 25},
      {268, 46, 30, 22}, {90, 54, 60, 18}, {200, 56, 70, 18}};
  for (auto [x, y, rx, ry] : clouds) {
    s.Ellipse(x, y, rx, ry, s.SolidFill({70, 72, 86}));
  }
  s.Polygon({{204, 58}, {188, 92}, {200, 92}, {184, 128}, {218, 84}, {205, 84}, {218, 58}},
            s.SolidFill({255, 236, 120}));
  s.Rect(0, 132, w, h - 132, s.SolidFill({30, 50, 72}));
  int foam = s.SolidFill({220, 230, 240});
  for (int i = 0; i < 8; ++i) {
    double x = 20 + i * 38;
    s.Polygon({{x, 134}, {x + 14, 126}, {x + 24, 134}}, foam);
  }
  s.Polygon({{0, 170}, {0, 118}, {40, 112}, {72, 130}, {84, 170}}, s.SolidFill({28, 26, 30}));
  // The lamp room is drawn dark here, in keeping with the text of this page, in which every light
  // in the tower goes out.
  DrawLighthouse(s, 36, 114, 70, false);
  DrawFrame(s, w, h);
}

void DrawLamp(TSwfMovie&, TSwfShape& s) {
  const double w = 300, h = 170;
  s.Rect(0, 0, w, h, s.SolidFill({38, 32, 42}));
  const std::pair<double, uint8_t> glow[] = {{96, 22}, {64, 34}, {40, 48}};
  // The ellipses share one centre and go from large and faint to small and stronger. Being
  // translucent they add up, so the glow is brightest around the flame, where all three overlap.
  for (auto [r, alpha] : glow) {
    s.Ellipse(150, 74, r, r * 0.75, s.SolidFill(Rgba(255, 200, 110, alpha)));
  }
  s.Rect(68, 110, 164, 10, s.SolidFill({112, 72, 42}));
  s.Rect(78, 120, 8, 50, s.SolidFill({96, 60, 34}));
  s.Rect(214, 120, 8, 50, s.SolidFill({96, 60, 34}));
  // The matchbox and the candle both end at y = 110, the top of the table, so the three have to be
  // moved together.
  s.Rect(172, 100, 28, 10, s.SolidFill({196, 60, 50}), s.LineStyle(0.8, {120, 30, 25}));
  s.Rect(142, 80, 16, 30, s.SolidFill({240, 234, 218}));
  s.Ellipse(150, 70, 6, 11, s.SolidFill({255, 168, 60}));
  s.Ellipse(150, 73, 3, 6, s.SolidFill({255, 242, 176}));
  s.Polyline({{150, 80}, {150, 76}}, s.LineStyle(1, {40, 30, 30}));
  DrawCat(s, 252, 168, 0.62, {24, 22, 28});
  DrawFrame(s, w, h);
}

void DrawBoat(TSwfMovie&, TSwfShape& s) {
  const double w = 300, h = 170;
  s.Rect(0, 0, w, h, s.LinearGradient(0, 0, w, h, true, {{0, {14, 24, 54}}, {255, {44, 64, 104}}}));
  s.Ellipse(250, 34, 14, 14, s.SolidFill({246, 240, 210}));
  int star = s.SolidFill({255, 255, 230});
  for (auto [x, y] : TPoints{{30, 20}, {80, 36}, {120, 14}, {170, 30}, {200, 12}, {286, 60}, {60, 60}}) {
    s.Ellipse(x, y, 1.4, 1.4, star);
  }
  s.Rect(0, 112, w, h - 112, s.SolidFill({20, 40, 76}));
  // The beam lies over sea and stars but under the boat, which is painted next and so stands out
  // against it.
  s.Polygon({{0, 66}, {w, 92}, {w, 128}, {0, 78}}, s.SolidFill({255, 240, 180, 64}));  // the beam
  s.Polygon({{148, 118}, {218, 118}, {206, 134}, {160, 134}}, s.SolidFill({124, 72, 40}));
  s.Rect(181, 66, 3, 52, s.SolidFill({82, 52, 30}));
  s.Polygon({{186, 70}, {186, 114}, {214, 114}}, s.SolidFill({240, 234, 218}));
  s.Polygon({{178, 80}, {178, 114}, {158, 114}}, s.SolidFill({226, 220, 204}));
  int wave = s.LineStyle(1.2, {120, 160, 210});
  for (int row = 0; row < 3; ++row) {
    TPoints pts;
    // Thirteen points 25 apart span the full width of 300. Odd points sit 3 below the row's line
    // and even ones 2 above it: the first row swings between 143 and 138.
    for (int i = 0; i <= 12; ++i) pts.push_back({i * 25.0, 140 + row * 10 + (i % 2 ? 3 : -2)});
    s.Polyline(pts, wave);
  }
  DrawFrame(s, w, h);
}

void DrawDoorstep(TSwfMovie&, TSwfShape& s) {
  const double w = 300, h = 170;
  s.Rect(0, 0, w, h, s.LinearGradient(0, 0, w, h, true, {{0, {250, 222, 160}}, {255, {252, 240, 210}}}));
  int ray = s.LineStyle(2, {255, 196, 80});
  for (int i = 0; i < 12; ++i) {
    // Twelve rays at steps of 30 degrees, from radius 30 to 40. The sun painted afterwards has
    // radius 22, which leaves a gap of 8 between disc and rays.
    double a = i * 3.14159265 / 6, cx = 232, cy = 46;
    s.Polyline({{cx + 30 * std::cos(a), cy + 30 * std::sin(a)}, {cx + 40 * std::cos(a), cy + 40 * std::sin(a)}}, ray);
  }
  s.Ellipse(232, 46, 22, 22, s.SolidFill({255, 204, 84}));
  s.Rect(0, 0, 92, 140, s.SolidFill({240, 236, 228}), s.LineStyle(1, {190, 180, 170}));
  s.RoundRect(22, 52, 48, 88, 20, s.SolidFill({124, 82, 52}));
  s.Ellipse(60, 100, 3, 3, s.SolidFill({220, 190, 90}));
  s.Rect(0, 140, w, 30, s.SolidFill({190, 180, 164}), s.LineStyle(1, {160, 150, 136}));
  // Miso asleep, curled up on the warm step
  TSwfColor fur{118, 118, 128};
  s.Polyline({{196, 138}, {204, 130}, {200, 120}}, s.LineStyle(7, fur));
  s.Ellipse(170, 126, 36, 16, s.SolidFill(fur));
  s.Ellipse(140, 126, 13, 11, s.SolidFill(fur));
  s.Polygon({{130, 120}, {132, 108}, {138, 116}}, s.SolidFill(fur));
  s.Polygon({{142, 116}, {148, 108}, {150, 120}}, s.SolidFill(fur));
  int lid = s.LineStyle(1, {40, 40, 40});
  s.Polyline({{133, 126}, {137, 128}}, lid);
  s.Polyline({{143, 126}, {147, 128}}, lid);
  int bone = s.LineStyle(1.2, {120, 110, 100});  // what is left of the fish
  s.Polyline({{222, 146}, {262, 146}}, bone);
  for (int i = 0; i < 4; ++i) s.Polyline({{230 + i * 8.0, 141}, {230 + i * 8.0, 151}}, bone);
  s.Polygon({{262, 146}, {272, 139}, {272, 153}}, 0, bone);
  DrawFrame(s, w, h);
}

using TDraw = void (*)(TSwfMovie&, TSwfShape&);

// One row of the story. The draw function gets the movie too, so that a scene can define
// characters it needs before its shape is defined, and it should keep to a box of 300 by 170, the
// space StoryPage leaves for it.
struct TStoryPage {
  const char* heading;
  const char* body;
  TDraw draw;
};

// The order of the rows is the order of the pages. File names, config and page numbers follow the
// length of this table, but the words "six pages" on the title page and in SampleBookInfo are
// plain text and have to be changed by hand.
const TStoryPage kStory[] = {
    {"I. The Keeper\u2019s Cat",
     "On a rock at the edge of the sea stood a white lighthouse, and in it lived an old keeper "
     "called Ada with her grey cat, Miso. Every evening Ada climbed the hundred and twelve steps "
     "to light the great lamp, and every evening Miso climbed them with her, one step behind, "
     "her tail held high like a question mark.",
     DrawStairs},
    {"II. The Storm",
     "One autumn night the wind came howling from the north. Rain beat against the windows and "
     "the waves threw their spray as high as the lamp room. Then, just as Ada reached for her "
     "matches, every light in the tower went out, and the sea was black from one end to the "
     "other.",
     DrawStorm},
    {"III. A Small Light",
     "In the dark Ada could not find the matches. But Miso could see. She padded across the "
     "floor, found the little red box under the table and pushed it, nose first, into Ada\u2019s "
     "hand. A match flared, the wick caught, and high above them the great lamp began to turn.",
     DrawLamp},
    {"IV. The Boat",
     "Far out on the water a small fishing boat had lost its way. Its captain saw a beam sweep "
     "across the waves, once, twice and again, and he steered towards it until he found the calm "
     "water of the harbour, where the lighthouse stood as it always had.",
     DrawBoat},
    {"Afterwards",
     "The next morning the captain climbed the path with a fish wrapped in paper, a present for "
     "the keeper\u2019s cat. Miso ate it slowly on the warm stone of the doorstep, washed her "
     "whiskers, and fell asleep in the sun.",
     DrawDoorstep},
};
constexpr size_t kStoryPages = sizeof kStory / sizeof kStory[0];

// For characters the script never addresses, as they get no instance name. Depth comes before id
// and both are uint16_t, so swapping them compiles without a word.
void PlaceAt(TSwfMovie& movie, uint16_t depth, uint16_t id, double x = 0, double y = 0) {
  movie.Place(depth, id, x, y);
}

// Paper, and the running title and page number that every page but the first shows.
void PaperAndFolio(TSwfMovie& movie, const TFonts& fonts, int number) {
  // Uses depths 1 to 3, so the pages put their own content at 4 and above. With number 1 the rule
  // and the running title are left out and depth 2 stays empty.
  TSwfShape paper;
  paper.Rect(0, 0, kPageWidth, kPageHeight,
             paper.LinearGradient(0, 0, kPageWidth, kPageHeight, true, {{0, kPaper}, {255, {246, 240, 224}}}));
  if (number > 1) paper.Rect(40, 34, kPageWidth - 80, 0.8, paper.SolidFill({200, 188, 168}));
  PlaceAt(movie, 1, movie.DefineShape(paper));
  if (number > 1) {
    PlaceAt(movie, 2, Text(movie, fonts.sansItalic, {40, 14, kPageWidth - 80.0, 18, 10, kMuted,
                                                    TSwfEditText::Center}, kRunningTitle));
  }
  PlaceAt(movie, 3, Text(movie, fonts.serif, {40, 468, kPageWidth - 80.0, 20, 11, kMuted,
                                             TSwfEditText::Center}, std::to_string(number)));
}

// Page one of the book. The scene is 300 wide and placed at x = 40, which centres it on a page of
// 380. It ends at y = 346, above the ornament at 380.
TSwfBytes TitlePage() {
  TSwfMovie movie(kPageWidth, kPageHeight, 12);
  movie.SetBackgroundColor(kPaper);
  TFonts fonts = DefineFonts(movie);
  PaperAndFolio(movie, fonts, 1);
  PlaceAt(movie, 4, Text(movie, fonts.serifBold, {20, 40, kPageWidth - 40.0, 40, 28, kHeadingInk,
                                                 TSwfEditText::Center}, kRunningTitle));
  PlaceAt(movie, 5, Text(movie, fonts.sansItalic, {20, 84, kPageWidth - 40.0, 22, 13, kMuted,
                                                  TSwfEditText::Center}, "a picture book in six pages"));
  TSwfShape scene;
  // Has to run before DefineShape, which turns the collected drawing into a character; the same
  // goes for every shape in these movies.
  DrawTitleScene(movie, scene);
  PlaceAt(movie, 6, movie.DefineShape(scene), 40, 126);
  TSwfShape ornament;
  int line = ornament.LineStyle(1, kFrameLine);
  ornament.Polyline({{110, 380}, {176, 380}}, line);
  ornament.Polyline({{204, 380}, {270, 380}}, line);
  ornament.Polygon({{190, 373}, {197, 380}, {190, 387}, {183, 380}}, ornament.SolidFill(kFrameLine));
  PlaceAt(movie, 7, movie.DefineShape(ornament));
  PlaceAt(movie, 8, Text(movie, fonts.serif, {40, 398, kPageWidth - 80.0, 44, 13, kInk,
                                             TSwfEditText::Center, true},
                         "Told and drawn for the book reader.\nTurn the page with the arrows."));
  movie.ShowFrame();
  return movie.Finish();
}

// The number is the one printed on the page, starting at 2 because the title page is 1. The
// picture ends at 84 + 170 = 254, the text box runs from 270 to 450, and the folio follows at 468.
TSwfBytes StoryPage(const TStoryPage& page, int number, bool last) {
  TSwfMovie movie(kPageWidth, kPageHeight, 12);
  movie.SetBackgroundColor(kPaper);
  TFonts fonts = DefineFonts(movie);
  PaperAndFolio(movie, fonts, number);
  PlaceAt(movie, 4, Text(movie, fonts.serifBold, {36, 44, kPageWidth - 72.0, 30, 20, kHeadingInk},
                         page.heading));
  TSwfShape picture;
  page.draw(movie, picture);
  PlaceAt(movie, 5, movie.DefineShape(picture), 40, 84);
  PlaceAt(movie, 6, Text(movie, fonts.serif, {36, 270, kPageWidth - 72.0, 180, 14, kInk,
                                             TSwfEditText::Justify, true}, page.body));
  // This box starts at 430, inside the text box above it that runs to 450, so the text of the last
  // page has to be short enough to leave its lowest lines free.
  if (last) {
    PlaceAt(movie, 7, Text(movie, fonts.serifBold, {36, 430, kPageWidth - 72.0, 30, 18, kHeadingInk,
                                                   TSwfEditText::Center}, "The End"));
  }
  movie.ShowFrame();
  return movie.Finish();
}

// ---- the main movie

// Pages of the current spread into the two holders, the counter and the arrows' looks.
void ShowSpreadFunction(TSwfActions& f) {
  // DefineLocal expects the name on the stack below the value, hence "i" is pushed first. It
  // becomes the index of the left page: spread 2 starts at pages[4].
  f.Push({"i"}).PushPath("spread").Push({2}).Multiply().DefineLocal();
  auto pageAt = [](int offset) {
    return [offset](TSwfActions& a) {
      a.PushPath("pages").PushPath("i").Push({offset}).Add2().GetMember();
    };
  };
  // Adding 1 turns the index from zero-based to the printed number. The sum is emitted as a step
  // of its own, before it is joined to the text; joining "Pages " with i first would append the
  // offset as a digit.
  auto numberAt = [](int offset) {
    return [offset](TSwfActions& a) { a.PushPath("i").Push({offset}).Add2(); };
  };
  f.CallStatement("leftPage.loadMovie", {pageAt(0)});
  auto single = f.NewLabel(), shown = f.NewLabel();
  // Jumps when i + 1 is not below the page count, that is, when the left page is the last one.
  // With six pages spread 2 has 5 < 6 and shows both; with five pages 5 < 5 fails and the right
  // side stays blank.
  f.PushPath("i").Push({1}).Add2().PushPath("pages.length").Less2().Not().If(single);
  f.CallStatement("rightPage.loadMovie", {pageAt(1)});
  f.SetPath("counter_txt.text", [&](TSwfActions& a) {
    a.Push({"Pages "});
    numberAt(1)(a);
    a.Add2().Push({"\u2013"}).Add2();
    numberAt(2)(a);
    a.Add2().Push({" of "}).Add2().PushPath("pages.length").Add2();
  });
  f.Jump(shown);
  f.Bind(single);
  // Without this the right holder would keep the page of the spread shown before.
  f.CallStatement("rightPage.unloadMovie", {});
  f.SetPath("counter_txt.text", [&](TSwfActions& a) {
    a.Push({"Page "});
    numberAt(1)(a);
    a.Add2().Push({" of "}).Add2().PushPath("pages.length").Add2();
  });
  f.Bind(shown);
  // Arrows at the ends of the book are dimmed.
  f.SetPath("prev_btn._alpha", PushNumber(30));
  auto atStart = f.NewLabel();
  f.Push({0}).PushPath("spread").Less2().Not().If(atStart);
  f.SetPath("prev_btn._alpha", PushNumber(100));
  f.Bind(atStart);
  f.SetPath("next_btn._alpha", PushNumber(30));
  auto atEnd = f.NewLabel();
  // The spread after this one exists if its left page does: with six pages, spread 1 gives 2 + 2 <
  // 6 and the arrow is bright, spread 2 gives 4 + 2 < 6 and it stays dim.
  f.PushPath("i").Push({2}).Add2().PushPath("pages.length").Less2().Not().If(atEnd);
  f.SetPath("next_btn._alpha", PushNumber(100));
  f.Bind(atEnd);
}

void TurnFunction(TSwfActions& f) {
  // The target goes into the local s and is stored in spread only after both tests, so a refused
  // turn changes nothing. With six pages s = 3 is refused because 6 < 6 is false. While the page
  // list is still empty every target is refused, so early clicks do nothing.
  f.Push({"s"}).PushPath("spread").PushPath("d").Add2().DefineLocal();
  auto done = f.NewLabel();
  f.PushPath("s").Push({0}).Less2().If(done);
  f.PushPath("s").Push({2}).Multiply().PushPath("pages.length").Less2().Not().If(done);
  f.SetPath("spread", PushPathOf("s"));
  f.CallStatement("showSpread", {});
  f.Bind(done);
}

// cfg.onLoad(ok): the <book> element's title and author, then its <page src> children in order.
void ConfigLoadedFunction(TSwfActions& f) {
  // Every way of failing, be it a failed load, no <book> element or no pages at all, ends at the
  // one label failed, which reports it in the counter field.
  auto failed = f.NewLabel(), finished = f.NewLabel();
  f.PushPath("ok").Not().If(failed);
  f.Push({"node"}).PushPath("this.firstChild").DefineLocal();
  auto seek = f.NewLabel(), found = f.NewLabel();
  // The document's first child need not be <book>, so this walks along the siblings. The null test
  // must come before nodeName is read, as it is what ends the loop when there is no such element.
  f.Bind(seek);
  f.PushPath("node").Push({TSwfActions::TNull{}}).Equals2().If(failed);
  f.PushPath("node.nodeName").Push({"book"}).Equals2().If(found);
  f.SetPath("node", PushPathOf("node.nextSibling"));
  f.Jump(seek);
  f.Bind(found);
  f.SetPath("title_txt.text", PushPathOf("node.attributes.title"));
  f.SetPath("author_txt.text", PushPathOf("node.attributes.author"));
  f.Push({"p"}).PushPath("node.firstChild").DefineLocal();
  auto walk = f.NewLabel(), next = f.NewLabel(), walked = f.NewLabel();
  f.Bind(walk);
  f.PushPath("p").Push({TSwfActions::TNull{}}).Equals2().If(walked);
  // Children with other names are skipped rather than treated as errors. The jump goes to next and
  // not to walk, since p has to advance or the loop would never end.
  f.PushPath("p.nodeName").Push({"page"}).Equals2().Not().If(next);
  f.CallStatement("pages.push", {PushPathOf("p.attributes.src")});
  f.Bind(next);
  f.SetPath("p", PushPathOf("p.nextSibling"));
  f.Jump(walk);
  f.Bind(walked);
  // An empty list counts as a failure, so showSpread always has a page for the left holder when it
  // is called from here.
  f.Push({0}).PushPath("pages.length").Less2().Not().If(failed);
  f.SetPath("spread", PushNumber(0));
  f.CallStatement("showSpread", {});
  f.Jump(finished);
  f.Bind(failed);
  f.SetPath("counter_txt.text", PushText("The pages of this book could not be read."));
  f.Bind(finished);
}

// Runs once in the only frame of the main movie. It sets up the state shared by the functions
// above, the pages array and the spread number, and then starts loading the config; the first
// spread appears when cfg.onLoad is called.
TSwfActions BookScript() {
  TSwfActions a;
  a.Stop();
  a.SetPath("pages", [](TSwfActions& x) { x.New("Array", {}); });
  a.SetPath("spread", PushNumber(0));
  a.SetPath("counter_txt.text", PushText("Opening the book\u2026"));
  a.DefineFunction("showSpread", {}, ShowSpreadFunction);
  a.DefineFunction("turn", {"d"}, TurnFunction);
  a.SetPath("cfg", [](TSwfActions& x) { x.New("XML", {}); });
  // This and onLoad have to be set before load is called: ignoreWhite takes effect while the text
  // is parsed, and it keeps the line breaks and indents of the config from becoming nodes.
  a.SetPath("cfg.ignoreWhite", [](TSwfActions& x) { x.Push({true}); });
  a.SetPath("cfg.onLoad", [](TSwfActions& x) { x.DefineFunction("", {"ok"}, ConfigLoadedFunction); });
  a.CallStatement("cfg.load", {PushText("files/config.xml")});
  return a;
}

// Drawn around (0, 0), so the position given to Place is the centre of the button. Mouse release
// and key press emit the same call of turn, with direction as the step: -1 goes back, 1 forward.
uint16_t ArrowButton(TSwfMovie& movie, bool pointsRight, int key, int direction) {
  auto look = [&](uint8_t fillAlpha, TSwfColor arrow) {
    TSwfShape s;
    s.Ellipse(0, 0, 26, 26, s.SolidFill(Rgba(255, 255, 255, fillAlpha)), s.LineStyle(1.5, {226, 214, 190}));
    // Mirrors the triangle by changing the sign of x: the tip is at 10 for the right arrow and at
    // -10 for the left.
    double k = pointsRight ? 1 : -1;
    s.Polygon({{-6 * k, -12}, {10 * k, 0}, {-6 * k, 12}}, s.SolidFill(arrow));
    return movie.DefineShape(s);
  };
  TSwfButton b;
  b.upId = look(36, {240, 230, 210});
  b.overId = look(90, {255, 255, 255});
  b.downId = look(150, {255, 236, 190});
  auto turn = [&](TSwfActions& a) { a.CallStatement("turn", {PushNumber(direction)}); };
  turn(b.onRelease);
  b.keyCode = key;
  turn(b.onKey);
  return movie.DefineButton(b);
}

// Unlike the arrows this is drawn from its top left corner. Its three looks differ in the opacity
// of the fill alone, and the label is a separate character shared by all of them.
uint16_t CommandButton(TSwfMovie& movie, uint16_t font, double w, const std::string& label,
                       const std::string& args) {
  auto look = [&](uint8_t fillAlpha) {
    TSwfShape s;
    s.RoundRect(0, 0, w, 28, 8, s.SolidFill(Rgba(255, 255, 255, fillAlpha)), s.LineStyle(1, {226, 214, 190}));
    return movie.DefineShape(s);
  };
  TSwfButton b;
  b.upId = look(30);
  b.overId = look(80);
  b.downId = look(140);
  b.labelId = Text(movie, font, {0, 5, w, 20, 13, {240, 232, 214}, TSwfEditText::Center}, label);
  b.onRelease.FsCommand("fullscreen", args);
  return movie.DefineButton(b);
}

// Goes over the input once and writes to a new string, so the ampersands it inserts are not
// escaped again: a<b&c becomes a&lt;b&amp;c. Apostrophes can stay because the attributes written
// here use double quotes.
std::string XmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A still page with a heading, for the small test movies.
void NoticePage(TSwfMovie& movie, const TFonts& fonts, const std::string& heading) {
  // Takes depths 1 and 2, so the callers put their own fields higher. The card measures 420 by 260
  // and fits the 480 by 320 stage of the test movies with 30 left on every side.
  movie.SetBackgroundColor({38, 52, 70});
  TSwfShape card;
  card.RoundRect(30, 30, 420, 260, 12, card.SolidFill(kPaper), card.LineStyle(2, kFrameLine));
  PlaceAt(movie, 1, movie.DefineShape(card));
  PlaceAt(movie, 2, Text(movie, fonts.serifBold, {50, 46, 380, 32, 20, kHeadingInk}, heading));
}

}  // namespace

std::vector<uint8_t> ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The one source of title, author and page names. The archive entries and the config are both made
// from it, so the src attributes match the names in the archive.
TSampleBookInfo SampleBookInfo() {
  TSampleBookInfo info{kRunningTitle, "A little picture book in six pages", {}};
  // The comparison includes kStoryPages because the title page comes on top of the table: five
  // stories give page1.swf to page6.swf.
  for (size_t i = 0; i <= kStoryPages; ++i) info.pages.push_back("pages/page" + std::to_string(i + 1) + ".swf");
  return info;
}

// Has to agree with ConfigLoadedFunction, which looks for these element and attribute names. An
// empty page list still gives a well-formed <book> element.
std::string SampleConfigXml(const TSampleBookInfo& info) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<book title=\"" + XmlEscaped(info.title) +
                    "\" author=\"" + XmlEscaped(info.author) + "\">\n";
  for (const std::string& page : info.pages) xml += "  <page src=\"" + XmlEscaped(page) + "\"/>\n";
  return xml + "</book>\n";
}

// The index is the zero-based position in SampleBookInfo().pages. Index 0 is the title page, index
// 1 is kStory[0] with the printed number 2, and index 5 is the last story with "The End". Anything
// higher returns empty bytes.
TSwfBytes SamplePageMovie(size_t index) {
  if (index == 0) return TitlePage();
  if (index > kStoryPages) return {};
  return StoryPage(kStory[index - 1], static_cast<int>(index + 1), index == kStoryPages);
}

TSwfBytes SampleBookMovie() {
  TSwfMovie movie(kStageWidth, kStageHeight, 24);
  movie.SetBackgroundColor({22, 32, 44});
  TFonts fonts = DefineFonts(movie);

  TSwfShape desk;
  desk.Rect(0, 0, kStageWidth, kStageHeight,
            desk.LinearGradient(0, 0, kStageWidth, kStageHeight, true, {{0, {34, 50, 66}}, {255, {14, 22, 32}}}));
  PlaceAt(movie, 1, movie.DefineShape(desk));

  TSwfShape book;  // cover, the edges of the leaves under the open pages, and blank paper
  book.Rect(96, 82, 776, 514, book.SolidFill({0, 0, 0, 70}));  // shadow
  book.RoundRect(88, 72, 784, 516, 10, book.SolidFill({112, 34, 36}), book.LineStyle(1.5, {64, 16, 18}));
  // Goes from the outermost leaf inwards so that each nearer one covers part of the last. The
  // colour gets lighter towards the pages, from (200, 192, 172) at i = 3 to (224, 216, 196) at i =
  // 1.
  for (int i = 3; i >= 1; --i) {
    TSwfColor edge{static_cast<uint8_t>(236 - i * 12), static_cast<uint8_t>(228 - i * 12),
                   static_cast<uint8_t>(208 - i * 12)};
    book.Rect(kLeftPageX - i * 2.0, kPageY + i * 1.5, kPageWidth, kPageHeight, book.SolidFill(edge));
    book.Rect(kRightPageX + i * 2.0, kPageY + i * 1.5, kPageWidth, kPageHeight, book.SolidFill(edge));
  }
  book.Rect(kLeftPageX, kPageY, kPageWidth * 2, kPageHeight, book.SolidFill(kPaper));
  PlaceAt(movie, 2, movie.DefineShape(book));

  // One empty sprite is placed twice, and each placement is a separate clip that the script loads
  // a page into. Placing it at the page's corner makes the origin of the loaded movie land there.
  // The instance names must match those in ShowSpreadFunction.
  uint16_t holder = movie.DefineEmptySprite();
  movie.Place(10, holder, kLeftPageX, kPageY, "leftPage");
  movie.Place(11, holder, kRightPageX, kPageY, "rightPage");

  TSwfShape spine;  // the fold, shading both pages towards the middle
  spine.Rect(kRightPageX - 44, kPageY, 44, kPageHeight,
             spine.LinearGradient(kRightPageX - 44, kPageY, 44, kPageHeight, false,
                                  {{0, {0, 0, 0, 0}}, {255, {60, 40, 20, 70}}}));
  spine.Rect(kRightPageX, kPageY, 44, kPageHeight,
             spine.LinearGradient(kRightPageX, kPageY, 44, kPageHeight, false,
                                  {{0, {60, 40, 20, 80}}, {255, {0, 0, 0, 0}}}));
  spine.Rect(kRightPageX - 0.5, kPageY, 1, kPageHeight, spine.SolidFill({120, 100, 80, 120}));
  // Depth 12 is above the holders at 10 and 11, so the shading falls on the loaded pages too.
  PlaceAt(movie, 12, movie.DefineShape(spine));

  // Text and author fields stay empty here, as the script fills them from the config. Each later
  // field starts as a copy of the one before, so alignment, and whatever else is not set again,
  // carries over from the title.
  TSwfEditText title;
  title.x = 160, title.y = 12, title.w = 640, title.h = 34;
  title.fontId = fonts.serifBold, title.fontSize = 24, title.color = {243, 233, 210};
  title.align = TSwfEditText::Center;
  movie.Place(20, movie.DefineEditText(title), 0, 0, "title_txt");
  TSwfEditText author = title;
  author.y = 44, author.h = 22, author.fontId = fonts.sansItalic, author.fontSize = 13;
  author.color = {185, 196, 207};
  movie.Place(21, movie.DefineEditText(author), 0, 0, "author_txt");
  TSwfEditText counter = author;
  counter.x = 330, counter.w = 300, counter.y = 604, counter.h = 24, counter.fontId = fonts.serif;
  counter.fontSize = 14, counter.color = {216, 222, 230};
  movie.Place(22, movie.DefineEditText(counter), 0, 0, "counter_txt");

  // The arrows mirror each other on the stage, 960 - 46 = 914, and 334 is the middle of the pages,
  // 84 + 250.
  movie.Place(30, ArrowButton(movie, false, 1, -1), 46, 334, "prev_btn", 30);
  movie.Place(31, ArrowButton(movie, true, 2, 1), 914, 334, "next_btn");
  movie.Place(32, CommandButton(movie, fonts.serif, 84, "Window", "false"), 734, 602, "window_btn");
  movie.Place(33, CommandButton(movie, fonts.serif, 112, "Full screen", "true"), 828, 602, "fullscreen_btn");

  // The action belongs to the frame that ShowFrame closes, so it has to be added before that call.
  // It finds the named clips and fields because they are placed in the same frame.
  movie.DoAction(BookScript());
  movie.ShowFrame();
  return movie.Finish();
}

// Puts the whole book together. The config and the page entries take their names from the same
// info, and entry i gets the movie for index i, so pages stay in reading order.
std::vector<TZipWriterEntry> SampleBookEntries() {
  TSampleBookInfo info = SampleBookInfo();
  std::vector<TZipWriterEntry> entries;
  entries.push_back({"book.swf", SampleBookMovie()});
  entries.push_back({"files/config.xml", ToBytes(SampleConfigXml(info))});
  entries.push_back({"ExeConfig.xml",
                     ToBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExeConfig>\n"
                             "  <ExeCaption>" + XmlEscaped(info.title) + "</ExeCaption>\n"
                             "  <WindowOpenMode>1</WindowOpenMode>\n"
                             "  <WindowOpenWidth>1000</WindowOpenWidth>\n"
                             "  <WindowOpenHeight>720</WindowOpenHeight>\n</ExeConfig>\n")});
  for (size_t i = 0; i < info.pages.size(); ++i) {
    // Movies are small and already dense; stored pages also exercise the reader's stored road.
    entries.push_back({info.pages[i], SamplePageMovie(i), i % 2 == 0});
  }
  return entries;
}

// Shows one line per URL and changes it when that URL has loaded or failed. The rows are 24 apart
// from y = 86 and the counter line is at 250, so seven of them fit above it, the seventh starting
// at 230.
TSwfBytes ProbeMovie(const std::vector<std::string>& urls) {
  TSwfMovie movie(480, 320, 12);
  TFonts fonts = DefineFonts(movie);
  NoticePage(movie, fonts, "Loading files");
  TSwfActions start;
  for (size_t i = 0; i < urls.size(); ++i) {
    std::string n = std::to_string(i), field = "status" + n + "_txt", loader = "probe" + n;
    // Depths from 10 up are for the status fields, one each; 1, 2 and 9 are taken by the card, the
    // heading and the counter line.
    movie.Place(static_cast<uint16_t>(10 + i),
                Text(movie, fonts.serif, {50, 86 + 24.0 * i, 380, 22, 13, kInk}, urls[i] + ": waiting"), 0, 0,
                field);
    start.SetPath(loader, [](TSwfActions& x) { x.New("XML", {}); });
    std::string url = urls[i];
    // URL and field name are captured by value and written into each handler as constants. The
    // handlers therefore do not depend on a script variable that would have changed by the time an
    // answer arrives.
    start.SetPath(loader + ".onLoad", [url, field](TSwfActions& x) {
      x.DefineFunction("", {"ok"}, [url, field](TSwfActions& f) {
        auto missing = f.NewLabel(), done = f.NewLabel();
        f.PushPath("ok").Not().If(missing);
        f.SetPath(field + ".text", PushText(url + ": arrived"));
        f.Jump(done);
        f.Bind(missing);
        f.SetPath(field + ".text", PushText(url + ": not served"));
        f.Bind(done);
      });
    });
    start.CallStatement(loader + ".load", {PushText(url)});
  }
  // Needs a number before the first Increment. It is set in frame 1, which the loop never returns
  // to, so the count is not reset and the files are requested once.
  start.SetPath("frames", PushNumber(0));
  movie.Place(9, Text(movie, fonts.sansItalic, {50, 250, 380, 22, 12, kMuted}, ""), 0, 0, "tick_txt");
  movie.DoAction(start);
  movie.ShowFrame();
  // Frames 2 and 3 loop for ever, counting, so a stalled movie is visible.
  TSwfActions tick;
  tick.SetPath("frames", [](TSwfActions& x) { x.PushPath("frames").Increment(); });
  tick.SetPath("tick_txt.text", [](TSwfActions& x) { x.Push({"Still playing, frame "}).PushPath("frames").Add2(); });
  movie.DoAction(tick);
  movie.ShowFrame();
  TSwfActions loop;
  // GotoFrame counts from 0, so 1 is the second frame, and Play is needed because the jump itself
  // stops the movie. At 12 frames a second the two-frame loop raises the counter about six times a
  // second.
  loop.GotoFrame(1).Play();
  movie.DoAction(loop);
  movie.ShowFrame();
  return movie.Finish();
}

// The command is sent as soon as the first frame runs, with no click needed, and the heading shows
// the call that was made.
TSwfBytes FsCommandMovie(const std::string& command, const std::string& args) {
  TSwfMovie movie(480, 320, 12);
  TFonts fonts = DefineFonts(movie);
  NoticePage(movie, fonts, "fscommand(\"" + command + "\", \"" + args + "\")");
  TSwfActions a;
  a.FsCommand(command, args).Stop();
  movie.DoAction(a);
  movie.ShowFrame();
  return movie.Finish();
}

TSwfBytes PlainMovie(const std::string& caption) {
  TSwfMovie movie(480, 320, 12);
  TFonts fonts = DefineFonts(movie);
  NoticePage(movie, fonts, caption);
  movie.ShowFrame();
  return movie.Finish();
}

// The config lists no pages because the probe movie does not read it as a book; it is there so
// that the archive has the usual two files.
std::vector<TZipWriterEntry> ProbeBookEntries(const std::vector<std::string>& urls) {
  return {{"book.swf", ProbeMovie(urls)}, {"files/config.xml", ToBytes(SampleConfigXml({"Probe", "", {}}))}};
}

// Has book.swf as its single entry, for the case where a reader finds no files/config.xml.
std::vector<TZipWriterEntry> BookWithoutConfigEntries() {
  return {{"book.swf", PlainMovie("A book without its config file")}};
}

std::vector<TZipWriterEntry> FsCommandBookEntries(const std::string& command, const std::string& args) {
  return {{"book.swf", FsCommandMovie(command, args)},
          {"files/config.xml", ToBytes(SampleConfigXml({"fscommand", "", {}}))}};
}
