#pragma once
// Image lists and the up-down control.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VelaControls.h"

class TImageList;

// A client's subscription to an image list's changes. The list forgets a
// link that is freed, and a freed list leaves its links without a sender.
class TChangeLink {
public:
    TChangeLink() = default;
    ~TChangeLink();
    TChangeLink(const TChangeLink&) = delete;
    TChangeLink& operator=(const TChangeLink&) = delete;
    TImageList* Sender() const { return sender_; }
    TNotifyEvent OnChange;

private:
    friend class TImageList;
    TImageList* sender_ = nullptr;
};

// Equally sized images, drawn by index, enabled or greyed.
class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* owner, int width = 16, int height = 16);
    ~TImageList() override;
    std::string ClassName() const override { return "TImageList"; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const;
    // Adds a copy of the picture, scaled to the list's size; its index.
    int Add(TBitmap& image);
    void Delete(int index);
    void Clear();
    // Draws image `index` with its top-left at (x, y); greyed when not
    // enabled. An index outside the list draws nothing.
    void Draw(TCanvas& canvas, int x, int y, int index, bool enabled = true) const;

    void RegisterChanges(TChangeLink* link);
    void UnRegisterChanges(TChangeLink* link);

private:
    void Changed();
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    std::vector<TChangeLink*> links_;
    int width_;
    int height_;
};

enum TUDOrientation { udHorizontal, udVertical };
enum TUDBtnType { btNext, btPrev };
using TUDClickEvent = std::function<void(TObject* sender, TUDBtnType button)>;

// Two arrow buttons that step Position between Min and Max. Horizontal: the
// left button is btPrev, the right one btNext.
class TUpDown : public TCustomControl {
public:
    explicit TUpDown(TComponent* owner);
    std::string ClassName() const override { return "TUpDown"; }

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMin(int v);
    void SetMax(int v);
    // Kept between Min and Max.
    void SetPosition(int v);
    TUDOrientation Orientation() const { return orientation_; }
    void SetOrientation(TUDOrientation v);

    // Runs after every button click, the position already stepped (it stays
    // at a limit when there is no room).
    TUDClickEvent OnClick;
    // As the user would: presses and releases one button.
    void ClickButton(TUDBtnType button);

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void Click() override {}

protected:
    void Paint() override;

private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    TUDOrientation orientation_ = udVertical;
};
