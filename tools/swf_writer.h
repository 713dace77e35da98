// Writes small Flash movies (SWF 8, ActionScript 1/2) byte by byte, for the sample book and for
// tests that need a movie of their own.
//
//   TSwfMovie movie(800, 600, 24.0);                  // stage in pixels, frames per second
//   movie.SetBackgroundColor({0x20, 0x30, 0x40});
//   TSwfShape box;
//   box.Rect(10, 10, 200, 100, box.SolidFill({255, 255, 255}));
//   uint16_t boxId = movie.DefineShape(box);
//   movie.Place(1, boxId, 40, 30);                    // depth, character, position
//   TSwfActions as;
//   as.FsCommand("fullscreen", "true").Stop();
//   movie.DoAction(as);
//   movie.ShowFrame();
//   std::vector<uint8_t> bytes = movie.Finish();       // End tag, frame count and length filled in
//
// Coordinates are pixels (double) and become twips (1/20 px) when written. Text uses device
// fonts: the player draws it with a font of its own, so no glyph outlines are embedded.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

using TSwfBytes = std::vector<uint8_t>;

struct TSwfColor {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Pixels to twips, rounded to the nearest twip.
int32_t SwfTwips(double pixels);
// A sine tone as 16-bit samples for TSwfMovie::DefineSound, amplitude 0..1 of full scale.
std::vector<int16_t> SwfTone(int rate, double hertz, double seconds, double amplitude);

// MSB-first bit packing as the SWF records (RECT, MATRIX, shape records) use it.
class TSwfBits {
 public:
  void UB(uint32_t value, int bits);
  void SB(int32_t value, int bits);
  void Align();  // pads the current byte with zero bits
  void Byte(uint8_t b);  // aligns first
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Bytes(const TSwfBytes& b);
  const TSwfBytes& Data();  // aligns first
  // Smallest field widths that hold the value (a signed field keeps its sign bit).
  static int BitsUnsigned(uint32_t value);
  static int BitsSigned(int32_t value);

 private:
  TSwfBytes FData;
  uint8_t FCurrent = 0;
  int FUsed = 0;
};

struct TSwfRect {
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // twips
};

// The 2x3 transform of MATRIX: x' = a*x + c*y + tx, y' = b*x + d*y + ty (tx, ty in pixels).
struct TSwfMatrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  static TSwfMatrix Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static TSwfMatrix Scale(double sx, double sy, double x = 0, double y = 0) { return {sx, 0, 0, sy, x, y}; }
};

void SwfWriteRect(TSwfBits& bits, const TSwfRect& rect);
void SwfWriteMatrix(TSwfBits& bits, const TSwfMatrix& m);

// A drawing. Each primitive gets its own fill and line style layer, so later primitives paint
// over earlier ones as in a painter's algorithm.
class TSwfShape {
 public:
  struct TGradientStop {
    uint8_t ratio;
    TSwfColor color;
  };
  // Styles are made first, then handed to a primitive. Index 0 means none.
  int SolidFill(TSwfColor color);
  // A linear gradient across the box, left to right, or top to bottom when vertical.
  int LinearGradient(double x, double y, double w, double h, bool vertical,
                     std::vector<TGradientStop> stops);
  // A bitmap (see TSwfMovie::DefineBitsLossless) stretched over the box.
  int BitmapFill(uint16_t bitmapId, int bitmapWidth, int bitmapHeight, double x, double y,
                 double w, double h);
  int LineStyle(double width, TSwfColor color);

  void Rect(double x, double y, double w, double h, int fill, int line = 0);
  void RoundRect(double x, double y, double w, double h, double radius, int fill, int line = 0);
  void Ellipse(double cx, double cy, double rx, double ry, int fill, int line = 0);
  void Polygon(const std::vector<std::pair<double, double>>& points, int fill, int line = 0);
  // An open line through the points, drawn with the line style only.
  void Polyline(const std::vector<std::pair<double, double>>& points, int line);

  // The shape with its style arrays and records (the body of DefineShape3 after the bounds).
  TSwfBytes Encode() const;
  TSwfRect Bounds() const;
  bool Empty() const { return FLayers.empty(); }

 private:
  struct TFillStyle {
    uint8_t type = 0;  // 0x00 solid, 0x10 linear gradient, 0x41 clipped bitmap
    TSwfColor color;
    TSwfMatrix matrix;
    std::vector<TGradientStop> stops;
    uint16_t bitmapId = 0;
  };
  struct TLineStyle {
    uint16_t width = 0;  // twips
    TSwfColor color;
  };
  struct TEdge {
    bool curve = false;
    int32_t cx = 0, cy = 0, x = 0, y = 0;  // absolute twips
  };
  struct TLayer {
    int fill = 0, line = 0;
    int32_t startX = 0, startY = 0;
    std::vector<TEdge> edges;
  };
  void AddLayer(int fill, int line, int32_t x, int32_t y, std::vector<TEdge> edges);
  void WriteStyles(TSwfBits& bits, const TLayer& layer) const;

