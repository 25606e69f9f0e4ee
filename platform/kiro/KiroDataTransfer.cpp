/*
 * Copies records from the tables of one model into those of another, as an XML rule file directs.
 * The constructor parses the file into rule tables, and Execute resolves each one against both
 * models into a plan of field maps before CopyTable gathers the records and CopyRecord makes,
 * fills, checks and appends the copies. Plans run in the order of the rule file and share copies_,
 * which chains a source record to its copies. Links are translated by looking up that chain, so a
 * linked table has to be copied before the tables that link to it. GetTargetRecordList reads the
 * same chains until the next Execute clears them.
 */
#include "KiroDataTransfer.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "KiroModel.h"

namespace {

std::string FileLabel(const std::string& path) { return "Rule file \"" + path + "\""; }

// Never returns, which is why BooleanAttribute may end on a call to it without a return of its
// own.
[[noreturn]] void RuleError(const std::string& path, const std::string& what) {
    throw EKiroError(FileLabel(path) + ": " + what);
}

// Raises on an attribute outside the allowed list, so that a misspelt "requierd" stops the load
// instead of being ignored. The name is compared as a std::string, by content and with case;
// comparing two char pointers would compare addresses.
void CheckAttributes(const std::string& path, const pugi::xml_node& node, std::initializer_list<const char*> allowed) {
    for (const pugi::xml_attribute& a : node.attributes()) {
        const bool known = std::any_of(allowed.begin(), allowed.end(), [&](const char* n) { return a.name() == std::string(n); });
        if (!known)
            RuleError(path, std::string("unknown attribute \"") + a.name() + "\" of <" + node.name() + ">");
    }
}

// An attribute that is absent and one that is present but empty count as the same error. The value
// is returned as a string of its own, so it outlives the XML document it was read from.
std::string RequiredAttribute(const std::string& path, const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a || std::string(a.value()).empty())
        RuleError(path, std::string("<") + node.name() + "> needs the attribute \"" + name + "\"");
    return a.value();
}

// An absent attribute means false, but one that is present has to spell true or false: required=""
// or required="1" raises an error.
bool BooleanAttribute(const std::string& path, const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return false;
    const std::string v = a.value();
    if (KiroSameText(v, "true")) return true;
    if (KiroSameText(v, "false")) return false;
    RuleError(path, std::string("attribute \"") + name + "\" of <" + node.name() + "> must be true or false, not \"" + v + "\"");
}

std::vector<TKiroDataTransfer::TRuleTable> ReadRuleFile(const std::string& path) {
    std::error_code ec;
    // The overload with an error code doesn't throw, so a directory or a path that can't be
    // examined ends in the same rule error as a missing file.
    if (!std::filesystem::is_regular_file(path, ec)) RuleError(path, "the file does not exist");
    pugi::xml_document doc;
    // No DOCTYPE processing and no entity expansion beyond XML's own five.
    const pugi::xml_parse_result parsed = doc.load_file(path.c_str(), pugi::parse_default & ~pugi::parse_doctype);
    if (!parsed)
        RuleError(path, std::string("not well-formed XML at offset ") + std::to_string(parsed.offset) + ": " +
                            parsed.description());
    const pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != "DataTransfer") RuleError(path, std::string("unknown element <") + root.name() + ">");
    CheckAttributes(path, root, {"version"});
    // A root without the attribute yields an empty value here and is refused as unsupported
    // version "".
    if (std::string(root.attribute("version").value()) != "1")
        RuleError(path, std::string("unsupported version \"") + root.attribute("version").value() + "\"");

    std::vector<TKiroDataTransfer::TRuleTable> tables;
    for (const pugi::xml_node& t : root.children()) {
        // Comments and loose text between the elements are nodes too and are passed over; an
        // element with another name is an error.
        if (t.type() != pugi::node_element) continue;
        if (std::string(t.name()) != "Table") RuleError(path, std::string("unknown element <") + t.name() + ">");
        CheckAttributes(path, t, {"source", "target", "match", "filter"});
        TKiroDataTransfer::TRuleTable table;
        table.source = RequiredAttribute(path, t, "source");
        table.target = RequiredAttribute(path, t, "target");
        // match and filter are optional: when absent they come back as empty strings, which later
        // mean no matching and no filtering.
        table.match = t.attribute("match").value();
        table.filter = t.attribute("filter").value();
        for (const pugi::xml_node& f : t.children()) {
            if (f.type() != pugi::node_element) continue;
            const std::string name = f.name();
            if (name == "Field") {
                CheckAttributes(path, f, {"target", "source", "required"});
                // A Field without a source keeps an empty string here; Execute then looks in the
                // source table for a field with the target's name.
                table.fields.push_back({RequiredAttribute(path, f, "target"), f.attribute("source").value(),
                                        BooleanAttribute(path, f, "required")});
            } else if (name == "Skip") {
                CheckAttributes(path, f, {"field"});
                table.skips.push_back(RequiredAttribute(path, f, "field"));
            } else {
                RuleError(path, "unknown element <" + name + "> in table \"" + table.source + "\"");
            }
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

// The first table of that name in any database of the model.
TKiroTable* FindModelTable(TKiroModel* model, const std::string& name, TKiroDatabase** owner = nullptr) {
    // Databases are searched in the model's order, so when two of them hold a table of this name,
    // the earlier one hides the later. The owner is written only on a hit.
    for (const auto& db : model->Databases())
        if (TKiroTable* t = db->TableNamed(name)) {
            if (owner) *owner = db.Get();
            return t;
        }
    return nullptr;
}

// The transfer works on the concrete classes, not on the interface. A null model also fails the
// cast and ends in the same error.
TKiroModel* OwnModel(IKiroModel* model, const char* role) {
    auto* own = dynamic_cast<TKiroModel*>(model);
    if (!own) throw EKiroError(std::string("The data transfer needs a ") + role + " model of this platform");
    return own;
}

// Splits at semicolons, trims blanks and drops empty parts: " Code; Name ;" gives "Code" and
// "Name". For a part of blanks alone the first erase removes everything, and the second then
// starts at npos + 1, which is 0, and does no harm.
std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t semi = names.find(';', start);
        std::string part = names.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty()) out.push_back(part);
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

}  // namespace

