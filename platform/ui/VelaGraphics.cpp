/*
 * Draws shapes, text and images through QPainter on behalf of a canvas that keeps its own pen,
 * brush, font and pen position. The first functions turn the canvas's colours, fonts, cursors and
 * rectangles into Qt values. Drawing methods then ask TCanvasState::Painter() for a painter, which
 * is either one lent to the state or one opened on demand over a bitmap's image. A painter opened
 * on demand stays open between calls, so EndImagePaint() has to run before the image is replaced,
 * read back or saved.
 */
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QStringList>

#include <algorithm>

#include "UiPrivate.h"

namespace {

// A classic light scheme for the system colours.
TColor SystemRGB(int index) {
    switch (index) {
        case 0: return RGBColor(212, 208, 200);
        case 1: return RGBColor(58, 110, 165);
        case 4: return RGBColor(240, 240, 240);
        case 5: return clWhite;
        case 8: return clBlack;
        case 13: return RGBColor(10, 36, 106);
        case 14: return clWhite;
        case 15: return RGBColor(236, 233, 216);
        case 16: return RGBColor(172, 168, 153);
        case 17: return RGBColor(172, 168, 153);
        case 18: return clBlack;
        case 20: return clWhite;
        case 21: return RGBColor(113, 111, 100);
        case 22: return RGBColor(241, 239, 226);
        case 23: return clBlack;
        case 24: return RGBColor(255, 255, 225);
        case 30: return RGBColor(236, 233, 216);
        // An index without an entry gets the same colour as 15, so a lookup cannot fail.
        default: return RGBColor(236, 233, 216);
    }
}

}  // namespace

// The top bit marks a system colour whose index sits in the low byte: 0x8000000F selects index 15
// and gives (236, 233, 216). Other values are cut to their low 24 bits. clNone and clDefault are
// tested first and come out white, so a caller that wants "no colour" must check for it before
// converting.
TColor ColorToRGB(TColor color) {
    if (color == clNone || color == clDefault) return clWhite;
    const auto bits = static_cast<std::uint32_t>(color);
    if (bits & 0x80000000u) return SystemRGB(static_cast<int>(bits & 0xFF));
    return color & 0xFFFFFF;
}

// Red is in the lowest byte and blue in the third, the reverse of Qt's packed order: 0xFF0000 is
// blue here.
QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// An empty name or a size of zero or less keeps what base has. The four style bits are set either
// way, so a bold base turns plain unless the font asks for bold.
QFont ToQFont(const TFont& font, const QFont& base) {
    QFont f = base;
    if (!font.Name.empty()) f.setFamily(Qs(font.Name));
    if (font.Size > 0) f.setPointSize(font.Size);
    f.setBold(font.Style & fsBold);
    f.setItalic(font.Style & fsItalic);
    f.setUnderline(font.Style & fsUnderline);
    f.setStrikeOut(font.Style & fsStrikeOut);
    return f;
}

Qt::CursorShape ToQtCursor(TCursor cursor) {
    switch (cursor) {
        case crHandPoint: return Qt::PointingHandCursor;
        case crHourGlass: return Qt::WaitCursor;
        case crIBeam: return Qt::IBeamCursor;
        case crHSplit: return Qt::SplitHCursor;
        case crVSplit: return Qt::SplitVCursor;
        case crCross: return Qt::CrossCursor;
        default: return Qt::ArrowCursor;
    }
}

QPainter* TCanvasState::Painter() {
    // A lent painter takes precedence over the image and is not owned here. A null or zero-sized
    // image gives no painter, and the drawing methods then do nothing.
    if (painter) return painter;
    if (image && !image->isNull()) {
        if (!ownPainter) ownPainter = std::make_unique<QPainter>(image);
        return ownPainter.get();
    }
    return nullptr;
}

// Destroying the painter ends painting on the image. A clip set on that painter goes with it.
void TCanvasState::EndImagePaint() { ownPainter.reset(); }

