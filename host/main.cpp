// lumo4-host: loads the importer module the way the host does and runs one
// of its commands.
//
//   lumo4-host [options] owner-document [KIND]
//   lumo4-host [options] --project PROJECT import-excel [KIND]
//   lumo4-host [options] --project PROJECT import-proj | import-lumo-proj | import-tofa
//   lumo4-host [options] new PROJECT [norm]
//
// Options:
//   --module-folder DIR   the module's folder (default: ../modules/first beside
//                         the program)
//   --program-folder DIR  the program folder (default: the program's folder)
//   --yes | --no          how confirmations are answered (default --no)
//   --project FILE        the project opened before the command and saved after it
//                         (a model file, or a packed project saved packed again),
//                         locked meanwhile: a second host on it is refused
//   --repeat N            runs the command N times on one command object
//   --script FILE         run headless: the script drives every form, dialog
//                         and prompt (format: README, "Scripted dialogs")
//   --screenshot FILE     save the outermost form as PNG when it closes
//   --opener PROGRAM      the program that opens the import log's page
//                         (default xdg-open); with --script, or when the
//                         program is not found, the page's path is printed
//   --help                print the usage and exit
//
// A usage error prints its reason and the usage and exits with status 2;
// a failing command prints its error and exits with status 1.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "IImportExecutor.h"
#include "KiroCustomGrid.h"
#include "KiroEngine.h"
#include "Lumo4Common.h"
#include "Lumo4NormDirectInput.h"
#include "Lumo4ProjectFile.h"
#include "Lumo4ProjectItems.h"
#include "ModuleLibrary.h"
#include "OpenDocument.h"
#include "PavoHost.h"
#include "PavoHostCalls.h"
#include "PavoModuleManager.h"
#include "SystemSettings.h"
#include "VelaApplication.h"
#include "VelaDialogs.h"

namespace {

constexpr const char* kModuleIdentifier = "Lumo4.modules.Importers";

struct HostOptions {
    std::string moduleFolder;
    std::string programFolder;
    bool answerYes = false;
    std::string projectFile;
    std::string scriptFile;
    std::string screenshotFile;
    std::string openerProgram;
    int repeat = 1;
    bool help = false;
    std::vector<std::string> arguments;
};

// A command line the host cannot run. Thrown, not exited on, so that what
// is open by then (the module, the session, the prompt guards) is closed
// on the way out.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr const char* kUsageText =
    "usage: lumo4-host [--module-folder DIR] [--program-folder DIR] [--yes|--no] "
    "[--script FILE] [--screenshot FILE] [--opener PROGRAM] [--project FILE] [--repeat N]\n"
    "                  owner-document [KIND] | import-excel [KIND] | import-proj | import-lumo-proj | import-tofa\n"
    "                  | new PROJECT [norm]\n"
    "       lumo4-host --help\n";

// Prints the page the desktop would open instead of starting a program.
class PrintingDocumentOpener final : public IDocumentOpener {
public:
    void Start(const std::string&, const std::vector<std::string>& arguments) override {
        std::cout << "[open] " << (arguments.size() > 1 ? arguments[1] : std::string()) << std::endl;
    }
};

class TerminalPromptService final : public IVelaPromptService {
public:
    explicit TerminalPromptService(bool answerYes) : answerYes_(answerYes) {}
    void ShowPrompt(const std::string& text) override { std::cout << "[prompt] " << text << std::endl; }
    int ConfirmDlg(const std::string& text, bool, int) override {
        std::cout << "[confirm] " << text << " -> " << (answerYes_ ? "Yes" : "No") << std::endl;
        return answerYes_ ? mrYes : mrNo;
    }

private:
    bool answerYes_;
};

std::filesystem::path ProgramDirectory() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

[[noreturn]] void Usage(const std::string& why) { throw EUsageError(why); }

HostOptions ParseOptions(int argc, char** argv) {
    HostOptions options;
    const std::filesystem::path programDir = ProgramDirectory();
    options.moduleFolder = (programDir.parent_path() / "modules" / "first").string();
    options.programFolder = programDir.string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--module-folder") options.moduleFolder = value();
        else if (arg == "--program-folder") options.programFolder = value();
        else if (arg == "--project") options.projectFile = value();
        else if (arg == "--yes") options.answerYes = true;
        else if (arg == "--no") options.answerYes = false;
        else if (arg == "--script") options.scriptFile = value();
        else if (arg == "--screenshot") options.screenshotFile = value();
        else if (arg == "--opener") options.openerProgram = value();
        else if (arg == "--repeat") {
            const std::string n = value();
            if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 4 || std::stoi(n) < 1)
                Usage("--repeat needs a count of at least 1, not " + n);
            options.repeat = std::stoi(n);
        }
        else if (arg == "--help" || arg == "-h") options.help = true;
        else if (arg.starts_with("--")) Usage("unknown option " + arg);
        else options.arguments.push_back(arg);
    }
    if (options.help) return options;
    if (options.arguments.empty()) Usage("no command given");
    return options;
}