// One rule table resolved against both models.
struct TKiroDataTransfer::TPlan {
    // CopyCell carries the value over unchanged between fields of like kind and type, Convert goes
    // through a typed read and write, and Link writes the identifier of the linked record's copy
    // in place of the source's identifier.
    enum TAction { CopyCell, Convert, Link };
    struct TMap {
        int target = -1;
        int source = -1;
        TAction action = Convert;
        bool required = false;
        TKiroTable* sourceLink = nullptr;  // Link: the source table whose copies the link follows
        TKiroTable* targetLink = nullptr;  // Link: where those copies live (may be none: any copy)
    };
    // Points into tables_ of the transfer, so that vector must not change while plans exist.
    const TRuleTable* rule = nullptr;
    TKiroTable* source = nullptr;
    TKiroTable* target = nullptr;
    TKiroDataTransferContext context;
    std::vector<TMap> maps;
    std::vector<TKiroRecord*> requiredCopies;  // by map: the copy a required link found for the record at hand
    std::vector<int> selfLinks;  // source fields linking into the source table itself
    // Whether the maps take source fields in ascending order and none the
    // key: then a new record is filled by a walk over the values its source
    // holds, in the order of the maps, instead of a test of every field.
    bool walkSourceValues = false;
    // Holds one map for a source field, so it can't express two target fields fed by the same
    // source; walkSourceValues is false in that case.
    std::vector<int> mapOfSource;  // by source field: the map taking it, or -1
    std::vector<std::pair<int, TKiroStoredValue>> present;  // the walk's maps and values, for the record at hand
    // The walk's values as one fill of the new record, and the identifiers
    // of the copies its links take (room for one per map, made once, so
    // that the fill's values may point at them).
    std::vector<TKiroFillValue> fills;
    std::vector<std::int64_t> linkIds;
    std::vector<std::string> match;
    bool translateLinks = true;
};

// The rule file is read here, so a malformed one throws from the constructor and no transfer
// object comes into being.
TKiroDataTransfer::TKiroDataTransfer(const std::string& ruleFile) : ruleFile_(ruleFile), tables_(ReadRuleFile(ruleFile)) {}

TKiroDataTransfer::~TKiroDataTransfer() = default;

// The arrays in byPlace_ hold raw table pointers, structure versions and indexes into entries_,
// none of which mean anything once the entries are gone, so the parts are emptied together.
void TKiroDataTransfer::TCopies::Clear() {
    entries_.clear();
    byPlace_.clear();
    lastByPlace_ = 0;
    slots_.clear();
    sources_ = 0;
}