namespace {

QFont CanvasFont(TCanvasState& state, const TFont& font) {
    QFont base = state.measureWidget ? state.measureWidget->font() : QApplication::font();
    return ToQFont(font, base);
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// Centre wins over right, and vertical centre over bottom, when both are given. An ampersand
// counts as a mnemonic mark only with DT_PREFIX.
int QtTextFlags(unsigned flags) {
    int q = 0;
    if (flags & DT_CENTER) q |= Qt::AlignHCenter;
    else if (flags & DT_RIGHT) q |= Qt::AlignRight;
    else q |= Qt::AlignLeft;
    if (flags & DT_VCENTER) q |= Qt::AlignVCenter;
    else if (flags & DT_BOTTOM) q |= Qt::AlignBottom;
    else q |= Qt::AlignTop;
    if (flags & DT_WORDBREAK) q |= Qt::TextWordWrap;
    if (flags & DT_SINGLELINE) q |= Qt::TextSingleLine;
    if (flags & DT_PREFIX) q |= Qt::TextShowMnemonic;
    return q;
}

}  // namespace

TCanvas::TCanvas() : state_(std::make_unique<TCanvasState>()) {}
TCanvas::~TCanvas() = default;

void TCanvas::FillRect(const TRect& r) {
    QPainter* p = state_->Painter();
    if (!p || Brush.Style == bsClear) return;
    p->fillRect(ToQRect(r), ToQColor(Brush.Color));
}

void TCanvas::FrameRect(const TRect& r) {
    QPainter* p = state_->Painter();
    if (!p || r.IsEmpty()) return;
    p->save();
    // The frame takes the brush colour, not the pen colour.
    p->setPen(QPen(ToQColor(Brush.Color), 1));
    p->setBrush(Qt::NoBrush);
    // Qt's outline with a one-pixel pen covers one pixel more than the given size. For a rectangle
    // from 0 to 10, a width of 9 touches columns 0 to 9 and keeps the right edge exclusive.
    p->drawRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
    p->restore();
}

void TCanvas::Rectangle(const TRect& r) {
    QPainter* p = state_->Painter();
    if (!p || r.IsEmpty()) return;
    p->save();
    if (Pen.Style == psClear) p->setPen(Qt::NoPen);
    else p->setPen(QPen(ToQColor(Pen.Color), Pen.Width));
    if (Brush.Style == bsClear) p->setBrush(Qt::NoBrush);
    else p->setBrush(ToQColor(Brush.Color));
    p->drawRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
    p->restore();
}

void TCanvas::MoveTo(int x, int y) { state_->penPos = {x, y}; }

void TCanvas::LineTo(int x, int y) {
    QPainter* p = state_->Painter();
    if (p && Pen.Style != psClear) {
        p->save();
        QPen pen(ToQColor(Pen.Color), Pen.Width);
        if (Pen.Style == psDash) pen.setStyle(Qt::DashLine);
        if (Pen.Style == psDot) pen.setStyle(Qt::DotLine);
        p->setPen(pen);
        // Like the classic line routine, the end point itself is not drawn.
        const int dx = (x > state_->penPos.X) - (x < state_->penPos.X);
        const int dy = (y > state_->penPos.Y) - (y < state_->penPos.Y);
        // dx and dy are -1, 0 or 1, the direction of travel on each axis, so the end is pulled
        // back one step. From (5, 5) to (5, 0), dy is -1 and the line stops at (5, 1).
        p->drawLine(state_->penPos.X, state_->penPos.Y, x - dx, y - dy);
        p->restore();
    }
    // The position moves even when nothing was drawn, so chained calls continue from the right
    // point.
    state_->penPos = {x, y};
}

TPoint TCanvas::PenPos() const { return state_->penPos; }

void TCanvas::TextOut(int x, int y, const std::string& text) {
    QPainter* p = state_->Painter();
    if (!p) return;
    p->save();
    const QFont font = CanvasFont(*state_, Font);
    const QFontMetrics metrics(font);
    const QString qtext = Qs(text);
    if (Brush.Style != bsClear)
        p->fillRect(QRect(x, y, metrics.horizontalAdvance(qtext), metrics.height()), ToQColor(Brush.Color));
    p->setFont(font);
    p->setPen(ToQColor(Font.Color));
    // y is the top of the text, while this Qt call expects the baseline, hence the added ascent.
    p->drawText(x, y + metrics.ascent(), qtext);
    p->restore();
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
    QPainter* p = state_->Painter();
    if (!p) return;
    p->save();
    // Intersecting keeps a clip already set on the painter in force; a plain setClipRect would
    // replace it and let text spill outside.
    p->setClipRect(ToQRect(r), Qt::IntersectClip);
    if (Brush.Style != bsClear) p->fillRect(ToQRect(r), ToQColor(Brush.Color));
    p->restore();
    p->save();
    p->setClipRect(ToQRect(r), Qt::IntersectClip);
    const QFont font = CanvasFont(*state_, Font);
    p->setFont(font);
    p->setPen(ToQColor(Font.Color));
    p->drawText(x, y + QFontMetrics(font).ascent(), Qs(text));
    p->restore();
}

namespace {

// The lines of a multi-line text that fit into r, from its top, each cut to
// the width with an ellipsis; the last shown line ends in one when lines
// below it do not fit.
QStringList FittedLines(const QString& text, const QFontMetrics& metrics, const TRect& r) {
    QStringList lines = text.split(QLatin1Char('\n'));
    // At least one line is kept, even in a rectangle lower than the font. With a height of 50 and
    // a spacing of 16, three lines fit, so a text of five lines is cut to three and the third is
    // marked.
    const int fit = std::max(1, r.Height() / std::max(metrics.lineSpacing(), 1));
    const bool cutBelow = lines.size() > fit;
    if (cutBelow) lines = lines.mid(0, fit);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Splitting at the line feed leaves the carriage return of a CRLF pair at the end of the
        // line.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const bool last = i + 1 == lines.size();
        if (cutBelow && last) {
            // Make room for the ellipsis even when the line itself fits.
            const QString marked = line + QChar(0x2026);
            line = metrics.horizontalAdvance(marked) <= r.Width()
                       ? marked
                       : metrics.elidedText(marked, Qt::ElideRight, r.Width());
        } else {
            line = metrics.elidedText(line, Qt::ElideRight, r.Width());
        }
        lines[i] = line;
    }
    return lines;
}

}  // namespace

