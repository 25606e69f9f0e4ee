#pragma once
// The data platform's interfaces: models made of databases, databases of
// named tables, tables of records with typed fields, property tables, views
// from filter texts, the update bracket and transactions.
//
// Every object is reference-counted. A record, a view or a field handed out
// stays valid as long as it is held; a record deleted from its table keeps its
// values (a rollback may put it back).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ComPtr.h"
#include "Unknown.h"
#include "VelaText.h"

// A failure of the data platform: a bad filter text, a missing field or
// property, an unreadable file, a value a field cannot take.
class EKiroError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Names of databases, tables, fields and properties compare this way: equal
// when the letters a to z are compared without case.
inline bool KiroSameText(std::string_view a, std::string_view b) { return SameTextAscii(a, b); }

// What a field is to its record.
enum TKiroFieldKind : int {
    fkKey = 0,         // the record identifier
    fkLink = 1,        // the identifier of a record of the linked table
    fkValue = 2,       // a plain value
    fkCalculated = 3,  // reserved: the platform stores nothing for it
    fkExpression = 4,  // an arithmetic expression text and its value
};

// What a table is: plain records, a property table, or a list of values that
// belong to the records of another table (its local name holds a full stop,
// as in "FBFX:BQItem.QuantityVarList").
enum TKiroTableKind : int {
    tkData = 0,
    tkProperty = 1,
    tkValueList = 2,
};

// The type of a field's value.
enum TKiroDataType : int {
    dtString = 0,
    dtBoolean = 1,
    dtInteger = 2,
    dtFloat = 7,
    dtMemo = 10,  // text without length limit
};

struct IKiroModel;
struct IKiroDatabase;
struct IKiroTable;
struct IKiroRecord;

struct IKiroFieldSchema : IUnknown {
    LUMO4_INTERFACE(IKiroFieldSchema, IUnknown, "{F6E657F8-8A94-43D5-BBB3-824E2E0E4DB2}");
    virtual std::string GetName() = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual std::string GetCaption() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual TKiroFieldKind GetFieldKind() = 0;
    virtual TKiroDataType GetDataType() = 0;
    virtual void SetDataType(TKiroDataType type) = 0;
    // Link fields: the full name of the linked table (in the same database).
    virtual std::string GetLinkTable() = 0;
    virtual void SetLinkTable(const std::string& tableName) = 0;
    // Two further settings of a link, kept and stored for the host's grids.
    virtual int GetLinkStyle() = 0;
    virtual void SetLinkStyle(int style) = 0;
    virtual std::string GetLinkFilter() = 0;
    virtual void SetLinkFilter(const std::string& filter) = 0;
    // Position of the field in its table.
    virtual int GetIndex() = 0;
};

struct IKiroFieldSchemas : IUnknown {
    LUMO4_INTERFACE(IKiroFieldSchemas, IUnknown, "{B2915B48-3984-4A19-9822-52E23294ADB5}");
    virtual int GetCount() = 0;
    virtual ComPtr<IKiroFieldSchema> GetItem(int index) = 0;
    // The first schema of that name (without regard to case), or none.
    virtual ComPtr<IKiroFieldSchema> Find(const std::string& name) = 0;
    // Appends a new field of `kind`; records already in the table get null.
    // A table has at most one key field. Key fields are integers, expression
    // fields floats; other kinds start as strings.
    virtual ComPtr<IKiroFieldSchema> Add(TKiroFieldKind kind, const std::string& name) = 0;
};