// The mask works only while the number of slots is a power of two and not zero. SetLast sees to
// the first by starting at 64 and doubling; SlotsLast checks for an empty table before it comes
// here.
std::size_t TKiroDataTransfer::TCopies::Home(const IKiroRecord* source) const {
    // The pointer's bits mixed, so that records laid out evenly spread.
    auto hash = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(source));
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return static_cast<std::size_t>(hash) & (slots_.size() - 1);
}

// Finds the slot that holds the source, or the free one where it would go, by stepping on from its
// home slot and wrapping at the end. A negative last marks a free slot. The search ends because
// SetLast keeps at least half of the slots free.
std::size_t TKiroDataTransfer::TCopies::Slot(IKiroRecord* source) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = Home(source);
    while (slots_[slot].last >= 0 && slots_[slot].source != source) slot = (slot + 1) & mask;
    return slot;
}

// Finds the cell holding a source's last entry by the record's position in its table, without
// hashing. Null means the slots have to be used: the record is not in a table, its table has no
// array and none is to be added, or the table's structure has changed since the array was made.
std::int64_t* TKiroDataTransfer::TCopies::ByPlace(IKiroRecord* source, bool adding) const {
    TKiroRecord* own = TKiroRecord::Own(source);
    TKiroTable* table = own ? own->Table() : nullptr;
    if (!table || !own->IsAppended()) return nullptr;
    // Mostly the table of the look before.
    TByPlace* array = lastByPlace_ < byPlace_.size() && byPlace_[lastByPlace_].table == table ? &byPlace_[lastByPlace_]
                                                                                              : nullptr;
    for (std::size_t a = 0; !array && a < byPlace_.size(); ++a)
        if (byPlace_[a].table == table) {
            array = &byPlace_[a];
            lastByPlace_ = a;
        }
    if (!array) {
        if (!adding) return nullptr;
        // Positions have to be in order before the version is noted, since an array is trusted for
        // as long as that version stands.
        table->EnsurePositions();
        byPlace_.push_back({table, table->StructVersion(), false, std::vector<std::int64_t>(table->Records().size(), -1)});
        array = &byPlace_.back();
        lastByPlace_ = byPlace_.size() - 1;
    }
    if (array->moved) return nullptr;
    if (array->version != table->StructVersion()) {
        // The table's records moved: the entries go to the slots, found by
        // their sources.
        array->moved = true;
        for (const std::int64_t entry : array->last)
            if (entry >= 0) SetLast(entries_[static_cast<std::size_t>(entry)].source.Get(), entry);
        array->last = {};
        return nullptr;
    }
    // Positions are kept while the structure stays: the record is at its place.
    const auto place = static_cast<std::size_t>(own->position);
    // Checks that the record really stands at the position it claims; otherwise the cell read or
    // written would belong to another record.
    if (own->position < 0 || place >= array->last.size() || table->Records()[place].Get() != own) return nullptr;
    return &array->last[place];
}

// It is const because ByPlace calls it from a lookup: moving entries from an array to the slots
// changes where they are found, not what a lookup answers.
void TKiroDataTransfer::TCopies::SetLast(IKiroRecord* source, std::int64_t entry) const {
    // At most half full: twice as large.
    if ((sources_ + 1) * 2 > slots_.size()) const_cast<TCopies*>(this)->Rehash(std::max<std::size_t>(64, slots_.size() * 2));
    const std::size_t slot = Slot(source);
    // Counts sources, not entries: a later copy of the same source overwrites its slot and leaves
    // the count as it is.
    if (slots_[slot].last < 0) ++sources_;
    slots_[slot] = TSlot{source, entry};
}

// Returns the index of the newest entry for the source, or -1. An array cell of -1 doesn't settle
// it, because copies made before the array existed are known to the slots alone.
std::int64_t TKiroDataTransfer::TCopies::Last(IKiroRecord* source) const {
    if (const std::int64_t* last = ByPlace(source, false); last && *last >= 0) return *last;
    return SlotsLast(source);
}

std::int64_t TKiroDataTransfer::TCopies::SlotsLast(IKiroRecord* source) const {
    // An empty table has no slot to look at, and Home would mask with a size of 0 less 1.
    return slots_.empty() ? -1 : slots_[Slot(source)].last;
}

