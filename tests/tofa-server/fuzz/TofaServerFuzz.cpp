// libFuzzer target: any bytes, opened as a takeoff project by the takeoff
// server, give status codes, never a crash, a hang or a leak; every packet
// the server hands out opens in a client data set and encodes again to the
// same bytes, and nothing is ever written beside the file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "ClassFactory.h"
#include "DataPacketReencode.h"
#include "TofaIntf_TLB.h"

// Writes each input to a file in a scratch folder of this process, lets a new server object
// connect to it, and on success asks for the six packets and the bid mode. The server is linked in
// and reached through this entry, not loaded as a library. A broken rule ends in an abort, which
// libFuzzer reports together with the input. The folder is emptied before each input and inspected
// only after the server object is released.
extern "C" HRESULT DllGetClassObject(const GUID& classId, const GUID& iid, void** object);

namespace fs = std::filesystem;

namespace {

// Made once per process. The process id keeps parallel fuzzing jobs apart, and /dev/shm, where
// present, keeps the many small writes in memory.
fs::path Scratch() {
    static const fs::path folder = [] {
        const fs::path base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        fs::path p = base / ("tofa-server-fuzz-" + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

[[noreturn]] void Fault(const std::string& what) {
    std::cerr << what << "\n";
    std::abort();
}

ComPtr<ITofaDataSetIntf> NewServer() {
    void* raw = nullptr;
    if (DllGetClassObject(CLASS_TofaDataSet, IClassFactory::IID, &raw) != S_OK) Fault("no class factory");
    ComPtr<IClassFactory> factory = ComPtr<IClassFactory>::Attach(static_cast<IClassFactory*>(raw));
    // Cleared because the same variable receives the second object; the factory's reference now
    // belongs to `factory`.
    raw = nullptr;
    if (factory->CreateInstance(nullptr, ITofaDataSetIntf::IID, &raw) != S_OK) Fault("no server object");
    return ComPtr<ITofaDataSetIntf>::Attach(static_cast<ITofaDataSetIntf*>(raw));
}

void CheckPacket(ITofaDataSetIntf* server, HRESULT (ITofaDataSetIntf::*get)(IDataPacket**), const char* name) {
    IDataPacket* raw = nullptr;
    const HRESULT hr = (server->*get)(&raw);
    ComPtr<IDataPacket> packet = ComPtr<IDataPacket>::Attach(raw);
    if (hr != S_OK) {
        // E_UNEXPECTED counts as a fault here, since packets are asked for only after a successful
        // connection.
        if (hr != E_FAIL && hr != E_OUTOFMEMORY) Fault(std::string(name) + " gave an unexpected status");
        if (packet) Fault(std::string(name) + " failed and handed out a packet");
        return;
    }
    if (!packet) Fault(std::string(name) + " succeeded without a packet");
    TClientDataSet data;
    // Only the data set's own refusal is named here; another exception would leave the target
    // uncaught and end the run too.
    try {
        data.SetData(packet);
    } catch (const EDatabaseError& e) {
        Fault(std::string(name) + " handed out a packet the data set refuses: " + e.what());
    }
    packet_fuzz::ExpectSameBytes(data, packet->GetData(), packet->GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path scratch = Scratch();
    // Leftovers of the previous input could change how this one opens, or be blamed on it.
    for (const auto& entry : fs::directory_iterator(scratch)) fs::remove_all(entry.path());
    const fs::path file = scratch / "input.Tofa";
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the server opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        // The inner block releases the server before the folder is checked, so files left on
        // closing count too.
        ComPtr<ITofaDataSetIntf> server = NewServer();
        const std::string name = file.string();
        const std::u16string wide(name.begin(), name.end());  // the scratch path is ASCII
        // 1 is neither answer, so an unwritten flag ends in the fault below.
        std::int16_t connected = 1;
        if (server->DBConnect(wide.c_str(), &connected) != S_OK) Fault("DBConnect failed");
        if (connected == -1) {
            CheckPacket(server.Get(), &ITofaDataSetIntf::GetProjInfo, "GetProjInfo");
            CheckPacket(server.Get(), &ITofaDataSetIntf::GetNormItem, "GetNormItem");
            CheckPacket(server.Get(), &ITofaDataSetIntf::GetBillItem, "GetBillItem");
            CheckPacket(server.Get(), &ITofaDataSetIntf::GetBillWorkItem, "GetBillWorkItem");
            CheckPacket(server.Get(), &ITofaDataSetIntf::GetBillItemAttr, "GetBillItemAttr");
            CheckPacket(server.Get(), &ITofaDataSetIntf::GetWorkItemNormItemSum, "GetWorkItemNormItemSum");
            std::int32_t mode = 0;
            const HRESULT hr = server->GetBidMode(&mode);
            if (hr != S_OK && hr != E_FAIL) Fault("GetBidMode gave an unexpected status");
        } else if (connected != 0) {
            Fault("DBConnect answered " + std::to_string(connected));
        }
    }
    for (const auto& entry : fs::directory_iterator(scratch))
        if (entry.path() != file) Fault("the server wrote " + entry.path().string());
    return 0;
}
