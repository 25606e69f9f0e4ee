// The seeds of the data-packet fuzz target: the packets the takeoff server
// hands out for each takeoff project named, and packets of values at the
// edges of their types.
//   data-packet-seeds FOLDER [PROJECT.Tofa ...]

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "ClassFactory.h"
#include "DataPacket.h"
#include "TofaIntf_TLB.h"

// Declared here and called directly, so the class factory is reached without a registry lookup.
extern "C" HRESULT DllGetClassObject(const GUID& classId, const GUID& iid, void** object);

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& file, IDataPacket* packet) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(packet->GetData()), static_cast<std::streamsize>(packet->GetSize()));
}

// The packets of one project, as "NAME-TABLE.packet".
int WriteServerPackets(const fs::path& folder, const fs::path& project) {
    void* raw = nullptr;
    if (DllGetClassObject(CLASS_TofaDataSet, IClassFactory::IID, &raw) != S_OK) return 1;
    // The call hands over a reference that is already counted. Attach takes it over without adding
    // another, so the pointer's destructor balances it.
    ComPtr<IClassFactory> factory = ComPtr<IClassFactory>::Attach(static_cast<IClassFactory*>(raw));
    raw = nullptr;
    if (factory->CreateInstance(nullptr, ITofaDataSetIntf::IID, &raw) != S_OK) return 1;
    ComPtr<ITofaDataSetIntf> server = ComPtr<ITofaDataSetIntf>::Attach(static_cast<ITofaDataSetIntf*>(raw));
    const std::string name = fs::absolute(project).string();
    const std::u16string wide(name.begin(), name.end());
    std::int16_t connected = 0;
    // Success of the call does not yet mean that the project was opened: the flag must also be -1,
    // the value COM uses for a true VARIANT_BOOL.
    if (server->DBConnect(wide.c_str(), &connected) != S_OK || connected != -1) {
        std::cerr << "not a takeoff project: " << project << "\n";
        return 1;
    }
    using Get = HRESULT (ITofaDataSetIntf::*)(IDataPacket**);
    // Pairs each getter with the table name used in its file name. All of them share one
    // signature, so a single loop can call them through a member pointer.
    const std::pair<Get, const char*> packets[] = {
        {&ITofaDataSetIntf::GetProjInfo, "ProjInfo"},       {&ITofaDataSetIntf::GetNormItem, "NormItem"},
        {&ITofaDataSetIntf::GetBillItem, "BillItem"},       {&ITofaDataSetIntf::GetBillWorkItem, "BillWorkItem"},
        {&ITofaDataSetIntf::GetBillItemAttr, "BillItemAttr"}, {&ITofaDataSetIntf::GetWorkItemNormItemSum, "WorkItemNormItemSum"},
    };
    for (const auto& [get, table] : packets) {
        IDataPacket* out = nullptr;
        const HRESULT hr = (server.Get()->*get)(&out);
        // Attached before the result is looked at, so whatever came back is released on either
        // path. A table whose getter does not return S_OK gets no file, and the others are still
        // written.
        ComPtr<IDataPacket> packet = ComPtr<IDataPacket>::Attach(out);
        if (hr == S_OK) Write(folder / (project.stem().string() + "-" + table + ".packet"), packet.Get());
    }
    return 0;
}

// Writes three packets that need no project: numbers at the limits of their types, texts that look
// like numbers, and a packet without columns or rows.
void WriteEdgePackets(const fs::path& folder) {
    {
        TDataPacketWriter w;
        w.AddColumn("ID", TDataPacketType::Integer);
        w.AddColumn("Quantity", TDataPacketType::Float);
        w.AddColumn("BillItemName", TDataPacketType::Text);
        w.AddColumn("CsxmFlag", TDataPacketType::Boolean);
        // Both infinities, a NaN, negative zero, the smallest positive double and the largest
        // finite one.
        const double floats[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(), -0.0, 5e-324, 1.7976931348623157e308};
        // Besides the 64-bit limits, 2147483648 is one more than a signed 32-bit integer holds,
        // and 9007199254740993 is 2^53 + 1, which a double cannot represent, so a detour through
        // floating point would change it.
        const std::int64_t ids[] = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                    -1, 0, 2147483648LL, 9007199254740993LL};
        for (int i = 0; i < 6; ++i) {
            w.BeginRow();
            w.AddInteger(ids[i]);
            w.AddFloat(floats[i]);
            // Rows 0 and 3 get a null, rows 1 and 4 an empty text, and rows 2 and 5 a text that
            // mixes three-byte and four-byte UTF-8 characters with ASCII. Null and empty are thus
            // both present as separate cases.
            if (i % 3 == 0) w.AddNull();
            else w.AddText(i % 3 == 1 ? "" : "平整场地 \xF0\x9F\x8F\x97 12");
            w.AddBoolean(i % 2 == 0);
        }
        Write(folder / "edges.packet", w.Finish().Get());
    }
    {
        TDataPacketWriter w;
        w.AddColumn("ProjInfoCode", TDataPacketType::Text);
        w.AddColumn("ProjInfoVal", TDataPacketType::Text);
        w.BeginRow();
        w.AddText("QDKID");
        // The largest 64-bit integer, with a sign and surrounding spaces; one more would overflow.
        w.AddText(" +9223372036854775807 ");
        w.BeginRow();
        w.AddText("DEKID");
        w.AddText("1.5e2");
        w.BeginRow();
        w.AddText("GUID");
        w.AddNull();
        Write(folder / "texts.packet", w.Finish().Get());
    }
    Write(folder / "empty.packet", TDataPacketWriter().Finish().Get());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: data-packet-seeds FOLDER [PROJECT.Tofa ...]\n";
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    WriteEdgePackets(folder);
    int status = 0;
    // Combining the results lets the remaining projects run after one fails, while the exit code
    // still becomes 1. Code 2 is kept for wrong usage.
    for (int i = 2; i < argc; ++i) status |= WriteServerPackets(folder, argv[i]);
    return status;
}
