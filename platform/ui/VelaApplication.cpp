#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QToolTip>
#include <QTranslator>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "SystemSettings.h"
#include "UiPrivate.h"
#include "VelaApplication.h"
#include "VelaScript.h"

namespace {

bool DisplayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// The window system's own texts (the buttons of message boxes, the file
// dialog's "Look in" and "Open") in the interface's language, from Qt's
// translations; without them they stay English.
void InstallInterfaceLanguage(QApplication& app) {
    const QLocale locale(Qs(SystemSettings().interfaceLanguage));
    QLocale::setDefault(locale);
    auto* translator = new QTranslator(&app);
    if (translator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    else
        delete translator;
}

void StartWindowSystem(bool headless) {
    if (QApplication::instance()) return;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((headless || !DisplayAvailable()) && !(platform && *platform)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The window system wants a private runtime folder; give it the one it
    // would choose anyway, without its warning.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); !runtime || !*runtime) {
        const std::string folder = "/tmp/runtime-" + std::to_string(getuid());
        if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    static int argc = 1;
    static char name[] = "lumo4";
    static char* argv[] = {name, nullptr};
    // Lives for the rest of the process: widgets may be freed as late as
    // static destruction, and the window system must outlive them.
    static QApplication* app = new QApplication(argc, argv);
    InstallInterfaceLanguage(*app);
}

QWidget* ActiveFormWidget() {
    const auto& forms = Application().ModalForms();
    return forms.empty() ? nullptr : forms.back()->Native().widget.data();
}

}  // namespace

void EnsureApplication() { StartWindowSystem(false); }

void ReportHandlerFailure(const char* what) noexcept { TApplication::HandleException(what); }

void TApplication::HandleException(const std::string& message) noexcept {
    try {
        ShowPrompt(message);
    } catch (...) {
        // Nothing is left to tell the user with; the handler's failure stops here.
    }
}

TApplication& TApplication::Instance(bool headless) {
    StartWindowSystem(headless);
    static TApplication application;
    return application;
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
    Idle();
}

void TApplication::Idle() {
    // Every action of a form: those it owns, and those owned below its
    // controls (frames created without an owner).
    for (TForm* form : std::vector<TForm*>(modalForms_)) {
        std::vector<TAction*> actions;
        for (TComponent* c : ComponentsBelow(*form))
            if (auto* action = dynamic_cast<TAction*>(c)) actions.push_back(action);
        for (TAction* action : actions) action->Update();
    }
}

void TApplication::CancelHint() { QToolTip::hideText(); }

bool TApplication::HasWindowSystem() const {
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

TVelaScriptDriver* TApplication::SetScript(TVelaScriptDriver* script) {
    TVelaScriptDriver* previous = script_;
    script_ = script;
    return previous;
}

void TApplication::PopModal(TForm* form) {
    auto it = std::find(modalForms_.begin(), modalForms_.end(), form);
    if (it != modalForms_.end()) modalForms_.erase(it);
}

// ---------------------------------------------------------------- TOpenDialog

std::string ConvertDialogFilter(const std::string& filter) {
    const QStringList parts = Qs(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << parts[i] + " (" + patterns + ")";
    }
    return Us(out.join(";;"));
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::CanClose(const std::string& fileName) {
    if ((Options & ofFileMustExist) && !std::filesystem::exists(fileName)) return false;
    const std::string previous = FileName;
    FileName = fileName;
    bool canClose = true;
    if (OnCanClose) OnCanClose(this, canClose);
    if (!canClose) FileName = previous;
    return canClose;
}

bool TOpenDialog::Execute() {
    TApplication& app = Application();
    if (TVelaScriptDriver* script = app.Script()) return script->AnswerFileDialog(*this);
    if (!app.HasWindowSystem()) return false;
    const QStringList filters = Qs(ConvertDialogFilter(Filter)).split(";;");
    QString selected = FilterIndex >= 1 && FilterIndex <= filters.size() ? filters[FilterIndex - 1] : QString();
    QString start = Qs(FileName.empty() ? InitialDir : FileName);
    for (;;) {
        const QString chosen = QFileDialog::getOpenFileName(ActiveFormWidget(), Qs(Title), start,
                                                            filters.join(";;"), &selected);
        if (chosen.isEmpty()) return false;
        if (CanClose(Us(chosen))) return true;
        start = chosen;
    }
}

// ---------------------------------------------------------------- prompts

void TVelaWindowPromptService::ShowPrompt(const std::string& text) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf8("提示"), Qs(text), QMessageBox::Ok,
                    ActiveFormWidget());
    box.exec();
}

int TVelaWindowPromptService::ConfirmDlg(const std::string& text, bool defaultNo, int buttons) {
    QMessageBox::StandardButtons set = QMessageBox::Yes | QMessageBox::No;
    if (buttons == 2) set |= QMessageBox::Cancel;
    QMessageBox box(QMessageBox::Question, QString::fromUtf8("确认"), Qs(text), set, ActiveFormWidget());
    box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
    switch (box.exec()) {
        case QMessageBox::Yes: return mrYes;
        case QMessageBox::No: return mrNo;
        default: return mrCancel;
    }
}

// ---------------------------------------------------------------- host session

struct TVelaHostSession::TImpl {
    // The window system reads the machine's font configuration and the list
    // of its fonts once, when a text is first measured or drawn: some
    // milliseconds that the first form would wait for. Read here while the
    // host loads its module and project, they are there by then; the font
    // database serialises its users, so a text measured meanwhile waits for
    // the reading instead of reading again. Joined when the session ends
    // (also when its construction fails), before the process ends and takes
    // the window system's data with it.
    std::jthread fontReader;
    std::unique_ptr<TVelaScriptDriver> driver;
    std::unique_ptr<TScopedScript> scriptGuard;
    TVelaWindowPromptService windowPrompts;
    IVelaPromptService* previousPrompts = nullptr;
    bool promptsInstalled = false;
};

TVelaHostSession::TVelaHostSession(const std::string& scriptFile, const std::string& screenshotFile)
    : impl_(std::make_unique<TImpl>()) {
    TApplication& app = TApplication::Instance(!scriptFile.empty());
    impl_->fontReader = std::jthread([] { QFontDatabase::families(); });
    app.SetScreenshotPath(screenshotFile);
    if (!scriptFile.empty()) {
        impl_->driver = std::make_unique<TVelaScriptDriver>(TVelaScriptDriver::FromFile(scriptFile));
        impl_->driver->OnLog = [this](const std::string& line) {
            if (OnLog) OnLog(line);
        };
        impl_->scriptGuard = std::make_unique<TScopedScript>(*impl_->driver);
    } else if (app.HasWindowSystem()) {
        impl_->previousPrompts = SetPromptService(&impl_->windowPrompts);
        impl_->promptsInstalled = true;
    }
}

TVelaHostSession::~TVelaHostSession() {
    impl_->scriptGuard.reset();
    if (impl_->promptsInstalled) SetPromptService(impl_->previousPrompts);
    Application().SetScreenshotPath("");
}

void TVelaHostSession::Finish() {
    if (!impl_->driver) return;
    const std::string verdict = impl_->driver->Verdict();
    if (!verdict.empty()) throw std::runtime_error("script: " + verdict);
}
