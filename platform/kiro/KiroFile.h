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

#include <filesystem>
#include <functional>
#include <string>

#include "KiroIntf.h"

ComPtr<IKiroModel> LoadKiroModelFile(const std::string& path);
// Replaces the file `path` (for a link, the file it names) by the model, as
// ReplaceFileSafely does (FileReplace.h): a read-only file is refused, the
// old file's mode kept, and a failure leaves the old file as it was.
// `beforeReplace` runs just before the new file takes the target's place
// and may refuse by throwing.
void SaveKiroModelFile(IKiroModel* model, const std::string& path,
                       const std::function<void(const std::filesystem::path& target)>& beforeReplace = {});
// Writes the model into the new, empty file `file`; failures name `shownAs`
// (the file the user saves). The file is written without a journal and is
// not synced: it is a temporary file that the caller syncs before it
// replaces anything, and throws away when this fails.
void WriteKiroModelFile(IKiroModel* model, const std::string& file, const std::string& shownAs);
bool IsKiroModelFile(const std::string& path);