// Entries have to be placed anew because the home slot depends on the size of the table. The new
// size must be a power of two and leave free slots. Sources are distinct here, so the first free
// slot will do without comparing.
void TKiroDataTransfer::TCopies::Rehash(std::size_t slots) {
    std::vector<TSlot> old(slots, TSlot{nullptr, -1});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const TSlot& entry : old) {
        if (entry.last < 0) continue;
        std::size_t slot = Home(entry.source);
        while (slots_[slot].last >= 0) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }
}

void TKiroDataTransfer::TCopies::Reserve(std::size_t sources) { entries_.reserve(entries_.size() + sources); }

// Puts the new entry at the head of the source's chain. If a source gets entries 0, 5 and 9, Last
// gives 9, whose previous is 5, whose previous is 0, whose previous is -1.
void TKiroDataTransfer::TCopies::Add(IKiroRecord* source, ComPtr<IKiroRecord> copy) {
    // A source's copies made before its table's array are in the slots.
    std::int64_t* last = ByPlace(source, true);
    const std::int64_t previous = last && *last >= 0 ? *last : SlotsLast(source);
    entries_.push_back({ComPtr<IKiroRecord>(source), std::move(copy), previous});
    const auto entry = static_cast<std::int64_t>(entries_.size() - 1);
    if (last) *last = entry;
    else SetLast(source, entry);
}

// The chain runs from newest to oldest, so it is gathered first and then read backwards to list
// the copies in the order they were made. Copies that have since left their table are left out.
TKiroRecordList TKiroDataTransfer::GetTargetRecordList(IKiroRecord* sourceRecord) const {
    std::vector<const ComPtr<IKiroRecord>*> made;
    for (std::int64_t i = copies_.Last(sourceRecord); i >= 0; i = copies_.Entry(i).previous)
        made.push_back(&copies_.Entry(i).copy);
    TKiroRecordList list;
    for (auto copy = made.rbegin(); copy != made.rend(); ++copy)
        if ((**copy)->IsAppended()) list.Add(**copy);
    return list;
}

