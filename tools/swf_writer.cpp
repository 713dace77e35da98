// SWF records are little-endian byte fields mixed with MSB-first bit fields (RECT, MATRIX, shape
// records); TSwfBits does both, and each tag body is built whole before its header is written,
// so every length is exact.
#include "tools/swf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace {

// SWF coordinates are whole twips, 20 to a pixel, so 1.5 pixels are stored as 30.
constexpr double kTwipsPerPixel = 20.0;
// Gradients are defined on a square of 32768 twips around the origin.
constexpr double kGradientSquare = 32768.0;

// The low byte goes first: 0x1234 is written as 34 12.
void PutU16(TSwfBytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(TSwfBytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The closing zero is the only mark of the string's end, so a zero byte inside s would cut it
// short for the reader.
void PutString(TSwfBytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

void PutColor(TSwfBytes& out, TSwfColor c) {
  out.push_back(c.r);
  out.push_back(c.g);
  out.push_back(c.b);
  out.push_back(c.a);
}

// more must not be out itself, because inserting a vector's own range into it is undefined.
void Append(TSwfBytes& out, const TSwfBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void PutTag(TSwfBytes& out, uint16_t code, const TSwfBytes& body, bool forceLong = false) {
  // Short header: code in the top 10 bits, length in the low 6; 0x3F means a 32-bit length follows.
  if (body.size() < 0x3F && !forceLong) {
    PutU16(out, static_cast<uint16_t>(code << 6 | body.size()));
  } else {
    PutU16(out, static_cast<uint16_t>(code << 6 | 0x3F));
    PutU32(out, static_cast<uint32_t>(body.size()));
  }
  Append(out, body);
}

// 16.16 fixed point, so a scale of 1.5 becomes 98304.
int32_t Fixed16(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }

// Identity CXFORMWITHALPHA, or one that only scales alpha.
void WriteColorTransform(TSwfBits& bits, int alphaPercent) {
  if (alphaPercent >= 100) {
    bits.UB(0, 1);  // HasAddTerms
    bits.UB(0, 1);  // HasMultTerms
    bits.UB(0, 4);  // Nbits
  } else {
    // In 8.8 fixed point 256 means 1.0, so 50 percent gives 128. Red, green and blue keep 256 and
    // stay unchanged.
    int32_t alpha = std::clamp(alphaPercent, 0, 100) * 256 / 100;
    bits.UB(0, 1);
    bits.UB(1, 1);
    bits.UB(10, 4);  // 8.8 multipliers up to 256 need 10 signed bits
    for (int32_t m : {256, 256, 256, alpha}) bits.SB(m, 10);
  }
  bits.Align();
}

// A 5-bit field width, then two signed fields of that width (MATRIX parts, MoveTo).
void WriteSignedPair(TSwfBits& bits, int32_t a, int32_t b) {
  // The wider value sets the width for both: 20 needs 6 bits and -100 needs 8, so both take 8. The
  // width itself has 5 bits, which limits it to 31.
  int n = std::max(TSwfBits::BitsSigned(a), TSwfBits::BitsSigned(b));
  bits.UB(static_cast<uint32_t>(n), 5);
  bits.SB(a, n);
  bits.SB(b, n);
}

}  // namespace

// Rounds to the nearest twip, not down, so 0.03 pixels (0.6 twips) become 1.
int32_t SwfTwips(double pixels) { return static_cast<int32_t>(std::lround(pixels * kTwipsPerPixel)); }

// ---- TSwfBits

void TSwfBits::UB(uint32_t value, int bits) {
  // The highest bit goes first. Bits gather in FCurrent, with FUsed between 0 and 7, and move to
  // FData when the eighth arrives. A count of 0 writes nothing, which Encode relies on for layers
  // without a fill or line; more than 32 would shift too far.
  for (int i = bits - 1; i >= 0; --i) {
    FCurrent = static_cast<uint8_t>(FCurrent << 1 | ((value >> i) & 1));
    if (++FUsed == 8) {
      FData.push_back(FCurrent);
      FCurrent = 0;
      FUsed = 0;
    }
  }
}

// The cast keeps the two's complement pattern and UB takes its low bits, so -3 in 4 bits is 1101.
// The value must fit the width, as the higher bits are dropped.
void TSwfBits::SB(int32_t value, int bits) { UB(static_cast<uint32_t>(value), bits); }

// Fills the open byte with zero bits; on a byte boundary it does nothing, so repeated calls add no
// bytes.
void TSwfBits::Align() {
  if (FUsed > 0) UB(0, 8 - FUsed);
}

void TSwfBits::Byte(uint8_t b) {
  // Byte fields start on a byte boundary. Pushing to FData while bits wait in FCurrent would put
  // this byte before them.
  Align();
  FData.push_back(b);
}

void TSwfBits::U16(uint16_t v) {
  Align();
  PutU16(FData, v);
}

void TSwfBits::U32(uint32_t v) {
  Align();
  PutU32(FData, v);
}

void TSwfBits::Bytes(const TSwfBytes& b) {
  Align();
  Append(FData, b);
}

// Closes a half-filled byte first, so bits written later start a new one. The reference points at
// the internal buffer and sees later writes.
const TSwfBytes& TSwfBits::Data() {
  Align();
  return FData;
}

// Counts up to the highest set bit: 5 gives 3, and 0 gives 0.
int TSwfBits::BitsUnsigned(uint32_t value) {
  int n = 0;
  while (value) {
    ++n;
    value >>= 1;
  }
  return n;
}

// One bit more than the magnitude, for the sign. Inverting a negative value gives the magnitude
// two's complement needs, so 127 and -128 both take 8 bits, and 0 and -1 take 1.
int TSwfBits::BitsSigned(int32_t value) {
  uint32_t magnitude = value < 0 ? ~static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  return BitsUnsigned(magnitude) + 1;
}

// ---- records

void SwfWriteRect(TSwfBits& bits, const TSwfRect& r) {
  // The four edges share the widest width. For 320 by 200 pixels the largest value is 6400 twips,
  // which needs 14 bits: 5 + 4 * 14 = 61 bits, padded to 8 bytes.
  int n = std::max({TSwfBits::BitsSigned(r.xMin), TSwfBits::BitsSigned(r.xMax),
                    TSwfBits::BitsSigned(r.yMin), TSwfBits::BitsSigned(r.yMax)});
  bits.UB(static_cast<uint32_t>(n), 5);
  bits.SB(r.xMin, n);
  bits.SB(r.xMax, n);
  bits.SB(r.yMin, n);
  bits.SB(r.yMax, n);
  bits.Align();
}

void SwfWriteMatrix(TSwfBits& bits, const TSwfMatrix& m) {
  // A cleared flag means a scale of 1 and the pair is left out, as is a rotation of 0. The
  // translation has no flag and is always written, so the identity takes 9 bits, padded to 2
  // bytes.
  bool hasScale = m.a != 1 || m.d != 1;
  bits.UB(hasScale, 1);
  if (hasScale) WriteSignedPair(bits, Fixed16(m.a), Fixed16(m.d));
  bool hasRotate = m.b != 0 || m.c != 0;
  bits.UB(hasRotate, 1);
  if (hasRotate) WriteSignedPair(bits, Fixed16(m.b), Fixed16(m.c));
  WriteSignedPair(bits, SwfTwips(m.tx), SwfTwips(m.ty));
  bits.Align();
}

// ---- TSwfShape

int TSwfShape::SolidFill(TSwfColor color) {
  TFillStyle f;
  f.type = 0x00;
  f.color = color;
  FFills.push_back(f);
  // Style numbers start at 1, because 0 means no fill in AddLayer and WriteStyles.
  return static_cast<int>(FFills.size());
}

int TSwfShape::LinearGradient(double x, double y, double w, double h, bool vertical,
                              std::vector<TGradientStop> stops) {
  if (stops.size() < 1 || stops.size() > 8) throw std::invalid_argument("a gradient takes 1 to 8 stops");
  TFillStyle f;
  f.type = 0x10;
  f.stops = std::move(stops);
  // Maps the gradient square onto the box: a width of 100 pixels gives 2000 / 32768, about 0.061.
  // The square is centred on the origin, so the matrices below move it to the middle of the box,
  // not to its corner.
  double sw = w * kTwipsPerPixel / kGradientSquare, sh = h * kTwipsPerPixel / kGradientSquare;
  if (vertical) {
    f.matrix = {0, sh, -sw, 0, x + w / 2, y + h / 2};  // the gradient's x axis runs down the box
  } else {
    f.matrix = {sw, 0, 0, sh, x + w / 2, y + h / 2};
  }
  FFills.push_back(f);
  return static_cast<int>(FFills.size());
}

// Stretches the bitmap over the box: 50 bitmap pixels across 100 pixels give a scale of 100 * 20 /
// 50 = 40. The bitmap's width and height are divisors and must not be zero.
int TSwfShape::BitmapFill(uint16_t bitmapId, int bitmapWidth, int bitmapHeight, double x, double y,
                          double w, double h) {
  TFillStyle f;
  f.type = 0x41;  // clipped, smoothed
  f.bitmapId = bitmapId;
  // Bitmap space has one twip per bitmap pixel.
  f.matrix = {w * kTwipsPerPixel / bitmapWidth, 0, 0, h * kTwipsPerPixel / bitmapHeight, x, y};
  FFills.push_back(f);
  return static_cast<int>(FFills.size());
}

int TSwfShape::LineStyle(double width, TSwfColor color) {
  // The width is kept in 16 bits of twips, so it must stay below 3277 pixels.
  FLines.push_back({static_cast<uint16_t>(SwfTwips(width)), color});
  return static_cast<int>(FLines.size());
}

// Stores one outline with its start and edges in absolute twips; Encode turns them into steps
// later. Since the style numbers are checked here, Bounds and WriteStyles can index FFills and
// FLines without checking again.
void TSwfShape::AddLayer(int fill, int line, int32_t x, int32_t y, std::vector<TEdge> edges) {
  if (fill < 0 || fill > static_cast<int>(FFills.size()) || line < 0 ||
      line > static_cast<int>(FLines.size())) {
    throw std::invalid_argument("unknown fill or line style");
  }
  FLayers.push_back({fill, line, x, y, std::move(edges)});
}

void TSwfShape::Rect(double x, double y, double w, double h, int fill, int line) {
  Polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, fill, line);
}

void TSwfShape::RoundRect(double x, double y, double w, double h, double radius, int fill, int line) {
  // Two corners must fit on each side, so the radius is cut to half the shorter one: 30 on a box
  // of 100 by 20 becomes 10.
  double r = std::min({radius, w / 2, h / 2});
  auto T = SwfTwips;
  std::vector<TEdge> e;
  auto lineTo = [&](double px, double py) { e.push_back({false, 0, 0, T(px), T(py)}); };
  auto curveTo = [&](double cx, double cy, double px, double py) {
    e.push_back({true, T(cx), T(cy), T(px), T(py)});
  };
  // Goes clockwise from the end of the top left corner. Each corner is one quadratic curve with
  // the box's sharp corner as control point, and the last curve ends where the layer starts, which
  // closes the outline.
  lineTo(x + w - r, y);
  curveTo(x + w, y, x + w, y + r);
  lineTo(x + w, y + h - r);
  curveTo(x + w, y + h, x + w - r, y + h);
  lineTo(x + r, y + h);
  curveTo(x, y + h, x, y + h - r);
  lineTo(x, y + r);
  curveTo(x, y, x + r, y);
  AddLayer(fill, line, T(x + r), T(y), std::move(e));
}

void TSwfShape::Ellipse(double cx, double cy, double rx, double ry, int fill, int line) {
  // Eight quadratic arcs; each control point lies on the tangents at the arc's two ends.
  constexpr double kPi = 3.14159265358979323846;
  // The tangents at the ends of a 45-degree arc meet at 1 / cos(22.5 degrees), about 1.082 radii
  // from the centre, in the direction of the arc's middle.
  const double k = 1.0 / std::cos(kPi / 8);
  std::vector<TEdge> e;
  for (int i = 1; i <= 8; ++i) {
    double mid = (i - 0.5) * kPi / 4, end = i * kPi / 4;
    e.push_back({true, SwfTwips(cx + rx * k * std::cos(mid)), SwfTwips(cy + ry * k * std::sin(mid)),
                 SwfTwips(cx + rx * std::cos(end)), SwfTwips(cy + ry * std::sin(end))});
  }
  AddLayer(fill, line, SwfTwips(cx + rx), SwfTwips(cy), std::move(e));
}

void TSwfShape::Polygon(const std::vector<std::pair<double, double>>& points, int fill, int line) {
  if (points.size() < 2) throw std::invalid_argument("a polygon needs two points or more");
  std::vector<TEdge> e;
  // Runs one past the last index so that the modulo brings the outline back to its first point:
  // three points give three edges.
  for (size_t i = 1; i <= points.size(); ++i) {
    const auto& p = points[i % points.size()];
    e.push_back({false, 0, 0, SwfTwips(p.first), SwfTwips(p.second)});
  }
  AddLayer(fill, line, SwfTwips(points[0].first), SwfTwips(points[0].second), std::move(e));
}

void TSwfShape::Polyline(const std::vector<std::pair<double, double>>& points, int line) {
  if (points.size() < 2) throw std::invalid_argument("a line needs two points or more");
  std::vector<TEdge> e;
  // Stops at the last point, unlike Polygon, so the line stays open; it is added with fill 0.
  for (size_t i = 1; i < points.size(); ++i) {
    e.push_back({false, 0, 0, SwfTwips(points[i].first), SwfTwips(points[i].second)});
  }
  AddLayer(0, line, SwfTwips(points[0].first), SwfTwips(points[0].second), std::move(e));
}

TSwfRect TSwfShape::Bounds() const {
  if (FLayers.empty()) return {};
  // Starts inside out, so the first point taken sets all four sides.
  TSwfRect r{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  for (const TLayer& layer : FLayers) {
    // Half the stroke lies outside the path, and the extra twip covers the half lost when an odd
    // width is divided: a 3-pixel line of 60 twips pads by 31.
    int32_t pad = layer.line ? FLines[layer.line - 1].width / 2 + 1 : 0;
    auto take = [&](int32_t x, int32_t y) {
      r.xMin = std::min(r.xMin, x - pad);
      r.xMax = std::max(r.xMax, x + pad);
      r.yMin = std::min(r.yMin, y - pad);
      r.yMax = std::max(r.yMax, y + pad);
    };
    take(layer.startX, layer.startY);
    for (const TEdge& e : layer.edges) {
      // A quadratic curve stays within the triangle of its start, control and end points, so
      // taking the control point may make the box too large but never too small.
      if (e.curve) take(e.cx, e.cy);
      take(e.x, e.y);
    }
  }
  return r;
}

// Because the arrays hold just this layer's styles, the fill and line have number 1 in the shape
// data, whatever their index in FFills and FLines.
void TSwfShape::WriteStyles(TSwfBits& bits, const TLayer& layer) const {
  // FILLSTYLEARRAY and LINESTYLEARRAY with this layer's one fill and one line (or none).
  TSwfBytes out;
  out.push_back(layer.fill ? 1 : 0);
  if (layer.fill) {
    const TFillStyle& f = FFills[layer.fill - 1];
    out.push_back(f.type);
    if (f.type == 0x00) {
      PutColor(out, f.color);
    } else {
      if (f.type == 0x41) PutU16(out, f.bitmapId);  // bitmap styles name the bitmap first
      // The matrix gets its own bit writer so that it is padded to whole bytes before it joins the
      // byte fields.
      TSwfBits m;
      SwfWriteMatrix(m, f.matrix);
      Append(out, m.Data());
      if (f.type == 0x10) {
        out.push_back(static_cast<uint8_t>(f.stops.size()));  // pad spread, RGB interpolation
        for (const TGradientStop& s : f.stops) {
          out.push_back(s.ratio);
          PutColor(out, s.color);
        }
      }
    }
  }
  out.push_back(layer.line ? 1 : 0);
  if (layer.line) {
    PutU16(out, FLines[layer.line - 1].width);
    PutColor(out, FLines[layer.line - 1].color);
  }
  // Bytes aligns first; the six flag bits that Encode wrote just before leave an open byte.
  bits.Bytes(out);
}

TSwfBytes TSwfShape::Encode() const {
  TSwfBits bits;
  // Empty style arrays up front; every layer brings its own through a NewStyles record.
  bits.Byte(0);  // fill style count
  bits.Byte(0);  // line style count
  bits.UB(0, 4);  // NumFillBits
  bits.UB(0, 4);  // NumLineBits
  for (const TLayer& layer : FLayers) {
    // StyleChangeRecord: TypeFlag 0, StateNewStyles 1, other flags 0.
    bits.UB(0b010000, 6);
    // New styles replace the previous layer's, so they must be written before the second record,
    // which selects from them.
    WriteStyles(bits, layer);
    // The only style has number 1, which fits in a single bit; without a style the width is 0 and
    // the UB calls for its index write nothing.
    int fillBits = layer.fill ? 1 : 0, lineBits = layer.line ? 1 : 0;
    bits.UB(static_cast<uint32_t>(fillBits), 4);
    bits.UB(static_cast<uint32_t>(lineBits), 4);
    // StyleChangeRecord: LineStyle, FillStyle1, FillStyle0, MoveTo.
    bits.UB(0b001111, 6);
    // The start is an absolute position within the shape, not a step from where the previous layer
    // ended.
    WriteSignedPair(bits, layer.startX, layer.startY);
    bits.UB(0, fillBits);                         // FillStyle0
    bits.UB(layer.fill ? 1 : 0, fillBits);        // FillStyle1
    bits.UB(layer.line ? 1 : 0, lineBits);        // LineStyle
    // The pen position that the following steps are measured from.
    int32_t x = layer.startX, y = layer.startY;
    for (const TEdge& e : layer.edges) {
      if (e.curve) {
        // The control point counts from the pen, but the end point counts from the control point:
        // pen 0, control 10 and end 30 on one axis give 10 and 20.
        int32_t d[4] = {e.cx - x, e.cy - y, e.x - e.cx, e.y - e.cy};
        int nb = 2;
        for (int32_t v : d) nb = std::max(nb, TSwfBits::BitsSigned(v));
        bits.UB(0b10, 2);  // TypeFlag 1, StraightFlag 0
        // The width is stored less 2, hence the minimum of 2. Four bits allow at most 17, so a
        // single step must stay within -65536 to 65535 twips, about 3276 pixels.
        bits.UB(static_cast<uint32_t>(nb - 2), 4);
        for (int32_t v : d) bits.SB(v, nb);
      } else {
        int32_t dx = e.x - x, dy = e.y - y;
        int nb = std::max({2, TSwfBits::BitsSigned(dx), TSwfBits::BitsSigned(dy)});
        bits.UB(0b11, 2);  // TypeFlag 1, StraightFlag 1
        bits.UB(static_cast<uint32_t>(nb - 2), 4);
        // A horizontal or vertical edge stores just one step. From (0, 0) to (200, 0) this writes
        // one 9-bit value; an edge of no length goes out as a vertical step of 0.
        if (dx != 0 && dy != 0) {
          bits.UB(1, 1);  // GeneralLineFlag
          bits.SB(dx, nb);
          bits.SB(dy, nb);
        } else {
          bits.UB(0, 1);
          bits.UB(dx == 0 ? 1 : 0, 1);  // VertLineFlag
          bits.SB(dx == 0 ? dy : dx, nb);
        }
      }
      // Steps are differences of points already rounded to twips, so rounding errors do not add up
      // along the outline.
      x = e.x;
      y = e.y;
    }
  }
  // Six zero bits read as a style change that changes nothing, which is how the reader knows the
  // end.
  bits.UB(0, 6);  // EndShapeRecord
  return bits.Data();
}

// ---- TSwfActions

TSwfActions& TSwfActions::Op(uint8_t code) {
  // Codes below 0x80 are a single byte; a higher one would make the reader take the next two bytes
  // as a length.
  if (code >= 0x80) throw std::invalid_argument("actions from 0x80 carry a payload");
  FCode.push_back(code);
  return *this;
}

// The length field has 16 bits and does not count the code or itself, so a payload must stay
// within 65535 bytes.
void TSwfActions::Record(uint8_t code, const TSwfBytes& payload) {
  FCode.push_back(code);
  PutU16(FCode, static_cast<uint16_t>(payload.size()));
  Append(FCode, payload);
}

// Puts the values into one record, each as a type byte and its data. They are pushed in list
// order, so the last one ends on top of the stack.
TSwfActions& TSwfActions::Push(std::initializer_list<TValue> values) {
  TSwfBytes p;
  for (const TValue& v : values) {
    if (auto s = std::get_if<std::string>(&v)) {
      p.push_back(0);
      PutString(p, *s);
    } else if (auto c = std::get_if<const char*>(&v)) {
      p.push_back(0);
      PutString(p, *c);
    } else if (auto i = std::get_if<int>(&v)) {
      p.push_back(7);
      PutU32(p, static_cast<uint32_t>(*i));
    } else if (auto d = std::get_if<double>(&v)) {
      // A double is stored as two little-endian 32-bit halves, the high half first.
      uint64_t raw;
      // Copies the bit pattern. 1.0 is 0x3FF0000000000000, so its high half goes out as 00 00 F0
      // 3F, followed by four zero bytes.
      std::memcpy(&raw, d, sizeof raw);
      p.push_back(6);
      PutU32(p, static_cast<uint32_t>(raw >> 32));
      PutU32(p, static_cast<uint32_t>(raw));
    } else if (auto b = std::get_if<bool>(&v)) {
      p.push_back(5);
      p.push_back(*b ? 1 : 0);
    } else if (std::holds_alternative<TNull>(v)) {
      p.push_back(2);
    } else if (std::holds_alternative<TUndefined>(v)) {
      p.push_back(3);
    } else if (auto r = std::get_if<TRegister>(&v)) {
      p.push_back(4);
      p.push_back(r->number);
    }
  }
  Record(0x96, p);
  return *this;
}

TSwfActions& TSwfActions::GotoFrame(uint16_t frameIndex) {
  TSwfBytes p;
  PutU16(p, frameIndex);
  Record(0x81, p);
  return *this;
}

TSwfActions& TSwfActions::GetUrl(const std::string& url, const std::string& target) {
  TSwfBytes p;
  PutString(p, url);
  PutString(p, target);
  Record(0x83, p);
  return *this;
}

TSwfActions& TSwfActions::GetUrl2(uint8_t flags) {
  Record(0x9A, {flags});
  return *this;
}

TSwfActions& TSwfActions::LoadMovie(const std::string& url, const std::string& target) {
  // GetUrl2 takes both strings from the stack, the target on top, so either may also be computed
  // at run time if pushed by hand.
  return Push({url, target}).GetUrl2(kGetUrl2TargetClip);
}

TSwfActions& TSwfActions::LoadVariables(const std::string& url, const std::string& target) {
  return Push({url, target}).GetUrl2(kGetUrl2LoadVariables | kGetUrl2TargetClip);
}

TSwfActions& TSwfActions::StoreRegister(uint8_t number) {
  Record(0x87, {number});
  return *this;
}

TSwfActions& TSwfActions::FsCommand(const std::string& command, const std::string& args) {
  // The command travels as a URL and the argument in the target field: "fullscreen" with "true"
  // gives "FSCommand:fullscreen" and "true".
  return GetUrl("FSCommand:" + command, args);
}

// A label is an index into FLabels, with -1 until it is bound. It belongs to this object alone, so
// a function body cannot branch to a label of the code around it.
TSwfActions::TLabel TSwfActions::NewLabel() {
  FLabels.push_back(-1);
  return static_cast<TLabel>(FLabels.size() - 1);
}

TSwfActions& TSwfActions::Bind(TLabel label) {
  // Marks the current end of the code, the place of the next action. Binding may come before or
  // after the branches, because Code works out the offsets.
  FLabels.at(static_cast<size_t>(label)) = static_cast<int64_t>(FCode.size());
  return *this;
}

TSwfActions& TSwfActions::Jump(TLabel label) {
  Record(0x99, {0, 0});
  // The two zero bytes just written hold the place of the offset; their position is noted for Code
  // to fill in.
  FFixups.push_back({FCode.size() - 2, label});
  return *this;
}

TSwfActions& TSwfActions::If(TLabel label) {
  // Branches when the condition, taken from the stack, is true, so the condition must be pushed
  // before this call.
  Record(0x9D, {0, 0});
  FFixups.push_back({FCode.size() - 2, label});
  return *this;
}

TSwfActions& TSwfActions::DefineFunction(const std::string& name,
                                         const std::vector<std::string>& params,
                                         const TBody& body) {
  // The body is built apart and its branches are resolved there. Their offsets are relative, so
  // they stay right when the code is appended here. It gets no end marker, since its length is
  // given in the record.
  TSwfActions inner;
  body(inner);
  TSwfBytes code = inner.Code(false);
  if (code.size() > 0xFFFF) throw std::length_error("function body too long");
  TSwfBytes p;
  PutString(p, name);
  PutU16(p, static_cast<uint16_t>(params.size()));
  for (const std::string& param : params) PutString(p, param);
  PutU16(p, static_cast<uint16_t>(code.size()));  // the body follows the record
  Record(0x9B, p);
  // Appended after the record, whose own length covers the name, parameters and body size but not
  // the body.
  Append(FCode, code);
  return *this;
}

TSwfActions& TSwfActions::PushPath(const std::string& path) {
  size_t dot = path.find('.');
  // "a.b.c" becomes: push "a", GetVariable, push "b", GetMember, push "c", GetMember. Without a
  // dot, substr takes the whole string and the loop does not run.
  Push({path.substr(0, dot)}).GetVariable();
  while (dot != std::string::npos) {
    size_t next = path.find('.', dot + 1);
    Push({path.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1)}).GetMember();
    dot = next;
  }
  return *this;
}

TSwfActions& TSwfActions::SetPath(const std::string& path, const TBody& value) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) {
    Push({path});
    value(*this);
    return SetVariable();
  }
  // SetMember wants the object, the name and the value on the stack in that order, so for "a.b.c"
  // the object a.b goes first. The value callback must leave exactly one value.
  PushPath(path.substr(0, dot));
  Push({path.substr(dot + 1)});
  value(*this);
  return SetMember();
}