// One field of one record.
struct IKiroField : IUnknown {
    LUMO4_INTERFACE(IKiroField, IUnknown, "{FD8F6F0E-F22E-4E67-BF63-7877B6BCD33E}");
    virtual std::string GetName() = 0;
    virtual TKiroFieldKind GetFieldKind() = 0;
    virtual TKiroDataType GetDataType() = 0;
    virtual ComPtr<IKiroFieldSchema> GetSchema() = 0;
    virtual ComPtr<IKiroRecord> GetRecord() = 0;
    virtual bool IsNull() = 0;
    // Null, or a value whose text is empty.
    virtual bool IsEmpty() = 0;
    virtual void SetNull() = 0;
    // The value as text: an expression field gives its expression text.
    virtual std::string GetAsString() = 0;
    virtual void SetAsString(const std::string& text) = 0;
    virtual std::int64_t GetAsInteger() = 0;
    virtual void SetAsInteger(std::int64_t value) = 0;
    virtual double GetAsFloat() = 0;
    virtual void SetAsFloat(double value) = 0;
    virtual bool GetAsBoolean() = 0;
    virtual void SetAsBoolean(bool value) = 0;
    // Expression fields: the text; setting it computes the value at once.
    virtual std::string GetExpression() = 0;
    virtual void SetExpression(const std::string& text) = 0;
};

struct IKiroRecord : IUnknown {
    LUMO4_INTERFACE(IKiroRecord, IUnknown, "{4F3EA0F9-2A65-4F0E-8AA7-7CEF626797CF}");
    virtual std::int64_t GetID() = 0;
    // Gives the record another identifier; in its table no other record may
    // hold it.
    virtual void SetID(std::int64_t id) = 0;
    // The table that made the record (also before it is appended and after it
    // is deleted), or none when that table is gone.
    virtual ComPtr<IKiroTable> GetTable() = 0;
    // Whether the record is in its table.
    virtual bool IsAppended() = 0;
    virtual int GetFieldCount() = 0;
    virtual ComPtr<IKiroField> GetField(int index) = 0;
    // The field of that name (without regard to case), or none.
    virtual ComPtr<IKiroField> FindField(const std::string& name) = 0;
    // Like FindField, but a missing field is an error naming it.
    virtual ComPtr<IKiroField> FieldByName(const std::string& name) = 0;
    // The record a link name reaches: "~F" follows the link field F;
    // "~F.~G" goes on from there. None when a link is null or dangles.
    virtual ComPtr<IKiroRecord> GetLinkRecord(const std::string& linkName) = 0;

    // Shortcuts by field name (a missing field is an error).
    virtual bool IsNull(const std::string& name) = 0;
    virtual void SetNull(const std::string& name) = 0;
    virtual std::string GetAsString(const std::string& name) = 0;
    virtual void SetAsString(const std::string& name, const std::string& text) = 0;
    virtual std::int64_t GetAsInteger(const std::string& name) = 0;
    virtual void SetAsInteger(const std::string& name, std::int64_t value) = 0;
    virtual double GetAsFloat(const std::string& name) = 0;
    virtual void SetAsFloat(const std::string& name, double value) = 0;
    virtual bool GetAsBoolean(const std::string& name) = 0;
    virtual void SetAsBoolean(const std::string& name, bool value) = 0;
    virtual std::string GetExpression(const std::string& name) = 0;
    virtual void SetExpression(const std::string& name, const std::string& text) = 0;
    // The same by field position (the schema's GetIndex), for callers that
    // find a table's fields once for all its records (a position out of
    // range is an error).
    virtual bool IsNullAt(int index) = 0;
    // Null, or a value whose text is empty (the field's IsEmpty), without
    // making the text.
    virtual bool IsEmptyAt(int index) = 0;
    virtual void SetNullAt(int index) = 0;
    virtual std::string GetAsStringAt(int index) = 0;
    virtual void SetAsStringAt(int index, const std::string& text) = 0;
    // SetAsStringAt of a text the caller keeps elsewhere, read where it lies.
    virtual void SetTextAt(int index, std::string_view text) = 0;
    virtual std::int64_t GetAsIntegerAt(int index) = 0;
    virtual void SetAsIntegerAt(int index, std::int64_t value) = 0;
    virtual double GetAsFloatAt(int index) = 0;
    virtual void SetAsFloatAt(int index, double value) = 0;
    virtual std::string GetExpressionAt(int index) = 0;
    virtual void SetExpressionAt(int index, const std::string& text) = 0;
    // Removes the record from its table.
    virtual void Delete() = 0;
};

