// The takeoff server: a library that serves takeoff projects (".Tofa"
// files, see README.md) through ITofaDataSetIntf. It exports only
// "DllGetClassObject" and links no library of the platform (it uses only
// header-only parts of it); every failure becomes a status code, no
// exception leaves it.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "ClassFactory.h"
#include "CodePage.h"
#include "ComObject.h"
#include "DataPacket.h"
#include "TofaIntf_TLB.h"

namespace {

// "Tofa" as the SQLite header's application id.
constexpr std::int32_t kTofaApplicationId = 0x546F6661;

// The work one query may do, in SQLite's virtual-machine steps: a floor,
// and a share per byte of the file. Reading a table whole costs a few steps
// per byte; a query past this budget is reading something that is no table
// and ends as a damaged file instead of running on.
constexpr std::uint64_t kQueryStepFloor = 100'000'000;
constexpr std::uint64_t kQueryStepsPerFileByte = 64;
// How often SQLite reports its progress, in steps.
constexpr int kStepsPerProgressCall = 10'000;

// A failure inside a call, turned into its status code at the boundary.
struct TServerFailure {
    HRESULT code;
};

// The name as UTF-8 (the form SQLite opens).
std::string Utf16NameToUtf8(const char16_t* name) {
    std::size_t length = 0;
    while (name[length]) ++length;
    std::string out;
    AppendUtf16AsUtf8(out, length, [&](std::size_t i) { return name[i]; });
    return out;
}

// The name as an SQLite URI opening the file immutable: nothing is ever
// written beside it, neither a journal nor the "-wal" and "-shm" files a
// read of a file in WAL mode would otherwise make.
std::string ImmutableUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri + "?immutable=1";
}

// Whether a file of this name holds bytes: a "-wal" file beside a project
// in WAL mode holds changes its main file has not taken yet.
bool IsNonEmptyFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

// Whether a rollback journal of this name may still have to undo a write
// into its project: it starts with the journal's header, which SQLite
// clears once the write is done.
bool MayBeHotJournal(const std::string& path) {
    static constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char head[8] = {};
    const bool full = std::fread(head, 1, sizeof head, file) == sizeof head;
    std::fclose(file);
    return full && std::memcmp(head, kJournalMagic, sizeof head) == 0;
}

class TStatement {
public:
    TStatement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) throw TServerFailure{E_FAIL};
    }
    ~TStatement() { sqlite3_finalize(stmt_); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    // True for a row, false at the end; an error fails the call.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw TServerFailure{E_FAIL};
    }
    sqlite3_stmt* Get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The packet type of a declared column type; another declared type fails.
TDataPacketType ColumnType(const char* declared) {
    std::string t = declared ? declared : "";
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (t == "INTEGER") return TDataPacketType::Integer;
    if (t == "REAL") return TDataPacketType::Float;
    if (t == "TEXT") return TDataPacketType::Text;
    if (t == "BOOLEAN") return TDataPacketType::Boolean;
    throw TServerFailure{E_FAIL};
}

void AddValue(TDataPacketWriter& packet, sqlite3_stmt* stmt, int column, TDataPacketType type) {
    // The column's value read once: the connection is this object's alone
    // and used by one thread at a time, so the value needs no lock of its own.
    sqlite3_value* value = sqlite3_column_value(stmt, column);
    const int storage = sqlite3_value_type(value);
    if (storage == SQLITE_NULL) return packet.AddNull();
    switch (type) {
        case TDataPacketType::Integer:
            if (storage != SQLITE_INTEGER) break;
            return packet.AddInteger(sqlite3_value_int64(value));
        case TDataPacketType::Float:
            if (storage != SQLITE_FLOAT) break;
            return packet.AddFloat(sqlite3_value_double(value));
        case TDataPacketType::Text: {
            if (storage != SQLITE_TEXT) break;
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            const int bytes = sqlite3_value_bytes(value);
            // A text that is not UTF-8 is refused by the writer, which fails
            // the call as any other value of the wrong form does.
            return packet.AddText(std::string_view(text ? text : "", static_cast<std::size_t>(bytes)));
        }
        case TDataPacketType::Boolean: {
            if (storage != SQLITE_INTEGER) break;
            const sqlite3_int64 v = sqlite3_value_int64(value);
            if (v != 0 && v != 1) break;
            return packet.AddBoolean(v == 1);
        }
    }
    throw TServerFailure{E_FAIL};
}

// Runs `body`, turning every failure into its status code.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (const TServerFailure& f) {
        return f.code;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

class TTofaDataSet final : public ComObject<ITofaDataSetIntf> {
public:
    ~TTofaDataSet() override { Disconnect(); }

