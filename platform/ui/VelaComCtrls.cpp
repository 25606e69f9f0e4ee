/*
 * Keeps a list of equally sized pictures that tells its subscribers about changes, and draws a
 * two-button stepper by hand. Pictures are brought to the list's size and one pixel format as they
 * are added, so drawing can take them by index without scaling. Adding, deleting and clearing end
 * in Changed, which calls the subscribed links; a link and its list point at each other, and
 * whichever goes first clears the other's pointer. The stepper sends a new position or limit
 * through SetPosition, which clamps it, and a left press on either half ends in ClickButton.
 */
#include "VelaComCtrls.h"

#include <algorithm>

#include "UiPrivate.h"

// ---------------------------------------------------------------- TImageList

struct TImageList::TImpl {
    std::vector<QImage> images;
};

TChangeLink::~TChangeLink() {
    if (sender_) sender_->UnRegisterChanges(this);
}

TImageList::TImageList(TComponent* owner, int width, int height)
    : TComponent(owner), impl_(std::make_unique<TImpl>()), width_(std::max(width, 1)), height_(std::max(height, 1)) {
    EnsureApplication();
}

TImageList::~TImageList() {
    // Clients may unsubscribe while they hear of the list's end; the list is
    // whole until they have.
    NotifyFreeing();
    // A link that outlives the list would otherwise call UnRegisterChanges on freed memory from
    // its own destructor.
    for (TChangeLink* link : links_) link->sender_ = nullptr;
    links_.clear();
}

int TImageList::Count() const { return static_cast<int>(impl_->images.size()); }

int TImageList::Add(TBitmap& image) {
    image.Canvas().State().EndImagePaint();
    QImage copy = image.Impl().image;
    if (copy.isNull()) copy = QImage(width_, height_, QImage::Format_ARGB32);
    if (copy.width() != width_ || copy.height() != height_)
        copy = copy.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // One format with alpha for the stored pictures, so the greyed drawing can carry over each
    // pixel's transparency.
    impl_->images.push_back(copy.convertToFormat(QImage::Format_ARGB32));
    Changed();
    return Count() - 1;
}

void TImageList::Delete(int index) {
    // An index outside the list is ignored without a notification. After a real deletion the later
    // pictures move down by one, so indexes kept by clients shift.
    if (index < 0 || index >= Count()) return;
    impl_->images.erase(impl_->images.begin() + index);
    Changed();
}

void TImageList::Clear() {
    if (impl_->images.empty()) return;
    impl_->images.clear();
    Changed();
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled) const {
    if (index < 0 || index >= Count()) return;
    QPainter* p = canvas.State().Painter();
    if (!p) return;
    const QImage& image = impl_->images[static_cast<std::size_t>(index)];
    if (enabled) {
        p->drawImage(x, y, image);
        return;
    }
    // Greyed: the brightness of each pixel, lifted towards white.
    QImage grey = image;
    for (int row = 0; row < grey.height(); ++row)
        for (int col = 0; col < grey.width(); ++col) {
            const QColor c = grey.pixelColor(col, row);
            // Halving the brightness and adding 128 maps 0 to 128, 100 to 178 and 255 to 255, so
            // black turns mid-grey and white stays white.
            const int v = 128 + qGray(c.rgb()) / 2;
            grey.setPixelColor(col, row, QColor(v, v, v, c.alpha()));
        }
    p->drawImage(x, y, grey);
}

void TImageList::RegisterChanges(TChangeLink* link) {
    // A link serves one list at a time: registering it again here changes nothing, so it is not
    // called twice, and registering it with another list first takes it off the old one.
    if (!link || link->sender_ == this) return;
    if (link->sender_) link->sender_->UnRegisterChanges(link);
    links_.push_back(link);
    link->sender_ = this;
}

void TImageList::UnRegisterChanges(TChangeLink* link) {
    if (!link) return;
    std::erase(links_, link);
    if (link->sender_ == this) link->sender_ = nullptr;
}

void TImageList::Changed() {
    // Goes through a copy, because a handler may register or unregister links and so change links_
    // during the loop.
    for (TChangeLink* link : std::vector<TChangeLink*>(links_))
        if (link->OnChange) link->OnChange(this);
}

// ---------------------------------------------------------------- TUpDown

TUpDown::TUpDown(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 17, 34); }

void TUpDown::SetMin(int v) {
    min_ = v;
    // The other limit is dragged along, since std::clamp needs min_ <= max_. With 0 to 100,
    // SetMin(120) gives the range 120 to 120 and moves the position to 120.
    if (max_ < min_) max_ = min_;
    SetPosition(position_);
    Invalidate();
}

void TUpDown::SetMax(int v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    SetPosition(position_);
    Invalidate();
}

void TUpDown::SetPosition(int v) { position_ = std::clamp(v, min_, max_); }

void TUpDown::SetOrientation(TUDOrientation v) {
    orientation_ = v;
    Invalidate();
}

void TUpDown::ClickButton(TUDBtnType button) {
    SetPosition(position_ + (button == btNext ? 1 : -1));
    if (OnClick) OnClick(this, button);
}

void TUpDown::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // The inherited call comes first, so an OnMouseDown handler still sees the position before the
    // step.
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft || !Enabled()) return;
    // Horizontal: left half goes back; vertical: the upper half goes forward.
    const bool next = orientation_ == udHorizontal ? x >= Width() / 2 : y < Height() / 2;
    ClickButton(next ? btNext : btPrev);
}

void TUpDown::Paint() {
    TCanvas& canvas = Canvas();
    const bool horizontal = orientation_ == udHorizontal;
    const TRect halves[2] = {
        horizontal ? Rect(0, 0, Width() / 2, Height()) : Rect(0, 0, Width(), Height() / 2),
        horizontal ? Rect(Width() / 2, 0, Width(), Height()) : Rect(0, Height() / 2, Width(), Height()),
    };
    // Half 0 is the left or the upper one. It steps back when horizontal but forward when
    // vertical, which is why the limit tests below swap with the orientation.
    for (int i = 0; i < 2; ++i) {
        const TRect& r = halves[i];
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = clBtnFace;
        canvas.Pen.Color = clBtnShadow;
        canvas.Pen.Style = psSolid;
        canvas.Pen.Width = 1;
        canvas.Rectangle(r);
        // A small triangle pointing away from the centre of the control.
        const bool atLimit = i == 0 ? (horizontal ? position_ <= min_ : position_ >= max_)
                                    : (horizontal ? position_ >= max_ : position_ <= min_);
        canvas.Pen.Color = atLimit || !Enabled() ? clGrayText : clBtnText;
        const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
        // Four strokes spanning 1, 3, 5 and 7 pixels, one pixel apart. For half 0 they start at
        // the tip, cx - 2 or cy - 2, and widen towards the middle; half 1 mirrors this.
        for (int k = 0; k < 4; ++k) {
            if (horizontal) {
                const int x = i == 0 ? cx - 2 + k : cx + 1 - k;
                canvas.MoveTo(x, cy - k);
                canvas.LineTo(x, cy + k + 1);
            } else {
                const int y = i == 0 ? cy - 2 + k : cy + 1 - k;
                canvas.MoveTo(cx - k, y);
                canvas.LineTo(cx + k + 1, y);
            }
        }
    }
}
