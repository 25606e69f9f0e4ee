/*
 * Builds database, table, field, property and record definitions in a model from line-based text.
 * Each line is split into words, the first word picks the action, and the rest are its arguments.
 * The current database and table carry over from line to line, so a database line must come before
 * its tables, and a table line before its fields and rows. Errors leave as EKiroError with source
 * name and line number in front.
 */
#include "KiroSchemaText.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "KiroEngine.h"

namespace {

// Splits a line into words; a double quote starts and ends a quoted part,
// which may sit inside a word (Name="a b").
std::vector<std::string> SplitWords(const std::string& line, bool& ok) {
    // A # starts a comment only between words, so a#b stays one word. Quotes cannot span lines, as
    // the caller passes one line at a time.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    ok = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                // Looks one character ahead: a doubled quote adds one quote and skips its twin, so
                // "a""b" gives a"b.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    word += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                word += c;
            }
        } else if (c == '"') {
            // Setting inWord here lets "" count as an empty word instead of vanishing.
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) ok = false;
    if (inWord) words.push_back(word);
    return words;
}

// Matching is case-sensitive. When ok comes back false, the returned dtString is only a filler and
// must not be used.
TKiroDataType ParseType(const std::string& word, bool& ok) {
    ok = true;
    if (word == "string") return dtString;
    if (word == "memo") return dtMemo;
    if (word == "integer") return dtInteger;
    if (word == "float") return dtFloat;
    if (word == "boolean") return dtBoolean;
    ok = false;
    return dtString;
}

}  // namespace

// No transaction is opened here, so lines applied before a failing one are not undone by this
// function.
void ReadKiroSchemaText(IKiroModel* model, const std::string& text, const std::string& sourceName) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    ComPtr<IKiroDatabase> db;
    ComPtr<IKiroTable> table;
    // Captures by reference, so the message carries the number of the line being read at the time
    // of the call.
    auto fail = [&](const std::string& why) -> void {
        throw EKiroError(sourceName + ":" + std::to_string(lineNo) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++lineNo;
        bool ok = true;
        const std::vector<std::string> w = SplitWords(line, ok);
        if (!ok) fail("a quote is not closed");
        if (w.empty()) continue;
        const std::string& verb = w[0];
        // Counts include the verb: need(2, 3) means one or two arguments. It must run before w[1]
        // and later words are read.
        auto need = [&](std::size_t least, std::size_t most) {
            if (w.size() < least || w.size() > most) fail("wrong number of words for \"" + verb + "\"");
        };
        auto needTable = [&] {
            if (!table) fail("\"" + verb + "\" outside a table");
        };
        try {
            if (verb == "database") {
                need(2, 2);
                db = model->FindDatabase(w[1]);
                if (!db) db = model->CreateDatabase(w[1]);
                // Forgets the previous database's table, so a field line straight after this one
                // fails instead of landing there.
                table = nullptr;
            } else if (verb == "rows") {
                need(2, 2);
                if (!db) fail("\"rows\" before any database");
                table = db->FindTable(w[1]);
                if (!table) fail("no table \"" + w[1] + "\" to add rows to");
            } else if (verb == "set") {
                need(2, 3);
                needTable();
                ComPtr<IKiroPropTable> props = table.As<IKiroPropTable>();
                if (!props) fail("\"set\" in a table that is no property table");
                // Without a third word the value becomes null; with "" the empty string is passed
                // on, unlike in a property line.
                if (w.size() == 3) props->SetAsString(w[1], w[2]);
                else props->SetNull(w[1]);
            } else if (verb == "table" || verb == "proptable") {
                need(2, 3);
                if (!db) fail("\"" + verb + "\" before any database");
                table = verb == "table" ? db->GetTables()->Add(w[1]) : db->GetTables()->AddPropTable(w[1]);
                if (w.size() == 3) table->SetCaption(w[2]);
            } else if (verb == "key" || verb == "expr") {
                need(2, 3);
                needTable();
                auto f = table->GetSchemas()->Add(verb == "key" ? fkKey : fkExpression, w[1]);
                if (w.size() == 3) f->SetCaption(w[2]);
            } else if (verb == "link") {
                need(3, 4);
                needTable();
                auto f = table->GetSchemas()->Add(fkLink, w[1]);
                f->SetLinkTable(w[2]);
                if (w.size() == 4) f->SetCaption(w[3]);
            } else if (verb == "value") {
                need(3, 4);
                needTable();
                // Parsed before Add, so an unknown type fails before the field is created.
                const TKiroDataType type = ParseType(w[2], ok);
                if (!ok) fail("unknown type \"" + w[2] + "\"");
                auto f = table->GetSchemas()->Add(fkValue, w[1]);
                f->SetDataType(type);
                if (w.size() == 4) f->SetCaption(w[3]);
            } else if (verb == "property") {
                need(3, 5);
                needTable();
                ComPtr<IKiroPropTable> props = table.As<IKiroPropTable>();
                if (!props) fail("\"property\" in a table that is no property table");
                const TKiroDataType type = ParseType(w[2], ok);
                if (!ok) fail("unknown type \"" + w[2] + "\"");
                if (props->HasProperty(w[1])) fail("property \"" + w[1] + "\" is given twice");
                props->AddProperty(w[1], type);
                // An empty fourth word only holds the place, so a definition can follow without a
                // value: property P string "" DEF.
                if (w.size() >= 4 && !w[3].empty()) props->SetAsString(w[1], w[3]);
                if (w.size() == 5) props->SetPropertyDefinition(w[1], w[4]);
            } else if (verb == "extdata") {
                need(2, 2);
                needTable();
                table->SetExtData(table->GetExtData() + w[1] + "\n");
            } else if (verb == "row") {
                // Takes any number of fields, hence no need() call; a bare row appends a record
                // with no field set.
                needTable();
                ComPtr<IKiroRecord> r = table->NewRecord();
                for (std::size_t i = 1; i < w.size(); ++i) {
                    // Splits at the first equals sign: F=a=b sets F to a=b, while =a is refused
                    // for lack of a name.
                    const std::size_t eq = w[i].find('=');
                    if (eq == std::string::npos || eq == 0) fail("\"" + w[i] + "\" is no FIELD=VALUE");
                    r->SetAsString(w[i].substr(0, eq), w[i].substr(eq + 1));
                }
                // Appended only once every field is set, so a bad field leaves no partial row in
                // the table.
                table->Append(r.Get());
            } else {
                fail("unknown word \"" + verb + "\"");
            }
        } catch (const EKiroError& e) {
            const std::string what = e.what();
            // Errors raised by fail above are caught here too; they already start with the source
            // name and pass unchanged, while others gain the position.
            if (what.rfind(sourceName + ":", 0) == 0) throw;
            fail(what);
        }
    }
}

// The path doubles as the source name in errors. Binary mode may leave a carriage return at line
// ends, which SplitWords treats as a blank.
ComPtr<IKiroModel> LoadKiroSchemaFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EKiroError("Cannot read \"" + path + "\"");
    std::ostringstream text;
    text << in.rdbuf();
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(model.Get(), text.str(), path);
    return model;
}