    HRESULT DBConnect(const char16_t* TofaDBName, std::int16_t* connected) override {
        if (!connected) return E_POINTER;
        *connected = 0;
        return Guarded([&] {
            Disconnect();
            if (!TofaDBName || !*TofaDBName) return;
            if (Connect(Utf16NameToUtf8(TofaDBName))) *connected = -1;
        });
    }
    HRESULT GetProjInfo(IDataPacket** packet) override { return TablePacket("ProjInfo", packet); }
    HRESULT GetNormItem(IDataPacket** packet) override { return TablePacket("NormItem", packet); }
    HRESULT GetBillItem(IDataPacket** packet) override { return TablePacket("BillItem", packet); }
    HRESULT GetBillWorkItem(IDataPacket** packet) override { return TablePacket("BillWorkItem", packet); }
    HRESULT GetBillItemAttr(IDataPacket** packet) override { return TablePacket("BillItemAttr", packet); }
    HRESULT GetWorkItemNormItemSum(IDataPacket** packet) override {
        return TablePacket("WorkItemNormItemSum", packet);
    }
    HRESULT GetBidMode(std::int32_t* bidMode) override {
        if (!bidMode) return E_POINTER;
        *bidMode = 0;
        if (!db_) return E_UNEXPECTED;
        return Guarded([&] {
            RequireTable("Project");
            TStatement query = Query("SELECT \"BidMode\" FROM \"Project\" LIMIT 1");
            if (!query.Step() || sqlite3_column_type(query.Get(), 0) != SQLITE_INTEGER) throw TServerFailure{E_FAIL};
            const sqlite3_int64 mode = sqlite3_column_int64(query.Get(), 0);
            if (mode < INT32_MIN || mode > INT32_MAX) throw TServerFailure{E_FAIL};
            *bidMode = static_cast<std::int32_t>(mode);
        });
    }

private:
    void Disconnect() {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    // Opens `path` read-only when it is a takeoff project. A project whose
    // "-wal" file still holds changes, or whose journal may still have to
    // undo a write, is not opened: read without them it would give another
    // state of the project than its own.
    bool Connect(const std::string& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        if (IsNonEmptyFile(path + "-wal") || MayBeHotJournal(path + "-journal")) return false;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(ImmutableUri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
            SQLITE_OK) {
            sqlite3_close_v2(db);
            return false;
        }
        db_ = db;
        queryStepLimit_ = kQueryStepFloor + kQueryStepsPerFileByte * static_cast<std::uint64_t>(info.st_size);
        sqlite3_progress_handler(db_, kStepsPerProgressCall, &TTofaDataSet::OverBudget, this);
        bool isTofa = false;
        try {
            TStatement query = Query("PRAGMA application_id");
            isTofa = query.Step() && sqlite3_column_int(query.Get(), 0) == kTofaApplicationId;
        } catch (const TServerFailure&) {
        }
        if (!isTofa) Disconnect();
        return isTofa;
    }

    // A statement of the open file, its work counted from here.
    TStatement Query(const std::string& sql) {
        querySteps_ = 0;
        return TStatement(db_, sql);
    }

    // Counts a query's steps; a query past its budget is interrupted.
    static int OverBudget(void* server) {
        auto* self = static_cast<TTofaDataSet*>(server);
        self->querySteps_ += kStepsPerProgressCall;
        return self->querySteps_ > self->queryStepLimit_ ? 1 : 0;
    }

    // Only an ordinary table is served under a table's name: a view or a
    // virtual table there would run whatever the file says, so the file is
    // refused as damaged. SQLite itself tells what the name stands for.
    void RequireTable(const char* table) {
        TStatement query = Query("SELECT \"type\" FROM pragma_table_list(?1) WHERE \"schema\" = 'main'");
        sqlite3_bind_text(query.Get(), 1, table, -1, SQLITE_STATIC);
        if (!query.Step()) throw TServerFailure{E_FAIL};
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(query.Get(), 0));
        if (!type || std::string_view(type) != "table") throw TServerFailure{E_FAIL};
    }

    // The whole table as a packet, columns typed as declared.
    HRESULT TablePacket(const char* table, IDataPacket** packet) {
        if (!packet) return E_POINTER;
        *packet = nullptr;
        if (!db_) return E_UNEXPECTED;
        return Guarded([&] {
            RequireTable(table);
            TStatement query = Query(std::string("SELECT * FROM \"") + table + "\"");
            const int columns = sqlite3_column_count(query.Get());
            TDataPacketWriter writer;
            std::vector<TDataPacketType> types;
            for (int c = 0; c < columns; ++c) {
                types.push_back(ColumnType(sqlite3_column_decltype(query.Get(), c)));
                writer.AddColumn(sqlite3_column_name(query.Get(), c), types.back());
            }
            while (query.Step()) {
                writer.BeginRow();
                for (int c = 0; c < columns; ++c) AddValue(writer, query.Get(), c, types[static_cast<std::size_t>(c)]);
            }
            *packet = writer.Finish().Detach();
        });
    }

    sqlite3* db_ = nullptr;
    std::uint64_t queryStepLimit_ = 0;
    std::uint64_t querySteps_ = 0;
};

class TTofaClassFactory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return Guarded([&] {
            ComPtr<TTofaDataSet> server = MakeCom<TTofaDataSet>();
            const HRESULT hr = server->QueryInterface(iid, object);
            if (Failed(hr)) throw TServerFailure{hr};
        });
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const GUID& classId, const GUID& iid,
                                                                           void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (classId != CLASS_TofaDataSet) return CLASS_E_CLASSNOTAVAILABLE;
    return Guarded([&] {
        ComPtr<TTofaClassFactory> factory = MakeCom<TTofaClassFactory>();
        const HRESULT hr = factory->QueryInterface(iid, object);
        if (Failed(hr)) throw TServerFailure{hr};
    });
}