// With DT_CALCRECT this only measures: r keeps its left and top, gets a new right and bottom, and
// no painter is needed. Otherwise r is left unchanged and the text is drawn in it.
void TCanvas::DrawText(const std::string& text, TRect& r, unsigned flags) {
    const QFont font = CanvasFont(*state_, Font);
    const QFontMetrics metrics(font);
    QString qtext = Qs(text);
    if (flags & DT_CALCRECT) {
        // A positive width of r is the limit for wrapping; an empty width is replaced by 100000,
        // in effect no limit. Only the size of the result is used, so the offset that centring
        // causes in so large an area does not matter.
        const QRect bound = metrics.boundingRect(ToQRect(Rect(r.Left, r.Top, r.Right > r.Left ? r.Right : r.Left + 100000, r.Top + 100000)),
                                                 QtTextFlags(flags), qtext);
        r.Right = r.Left + bound.width();
        r.Bottom = r.Top + bound.height();
        return;
    }
    QPainter* p = state_->Painter();
    if (!p) return;
    const bool multiLine = !(flags & DT_SINGLELINE) && qtext.contains(QLatin1Char('\n'));
    p->save();
    if (!(flags & DT_NOCLIP)) p->setClipRect(ToQRect(r), Qt::IntersectClip);
    p->setFont(font);
    p->setPen(ToQColor(Font.Color));
    // Eliding works on one line of text, so a text with line breaks is cut and drawn line by line.
    if ((flags & DT_END_ELLIPSIS) && multiLine) {
        const QStringList lines = FittedLines(qtext, metrics, r);
        const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
        int y = r.Top;
        // Three lines of 16 in a height of 100 start 26 below the top. The lower bound of zero
        // keeps the first line visible when the block is taller than r.
        if (flags & DT_VCENTER) y += std::max(0, (r.Height() - height) / 2);
        else if (flags & DT_BOTTOM) y += std::max(0, r.Height() - height);
        // The vertical placement is already in y, so those flags are removed before each line is
        // drawn in its own strip.
        const int lineFlags = QtTextFlags(flags & ~(DT_VCENTER | DT_BOTTOM)) | Qt::TextSingleLine;
        for (const QString& line : lines) {
            p->drawText(QRect(r.Left, y, r.Width(), metrics.lineSpacing()), lineFlags, line);
            y += metrics.lineSpacing();
        }
    } else {
        if (flags & DT_END_ELLIPSIS) qtext = metrics.elidedText(qtext, Qt::ElideRight, r.Width(), QtTextFlags(flags));
        p->drawText(ToQRect(r), QtTextFlags(flags), qtext);
    }
    p->restore();
}