// The module's commands as the host runs them: the name on the command line,
// the export that makes the command object, whether it needs an open project,
// and the integer the command gets when none is given.
struct HostCommand {
    const char* name;
    const char* exportName;
    bool needsProject;
    std::int32_t defaultKind;
};

constexpr HostCommand kCommands[] = {
    {"owner-document", "GetOwnerDocumentImpl", false, 0},
    // No KIND: -1, nothing preset and the dialog not locked.
    {"import-excel", "GetImportFromExcelImpl", true, -1},
    {"import-proj", "GetImportProjFileImpl", true, 0},
    {"import-lumo-proj", "GetImportLumoProjFileImpl", true, 0},
    {"import-tofa", "GetImportFromTofaImpl", true, 0},
};

const HostCommand& FindCommand(const std::string& name) {
    for (const HostCommand& command : kCommands)
        if (name == command.name) return command;
    Usage("unknown command " + name);
}

std::int32_t ParseKind(const std::vector<std::string>& arguments, std::int32_t defaultKind) {
    if (arguments.size() < 2) return defaultKind;
    try {
        std::size_t used = 0;
        const int kind = std::stoi(arguments[1], &used);
        if (used != arguments[1].size()) throw std::invalid_argument(arguments[1]);
        return kind;
    } catch (const std::exception&) {
        Usage("KIND must be an integer, not " + arguments[1]);
    }
}

// The grid event handler an export of the module hands out.
ComPtr<IKiroGridEventHandler> ModuleHandler(const ModuleLibrary& library, TPavoExtension& ext, const char* exportName) {
    IUnknown* raw = nullptr;
    const HRESULT hr = library.Factory(exportName)(&raw, &ext);
    ComPtr<IUnknown> object = ComPtr<IUnknown>::Attach(raw);
    ComPtr<IKiroGridEventHandler> handler = object ? object.As<IKiroGridEventHandler>() : ComPtr<IKiroGridEventHandler>();
    if (Failed(hr) || !handler) throw std::runtime_error(std::string(exportName) + " did not hand out a grid event handler");
    return handler;
}

// The takeoff preview's three grids: master rows with their norm items, the
// module's check events keeping their ticks together.
void RegisterTakeoffGrids(const ModuleLibrary& library, TPavoExtension& ext) {
    IPavoRegistry* registry = ext.Registry().Get();
    const std::string prefix = kModuleIdentifier;
    // Each grid gets handlers of its own; the registry keeps only how to make
    // them, so no handler (which holds the extension) stays behind in it.
    const auto handlers = [&library, &ext](std::vector<const char*> exports) {
        return [&library, &ext, exports] {
            std::vector<ComPtr<IKiroGridEventHandler>> made;
            for (const char* name : exports) made.push_back(ModuleHandler(library, ext, name));
            return made;
        };
    };
    RegisterPavoGridModule(registry, prefix + ".BQItemGrid", MakeKiroCustomGrid,
                           handlers({"GetBQItemCheckEvent", "GetNormItemCheckEvent"}));
    RegisterPavoGridModule(registry, prefix + ".MeasureItemGrid", MakeKiroCustomGrid,
                           handlers({"GetMeasureBQItemCheckEvent", "GetMeasureNormItemCheckEvent"}));
    RegisterPavoGridModule(registry, prefix + ".NormItemGrid", MakeKiroCustomGrid, handlers({"GetNormItemCheckEvent"}));
}

// Creates the object of `exportName`, queries IImportExecutor and runs it
// `repeat` times.
void RunCommand(const ModuleLibrary& library, TPavoExtension& ext, const std::string& exportName,
                std::int32_t kind, int repeat) {
    ModuleFactory factory = library.Factory(exportName);
    IUnknown* raw = nullptr;
    const HRESULT hr = factory(&raw, &ext);
    ComPtr<IUnknown> object = ComPtr<IUnknown>::Attach(raw);
    if (Failed(hr) || !object) {
        const std::string why = ext.Errors().empty() ? "" : ": " + ext.Errors().back();
        throw std::runtime_error(exportName + " failed" + why);
    }
    ComPtr<IImportExecutor> command = object.As<IImportExecutor>();
    if (!command) throw std::runtime_error(exportName + " did not hand out a command");
    for (int i = 0; i < repeat; ++i) command->Execute(kind);
}