// A live selection of a table's records by a filter text, in table order.
struct IKiroView : IUnknown {
    LUMO4_INTERFACE(IKiroView, IUnknown, "{312D5000-FA23-4AAE-9F1E-BE976D819CCE}");
    virtual std::string GetFilter() = 0;
    virtual ComPtr<IKiroTable> GetTable() = 0;
    virtual int GetRecordCount() = 0;
    virtual ComPtr<IKiroRecord> GetRecord(int index) = 0;
};

struct IKiroTable : IUnknown {
    LUMO4_INTERFACE(IKiroTable, IUnknown, "{BE50475B-8147-4235-B3D6-2E30482F09BC}");
    // The full name, such as "FBFX:BQItem"; the group is the part before the
    // first ":", the local name the part after it.
    virtual std::string GetName() = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual std::string GetGroupName() = 0;
    virtual std::string GetLocalName() = 0;
    virtual std::string GetCaption() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual ComPtr<IKiroFieldSchemas> GetSchemas() = 0;
    // The field that links records of other tables to this one, as the
    // database's other tables declare it: the `index`-th link field of
    // another table whose linked table is this table (empty when none).
    virtual std::string GetDetailFieldName(int index) = 0;
    virtual ComPtr<IKiroModel> GetModel() = 0;
    virtual ComPtr<IKiroDatabase> GetDatabase() = 0;

    virtual int GetRecordCount() = 0;
    virtual ComPtr<IKiroRecord> GetRecord(int index) = 0;
    // The record of that identifier, or none.
    virtual ComPtr<IKiroRecord> FindRecord(std::int64_t id) = 0;
    // The first record whose fields (names joined by ";") hold the texts
    // of `values`, compared as texts; none when no record does.
    virtual ComPtr<IKiroRecord> Locate(const std::string& fieldNames, const std::vector<std::string>& values) = 0;
    // A new record, not yet in the table, with every field null and a fresh
    // identifier that may be changed before it is appended.
    virtual ComPtr<IKiroRecord> NewRecord() = 0;
    virtual void Append(IKiroRecord* record) = 0;
    virtual void Insert(int index, IKiroRecord* record) = 0;
    virtual void Delete(int index) = 0;
    virtual void Remove(IKiroRecord* record) = 0;
    virtual void Clear() = 0;
    // Empties the table and removes, in every table of its database, the
    // records that link to a removed record, and so on through their own
    // details, so that no link is left pointing at a removed record.
    virtual void ClearWithDetails() = 0;
    // Deletes the records of these identifiers in the same way.
    virtual void DeleteWithDetails(const std::vector<std::int64_t>& ids) = 0;
    virtual TKiroTableKind GetTableKind() = 0;
    // A view of the records the filter text selects (an empty text selects
    // every record). A text that does not parse is an error naming it. The
    // two further arguments are kept for the host's grids (sort options).
    virtual ComPtr<IKiroView> CreateView(const std::string& filter, int option = 0, int sortOption = 0) = 0;
    // Whether this table is a property table (it then answers IKiroPropTable).
    virtual bool IsPropTable() = 0;
    // The extension data of the table's schema: settings of the host's
    // business rules kept with the table, read through TKiroExtData; empty
    // when the table has none. Stored with the schema, not in transactions.
    virtual std::string GetExtData() = 0;
    virtual void SetExtData(const std::string& text) = 0;
};

