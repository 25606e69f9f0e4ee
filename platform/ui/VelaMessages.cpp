/*
 * Keeps a registry of hidden windows, each a number paired with a procedure, and passes palette,
 * screen and style changes on to them. An allocation creates the watcher on the application object
 * if none is there; freeing the last window deletes it. The watcher turns Qt signals and events
 * into broadcasts, and these, like direct calls, go through SendMessage, which runs the procedure
 * before it returns.
 */
#include "VelaMessages.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <map>

#include "UiPrivate.h"

namespace {

// Turns the window system's notices into messages for the hidden windows.
class TSystemChangeWatcher : public QObject {
public:
    explicit TSystemChangeWatcher(QObject* parent) : QObject(parent) {
        qApp->installEventFilter(this);
        auto display = [this] { Broadcast(WM_DISPLAYCHANGE); };
        connect(qApp, &QGuiApplication::screenAdded, this, [this, display](QScreen* screen) {
            Watch(screen);
            display();
        });
        connect(qApp, &QGuiApplication::screenRemoved, this, display);
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, display);
        for (QScreen* screen : QGuiApplication::screens()) Watch(screen);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            // A filter on qApp sees the events of other objects too; the comparison lets through
            // the one addressed to the application itself.
            case QEvent::ApplicationPaletteChange:
                if (watched == qApp) Broadcast(WM_SYSCOLORCHANGE);
                break;
            case QEvent::StyleChange:
            case QEvent::ThemeChange:
                // Every window hears of it; the hidden windows once.
                if (!styleChangePending_) {
                    // One style change reaches many widgets in a burst. The flag and the zero
                    // timer fold it into one message, sent once control is back in the event loop.
                    styleChangePending_ = true;
                    QTimer::singleShot(0, this, [this] {
                        styleChangePending_ = false;
                        Broadcast(WM_THEMECHANGED);
                    });
                }
                break;
            default: break;
        }
        // False lets the event travel on to its receiver; the filter just listens.
        return false;
    }

private:
    void Watch(QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, [this] { Broadcast(WM_DISPLAYCHANGE); });
    }
    static void Broadcast(unsigned msg);
    bool styleChangePending_ = false;
};

struct TWindowRegistry {
    std::map<HWND, TWndMethod> windows;
    HWND next = 1;
    QPointer<TSystemChangeWatcher> watcher;
};

// Never freed: windows may be freed as late as static destruction.
TWindowRegistry& Registry() {
    static auto* registry = new TWindowRegistry;
    return *registry;
}

// The handles are copied first because a procedure may allocate or free windows, which would upset
// a walk over the map. A window freed along the way is not found by SendMessage and is skipped.
void TSystemChangeWatcher::Broadcast(unsigned msg) {
    std::vector<HWND> targets;
    for (const auto& [window, method] : Registry().windows) targets.push_back(window);
    for (HWND window : targets) SendMessage(window, msg);
}

bool WindowSystemUp() { return QCoreApplication::instance() && !QCoreApplication::closingDown(); }

}  // namespace

HWND AllocateHWnd(TWndMethod method) {
    EnsureApplication();
    TWindowRegistry& r = Registry();
    if (!r.watcher && WindowSystemUp()) r.watcher = new TSystemChangeWatcher(qApp);
    // Counting starts at 1, which keeps 0 for "no window". Numbers are not reused, so a stale
    // handle cannot reach a newer window.
    const HWND window = r.next++;
    r.windows.emplace(window, std::move(method));
    return window;
}

void DeallocateHWnd(HWND window) {
    TWindowRegistry& r = Registry();
    r.windows.erase(window);
    // The watcher lives on qApp; once the window system is gone, its QPointer
    // is null and there is nothing left to free.
    if (r.windows.empty() && r.watcher && WindowSystemUp()) delete r.watcher.data();
}

bool IsWindow(HWND window) { return Registry().windows.count(window) != 0; }

std::intptr_t SendMessage(HWND window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    auto it = Registry().windows.find(window);
    // Covers 0, a freed window and a window allocated with an empty procedure.
    if (it == Registry().windows.end() || !it->second) return 0;
    TWndMethod method = it->second;  // the procedure may free its window
    TMessage message{msg, wParam, lParam, 0};
    method(message);
    return message.Result;
}

std::intptr_t DefWindowProc(HWND, unsigned, std::uintptr_t, std::intptr_t) { return 0; }
