#pragma once
// Inside the UI layer only: the window-system side of the controls.

#include <QColor>
#include <QImage>
#include <QFont>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "VelaControls.h"
#include "VelaGraphics.h"

inline QString Qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string Us(const QString& text) { return text.toUtf8().toStdString(); }

QColor ToQColor(TColor color);
QFont ToQFont(const TFont& font, const QFont& base);
Qt::CursorShape ToQtCursor(TCursor cursor);
TShiftState ShiftFrom(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// Forwards the window system's input of one widget to its control.
class TEventBridge : public QObject {
public:
    explicit TEventBridge(TControl* control) : control_(control) {}
    void Detach() { control_ = nullptr; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Forward(QObject* watched, QEvent* event);
    TControl* control_;
};

class QEventLoop;

struct TNativeControl {
    QEventLoop* modalLoop = nullptr;  // a form's loop while it is shown modally
    QPointer<QWidget> widget;  // the control's outer widget
    QPointer<QWidget> client;  // where input and painting happen
    QPointer<QWidget> host;    // where child controls go
    std::unique_ptr<TEventBridge> bridge;
};

// Gives a control its widget (client and host default to the widget).
void AttachWidget(TControl& control, QWidget* widget, QWidget* client = nullptr, QWidget* host = nullptr);

// Binds a canvas to a painter for the duration of one paint.
struct TCanvasState {
    QPainter* painter = nullptr;
    QWidget* measureWidget = nullptr;
    QImage* image = nullptr;  // a bitmap's canvas
    std::unique_ptr<QPainter> ownPainter;
    TPoint penPos;
    QPainter* Painter();
    void EndImagePaint();
};

struct TBitmap::TImpl {
    QImage image;
    TCanvas canvas;
};

// A widget that hands its painting to a custom control.
class TPaintWidget : public QWidget {
public:
    explicit TPaintWidget(TCustomControl* control) : control_(control) {}
    void Detach() { control_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TCustomControl* control_;
};

// Every component below `root`, each once, depth-first: the components it
// owns, then its child controls (which may have no owner).
std::vector<TComponent*> ComponentsBelow(TComponent& root);

// Makes sure the window system is up.
void EnsureApplication();

// Runs code the window system called (a signal, an event, a timer): an
// exception leaving it is shown by the prompt service, as the dialog
// framework reports a failed handler, and never unwinds into the window
// system.
void ReportHandlerFailure(const char* what) noexcept;
template <class F>
void CallFromWindowSystem(F&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        ReportHandlerFailure(e.what());
    } catch (...) {
        ReportHandlerFailure("Unknown failure");
    }
}
