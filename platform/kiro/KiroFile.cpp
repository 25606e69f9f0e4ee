#include "KiroFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "FileReplace.h"
#include "KiroModel.h"

namespace {

constexpr const char* kFormat = "Kiro 1";

std::string Quote(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// One open connection; closes on destruction.
class Connection {
public:
    // Failures name `shown` (the file the user saves, where `path` is a
    // hidden file of the save), else `path`.
    Connection(const std::string& path, int flags, const std::string& what, const std::string& shown = "")
        : path_(shown.empty() ? path : shown), what_(what) {
        // One thread uses a connection from its opening to its closing: no
        // call needs SQLite's locking of the connection.
        if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            Close();
            throw EKiroError(what_ + " \"" + path_ + "\": " + why);
        }
        sqlite3_extended_result_codes(db_, 1);
        // A double-quoted name that names no column must be an error, never
        // a text literal: a file that lost a column would otherwise read
        // (and save back) the column's name as every value.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    }
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string why = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            Fail(why);
        }
    }
    [[noreturn]] void Fail(const std::string& why) const { throw EKiroError(what_ + " \"" + path_ + "\": " + why); }
    [[noreturn]] void FailDb() const { Fail(sqlite3_errmsg(db_)); }
    sqlite3* Get() const { return db_; }
    void Close() {
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    std::string path_;
    std::string what_;
};

class Statement {
public:
    Statement(Connection& c, const std::string& sql) : c_(c) {
        if (sqlite3_prepare_v2(c.Get(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) c.FailDb();
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        c_.FailDb();
    }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    void ResetKeepingBindings() { sqlite3_reset(stmt_); }
    void Bind(int i, std::int64_t v) { Check(sqlite3_bind_int64(stmt_, i, v)); }
    void Bind(int i, double v) { Check(sqlite3_bind_double(stmt_, i, v)); }
    void Bind(int i, std::string_view v) {
        Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    // A text that stays as it is until the statement has run.
    void BindStatic(int i, std::string_view v) {
        Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
    }
    void BindNull(int i) { Check(sqlite3_bind_null(stmt_, i)); }
    bool IsNull(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
    std::int64_t Int(int i) { return sqlite3_column_int64(stmt_, i); }
    double Float(int i) { return sqlite3_column_double(stmt_, i); }
    std::string Text(int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
    }

private:
    void Check(int rc) {
        if (rc != SQLITE_OK) c_.FailDb();
    }
    Connection& c_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Column names unique without regard to case (as SQLite compares them).
// SQL text ends at a NUL, so a NUL of a model's name becomes "_" in the SQL
// name; the model's own names are stored as values and keep it.
class ColumnNames {
public:
    std::string Take(std::string wanted) {
        for (char& c : wanted)
            if (c == '\0') c = '_';
        std::string name = wanted;
        for (int n = 2; used_.count(name); ++n) name = wanted + "#" + std::to_string(n);
        used_.insert(name);
        return name;
    }

private:
    std::unordered_set<std::string, TKiroNameHash, TKiroNameEqual> used_;
};

// The declared type of a field's column (an expression's value column is
// "REAL").
const char* ColumnType(const TKiroFieldSchema& f) {
    if (f.Kind() == fkKey) return "INTEGER";
    if (f.Kind() == fkExpression) return "TEXT";
    if (f.Type() == dtFloat) return "REAL";
    return (f.Type() == dtInteger || f.Type() == dtBoolean) ? "INTEGER" : "TEXT";
}

// How a column's value is bound, decided once per table.
enum class TBindAs { Identifier, Integer, Float, Text };

struct ColumnPlan {
    int field = -1;  // -1: the record identifier
    TBindAs as = TBindAs::Identifier;
};

TBindAs BindAsOf(const TKiroFieldSchema& f, bool exprValue) {
    if (f.Kind() == fkExpression) return exprValue ? TBindAs::Float : TBindAs::Text;
    switch (f.Type()) {
        case dtInteger:
        case dtBoolean: return TBindAs::Integer;
        case dtFloat: return TBindAs::Float;
        default: return TBindAs::Text;
    }
}

// The record's value straight from its slot: no text made of a number.
// `boundNull` says whether the parameter holds null already (as it does
// before its first binding), which then needs no binding again.
void BindCell(Statement& s, int param, const TKiroRecord& r, const ColumnPlan& column, bool& boundNull) {
    if (column.as == TBindAs::Identifier) return s.Bind(param, const_cast<TKiroRecord&>(r).GetID());
    const bool null = !r.HasValue(column.field);
    if (null && !boundNull) s.BindNull(param);
    boundNull = null;
    if (null) return;
    switch (column.as) {
        case TBindAs::Integer: return s.Bind(param, r.StoredInteger(column.field));
        case TBindAs::Float: return s.Bind(param, r.StoredFloat(column.field));
        default: return s.BindStatic(param, r.StoredText(column.field));
    }
}

// A table's rows go in by statements of several rows each: a statement's
// fixed cost (its start, the opening of the table's cursor and the search
// for its last row, its end) is paid once per batch instead of once per row.
constexpr std::size_t kRowsPerInsert = 32;

// An insert of `rows` rows of the plan's columns into `table` (quoted), run
// again for each batch. Every parameter is bound for each batch (a null one
// only when it held a value): no clearing between batches.
class RowInsert {
public:
    RowInsert(Connection& c, const std::string& table, const std::vector<ColumnPlan>& plan, std::size_t rows)
        : plan_(plan), statement_(c, Sql(table, plan.size(), rows)), rows_(rows), boundNull_(new bool[plan.size() * rows]) {
        std::fill_n(boundNull_.get(), plan.size() * rows, true);
        stored_.resize(Fields(plan), TKiroStoredValue{TKiroLayout::slNone, nullptr});
    }
    // Inserts the batch that starts at records[first].
    void Write(const std::vector<ComPtr<TKiroRecord>>& records, std::size_t first) {
        int param = 1;
        bool* boundNull = boundNull_.get();
        for (std::size_t row = 0; row < rows_; ++row) {
            const TKiroRecord& r = *records[first + row];
            if (r.HasTableLayout()) {
                BindStored(param, r, boundNull);
            } else {
                for (const ColumnPlan& column : plan_) BindCell(statement_, param++, r, column, *boundNull++);
            }
        }
        statement_.Step();
        statement_.ResetKeepingBindings();
    }

private:
    // BindCell of each column of a record of its table's layout, with the
    // values found in one walk over the record's block instead of a search
    // per column.
    void BindStored(int& param, const TKiroRecord& r, bool*& boundNull) {
        std::fill(stored_.begin(), stored_.end(), TKiroStoredValue{TKiroLayout::slNone, nullptr});
        r.ForEachStored([this](int index, TKiroStoredValue value) {
            if (static_cast<std::size_t>(index) < stored_.size()) stored_[static_cast<std::size_t>(index)] = value;
        });
        for (const ColumnPlan& column : plan_) {
            const int at = param++;
            bool& wasNull = *boundNull++;
            if (column.as == TBindAs::Identifier) {
                statement_.Bind(at, const_cast<TKiroRecord&>(r).GetID());
                continue;
            }
            const TKiroStoredValue& value = stored_[static_cast<std::size_t>(column.field)];
            const bool null = value.place == nullptr;
            if (null && !wasNull) statement_.BindNull(at);
            wasNull = null;
            if (null) continue;
            switch (column.as) {
                case TBindAs::Integer: statement_.Bind(at, value.Integer()); break;
                case TBindAs::Float: statement_.Bind(at, value.Float()); break;
                default: statement_.BindStatic(at, value.Text()); break;
            }
        }
    }
    static std::size_t Fields(const std::vector<ColumnPlan>& plan) {
        int fields = 0;
        for (const ColumnPlan& column : plan) fields = std::max(fields, column.field + 1);
        return static_cast<std::size_t>(fields);
    }
    static std::string Sql(const std::string& table, std::size_t columns, std::size_t rows) {
        std::string row = "(";
        for (std::size_t i = 0; i < columns; ++i) row += i ? ", ?" : "?";
        row += ")";
        std::string sql = "INSERT INTO " + table + " VALUES ";
        sql.reserve(sql.size() + rows * (row.size() + 2));
        for (std::size_t r = 0; r < rows; ++r) {
            if (r) sql += ", ";
            sql += row;
        }
        return sql;
    }
    const std::vector<ColumnPlan>& plan_;
    Statement statement_;
    std::size_t rows_;
    std::unique_ptr<bool[]> boundNull_;
    std::vector<TKiroStoredValue> stored_;  // per field of the plan
};

// The rows in batches of kRowsPerInsert (fewer where the connection's limit
// of parameters asks for it), the remainder in one last statement.
void WriteRows(Connection& c, const std::string& table, const std::vector<ColumnPlan>& plan,
               const std::vector<ComPtr<TKiroRecord>>& records) {
    if (records.empty() || plan.empty()) return;
    const auto parameters = static_cast<std::size_t>(std::max(1, sqlite3_limit(c.Get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
    const std::size_t perInsert = std::clamp<std::size_t>(parameters / plan.size(), 1, kRowsPerInsert);
    std::size_t next = 0;
    if (records.size() >= perInsert) {
        RowInsert batch(c, table, plan, perInsert);
        for (; next + perInsert <= records.size(); next += perInsert) batch.Write(records, next);
    }
    if (next < records.size()) RowInsert(c, table, plan, records.size() - next).Write(records, next);
}

std::string TableExtDataKey(std::int64_t tableSeq) { return "TableExtData/" + std::to_string(tableSeq); }

void WriteModel(Connection& c, TKiroModel& model) {
    // The file is new and nobody else opens it until the caller has synced
    // it and put it in the project's place (WriteKiroModelFile): a write
    // that fails leaves only a file that is thrown away. So no journal (nor
    // WAL, which would leave files beside the project) and no syncs of its
    // own, which the caller's one sync of the whole file makes redundant.
    c.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; BEGIN;");
    c.Exec("CREATE TABLE \"KiroModel\" (Key TEXT PRIMARY KEY, Value TEXT);"
           "CREATE TABLE \"KiroDatabases\" (Seq INTEGER, Name TEXT);"
           "CREATE TABLE \"KiroTables\" (Seq INTEGER, DatabaseSeq INTEGER, Name TEXT, Caption TEXT, IsPropTable INTEGER, SqlName TEXT);"
           "CREATE TABLE \"KiroFields\" (TableSeq INTEGER, Seq INTEGER, Name TEXT, Caption TEXT, Kind INTEGER, DataType INTEGER,"
           " LinkTable TEXT, LinkStyle INTEGER, LinkFilter TEXT, SqlName TEXT, ValueSqlName TEXT);");
    {
        Statement s(c, "INSERT INTO \"KiroModel\" VALUES (?, ?)");
        s.Bind(1, std::string("Format"));
        s.Bind(2, std::string(kFormat));
        s.Step();
        s.Reset();
        s.Bind(1, std::string("Status"));
        s.Bind(2, std::to_string(model.GetStatus()));
        s.Step();
    }
    Statement dbRow(c, "INSERT INTO \"KiroDatabases\" VALUES (?, ?)");
    Statement tableRow(c, "INSERT INTO \"KiroTables\" VALUES (?, ?, ?, ?, ?, ?)");
    Statement fieldRow(c, "INSERT INTO \"KiroFields\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // A table's extension data goes into the model's key-value table, so files
    // of tables without any keep the catalogue they always had.
    Statement extRow(c, "INSERT INTO \"KiroModel\" VALUES (?, ?)");
    ColumnNames sqlTables;
    for (const char* reserved : {"KiroModel", "KiroDatabases", "KiroTables", "KiroFields"}) sqlTables.Take(reserved);
    std::int64_t tableSeq = 0;
    for (std::size_t d = 0; d < model.Databases().size(); ++d) {
        TKiroDatabase& db = *model.Databases()[d];
        dbRow.Reset();
        dbRow.Bind(1, static_cast<std::int64_t>(d));
        dbRow.Bind(2, db.GetName());
        dbRow.Step();
        for (const auto& tablePtr : db.Tables()) {
            TKiroTable& t = *tablePtr;
            const std::string sqlName = sqlTables.Take(db.GetName() + "/" + t.Name());
            tableRow.Reset();
            tableRow.Bind(1, tableSeq);
            tableRow.Bind(2, static_cast<std::int64_t>(d));
            tableRow.Bind(3, t.Name());
            tableRow.Bind(4, t.GetCaption());
            tableRow.Bind(5, static_cast<std::int64_t>(t.IsPropTable() ? 1 : 0));
            tableRow.Bind(6, sqlName);
            tableRow.Step();
            if (!t.GetExtData().empty()) {
                extRow.Reset();
                extRow.Bind(1, TableExtDataKey(tableSeq));
                extRow.Bind(2, t.GetExtData());
                extRow.Step();
            }

            ColumnNames columns;
            std::vector<ColumnPlan> plan;
            std::string create = "CREATE TABLE " + Quote(sqlName) + " (";
            auto addColumn = [&](const std::string& name, const char* type, ColumnPlan p) {
                if (!plan.empty()) create += ", ";
                create += Quote(name) + " " + type;
                plan.push_back(p);
            };
            if (t.KeyIndex() < 0) addColumn(columns.Take("ID#"), "INTEGER", {});
            for (int i = 0; i < t.FieldCount(); ++i) {
                const TKiroFieldSchema& f = t.Field(i);
                const std::string column = columns.Take(f.Name());
                std::string valueColumn;
                if (f.Kind() == fkKey) {
                    addColumn(column, ColumnType(f), {});
                } else if (f.Kind() == fkExpression) {
                    addColumn(column, ColumnType(f), {i, BindAsOf(f, false)});
                    valueColumn = columns.Take(f.Name() + "#value");
                    addColumn(valueColumn, "REAL", {i, BindAsOf(f, true)});
                } else {
                    addColumn(column, ColumnType(f), {i, BindAsOf(f, false)});
                }
                fieldRow.Reset();
                fieldRow.Bind(1, tableSeq);
                fieldRow.Bind(2, static_cast<std::int64_t>(i));
                fieldRow.Bind(3, f.Name());
                fieldRow.Bind(4, const_cast<TKiroFieldSchema&>(f).GetCaption());
                fieldRow.Bind(5, static_cast<std::int64_t>(f.Kind()));
                fieldRow.Bind(6, static_cast<std::int64_t>(f.Type()));
                fieldRow.Bind(7, f.LinkTable());
                fieldRow.Bind(8, static_cast<std::int64_t>(const_cast<TKiroFieldSchema&>(f).GetLinkStyle()));
                fieldRow.Bind(9, const_cast<TKiroFieldSchema&>(f).GetLinkFilter());
                fieldRow.Bind(10, column);
                if (valueColumn.empty()) fieldRow.BindNull(11);
                else fieldRow.Bind(11, valueColumn);
                fieldRow.Step();
            }
            c.Exec(create + ");");
            WriteRows(c, Quote(sqlName), plan, t.Records());
            ++tableSeq;
        }
    }
    c.Exec("COMMIT;");
}

struct FieldInfo {
    std::string name, caption, linkTable, linkFilter, sqlName, valueSqlName;
    int kind = 2, type = 0, linkStyle = 0;
};

// A stored integer narrowed to int, or an error naming what it is when it
// lies outside [low, high].
int StoredInt(Connection& c, std::int64_t value, std::int64_t low, std::int64_t high, const std::string& what) {
    if (value < low || value > high) c.Fail(what + " " + std::to_string(value) + " is out of range");
    return static_cast<int>(value);
}

int StoredFieldKind(Connection& c, std::int64_t value, const std::string& where) {
    return StoredInt(c, value, fkKey, fkExpression, "the field kind of " + where);
}

int StoredDataType(Connection& c, std::int64_t value, const std::string& where) {
    switch (value) {
        case dtString: case dtBoolean: case dtInteger: case dtFloat: case dtMemo: return static_cast<int>(value);
        default: c.Fail("the data type " + std::to_string(value) + " of " + where + " is unknown");
    }
}

// Every column the model needs, with its declared type, must be in the SQL
// table; refused naming the table and the column.
void CheckColumns(Connection& c, const std::string& sqlTable, const std::vector<std::pair<std::string, std::string>>& wanted) {
    std::unordered_map<std::string, std::string, TKiroNameHash, TKiroNameEqual> declared;
    {
        Statement info(c, "SELECT name, type FROM pragma_table_info(?)");
        info.Bind(1, sqlTable);
        while (info.Step()) declared[info.Text(0)] = info.Text(1);
    }
    if (declared.empty()) c.Fail("the table \"" + sqlTable + "\" is missing");
    for (const auto& [column, type] : wanted) {
        const auto it = declared.find(column);
        if (it == declared.end()) c.Fail("the table \"" + sqlTable + "\" has no column \"" + column + "\"");
        if (!KiroSameText(it->second, type))
            c.Fail("the column \"" + column + "\" of table \"" + sqlTable + "\" is of type \"" + it->second + "\", not " + type);
    }
}

void CheckCatalogue(Connection& c) {
    CheckColumns(c, "KiroModel", {{"Key", "TEXT"}, {"Value", "TEXT"}});
    CheckColumns(c, "KiroDatabases", {{"Seq", "INTEGER"}, {"Name", "TEXT"}});
    CheckColumns(c, "KiroTables", {{"Seq", "INTEGER"}, {"DatabaseSeq", "INTEGER"}, {"Name", "TEXT"}, {"Caption", "TEXT"},
                                   {"IsPropTable", "INTEGER"}, {"SqlName", "TEXT"}});
    CheckColumns(c, "KiroFields", {{"TableSeq", "INTEGER"}, {"Seq", "INTEGER"}, {"Name", "TEXT"}, {"Caption", "TEXT"},
                                   {"Kind", "INTEGER"}, {"DataType", "INTEGER"}, {"LinkTable", "TEXT"},
                                   {"LinkStyle", "INTEGER"}, {"LinkFilter", "TEXT"}, {"SqlName", "TEXT"},
                                   {"ValueSqlName", "TEXT"}});
}

TKiroCell ReadCell(Statement& s, int column, const TKiroFieldSchema& f, int valueColumn) {
    TKiroCell c;
    if (s.IsNull(column)) return c;
    c.null = false;
    if (f.Kind() == fkExpression) {
        c.text = s.Text(column);
        c.SetFloat(valueColumn >= 0 ? s.Float(valueColumn) : 0);
        return c;
    }
    switch (f.Type()) {
        case dtInteger:
        case dtBoolean: c.SetInteger(s.Int(column)); break;
        case dtFloat: c.SetFloat(s.Float(column)); break;
        default: c.text = s.Text(column); break;
    }
    return c;
}

// Whether the database holds the table that marks a model file.
bool HasModelTable(Connection& c) {
    Statement probe(c, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='KiroModel'");
    return probe.Step() && probe.Int(0) == 1;
}

ComPtr<IKiroModel> ReadModel(Connection& c) {
    if (!HasModelTable(c)) c.Fail("the file is not a model file");
    {
        Statement format(c, "SELECT Value FROM \"KiroModel\" WHERE Key='Format'");
        if (!format.Step() || format.Text(0) != kFormat) c.Fail("the file is not a model file of a known format");
    }
    CheckCatalogue(c);
    auto model = MakeCom<TKiroModel>();
    {
        Statement status(c, "SELECT Value FROM \"KiroModel\" WHERE Key='Status'");
        if (status.Step()) model->SetStatus(StoredInt(c, status.Int(0), INT_MIN, INT_MAX, "the model status"));
    }
    std::map<std::int64_t, ComPtr<IKiroDatabase>> databases;
    {
        Statement s(c, "SELECT Seq, Name FROM \"KiroDatabases\" ORDER BY Seq");
        while (s.Step()) databases[s.Int(0)] = model->CreateDatabase(s.Text(1));
    }
    Statement tables(c, "SELECT Seq, DatabaseSeq, Name, Caption, IsPropTable, SqlName FROM \"KiroTables\" ORDER BY Seq");
    Statement extData(c, "SELECT Value FROM \"KiroModel\" WHERE Key=?");
    Statement fields(c, "SELECT Name, Caption, Kind, DataType, LinkTable, LinkStyle, LinkFilter, SqlName, ValueSqlName "
                        "FROM \"KiroFields\" WHERE TableSeq=? ORDER BY Seq");
    while (tables.Step()) {
        const auto db = databases.find(tables.Int(1));
        if (db == databases.end()) c.Fail("a table belongs to no database");
        const bool isProp = StoredInt(c, tables.Int(4), 0, 1, "the property-table flag of \"" + tables.Text(2) + "\"") != 0;
        ComPtr<IKiroTable> table = isProp ? db->second->GetTables()->AddPropTable(tables.Text(2))
                                          : db->second->GetTables()->Add(tables.Text(2));
        auto* t = static_cast<TKiroTable*>(table.Get());
        t->SetCaption(tables.Text(3));
        extData.Reset();
        extData.Bind(1, TableExtDataKey(tables.Int(0)));
        if (extData.Step()) t->SetExtData(extData.Text(0));
        const std::string sqlName = tables.Text(5);

        std::vector<FieldInfo> infos;
        fields.Reset();
        fields.Bind(1, tables.Int(0));
        while (fields.Step()) {
            FieldInfo f;
            f.name = fields.Text(0);
            f.caption = fields.Text(1);
            const std::string where = "field \"" + f.name + "\" of table \"" + t->Name() + "\"";
            f.kind = StoredFieldKind(c, fields.Int(2), where);
            f.type = StoredDataType(c, fields.Int(3), where);
            f.linkTable = fields.Text(4);
            f.linkStyle = StoredInt(c, fields.Int(5), INT_MIN, INT_MAX, "the link style of " + where);
            f.linkFilter = fields.Text(6);
            f.sqlName = fields.Text(7);
            f.valueSqlName = fields.IsNull(8) ? "" : fields.Text(8);
            infos.push_back(std::move(f));
        }
        if (isProp) {
            // Files written before properties kept a definition lack the last field.
            const std::size_t fields = static_cast<std::size_t>(t->FieldCount());
            bool known = infos.size() == fields || infos.size() + 1 == fields;
            for (std::size_t i = 0; known && i < infos.size(); ++i)
                known = infos[i].kind == t->Field(static_cast<int>(i)).Kind() && KiroSameText(infos[i].name, t->Field(static_cast<int>(i)).Name());
            if (!known) c.Fail("the property table \"" + t->Name() + "\" has an unknown layout");
        } else {
            for (const FieldInfo& f : infos) {
                if (t->FieldIndex(f.name) >= 0) c.Fail("the table \"" + t->Name() + "\" has two fields named \"" + f.name + "\"");
                ComPtr<IKiroFieldSchema> schema = t->Add(static_cast<TKiroFieldKind>(f.kind), f.name);
                schema->SetDataType(static_cast<TKiroDataType>(f.type));
            }
        }
        for (std::size_t i = 0; i < infos.size(); ++i) {
            TKiroFieldSchema& schema = t->Field(static_cast<int>(i));
            schema.SetCaption(infos[i].caption);
            schema.SetLinkTable(infos[i].linkTable);
            schema.SetLinkStyle(infos[i].linkStyle);
            schema.SetLinkFilter(infos[i].linkFilter);
        }

        // Select the identifier first, then each field's column(s).
        std::string select = "SELECT ";
        const std::string idColumn = t->KeyIndex() >= 0 ? infos[static_cast<std::size_t>(t->KeyIndex())].sqlName : "ID#";
        select += Quote(idColumn);
        std::vector<std::pair<std::string, std::string>> wanted;
        if (t->KeyIndex() < 0) wanted.emplace_back(idColumn, "INTEGER");
        for (std::size_t i = 0; i < infos.size(); ++i) {
            wanted.emplace_back(infos[i].sqlName, ColumnType(t->Field(static_cast<int>(i))));
            if (infos[i].kind == fkExpression && !infos[i].valueSqlName.empty()) wanted.emplace_back(infos[i].valueSqlName, "REAL");
        }
        CheckColumns(c, sqlName, wanted);
        std::vector<std::pair<int, int>> columns;  // per field: (column, value column)
        int next = 1;
        for (const FieldInfo& f : infos) {
            if (f.kind == fkKey) {
                columns.emplace_back(-1, -1);
                continue;
            }
            select += ", " + Quote(f.sqlName);
            int value = -1;
            const int column = next++;
            if (f.kind == fkExpression && !f.valueSqlName.empty()) {
                select += ", " + Quote(f.valueSqlName);
                value = next++;
            }
            columns.emplace_back(column, value);
        }
        Statement rows(c, select + " FROM " + Quote(sqlName) + " ORDER BY rowid");
        while (rows.Step()) {
            ComPtr<TKiroRecord> record = TKiroRecord::Make(t, rows.Int(0));
            for (std::size_t i = 0; i < infos.size(); ++i) {
                if (columns[i].first < 0) continue;
                record->LoadCell(static_cast<int>(i), ReadCell(rows, columns[i].first, t->Field(static_cast<int>(i)), columns[i].second));
            }
            try {
                t->LoadRecord(record);
            } catch (const EKiroError& e) {
                c.Fail(e.what());  // an identifier twice or beyond the numbering, named with the file
            }
        }
    }
    return ComPtr<IKiroModel>(model.Get());
}

}  // namespace

bool IsKiroModelFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[16] = {};
    if (!in.read(header, sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0) return false;
    try {
        Connection c(path, SQLITE_OPEN_READONLY, "Cannot read model file");
        return HasModelTable(c);
    } catch (const EKiroError&) {
        return false;
    }
}

namespace {

// Whether the file's header says it is in WAL mode (its write and read
// versions are 2).
bool IsWalFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    return in.read(header, sizeof header) && (header[18] == 2 || header[19] == 2);
}

// A model file in WAL mode is turned into one with the rollback journal
// before it is read: its log is checkpointed into it and its "-wal" and
// "-shm" files go, so that no log of an old file is left beside the project
// when a save replaces it. Where the file cannot be written it is read as
// it is.
void LeaveWalMode(const std::string& path) {
    std::error_code error;
    if (!IsWalFile(path) && !std::filesystem::exists(path + "-wal", error)) return;
    try {
        Connection c(path, SQLITE_OPEN_READWRITE, "Cannot read model file");
        c.Exec("PRAGMA journal_mode=DELETE;");
    } catch (const EKiroError&) {
    }
}

}  // namespace

ComPtr<IKiroModel> LoadKiroModelFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) throw EKiroError("Model file not found: \"" + path + "\"");
    try {
        LeaveWalMode(path);
        Connection c(path, SQLITE_OPEN_READONLY, "Cannot read model file");
        return ReadModel(c);
    } catch (const EKiroError&) {
        throw;
    } catch (const std::exception& e) {
        throw EKiroError("Cannot read model file \"" + path + "\": " + e.what());
    }
}

void WriteKiroModelFile(IKiroModel* model, const std::string& file, const std::string& shownAs) {
    auto* own = dynamic_cast<TKiroModel*>(model);
    if (!own) throw EKiroError("Cannot save \"" + shownAs + "\": the model is not a platform model");
    try {
        Connection c(file, SQLITE_OPEN_READWRITE, "Cannot save model file", shownAs);
        WriteModel(c, *own);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(file + "-journal", ignored);
        throw;
    }
}

// Written to a new file beside the target, synced, renamed over the target,
// and the folder synced: after a power cut the project is either the old
// file or the new one, whole.
void SaveKiroModelFile(IKiroModel* model, const std::string& path,
                       const std::function<void(const std::filesystem::path&)>& beforeReplace) {
    if (!dynamic_cast<TKiroModel*>(model)) throw EKiroError("Cannot save \"" + path + "\": the model is not a platform model");
    try {
        ReplaceFileSafely(
            path, "Cannot save model file \"" + path + "\"",
            [&](const std::string& temporary) { WriteKiroModelFile(model, temporary, path); },
            [&](const std::filesystem::path& target) {
                if (beforeReplace) beforeReplace(target);
                // Logs of an earlier file in WAL mode would be replayed over the new one.
                std::error_code ignored;
                std::filesystem::remove(target.string() + "-wal", ignored);
                std::filesystem::remove(target.string() + "-shm", ignored);
            });
    } catch (const EFileReplaceError& e) {
        throw EKiroError(e.what());
    }
}