TSwfActions& TSwfActions::Call(const std::string& path, const std::vector<TBody>& args) {
  // Arguments go on the stack last first, then their count.
  for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(*this);
  // The first argument now lies just below the count, where the call expects it. The name, or the
  // object and the method name, goes on top.
  Push({static_cast<int>(args.size())});
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) {
    Push({path});
    return CallFunction();
  }
  PushPath(path.substr(0, dot));
  Push({path.substr(dot + 1)});
  return CallMethod();
}

TSwfActions& TSwfActions::CallStatement(const std::string& path, const std::vector<TBody>& args) {
  // Every call leaves a result, even an undefined one; without the Pop it would stay on the stack.
  return Call(path, args).Pop();
}

TSwfActions& TSwfActions::New(const std::string& className, const std::vector<TBody>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(*this);
  // The class name ends on top, above the count and the arguments.
  Push({static_cast<int>(args.size()), className});
  return NewObject();
}

TSwfBytes TSwfActions::Code(bool terminated) const {
  // Patches a copy, so Code can be called again, with more actions added in between.
  TSwfBytes code = FCode;
  for (const TFixup& f : FFixups) {
    int64_t target = FLabels.at(static_cast<size_t>(f.label));
    if (target < 0) throw std::logic_error("branch to a label never bound");
    // The offset counts from the end of the branch action, which is where its field ends.
    int64_t offset = target - static_cast<int64_t>(f.at + 2);
    if (offset < INT16_MIN || offset > INT16_MAX) throw std::length_error("branch too far");
    // Low byte first, in two's complement: a loop back to position 0 from a field at 10 has the
    // offset 0 - 12 = -12, stored as F4 FF.
    code[f.at] = static_cast<uint8_t>(offset);
    code[f.at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(offset) >> 8);
  }
  if (terminated) code.push_back(0);
  return code;
}