// Builds the plans for the whole rule file before the first record is copied, so that a wrong
// table or field name raises its error while the target is still untouched. A filter is the
// exception: it is first tried in CopyTable.
void TKiroDataTransfer::Execute(IKiroModel* sourceModel, IKiroModel* targetModel, bool clearTargets, bool newIDs,
                                bool translateLinks) {
    TKiroModel* source = OwnModel(sourceModel, "source");
    TKiroModel* target = OwnModel(targetModel, "target");
    copies_.Clear();

    // Which source tables this rule copies (and the source model has).
    std::unordered_set<const TKiroTable*> copied;
    for (const TRuleTable& rule : tables_)
        if (TKiroTable* t = FindModelTable(source, rule.source)) copied.insert(t);

    std::vector<TPlan> plans;
    for (const TRuleTable& rule : tables_) {
        TKiroDatabase* sourceDb = nullptr;
        TKiroDatabase* targetDb = nullptr;
        TPlan plan;
        plan.rule = &rule;
        plan.translateLinks = translateLinks;
        plan.source = FindModelTable(source, rule.source, &sourceDb);
        // A table the source model lacks is passed over quietly, while a missing target table is
        // an error.
        if (!plan.source) continue;
        plan.target = FindModelTable(target, rule.target, &targetDb);
        if (!plan.target) RuleError(ruleFile_, "the target model has no table \"" + rule.target + "\"");
        plan.context.SourceTableName = sourceDb->GetName() + "." + plan.source->Name();
        plan.context.TargetTableName = targetDb->GetName() + "." + plan.target->Name();
        plan.context.SourceTable = plan.source;
        plan.context.TargetTable = plan.target;

        auto targetField = [&](const std::string& name) {
            const int index = plan.target->FieldIndex(name);
            if (index < 0) RuleError(ruleFile_, "table \"" + rule.target + "\" has no field \"" + name + "\"");
            return index;
        };
        std::vector<bool> skipped(static_cast<std::size_t>(plan.target->FieldCount()), false);
        // A skip wins over a Field rule for the same target, since the loop over the target fields
        // tests it first. A name the target doesn't have is an error even here.
        for (const std::string& name : rule.skips) skipped[static_cast<std::size_t>(targetField(name))] = true;
        std::vector<const TRuleField*> explicitFields(static_cast<std::size_t>(plan.target->FieldCount()), nullptr);
        for (const TRuleField& f : rule.fields) {
            const int ti = targetField(f.target);
            if (!f.source.empty() && plan.source->FieldIndex(f.source) < 0)
                RuleError(ruleFile_, "table \"" + rule.source + "\" has no field \"" + f.source + "\"");
            if (f.source.empty() && plan.source->FieldIndex(f.target) < 0)
                RuleError(ruleFile_, "table \"" + rule.source + "\" has no field \"" + f.target + "\"");
            // When two Field rules name the same target, the later one holds.
            explicitFields[static_cast<std::size_t>(ti)] = &f;
        }
        for (const std::string& name : SplitNames(rule.match)) plan.match.push_back(plan.target->Field(targetField(name)).Name());

        // Walks the target's fields, so a field without a rule still takes the source field of the
        // same name. If there is none, it is left out without an error; the source fields of
        // explicit rules were checked above. Key and calculated fields are not mapped even when a
        // rule names them.
        for (int ti = 0; ti < plan.target->FieldCount(); ++ti) {
            const TKiroFieldSchema& tf = plan.target->Field(ti);
            if (skipped[static_cast<std::size_t>(ti)] || tf.Kind() == fkKey || tf.Kind() == fkCalculated) continue;
            const TRuleField* rf = explicitFields[static_cast<std::size_t>(ti)];
            const int si = plan.source->FieldIndex(rf && !rf->source.empty() ? rf->source : tf.Name());
            if (si < 0) continue;
            const TKiroFieldSchema& sf = plan.source->Field(si);
            if (sf.Kind() == fkCalculated) continue;
            TPlan::TMap map;
            map.target = ti;
            map.source = si;
            map.required = rf && rf->required;
            // A link is translated only if the table it points to is copied too. Otherwise the map
            // falls through to a plain copy or conversion, and the identifier is carried over as
            // it stands.
            if (tf.Kind() == fkLink && sf.Kind() == fkLink && translateLinks) {
                TKiroTable* linked = plan.source->LinkedTable(si);
                if (linked && copied.count(linked)) {
                    map.action = TPlan::Link;
                    map.sourceLink = linked;
                    map.targetLink = plan.target->LinkedTable(ti);
                    if (linked == plan.source) plan.selfLinks.push_back(si);
                }
            }
            if (map.action != TPlan::Link) {
                // Both fields have to be expressions or neither, and a source key is left to
                // conversion. An integer field to an integer field is a CopyCell; an integer to a
                // float is a Convert.
                const bool sameKind = (tf.Kind() == fkExpression) == (sf.Kind() == fkExpression) && sf.Kind() != fkKey;
                map.action = sameKind && tf.Type() == sf.Type() ? TPlan::CopyCell : TPlan::Convert;
            }
            plan.maps.push_back(map);
        }
        plan.requiredCopies.assign(plan.maps.size(), nullptr);
        plan.fills.reserve(plan.maps.size());
        plan.linkIds.reserve(plan.maps.size());
        plan.walkSourceValues = true;
        plan.mapOfSource.assign(static_cast<std::size_t>(plan.source->FieldCount()), -1);
        for (std::size_t m = 0; m < plan.maps.size(); ++m) {
            const int si = plan.maps[m].source;
            // Source fields 1, 3, 4 keep the walk; 1, 4, 3 or 2, 2 give it up, because the walk
            // meets the source's values in field order and hands each one to a single map.
            if (plan.source->Field(si).Kind() == fkKey || (m > 0 && si <= plan.maps[m - 1].source))
                plan.walkSourceValues = false;
            plan.mapOfSource[static_cast<std::size_t>(si)] = static_cast<int>(m);
        }
        plans.push_back(std::move(plan));
    }

    std::size_t sources = 0;
    for (const TPlan& plan : plans) sources += plan.source->Records().size();
    copies_.Reserve(sources);
    for (TPlan& plan : plans) CopyTable(plan, clearTargets, newIDs);
}