  std::vector<TFillStyle> FFills;
  std::vector<TLineStyle> FLines;
  std::vector<TLayer> FLayers;
};

// ActionScript 1/2 byte code for a stack machine: values are pushed, operations take them off.
//   obj.method(a, b) is  Push({b, a, 2, "obj"}).GetVariable().Push({"method"}).CallMethod(),
//   which Call("obj.method", {pushA, pushB}) writes for you.
class TSwfActions {
 public:
  struct TNull {};
  struct TUndefined {};
  struct TRegister {
    uint8_t number;
  };
  using TValue = std::variant<std::string, const char*, double, int, bool, TNull, TUndefined, TRegister>;
  using TLabel = int;
  using TBody = std::function<void(TSwfActions&)>;

  TSwfActions& Push(std::initializer_list<TValue> values);
  TSwfActions& Op(uint8_t code);  // an action without payload (codes below 0x80)

  // Common operations without payload.
  TSwfActions& GetVariable() { return Op(0x1C); }
  TSwfActions& SetVariable() { return Op(0x1D); }
  TSwfActions& GetMember() { return Op(0x4E); }
  TSwfActions& SetMember() { return Op(0x4F); }
  TSwfActions& CallFunction() { return Op(0x3D); }
  TSwfActions& CallMethod() { return Op(0x52); }
  TSwfActions& NewObject() { return Op(0x40); }
  TSwfActions& InitArray() { return Op(0x42); }
  TSwfActions& DefineLocal() { return Op(0x3C); }
  TSwfActions& Pop() { return Op(0x17); }
  TSwfActions& Add2() { return Op(0x47); }
  TSwfActions& Subtract() { return Op(0x0B); }
  TSwfActions& Multiply() { return Op(0x0C); }
  TSwfActions& Less2() { return Op(0x48); }
  TSwfActions& Equals2() { return Op(0x49); }
  TSwfActions& Not() { return Op(0x12); }
  TSwfActions& Increment() { return Op(0x50); }
  TSwfActions& Return() { return Op(0x3E); }
  TSwfActions& Play() { return Op(0x06); }
  TSwfActions& Stop() { return Op(0x07); }
  TSwfActions& StopSounds() { return Op(0x09); }  // stopAllSounds()
  TSwfActions& Trace() { return Op(0x26); }
  TSwfActions& Duplicate() { return Op(0x4C); }

  // Actions with payload.
  TSwfActions& GotoFrame(uint16_t frameIndex);  // 0-based
  TSwfActions& GetUrl(const std::string& url, const std::string& target);
  // Takes the target, then the URL off the stack. Flags as players read them: bit 7 loads
  // variables, bit 6 means the target is a movie clip (not a window), bits 1-0 send the
  // timeline's variables (0 none, 1 GET, 2 POST).
  static constexpr uint8_t kGetUrl2LoadVariables = 0x80, kGetUrl2TargetClip = 0x40;
  TSwfActions& GetUrl2(uint8_t flags);
  // loadMovie(url, target) and loadVariables(url, target) through GetUrl2; target is a clip path.
  TSwfActions& LoadMovie(const std::string& url, const std::string& target);
  TSwfActions& LoadVariables(const std::string& url, const std::string& target);
  TSwfActions& StoreRegister(uint8_t number);
  // fscommand(command, args) as the player hands it to its host.
  TSwfActions& FsCommand(const std::string& command, const std::string& args);

  // Branches to a label bound before or after; offsets are resolved when the code is taken.
  TLabel NewLabel();
  TSwfActions& Bind(TLabel label);
  TSwfActions& Jump(TLabel label);
  TSwfActions& If(TLabel label);  // jumps when the popped value is true

  // function name(params) { body } ; an empty name leaves the function on the stack.
  TSwfActions& DefineFunction(const std::string& name, const std::vector<std::string>& params,
                              const TBody& body);

  // Helpers for the usual shapes of statements. A "path" is a dotted name such as "_root.a.b":
  // its first part is a variable, the rest are members.
  TSwfActions& PushPath(const std::string& path);
  TSwfActions& SetPath(const std::string& path, const TBody& value);
  // path(args...) where path ends with the method or function name; leaves the result pushed.
  TSwfActions& Call(const std::string& path, const std::vector<TBody>& args);
  TSwfActions& CallStatement(const std::string& path, const std::vector<TBody>& args);  // drops the result
  TSwfActions& New(const std::string& className, const std::vector<TBody>& args);

