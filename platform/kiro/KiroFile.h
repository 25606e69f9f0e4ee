#pragma once
// Model files: one SQLite database per model.
//
// Layout (readable in the sqlite3 shell):
//   "KiroModel"     (Key, Value): "Format" = "Kiro 1", "Status"
//   "KiroDatabases" (Seq, Name)
//   "KiroTables"    (Seq, DatabaseSeq, Name, Caption, IsPropTable, SqlName)
//   "KiroFields"    (TableSeq, Seq, Name, Caption, Kind, DataType, LinkTable,
//                    LinkStyle, LinkFilter, SqlName, ValueSqlName)
//   one table per model table, named "<database>/<table>", one row per record
//   in table order: the record identifier (the key field's column, or "ID#"
//   when the table has no key field), then one column per field; an
//   expression field has a second column with its value.

#include <string>

#include "KiroIntf.h"

ComPtr<IKiroModel> LoadKiroModelFile(const std::string& path);
void SaveKiroModelFile(IKiroModel* model, const std::string& path);
bool IsKiroModelFile(const std::string& path);