namespace {

// The last live copy of `source` in `table` (any table when none is
// given), or none.
template <class TCopies>
TKiroRecord* LiveCopy(const TCopies& copies, TKiroRecord* source, TKiroTable* table) {
    // Starts at the newest entry, so when a source was copied more than once the latest copy still
    // in a table is taken.
    for (std::int64_t i = copies.Last(source); i >= 0; i = copies.Entry(i).previous) {
        auto* copy = static_cast<TKiroRecord*>(copies.Entry(i).copy.Get());
        if (copy->IsAppended() && (!table || copy->Table() == table)) return copy;
    }
    return nullptr;
}

// Null is settled first, so the typed reads below see cells that hold something. After that an
// expression on either side decides the way, and otherwise the source's type picks the reader and
// writer: an integer 7 going to a string field is written with WriteInteger, and the target record
// does the conversion.
void ConvertValue(TKiroRecord& to, int ti, const TKiroRecord& from, int si) {
    if (from.CellIsNull(si)) return to.WriteNull(ti);
    const TKiroFieldSchema& tf = to.Table()->Field(ti);
    const TKiroFieldSchema& sf = from.Table()->Field(si);
    if (tf.Kind() == fkExpression) return to.WriteExpression(ti, from.ReadString(si));
    if (sf.Kind() == fkExpression)
        return tf.Type() == dtString || tf.Type() == dtMemo ? to.WriteString(ti, from.ReadString(si))
                                                            : to.WriteFloat(ti, from.ReadFloat(si));
    switch (sf.Type()) {
        case dtFloat: return to.WriteFloat(ti, from.ReadFloat(si));
        case dtInteger: return to.WriteInteger(ti, from.ReadInteger(si));
        case dtBoolean: return to.WriteBoolean(ti, from.ReadBoolean(si));
        default: return to.WriteString(ti, from.ReadString(si));
    }
}

}  // namespace

void TKiroDataTransfer::CopyTable(TPlan& plan, bool clearTargets, bool newIDs) {
    if (clearTargets) plan.target->Clear();

    // The records are listed up front, so the loops below don't run over the table's own list
    // while handlers are being called or copies appended.
    std::vector<ComPtr<IKiroRecord>> records;
    // A filter of blanks alone counts as none.
    if (TrimmedView(plan.rule->filter).empty()) {
        records.reserve(plan.source->Records().size());
        for (const auto& r : plan.source->Records()) records.emplace_back(r.Get());
    } else {
        ComPtr<IKiroView> view;
        try {
            view = plan.source->CreateView(plan.rule->filter, 0, 0);
        } catch (const EKiroError& e) {
            RuleError(ruleFile_, "the filter of table \"" + plan.rule->source + "\": " + e.what());
        }
        for (int i = 0; i < view->GetRecordCount(); ++i) records.push_back(view->GetRecord(i));
    }

    // The copies go in at once, without the table growing in between.
    plan.target->ReserveRecords(records.size());

    bool abort = false;
    // The handler is told 0 before the first record and 1 after the last. Setting abort raises an
    // error in both cases; at the end the records already appended stay in the target.
    if (OnTransferNotify) {
        plan.context.SourceRecord = nullptr;
        OnTransferNotify(*this, 0, plan.source->Name(), static_cast<int>(records.size()), abort, plan.context);
        if (abort) throw EKiroError("The data transfer was cancelled");
    }

    if (plan.selfLinks.empty()) {
        for (const auto& r : records) CopyRecord(plan, r.Get(), newIDs);
    } else {
        // Records wait for the records of the same table they link to: a
        // depth-first walk over those links, without recursion.
        std::unordered_map<std::int64_t, std::size_t> position;
        // Holds only the records that passed the filter. A self link to a record outside it is not
        // waited for.
        for (std::size_t i = 0; i < records.size(); ++i) position.emplace(records[i]->GetID(), i);
        std::vector<char> state(records.size(), 0);  // 0 new, 1 waiting, 2 copied
        std::vector<std::size_t> stack;
        for (std::size_t start = 0; start < records.size(); ++start) {
            if (state[start]) continue;
            stack.push_back(start);
            while (!stack.empty()) {
                const std::size_t i = stack.back();
                // Marked as waiting before its links are examined, so a record that links to
                // itself is reported as a cycle as well.
                state[i] = 1;
                auto* rec = static_cast<TKiroRecord*>(records[i].Get());
                bool pushed = false;
                for (int si : plan.selfLinks) {
                    if (rec->CellIsNull(si)) continue;
                    const auto it = position.find(rec->ReadInteger(si));
                    if (it == position.end()) continue;
                    if (state[it->second] == 1)
                        throw EKiroError(FileLabel(ruleFile_) + ": the records of table \"" + plan.source->Name() +
                                         "\" link in a cycle through record " + std::to_string(rec->GetID()));
                    if (state[it->second] == 0) {
                        stack.push_back(it->second);
                        pushed = true;
                        break;
                    }
                }
                // The record stays on the stack and its links are examined again once the one
                // above it is copied. If A links to B and B to C, the stack grows to A, B, C and
                // the copies are made in the order C, B, A.
                if (pushed) continue;
                CopyRecord(plan, rec, newIDs);
                state[i] = 2;
                stack.pop_back();
            }
        }
    }

    if (OnTransferNotify) {
        plan.context.SourceRecord = nullptr;
        OnTransferNotify(*this, 1, plan.source->Name(), static_cast<int>(records.size()), abort, plan.context);
        if (abort) throw EKiroError("The data transfer was cancelled");
    }
}