  // The code with branch offsets filled in; with the ActionEndFlag when terminated.
  TSwfBytes Code(bool terminated = true) const;

 private:
  struct TFixup {
    size_t at;      // offset of the SI16 field
    TLabel label;
  };
  void Record(uint8_t code, const TSwfBytes& payload);

  TSwfBytes FCode;
  std::vector<int64_t> FLabels;  // bound offset, or -1
  std::vector<TFixup> FFixups;
};

// A button with up, over and down looks, clickable over its up look, and actions on release
// (and optionally on a key press: SWF key codes 1 left, 2 right, 13 enter, 19 escape ...).
struct TSwfButton {
  uint16_t upId = 0, overId = 0, downId = 0;  // characters for each state (0: up's)
  uint16_t hitId = 0;                         // 0: up's
  uint16_t labelId = 0;  // drawn over every look, e.g. a text (0: none)
  TSwfActions onRelease;
  int keyCode = 0;  // 0: no key
  TSwfActions onKey;
};

struct TSwfEditText {
  double x = 0, y = 0, w = 100, h = 20;
  uint16_t fontId = 0;  // a device font from DefineDeviceFont
  double fontSize = 12;
  TSwfColor color;
  enum TAlign : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 } align = Left;
  bool multiline = false, wordWrap = false, html = false, border = false;
  double leading = 0;
  std::string variable;
  std::string text;
};

struct TSwfPlace {
  uint16_t depth = 1;
  uint16_t characterId = 0;  // 0 with move: only changes the object at depth
  bool move = false;
  bool hasMatrix = false;
  TSwfMatrix matrix;
  std::string name;
  int alphaPercent = 100;  // below 100 writes a colour transform
};

class TSwfMovie {
 public:
  TSwfMovie(int widthPx, int heightPx, double frameRate, uint8_t version = 8);

  uint16_t NewId() { return FNextId++; }
  void SetBackgroundColor(TSwfColor color);
  uint16_t DefineShape(const TSwfShape& shape);
  // Pixels as 0xAARRGGBB, row by row; written premultiplied and zlib-compressed.
  uint16_t DefineBitsLossless(int width, int height, const std::vector<uint32_t>& argb);
  // A font without outlines, so that text set in it is drawn with the player's device font
  // ("_sans", "_serif", "_typewriter" or a system font name).
  uint16_t DefineDeviceFont(const std::string& name, bool bold = false, bool italic = false);
  uint16_t DefineEditText(const TSwfEditText& text);
  uint16_t DefineButton(const TSwfButton& button);
  // A movie clip with one empty frame, as a place into which a movie is loaded.
  uint16_t DefineEmptySprite();
  // A mono sound of 16-bit samples, stored uncompressed; rate is 5512, 11025, 22050 or 44100.
  uint16_t DefineSound(int rate, const std::vector<int16_t>& samples);
  // Starts the sound when this frame shows, played loops times over (at least once).
  void StartSound(uint16_t soundId, uint16_t loops = 1);
  void PlaceObject(const TSwfPlace& place);
  // A new object at (x, y), named when name is given, faded when alphaPercent < 100.
  void Place(uint16_t depth, uint16_t characterId, double x = 0, double y = 0,
             const std::string& name = "", int alphaPercent = 100);
  void RemoveObject(uint16_t depth);
  void DoAction(const TSwfActions& actions);
  void FrameLabel(const std::string& label);
  void ShowFrame();
  // Any other tag, body as given.
  void Tag(uint16_t code, const TSwfBytes& body);

  // Appends the End tag and returns the whole file ("FWS"; "CWS" with zlib when compressed).
  TSwfBytes Finish(bool compressed = false);

 private:
  TSwfBytes FTags;
  uint16_t FFrames = 0;
  uint16_t FNextId = 1;
  int FWidth, FHeight;
  double FRate;
  uint8_t FVersion;
};

// Tag codes written above, for readers of the output.
enum TSwfTagCode : uint16_t {
  swfEnd = 0, swfShowFrame = 1, swfSetBackgroundColor = 9, swfDoAction = 12, swfDefineSound = 14,
  swfStartSound = 15,
  swfDefineBitsLossless = 20, swfPlaceObject2 = 26, swfRemoveObject2 = 28, swfDefineShape3 = 32,
  swfDefineButton2 = 34, swfDefineBitsLossless2 = 36, swfDefineEditText = 37, swfDefineSprite = 39,
  swfFrameLabel = 43, swfDefineFont2 = 48, swfFileAttributes = 69,
};