// ---- TSwfMovie

TSwfMovie::TSwfMovie(int widthPx, int heightPx, double frameRate, uint8_t version)
    : FWidth(widthPx), FHeight(heightPx), FRate(frameRate), FVersion(version) {
  if (FVersion >= 8) {
    // FileAttributes must come first from version 8 on: ActionScript 1/2, no network flag.
    Tag(swfFileAttributes, {0, 0, 0, 0});
  }
}

// Tags collect in call order, which is also their order in the file, so a character has to be
// defined before it is placed. Finish adds the header and the end.
void TSwfMovie::Tag(uint16_t code, const TSwfBytes& body) { PutTag(FTags, code, body); }

void TSwfMovie::SetBackgroundColor(TSwfColor color) { Tag(swfSetBackgroundColor, {color.r, color.g, color.b}); }

uint16_t TSwfMovie::DefineShape(const TSwfShape& shape) {
  uint16_t id = NewId();
  TSwfBits bits;
  bits.U16(id);
  SwfWriteRect(bits, shape.Bounds());
  bits.Bytes(shape.Encode());
  // The third version of the tag is needed because PutColor writes four bytes, with alpha.
  Tag(swfDefineShape3, bits.Data());
  return id;
}

uint16_t TSwfMovie::DefineBitsLossless(int width, int height, const std::vector<uint32_t>& argb) {
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
      argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    throw std::invalid_argument("bitmap size does not match its pixels");
  }
  TSwfBytes raw;
  raw.reserve(argb.size() * 4);
  for (uint32_t px : argb) {
    uint32_t a = px >> 24;
    // Colours are stored premultiplied by alpha.
    raw.push_back(static_cast<uint8_t>(a));
    // For 0x80FF0000 the alpha is 128, so red becomes 255 * 128 / 255 = 128.
    for (int shift : {16, 8, 0}) raw.push_back(static_cast<uint8_t>(((px >> shift) & 0xFF) * a / 255));
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  // Sized for the worst case; compress2 then sets packedSize to the bytes really used, and the
  // rest is cut off.
  TSwfBytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    throw std::runtime_error("zlib could not compress the bitmap");
  }
  packed.resize(packedSize);
  // Taken after the steps that can throw, so a refused bitmap uses up no id.
  uint16_t id = NewId();
  TSwfBytes body;
  PutU16(body, id);
  body.push_back(5);  // 32-bit ARGB
  PutU16(body, static_cast<uint16_t>(width));
  PutU16(body, static_cast<uint16_t>(height));
  Append(body, packed);
  PutTag(FTags, swfDefineBitsLossless2, body, true);
  return id;
}