// A table of named, typed properties ("Option", "InvisibleOption"). Names
// compare without regard to case. Reading or writing a property that does
// not exist is an error naming it.
struct IKiroPropTable : IUnknown {
    LUMO4_INTERFACE(IKiroPropTable, IUnknown, "{98F8C677-36C2-4329-BF7A-EFA949210553}");
    virtual bool HasProperty(const std::string& name) = 0;
    // Adds a property with a null value; an existing one is kept as it is.
    virtual void AddProperty(const std::string& name, TKiroDataType type) = 0;
    virtual int GetPropertyCount() = 0;
    virtual std::string GetPropertyName(int index) = 0;
    virtual TKiroDataType GetPropertyType(const std::string& name) = 0;
    // The property's definition text (what the host shows about it; empty
    // when it has none).
    virtual std::string GetPropertyDefinition(const std::string& name) = 0;
    virtual void SetPropertyDefinition(const std::string& name, const std::string& text) = 0;
    virtual bool IsNull(const std::string& name) = 0;
    virtual void SetNull(const std::string& name) = 0;
    virtual std::string GetAsString(const std::string& name) = 0;
    virtual void SetAsString(const std::string& name, const std::string& value) = 0;
    virtual std::int64_t GetAsInteger(const std::string& name) = 0;
    virtual void SetAsInteger(const std::string& name, std::int64_t value) = 0;
    virtual double GetAsFloat(const std::string& name) = 0;
    virtual void SetAsFloat(const std::string& name, double value) = 0;
    virtual bool GetAsBoolean(const std::string& name) = 0;
    virtual void SetAsBoolean(const std::string& name, bool value) = 0;
};

struct IKiroTables : IUnknown {
    LUMO4_INTERFACE(IKiroTables, IUnknown, "{6F5D10A7-8928-4CAB-A086-8B0DBBD1143B}");
    virtual int GetCount() = 0;
    virtual ComPtr<IKiroTable> GetItem(int index) = 0;
    // The table of that full name, without regard to case, or none.
    virtual ComPtr<IKiroTable> Find(const std::string& name) = 0;
    // Creates and adds a table; a name already used is an error.
    virtual ComPtr<IKiroTable> Add(const std::string& name) = 0;
    // Creates and adds a property table.
    virtual ComPtr<IKiroTable> AddPropTable(const std::string& name) = 0;
};

struct IKiroDatabase : IUnknown {
    LUMO4_INTERFACE(IKiroDatabase, IUnknown, "{6355A42C-A93E-491A-8372-84EC531C6392}");
    virtual std::string GetName() = 0;
    virtual ComPtr<IKiroTables> GetTables() = 0;
    virtual int GetTableCount() = 0;
    virtual ComPtr<IKiroTable> GetTable(int index) = 0;
    virtual ComPtr<IKiroTable> FindTable(const std::string& name) = 0;
    virtual ComPtr<IKiroModel> GetModel() = 0;
};

struct IKiroModel : IUnknown {
    LUMO4_INTERFACE(IKiroModel, IUnknown, "{4AE79A63-015E-4EA8-BD53-6B825948C601}");
    virtual int GetDatabaseCount() = 0;
    virtual ComPtr<IKiroDatabase> GetDatabase(int index) = 0;
    virtual ComPtr<IKiroDatabase> FindDatabase(const std::string& name) = 0;
    // Creates and adds a database; a name already used is an error.
    virtual ComPtr<IKiroDatabase> CreateDatabase(const std::string& name) = 0;

    // A code the model's maker may set while building it.
    virtual int GetStatus() = 0;
    virtual void SetStatus(int status) = 0;

    // The update bracket: nests; values written inside it are visible at
    // once. EndUpdate without BeginUpdate is an error.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual bool IsUpdating() = 0;
    // The batch bracket, nesting like the update bracket.
    virtual void BeginBatch() = 0;
    virtual void EndBatch() = 0;
    virtual bool IsInBatch() = 0;

    // Transactions nest: a rollback undoes every change of records and
    // properties since the matching StartTransaction (appends, inserts,
    // deletes, cleared tables, field and identifier writes); a commit keeps
    // them (inside an outer transaction, the outer rollback still undoes
    // them). Schema changes are not part of a transaction.
    virtual void StartTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() = 0;
};