int TCanvas::TextWidth(const std::string& text) const {
    return QFontMetrics(CanvasFont(*state_, Font)).horizontalAdvance(Qs(text));
}

int TCanvas::TextHeight(const std::string&) const { return QFontMetrics(CanvasFont(*state_, Font)).height(); }

void TCanvas::SetPixel(int x, int y, TColor color) {
    // The image is written directly only while no painter of its own is open on it. Otherwise, or
    // for a point outside the image, the pixel goes through Painter().
    if (state_->image && !state_->ownPainter && state_->image->rect().contains(x, y)) {
        state_->image->setPixelColor(x, y, ToQColor(color));
        return;
    }
    if (QPainter* p = state_->Painter()) {
        p->save();
        p->setPen(ToQColor(color));
        p->drawPoint(x, y);
        p->restore();
    }
}

TColor TCanvas::GetPixel(int x, int y) const {
    // clNone tells the caller that there is no pixel to read, either for lack of an image or
    // because the point is outside it.
    if (!state_->image || !state_->image->rect().contains(x, y)) return clNone;
    state_->EndImagePaint();
    const QColor c = state_->image->pixelColor(x, y);
    return RGBColor(c.red(), c.green(), c.blue());
}

void TCanvas::Draw(int x, int y, TBitmap& bitmap) {
    QPainter* p = state_->Painter();
    TCanvasState& source = bitmap.Canvas().State();
    source.EndImagePaint();
    if (p && source.image) p->drawImage(x, y, *source.image);
}

void TCanvas::DrawFocusRect(const TRect& r) {
    QPainter* p = state_->Painter();
    if (!p || r.IsEmpty()) return;
    p->save();
    p->setPen(QPen(Qt::black, 1, Qt::DotLine));
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
    p->restore();
}

// Unlike the clips in the text methods, this one replaces the current clip and stays for later
// calls on the same painter. An empty rectangle turns clipping off.
void TCanvas::SetClipRect(const TRect& r) {
    QPainter* p = state_->Painter();
    if (!p) return;
    if (r.IsEmpty()) p->setClipping(false);
    else p->setClipRect(ToQRect(r));
}

TBitmap::TBitmap() : impl_(std::make_unique<TImpl>()) {
    EnsureApplication();
    // The canvas keeps a plain pointer to the image member, so that member must stay at the same
    // address for the life of the bitmap.
    impl_->canvas.State().image = &impl_->image;
}

TBitmap::~TBitmap() { impl_->canvas.State().EndImagePaint(); }

int TBitmap::Width() const { return impl_->image.width(); }
int TBitmap::Height() const { return impl_->image.height(); }

// Earlier content is discarded and the new area is white. Negative sizes count as zero, and a zero
// side gives a null image on which drawing has no effect.
void TBitmap::SetSize(int width, int height) {
    impl_->canvas.State().EndImagePaint();
    QImage next(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32);
    next.fill(Qt::white);
    // Assigning into the existing member keeps the canvas's pointer valid.
    impl_->image = std::move(next);
}

TCanvas& TBitmap::Canvas() { return impl_->canvas; }

// Returns false when Qt cannot write the file, and also for a null image.
bool TBitmap::SaveToPng(const std::string& path) {
    impl_->canvas.State().EndImagePaint();
    return impl_->image.save(Qs(path), "PNG");
}