uint16_t TSwfMovie::DefineDeviceFont(const std::string& name, bool bold, bool italic) {
  if (name.size() > 255) throw std::invalid_argument("font name too long");
  uint16_t id = NewId();
  TSwfBytes body;
  PutU16(body, id);
  body.push_back(static_cast<uint8_t>((italic ? 0x02 : 0) | (bold ? 0x01 : 0)));
  body.push_back(1);  // language code: Latin
  body.push_back(static_cast<uint8_t>(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  PutU16(body, 0);  // NumGlyphs: no outlines, so the player uses its own font
  PutU16(body, 2);  // CodeTableOffset, kept for readers that expect it even without glyphs
  Tag(swfDefineFont2, body);
  return id;
}

uint16_t TSwfMovie::DefineEditText(const TSwfEditText& t) {
  uint16_t id = NewId();
  TSwfBits bits;
  bits.U16(id);
  SwfWriteRect(bits, {SwfTwips(t.x), SwfTwips(t.x + t.w), SwfTwips(t.y), SwfTwips(t.y + t.h)});
  bool hasText = !t.text.empty();
  // The reader decides from these bits which fields follow, so the conditions on the text and font
  // here must match those that write them below.
  uint8_t f1 = static_cast<uint8_t>((hasText ? 0x80 : 0) | (t.wordWrap ? 0x40 : 0) |
                                    (t.multiline ? 0x20 : 0) | 0x08 /* ReadOnly */ |
                                    0x04 /* HasTextColor */ | (t.fontId ? 0x01 : 0));
  uint8_t f2 = static_cast<uint8_t>(0x20 /* HasLayout */ | 0x10 /* NoSelect */ |
                                    (t.border ? 0x08 : 0) | (t.html ? 0x02 : 0));
  bits.Byte(f1);
  bits.Byte(f2);
  if (t.fontId) {
    bits.U16(t.fontId);
    bits.U16(static_cast<uint16_t>(SwfTwips(t.fontSize)));
  }
  TSwfBytes color;
  PutColor(color, t.color);
  bits.Bytes(color);
  bits.Byte(t.align);
  bits.U16(0);  // LeftMargin
  bits.U16(0);  // RightMargin
  bits.U16(0);  // Indent
  // Leading may be negative, so it passes through a signed 16-bit value first.
  bits.U16(static_cast<uint16_t>(static_cast<int16_t>(SwfTwips(t.leading))));
  TSwfBytes strings;
  // The variable name has no flag: when it is empty its lone zero byte must still be there.
  PutString(strings, t.variable);
  if (hasText) PutString(strings, t.text);
  bits.Bytes(strings);
  Tag(swfDefineEditText, bits.Data());
  return id;
}

uint16_t TSwfMovie::DefineButton(const TSwfButton& button) {
  uint16_t id = NewId();
  TSwfBits records;
  // BUTTONRECORD: state flags (hit test, down, over, up), character, depth, matrix, colour.
  auto record = [&](uint8_t states, uint16_t character, uint16_t depth) {
    records.Byte(states);
    records.U16(character);
    records.U16(depth);
    SwfWriteMatrix(records, {});
    WriteColorTransform(records, 100);
  };
  uint16_t up = button.upId;
  record(0x01, up, 1);
  // A state without a character of its own shows the up character, so a button needs no more than
  // upId.
  record(0x02, button.overId ? button.overId : up, 2);
  record(0x04, button.downId ? button.downId : up, 3);
  record(0x08, button.hitId ? button.hitId : up, 4);
  // 0x07 joins up, over and down, leaving the hit area to the shape alone; depth 5 puts the label
  // above the other four.
  if (button.labelId) record(0x07, button.labelId, 5);
  records.Byte(0);  // CharacterEndFlag

  // BUTTONCONDACTION list: size of each (0 for the last), condition flags, actions.
  std::vector<TSwfBytes> conds;
  auto cond = [&](uint16_t flags, const TSwfActions& actions) {
    TSwfBytes c;
    PutU16(c, flags);
    Append(c, actions.Code(true));
    conds.push_back(std::move(c));
  };
  cond(0x0008 /* OverDownToOverUp: release */, button.onRelease);
  // The key code takes the top 7 bits of the condition flags, hence the limit of 127: 13 gives 13
  // << 9 = 0x1A00.
  if (button.keyCode > 0 && button.keyCode < 128) {
    cond(static_cast<uint16_t>(button.keyCode << 9), button.onKey);
  }
  TSwfBytes body;
  PutU16(body, id);
  body.push_back(0);  // TrackAsMenu off
  const TSwfBytes& recs = records.Data();
  PutU16(body, static_cast<uint16_t>(2 + recs.size()));  // ActionOffset counts from its own field
  Append(body, recs);
  for (size_t i = 0; i < conds.size(); ++i) {
    bool last = i + 1 == conds.size();
    // The size counts its own two bytes, and 0 marks the last entry. The release action is always
    // in the list, so there is always a last one.
    PutU16(body, last ? 0 : static_cast<uint16_t>(conds[i].size() + 2));
    Append(body, conds[i]);
  }
  Tag(swfDefineButton2, body);
  return id;
}

uint16_t TSwfMovie::DefineEmptySprite() {
  uint16_t id = NewId();
  TSwfBytes body;
  PutU16(body, id);
  PutU16(body, 1);  // frame count
  // A sprite carries its own tag stream with its own end tag, apart from that of the movie.
  PutTag(body, swfShowFrame, {});
  PutTag(body, swfEnd, {});
  Tag(swfDefineSprite, body);
  return id;
}

std::vector<int16_t> SwfTone(int rate, double hertz, double seconds, double amplitude) {
  // The count is rounded: half a second at 11025 gives 5513 samples. The amplitude must stay
  // within -1 to 1 for the samples to fit in 16 bits.
  std::vector<int16_t> samples(static_cast<size_t>(std::lround(rate * seconds)));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(
        std::lround(32767 * amplitude * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / rate)));
  return samples;
}

uint16_t TSwfMovie::DefineSound(int rate, const std::vector<int16_t>& samples) {
  // The position in this table is the rate's code in the file, so the order must stay: 22050 is 2,
  // which makes the format byte 48 + 8 + 2 = 0x3A.
  static const int kRates[] = {5512, 11025, 22050, 44100};
  const int* code = std::find(std::begin(kRates), std::end(kRates), rate);
  if (code == std::end(kRates) || samples.empty())
    throw std::invalid_argument("DefineSound: no such rate, or no samples");
  uint16_t id = NewId();
  TSwfBytes body;
  PutU16(body, id);
  // Format 3 (uncompressed, little-endian), the rate's code, 16-bit, mono.
  body.push_back(static_cast<uint8_t>(3 << 4 | (code - kRates) << 2 | 1 << 1));
  PutU32(body, static_cast<uint32_t>(samples.size()));
  for (int16_t s : samples) PutU16(body, static_cast<uint16_t>(s));
  Tag(swfDefineSound, body);
  return id;
}

void TSwfMovie::StartSound(uint16_t soundId, uint16_t loops) {
  TSwfBytes body;
  PutU16(body, soundId);
  // Zero and one both play the sound once and need no loop field.
  if (loops > 1) {
    body.push_back(0x04);  // SOUNDINFO with a loop count only
    PutU16(body, loops);
  } else {
    body.push_back(0);
  }
  Tag(swfStartSound, body);
}

void TSwfMovie::PlaceObject(const TSwfPlace& p) {
  bool hasCharacter = p.characterId != 0;
  bool hasName = !p.name.empty();
  bool hasColor = p.alphaPercent < 100;
  // Each flag announces an optional field, and the writes below must keep the same conditions and
  // order: character, matrix, colour, name.
  uint8_t flags = static_cast<uint8_t>((hasName ? 0x20 : 0) | (hasColor ? 0x08 : 0) |
                                       (p.hasMatrix ? 0x04 : 0) | (hasCharacter ? 0x02 : 0) |
                                       (p.move ? 0x01 : 0));
  TSwfBits bits;
  bits.Byte(flags);
  bits.U16(p.depth);
  if (hasCharacter) bits.U16(p.characterId);
  if (p.hasMatrix) SwfWriteMatrix(bits, p.matrix);
  if (hasColor) WriteColorTransform(bits, p.alphaPercent);
  if (hasName) {
    TSwfBytes name;
    PutString(name, p.name);
    bits.Bytes(name);
  }
  Tag(swfPlaceObject2, bits.Data());
}

void TSwfMovie::Place(uint16_t depth, uint16_t characterId, double x, double y,
                      const std::string& name, int alphaPercent) {
  TSwfPlace p;
  p.depth = depth;
  p.characterId = characterId;
  // At (0, 0) the matrix is left out, which places a new character without moving it.
  p.hasMatrix = x != 0 || y != 0;
  p.matrix = TSwfMatrix::Translate(x, y);
  p.name = name;
  p.alphaPercent = alphaPercent;
  PlaceObject(p);
}

void TSwfMovie::RemoveObject(uint16_t depth) {
  TSwfBytes body;
  PutU16(body, depth);
  Tag(swfRemoveObject2, body);
}

// The action list of a tag needs the closing zero that a function body goes without.
void TSwfMovie::DoAction(const TSwfActions& actions) { Tag(swfDoAction, actions.Code(true)); }

void TSwfMovie::FrameLabel(const std::string& label) {
  TSwfBytes body;
  PutString(body, label);
  Tag(swfFrameLabel, body);
}

void TSwfMovie::ShowFrame() {
  // Closes the frame: whatever was tagged since the previous ShowFrame appears with it. The count
  // goes into the header.
  Tag(swfShowFrame, {});
  ++FFrames;
}

TSwfBytes TSwfMovie::Finish(bool compressed) {
  // Works on a copy, so the end tag does not stay in FTags and the movie can be finished again,
  // compressed or not.
  TSwfBytes tags = FTags;
  PutTag(tags, swfEnd, {});
  TSwfBits head;
  SwfWriteRect(head, {0, SwfTwips(FWidth), 0, SwfTwips(FHeight)});
  // Frame rate is 8.8 fixed point, fraction byte first.
  head.U16(static_cast<uint16_t>(std::lround(FRate * 256.0)));
  // A movie without a ShowFrame still states one frame. The rate before it is scaled by 256: 12.5
  // gives 3200, stored as 80 0C.
  head.U16(std::max<uint16_t>(FFrames, 1));
  TSwfBytes rest = head.Data();
  Append(rest, tags);

  TSwfBytes out{static_cast<uint8_t>(compressed ? 'C' : 'F'), 'W', 'S', FVersion};
  // The 8 counts the signature, version and this field. These stay uncompressed, and zlib packs
  // just what follows them.
  PutU32(out, static_cast<uint32_t>(8 + rest.size()));  // the uncompressed length in both forms
  if (!compressed) {
    Append(out, rest);
    return out;
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rest.size()));
  TSwfBytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, rest.data(), static_cast<uLong>(rest.size()), 9) != Z_OK) {
    throw std::runtime_error("zlib could not compress the movie");
  }
  packed.resize(packedSize);
  Append(out, packed);
  return out;
}
