#pragma once
// Basic types of the UI layer: geometry, colours, fonts, mouse and keyboard
// states, and the canvas through which owner-drawn controls paint.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TObject {
public:
    virtual ~TObject() = default;
};

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }
inline TRect Bounds(int left, int top, int width, int height) { return TRect{left, top, left + width, top + height}; }
// The rectangle with each side moved inwards by the given amount.
inline TRect Inset(const TRect& r, int left, int top, int right, int bottom) {
    return TRect{r.Left + left, r.Top + top, r.Right - right, r.Bottom - bottom};
}

// Colours are 0x00BBGGRR; 0x80000000 | n names system colour n; clNone and
// clDefault are the two special values.
using TColor = std::int32_t;
constexpr TColor RGBColor(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<std::uint32_t>(index)); }
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = RGBColor(0, 0, 0);
constexpr TColor clWhite = RGBColor(255, 255, 255);
constexpr TColor clRed = RGBColor(255, 0, 0);
constexpr TColor clBlue = RGBColor(0, 0, 255);
constexpr TColor clYellow = RGBColor(255, 255, 0);
constexpr TColor clAqua = RGBColor(0, 255, 255);
constexpr TColor clGray = RGBColor(128, 128, 128);
constexpr TColor clSilver = RGBColor(192, 192, 192);
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);
constexpr TColor clMenuBar = SystemColor(30);

// The RGB value a colour shows as (system colours resolved; clNone and
// clDefault give white).
TColor ColorToRGB(TColor color);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;

enum TCursor { crDefault, crArrow, crHandPoint, crHourGlass, crIBeam, crHSplit, crVSplit, crCross };

class TFont {
public:
    std::string Name;  // empty: the application's font
    int Size = 0;      // points; 0: the application's size
    TColor Color = clWindowText;
    TFontStyles Style = 0;
    // VCL-style height: negative is the character height in pixels.
    void SetHeight(int height) { Size = height < 0 ? (-height * 72 + 48) / 96 : height; }
    friend bool operator==(const TFont&, const TFont&) = default;
};

enum TBrushStyle { bsSolid, bsClear };
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

enum TPenStyle { psSolid, psDash, psDot, psClear };
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

// DrawText flags.
enum TDrawTextFlag : unsigned {
    DT_LEFT = 0,
    DT_TOP = 0,
    DT_CENTER = 1,
    DT_RIGHT = 2,
    DT_VCENTER = 4,
    DT_BOTTOM = 8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,  // text may run outside the rectangle (clipped to it otherwise)
    DT_CALCRECT = 0x400,
    DT_END_ELLIPSIS = 0x8000,  // each line that is cut ends in an ellipsis
    // Opt-in: "&x" draws x underlined as an accelerator, "&&" draws "&".
    DT_PREFIX = 0x40000000,
};

class TBitmap;
struct TCanvasState;

// Paints on a control while it paints, or on a bitmap. Outside painting a
// control's canvas still measures text (TextWidth, TextHeight) but draws
// nothing.
class TCanvas {
public:
    TCanvas();
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TFont Font;
    TBrush Brush;
    TPen Pen;

    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void Rectangle(const TRect& r);  // pen outline, brush inside
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    TPoint PenPos() const;
    void TextOut(int x, int y, const std::string& text);
    void TextRect(const TRect& r, int x, int y, const std::string& text);
    // Draws text inside r, clipped to it unless DT_NOCLIP; with DT_CALCRECT
    // only measures and widens r. With DT_END_ELLIPSIS a line too wide for r,
    // and the last line that fits when further lines do not, end in "…".
    void DrawText(const std::string& text, TRect& r, unsigned flags);
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;
    void SetPixel(int x, int y, TColor color);
    TColor GetPixel(int x, int y) const;  // clNone where it cannot be read
    void Draw(int x, int y, TBitmap& bitmap);
    void DrawFocusRect(const TRect& r);
    // Restricts drawing to r until the next call (an empty rect: no clip).
    void SetClipRect(const TRect& r);

    // Used by the layer itself: binds the canvas to a painter or a bitmap.
    TCanvasState& State() { return *state_; }

private:
    std::unique_ptr<TCanvasState> state_;
};

// An off-screen picture with its own canvas.
class TBitmap {
public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    int Width() const;
    int Height() const;
    void SetSize(int width, int height);
    TCanvas& Canvas();
    bool SaveToPng(const std::string& path);
    struct TImpl;
    TImpl& Impl() { return *impl_; }

private:
    std::unique_ptr<TImpl> impl_;
};
