/*
 * Walks the model from the outside in by index: databases, their tables, then each table's field
 * schemas followed by its records, all appended to one string stream. Indentation marks the depth
 * of a line. Nothing is sorted, so two models give equal texts only when their items also come in
 * the same order.
 */
#include "KiroDump.h"

#include <sstream>

// Every database, table, field schema and record with all values.
std::string DumpKiroModel(IKiroModel* model) {
    std::ostringstream out;
    out << "status " << model->GetStatus() << "\n";
    for (int d = 0; d < model->GetDatabaseCount(); ++d) {
        ComPtr<IKiroDatabase> db = model->GetDatabase(d);
        out << "database " << db->GetName() << "\n";
        for (int t = 0; t < db->GetTableCount(); ++t) {
            ComPtr<IKiroTable> table = db->GetTable(t);
            ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();
            out << " table " << table->GetName() << " [" << table->GetCaption() << "] prop=" << table->IsPropTable() << "\n";
            for (int f = 0; f < schemas->GetCount(); ++f) {
                ComPtr<IKiroFieldSchema> s = schemas->GetItem(f);
                out << "  field " << s->GetName() << " kind=" << s->GetFieldKind() << " type=" << s->GetDataType()
                    << " link=" << s->GetLinkTable() << " caption=" << s->GetCaption() << "\n";
            }
            for (int r = 0; r < table->GetRecordCount(); ++r) {
                ComPtr<IKiroRecord> rec = table->GetRecord(r);
                out << "  record " << rec->GetID() << ":";
                for (int f = 0; f < rec->GetFieldCount(); ++f) {
                    ComPtr<IKiroField> field = rec->GetField(f);
                    out << " " << (field->IsNull() ? "<null>" : field->GetAsString());
                    // An expression shows both its text and its number, so a field holding 10*2
                    // with the value 20 prints as 10*2=20. A null expression still gets the number
                    // part after <null>.
                    if (field->GetFieldKind() == fkExpression) out << "=" << field->GetAsFloat();
                }
                out << "\n";
            }
        }
    }
    return out.str();
}