// Writes one mapped field. The stored value, when the caller has it, offers a shorter way; if the
// target record declines it, the ordinary copy or write does the same work.
void TKiroDataTransfer::FillField(TPlan& plan, std::size_t m, TKiroRecord& dst, TKiroRecord& src,
                                  const TKiroStoredValue* stored) {
    const TPlan::TMap& map = plan.maps[m];
    if (map.action == TPlan::CopyCell) {
        if (stored && dst.FillStored(map.target, *stored)) return;
        return dst.CopyValue(map.target, src, map.source);
    }
    if (map.action == TPlan::Convert) return ConvertValue(dst, map.target, src, map.source);
    TKiroRecord* copy = LinkedCopy(plan, m, src, stored);
    // Happens for links that are not required: the linked record was filtered out, dropped or not
    // copied yet.
    if (!copy) return dst.WriteNull(map.target);
    if (!dst.FillInteger(map.target, copy->GetID())) dst.WriteInteger(map.target, copy->GetID());
}

// Follows the source's link to the record it names and from there to that record's live copy. Null
// means that the link is empty, names no record, or names one without a copy in the wanted table.
TKiroRecord* TKiroDataTransfer::LinkedCopy(TPlan& plan, std::size_t m, TKiroRecord& src, const TKiroStoredValue* stored) {
    const TPlan::TMap& map = plan.maps[m];
    // A required link's copy found before is still the last live one while
    // it is in its table: copies are added only after the record's fill.
    TKiroRecord* copy = map.required ? plan.requiredCopies[m] : nullptr;
    if (copy && copy->IsAppended()) return copy;
    TKiroRecord* linked = nullptr;
    if (stored && stored->slot == TKiroLayout::slInteger)
        linked = map.sourceLink->RecordById(stored->Integer());
    else if (!src.CellIsNull(map.source))
        linked = map.sourceLink->RecordById(src.ReadInteger(map.source));
    return linked ? LiveCopy(copies_, linked, map.targetLink) : nullptr;
}

// Gathers the values the walk found and hands them to the new record in one call. A conversion, or
// a link into a field that isn't a plain integer, returns false before the record is touched, and
// the caller then fills field by field.
bool TKiroDataTransfer::FillAtOnce(TPlan& plan, TKiroRecord& dst, TKiroRecord& src) {
    plan.fills.clear();
    plan.linkIds.clear();
    for (const auto& [m, value] : plan.present) {
        const TPlan::TMap& map = plan.maps[static_cast<std::size_t>(m)];
        if (map.action == TPlan::CopyCell) {
            plan.fills.push_back({map.target, value});
            continue;
        }
        // FillInteger's fields alone: a Boolean keeps 0 or 1.
        const TKiroFieldSchema& field = plan.target->Field(map.target);
        if (map.action != TPlan::Link || field.Kind() == fkKey || field.Kind() == fkExpression || field.Type() != dtInteger)
            return false;
        // A null into a field of a new record changes nothing.
        TKiroRecord* copy = LinkedCopy(plan, static_cast<std::size_t>(m), src, &value);
        if (!copy) continue;
        plan.linkIds.push_back(copy->GetID());
        plan.fills.push_back({map.target, TKiroStoredValue{TKiroLayout::slInteger,
                                                           reinterpret_cast<const std::byte*>(&plan.linkIds.back())}});
    }
    return dst.FillEmpty(plan.fills.data(), plan.fills.size());
}