// A new project file from the host's template (bill-priced, or with "norm"
// norm-priced); an existing file is kept.
void NewProject(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 && !(arguments.size() == 3 && arguments[2] == "norm"))
        Usage("new needs the PROJECT file name, and \"norm\" for a norm-priced project");
    const std::string& project = arguments[1];
    if (std::filesystem::exists(project)) throw std::runtime_error("The project file exists already: " + project);
    const char* templateName = arguments.size() == 3 ? "NormProject.Kiro" : "Project.Kiro";
    const std::string templateFile = (ProgramDirectory() / "Template" / templateName).string();
    KiroEngine().SaveModel(LoadKiroModel(templateFile).Get(), project);
    std::cout << "created " << project << std::endl;
}

int Run(const HostOptions& options) {
    // Absolute, so that the pages written there are handed to the opener
    // (which may start in another folder) by a path that holds anywhere.
    SystemSettings().programFolder = IncludeTrailingPathDelimiter(
        std::filesystem::absolute(options.programFolder).lexically_normal().string());
    SystemSettings().openerProgram = options.openerProgram;
    TerminalPromptService prompts(options.answerYes);
    TScopedPromptService promptGuard(prompts);
    if (options.arguments.front() == "new") {
        NewProject(options.arguments);
        return 0;
    }
    // With a script, the script answers prompts instead of the terminal.
    TVelaHostSession ui(options.scriptFile, options.screenshotFile);
    ui.OnLog = [](const std::string& line) { std::cout << "[script] " << line << std::endl; };

    const HostCommand& command = FindCommand(options.arguments.front());
    if (command.needsProject && options.projectFile.empty()) Usage(std::string(command.name) + " needs --project");
    TScopedHostTrace trace([](const std::string& line) { std::cout << "[host] " << line << std::endl; });
    // Headless, or without an opener on this machine, the page is printed.
    PrintingDocumentOpener printingOpener;
    std::optional<TScopedDocumentOpener> openerGuard;
    if (!options.scriptFile.empty() || !ProgramExists(DocumentOpenerProgram())) openerGuard.emplace(printingOpener);

    const std::string modulePath = IncludeTrailingPathDelimiter(options.moduleFolder) + kModuleFileName;
    if (!std::filesystem::exists(modulePath)) throw std::runtime_error("Module file not found: " + modulePath);
    // Loaded before anything the module may hand out, so that it is unloaded
    // only after every such object is gone.
    ModuleLibrary library(modulePath);

    ComPtr<TPavoExtension> ext = MakeCom<TPavoExtension>(
        MakeCom<TPavoModule>(kModuleIdentifier, options.moduleFolder), MakeCom<TPavoRegistry>());
    // The host's services the module looks up by its identifier.
    RegisterBQRecordSyncService(ext->Registry().Get(), kModuleIdentifier);
    ComPtr<TPavoModuleManager> pages = MakeCom<TPavoModuleManager>();
    pages->OnShowPage = [](const std::string& pageID) { std::cout << "[page] " << pageID << std::endl; };
    ext->Registry()->AddInstance(kPavoModuleManagerService, ComPtr<IUnknown>(pages->Identity()));
    RegisterNormDirectInputService(ext->Registry().Get());
    RegisterTakeoffGrids(library, *ext);
    // Locked from here until it is saved: a second host on the same project
    // is refused before anything changes.
    std::optional<TLumo4ProjectFile> project;
    if (!options.projectFile.empty()) {
        project.emplace(ext->Registry().Get(), options.projectFile);
        ext->SetProject(ComPtr<IUnknown>(project->Model().Get()));
        SetHostProject(ext->Registry().Get(), project->Model());
    }

    RunCommand(library, *ext, command.exportName, ParseKind(options.arguments, command.defaultKind), options.repeat);
    // Saved only after the command ran through, replacing the file in one
    // step (a packed project packed again), and never over a file that
    // changed on disk meanwhile.
    if (project) project->Save();
    ui.Finish();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const HostOptions options = ParseOptions(argc, argv);
        if (options.help) {
            std::cout << kUsageText;
            return 0;
        }
        return Run(options);
    } catch (const EUsageError& e) {
        std::cerr << "lumo4-host: " << e.what() << "\n" << kUsageText;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "lumo4-host: " << e.what() << std::endl;
        return 1;
    }
}
