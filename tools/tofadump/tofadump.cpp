// tofadump [--program-folder DIR] FILE: opens a takeoff project as the
// takeoff import does (a ".Tofa9" unpacked into the program folder's "Temp"
// while it is read, any other file through "TofaIntf.dll" of the program
// folder) and prints what the import reads of it.

#include <filesystem>
#include <iostream>
#include <string>

#include "ClientDataSet.h"
#include "Lumo4TofaBidIntf.h"
#include "Lumo4TofaToKiroAdaptor.h"
#include "PavoHost.h"
#include "SystemSettings.h"

namespace {

const char* TypeName(TDataPacketType type) {
    switch (type) {
        case TDataPacketType::Text: return "text";
        case TDataPacketType::Integer: return "integer";
        case TDataPacketType::Float: return "float";
        case TDataPacketType::Boolean: return "boolean";
    }
    // A value outside the four cases ends up here, so the column list still prints.
    return "?";
}

// Walks the data set with its own cursor, which is why the reference is not const; the cursor is
// left at the end, so a caller that reads on must call First() again.
void PrintDataSet(const std::string& name, TClientDataSet& data) {
    std::cout << "packet " << name << ": ";
    // An inactive set prints "null", which keeps it distinct from an active set without records:
    // that one prints "0 rows" and its columns.
    if (!data.Active()) {
        std::cout << "null\n";
        return;
    }
    std::cout << data.RecordCount() << " rows\n  columns:";
    for (int c = 0; c < data.FieldCount(); ++c)
        std::cout << " " << data.Fields(c).FieldName() << ":" << TypeName(data.Fields(c).DataType());
    std::cout << "\n";
    for (data.First(); !data.Eof(); data.Next()) {
        std::cout << "  row";
        for (int c = 0; c < data.FieldCount(); ++c) {
            const TField& f = data.Fields(c);
            // Null and empty text stay distinguishable: fields 5, null and "" print as "  row 5 |
            // <null> | ", with nothing after the last bar.
            std::cout << (c ? " | " : " ") << (f.IsNull() ? "<null>" : f.AsString());
        }
        std::cout << "\n";
    }
}

// Each packet gets a fresh data set, so no columns or rows carry over from the previous one. The
// load runs before anything is printed: if it throws, not even the packet's heading appears.
template <class Load>
void PrintPacket(const std::string& name, Load&& load) {
    TClientDataSet data;
    load(&data);
    PrintDataSet(name, data);
}

void PrintPackedProject(IKiroModel* model) {
    ComPtr<IKiroDatabase> optionDb = model->FindDatabase("Option");
    // Options are read by property name rather than by record, hence the IKiroPropTable interface.
    // Without an "Option" database the pointer stays null, and the loop condition then leaves the
    // heading with nothing under it.
    ComPtr<IKiroPropTable> options = optionDb ? optionDb->FindTable("Option").As<IKiroPropTable>() : nullptr;
    std::cout << "options:\n";
    for (int i = 0; options && i < options->GetPropertyCount(); ++i) {
        const std::string name = options->GetPropertyName(i);
        std::cout << "  " << name << " = " << (options->IsNull(name) ? "<null>" : options->GetAsString(name)) << "\n";
    }
    std::cout << "tables:\n";
    for (int d = 0; d < model->GetDatabaseCount(); ++d) {
        ComPtr<IKiroDatabase> db = model->GetDatabase(d);
        for (int t = 0; t < db->GetTableCount(); ++t) {
            ComPtr<IKiroTable> table = db->GetTable(t);
            std::cout << "  " << db->GetName() << "/" << table->GetName() << ": " << table->GetRecordCount() << "\n";
        }
    }
}

// Prints the summary that both kinds of source share, then branches: a packed project is read from
// its model, a takeoff server packet by packet. Failures leave as exceptions for main to report,
// and what was printed before them stays.
int Dump(const std::string& file) {
    ComPtr<IPavoExtension> ext = MakeCom<TPavoExtension>(MakeCom<TPavoModule>("tofadump", ""), MakeCom<TPavoRegistry>());
    TTofaDataSetInfoCreator creator;
    ComPtr<ITofaDataSetIntf> server;
    ComPtr<ITofaBidIntf> bid = OpenTofaSource(ext, creator, file, server);
    std::cout << "file: " << std::filesystem::path(file).filename().string() << "\n"
              << "source: " << (bid->IsPlatformFile() ? "packed project" : "takeoff server") << "\n"
              << "bid mode: " << int(bid->BidMode()) << "\n"
              << "empty: " << (bid->IsProjectEmpty() ? "yes" : "no") << "\n"
              << "norm library: " << bid->GetNormDBID() << "\n"
              << "bill library: " << bid->GetBQDBID() << "\n"
              << "GUID: " << bid->GetProjectGUID() << "\n";
    if (bid->IsPlatformFile()) {
        PrintPackedProject(bid->GetPlatformModel().Get());
    } else {
        PrintPacket("ProjInfo", [&](TClientDataSet* d) {
            IDataPacket* raw = nullptr;
            const HRESULT hr = server->GetProjInfo(&raw);
            // Attach takes over the reference the call handed out without adding another. Doing so
            // before the result is checked releases a packet even when the call failed.
            ComPtr<IDataPacket> packet = ComPtr<IDataPacket>::Attach(raw);
            if (Failed(hr)) throw std::runtime_error("GetProjInfo failed");
            d->SetData(packet);
        });
        PrintPacket("BillItem", [&](TClientDataSet* d) { bid->LoadBillItems(d); });
        PrintPacket("BillWorkItem", [&](TClientDataSet* d) { bid->LoadBillWorkItems(d); });
        PrintPacket("BillItemAttr", [&](TClientDataSet* d) { bid->LoadBillItemAttrs(d); });
        PrintPacket("NormItems", [&](TClientDataSet* d) { bid->LoadNormItems(d); });
        PrintPacket("WorkItemNormItemSum", [&](TClientDataSet* d) { bid->LoadWorkItemNormItemSums(d); });
    }
    // The project goes before the server, the same order in which unwinding destroys them when an
    // exception leaves this function.
    bid.Reset();
    server.Reset();
    return 0;
}

// The error_code overload keeps a failed link lookup from throwing, which matters because main
// calls this outside its try block. The current directory is the fallback.
std::filesystem::path ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    std::string programFolder = ProgramDirectory().string();
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program-folder" && i + 1 < argc) {
            // Advancing i here consumes the folder, so it may itself start with "-". As the last
            // argument the option has no value and falls through to the usage message.
            programFolder = argv[++i];
        } else if (file.empty() && (arg.empty() || arg[0] != '-')) {
            file = arg;
        } else {
            // A second file name or an unknown option clears the file, so "a b" ends in the usage
            // message and exit code 2 instead of dumping one of them.
            file.clear();
            break;
        }
    }
    if (file.empty()) {
        std::cerr << "usage: tofadump [--program-folder DIR] FILE\n";
        return 2;
    }
    SystemSettings().programFolder = programFolder;
    try {
        return Dump(file);
    } catch (const std::exception& e) {
        std::cerr << "tofadump: " << e.what() << "\n";
        return 1;
    }
}