void TKiroDataTransfer::CopyRecord(TPlan& plan, IKiroRecord* sourceRecord, bool newIDs) {
    auto* src = static_cast<TKiroRecord*>(sourceRecord);

    // A required link without a copy skips the record before anything sees
    // it; the copy it finds is kept for the fill.
    for (std::size_t m = 0; m < plan.maps.size(); ++m) {
        const TPlan::TMap& map = plan.maps[m];
        if (!map.required) continue;
        // Applies to required fields that aren't links too: a null in the source leaves the whole
        // record out.
        if (src->CellIsNull(map.source)) return;
        if (map.action == TPlan::Link) {
            TKiroRecord* linked = map.sourceLink->RecordById(src->ReadInteger(map.source));
            plan.requiredCopies[m] = linked ? LiveCopy(copies_, linked, map.targetLink) : nullptr;
            if (!plan.requiredCopies[m]) return;
        }
    }

    plan.context.SourceRecord = ComPtr<IKiroRecord>(sourceRecord);
    ComPtr<IKiroRecord> supplied;
    bool handled = false;
    bool fill = true;
    // The handler may supply a record, drop the source by setting handled without one, or do
    // neither. A record it supplies with fill set to false goes in as it is, without field
    // copying, matching or the check.
    if (OnCreateTargetRecord) OnCreateTargetRecord(*this, sourceRecord, plan.target, supplied, handled, fill);
    if (!supplied && handled) return;  // the handler dropped the source record
    // A record made here holds no value yet.
    const bool fresh = !supplied;
    if (!supplied) {
        supplied = plan.target->NewRecord();
        fill = true;
    }
    auto* dst = TKiroRecord::Own(supplied.Get());
    // Refuses a supplied record of another table, and one that isn't a record of this platform,
    // since the maps' field indexes hold for the plan's target alone.
    if (!dst || dst->Table() != plan.target)
        throw EKiroError(FileLabel(ruleFile_) + ": the record supplied for table \"" + plan.target->Name() +
                         "\" belongs to another table");

    bool inTable = dst->IsAppended();
    if (fill) {
        // A record already in its table keeps its identifier even when the source's are to be
        // carried over.
        if (!inTable && !newIDs) dst->SetID(src->GetID());
        if (fresh && !inTable && plan.walkSourceValues && src->HasTableLayout()) {
            // A null into a field of a new record changes nothing: only the
            // fields the source holds a value in are written, in field order.
            plan.present.clear();
            src->ForEachStored([&](int index, TKiroStoredValue value) {
                const int m = static_cast<std::size_t>(index) < plan.mapOfSource.size()
                                  ? plan.mapOfSource[static_cast<std::size_t>(index)]
                                  : -1;
                if (m >= 0) plan.present.emplace_back(m, value);
            });
            if (!FillAtOnce(plan, *dst, *src))
                for (const auto& [m, value] : plan.present) FillField(plan, static_cast<std::size_t>(m), *dst, *src, &value);
        } else {
            // For a record already in the table nulls are written as well, since they may have to
            // replace a value it holds.
            for (std::size_t m = 0; m < plan.maps.size(); ++m) {
                const TPlan::TMap& map = plan.maps[m];
                // A null into a field of a record out of its table that holds
                // none changes nothing: most of a copied record's fields are null.
                if (!inTable && src->CellIsNull(map.source) && (fresh || dst->CellIsNull(map.target))) continue;
                FillField(plan, m, *dst, *src, nullptr);
            }
        }
        // Comes after the fill because the match compares the values just written. When an equal
        // record is found it takes the place of the new one, which is discarded: its fields are
        // not updated and the check is not called, but later links to this source lead to it.
        if (!inTable && !plan.match.empty()) {
            std::vector<std::string> values;
            for (const std::string& name : plan.match) values.push_back(dst->GetAsString(name));
            if (ComPtr<IKiroRecord> equal = plan.target->Locate(plan.rule->match, values)) {
                supplied = equal;
                dst = static_cast<TKiroRecord*>(equal.Get());
                inTable = true;
            }
        }
        if (!inTable) {
            bool accept = true;
            if (OnCheckRecord) OnCheckRecord(*this, dst, plan.context, nullptr, accept);
            // A refused record is neither appended nor entered in copies_, so links to its source
            // find no copy through it.
            if (!accept) return;
        }
    }
    if (!dst->IsAppended()) plan.target->Append(dst);

    // Entered for records found by matching or already in the table too, so that links to their
    // sources can be translated. The list now holds the reference, and dst stays usable for the
    // handler below.
    copies_.Add(sourceRecord, std::move(supplied));
    if (OnRecordCopied) OnRecordCopied(*this, dst, plan.context);
}
