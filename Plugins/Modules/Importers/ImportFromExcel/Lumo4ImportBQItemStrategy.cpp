// Kind 0: bill items, with the composition of a matched history project.

#include "Lumo4ImportDataStrategy.h"

#include <new>

#include "KiroTransaction.h"
#include "Lumo4CallFlags.h"
#include "Lumo4CommandBoundary.h"
#include "Lumo4ImportFormat.h"
#include "Lumo4ImportStrategyFields.h"
#include "Lumo4ProjectItems.h"

using namespace strategy_fields;

TImportDataToBQItemPart::TImportDataToBQItemPart(IPavoExtension* ext, IKiroModel* projectModel,
                                                 IKiroModel* excelModel, std::uint8_t kind,
                                                 const TLumo4BuildPolicy& policy)
    : TImportDataFromExcel(ext, projectModel, excelModel, kind, policy) {
    // Without a registry or module BQRecordSync stays empty, and AfterImportItem then skips the
    // library; the rest of the import does not need it.
    if (!ext) return;
    ComPtr<IPavoRegistry> registry = ext->Registry();
    ComPtr<IPavoModule> module = ext->Module();
    if (!registry || !module) return;
    BQRecordSync = registry->CreateFirstInstance(module->Identifier() + kBQRecordSyncSuffix).As<ILumo4BQRecordSync>();
}

void TImportDataToBQItemPart::ImportItem(IKiroRecord* row) {
    ComPtr<IKiroRecord> item = AppendItem(row);
    if (!MatchModel) return;
    // The matching result keeps its bill items under the import rows' identifiers, so the row's
    // own id finds its match. The map then leads from history item to new item: row 7 matched to
    // history item 120 and imported as 531 gives BQItemIDMap[120] = 531. A second row with the
    // same match overwrites the entry.
    ComPtr<IKiroRecord> matched = RequireTable(MatchModel.Get(), "FBFX:BQItem", kMatchWhose)->FindRecord(row->GetID());
    std::int64_t historyItem = 0;
    if (matched && FindInteger(matched.Get(), "BQItemID", historyItem)) BQItemIDMap[historyItem] = item->GetID();
}

void TImportDataToBQItemPart::AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row) {
    if (!BQRecordSync) return;
    const int codeField = ItemFields(row).RowCode;
    if (codeField < 0) return;
    const std::string code = row->GetAsStringAt(codeField);
    // The library's values are a courtesy: a failing synchronisation keeps
    // the item as imported and undoes only what the service wrote.
    try {
        RunInTransaction(ProjectModel.Get(), [&] { BQRecordSync->SyncBQRecord(newRecord, code, true); });
    } catch (const std::bad_alloc&) {
        // Running out of memory is no failure of the library, so it goes on to end the import, as
        // ImportRowGuarded rethrows it too.
        throw;
    } catch (const std::exception& e) {
        TraceSwallowed(("The bill library's values were not taken for " + code).c_str(), e.what());
    }
}

void TImportDataToBQItemPart::ClearPage() { RemoveProjItemsByBQItemID(ProjectModel.Get(), -1); }

void TImportDataToBQItemPart::ImportRecords() {
    // All rows come first: the composition is attached through BQItemIDMap, which ImportItem fills
    // row by row.
    TImportDataFromExcel::ImportRecords();
    CopyMatchedComposition();
}

void TImportDataToBQItemPart::CopyMatchedComposition() {
    if (!MatchModel) return;
    // Resources precede norm items because norm items and their details look their ResID up in
    // ResIDMap.
    CopyResources();
    CopyNormItemComposition();
}

void TImportDataToBQItemPart::CopyResources() {
    ResIDMap.clear();
    ComPtr<IKiroTable> matched = RequireTable(MatchModel.Get(), "Resource", kMatchWhose);
    ComPtr<IKiroTable> history = HistoryModel ? GetResourceTable(HistoryModel.Get()) : ComPtr<IKiroTable>();
    for (int i = 0; i < matched->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> m = matched->GetRecord(i);
        ComPtr<IKiroRecord> r;
        try {
            r = TLumo4ImportResReplicatingHandler::Execute(m.Get(), MatchModel.Get(), ProjectModel.Get());
        } catch (const std::exception& e) {
            // One resource that cannot be copied ends the whole import, unlike a bad row, since
            // this step runs outside ImportRowGuarded.
            throw EImportDataError(FormatImportText("人材机[%s]不能复制到工程中: %s", {TextOf(m.Get(), "Code"), e.what()}));
        }
        ResIDMap[m->GetID()] = r->GetID();
        ComPtr<IKiroRecord> h = history ? history->FindRecord(m->GetID()) : ComPtr<IKiroRecord>();
        // The flags come from the history project's record of the same id; without a history
        // project or that record, the replicated resource keeps its own values.
        if (!h) continue;
        for (const char* flag : {"IsPercentRes", "IsDeltaRes"}) {
            ComPtr<IKiroField> from = h->FindField(flag);
            ComPtr<IKiroField> to = r->FindField(flag);
            if (!from || !to) continue;
            // A null flag is copied as null rather than as a value, so unset and false stay apart.
            if (from->IsNull()) to->SetNull();
            else to->SetAsBoolean(from->GetAsBoolean());
        }
    }
}

void TImportDataToBQItemPart::CopyNormItemComposition() {
    NormItemIDMap.clear();
    // The norm items come first as they fill NormItemIDMap, by which the three later steps
    // translate history ids.
    CopyMatchedNormItems();
    CopyLeadNormLinks();
    CopyLMMDetails();
    CopyConvInfo();
}

void TImportDataToBQItemPart::CopyMatchedNormItems() {
    // The matching result picks the records by id and gives their Usage; the other copied values
    // come from the history project, so both models are needed.
    LUMO4_CHECK(HistoryModel, "CopyMatchedNormItems: the matched import has no history project");
    ComPtr<IKiroTable> matched = RequireTable(MatchModel.Get(), "FBFX:NormItem", kMatchWhose);
    ComPtr<IKiroTable> history = RequireTable(HistoryModel.Get(), "FBFX:NormItem", kHistoryWhose);
    ComPtr<IKiroTable> target = RequireTable(ProjectModel.Get(), "FBFX:NormItem", kProjectWhose);
    ComPtr<IKiroTable> items = GetItemTable();
    const std::string quantityName = GetQuantityFieldName();
    for (int i = 0; i < matched->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> m = matched->GetRecord(i);
        ComPtr<IKiroRecord> h = history->FindRecord(m->GetID());
        if (!h) continue;
        std::int64_t type = 0;
        // Supplementary and own items of the history project are left out. They get no entry in
        // NormItemIDMap, so their lead links, details and conversions drop out in the later steps
        // by themselves.
        if (FindInteger(h.Get(), "NormItemType", type) && (type == kNormItemTypeSupplementary || type == kNormItemTypeOwn200)) continue;
        std::int64_t historyItem = 0;
        std::int64_t bqItem = 0;
        // An item whose bill item was not matched to an imported row has nowhere to go.
        if (!FindInteger(h.Get(), "BQItemID", historyItem) || !FindMapped(BQItemIDMap, historyItem, bqItem)) continue;
        std::int64_t historyRes = 0;
        std::int64_t res = 0;
        const bool hasRes = FindInteger(h.Get(), "ResID", historyRes) && FindMapped(ResIDMap, historyRes, res);

        ComPtr<IKiroRecord> n = target->NewRecord();
        AssignRecordOnlyValue(n.Get(), h.Get(), kKeepDestID, kLeaveLinks, kIgnoreErrors);
        n->SetAsInteger("BQItemID", bqItem);
        // A resource id of the history project means nothing in this one: it is either translated
        // through ResIDMap or cleared.
        if (ComPtr<IKiroField> resField = n->FindField("ResID")) {
            if (hasRes) resField->SetAsInteger(res);
            else resField->SetNull();
        }
        target->Append(n.Get());
        NormItemIDMap[h->GetID()] = n->GetID();

        ComPtr<IKiroRecord> p = items->FindRecord(bqItem);
        LUMO4_CHECK(p, "CopyMatchedNormItems: the norm item's bill item is missing");
        ComPtr<IKiroField> historyQuantity = h->FindField(quantityName);
        if (historyQuantity && historyQuantity->GetFieldKind() == fkExpression) {
            // The bill item's quantity: its value field where it has one,
            // else the value of its quantity expression.
            ComPtr<IKiroField> billQuantity = p->FindField("Quantity");
            if (!billQuantity) billQuantity = p->FieldByName(quantityName);
            // The quantity is computed anew from the new bill item instead of taken from history:
            // a bill quantity of 200 and a Usage of 0.35 give 70. With
            // Policy.NormQuantityByUnitFactor the factor of the norm item's unit is multiplied in
            // as well.
            double quantity = billQuantity->GetAsFloat() * m->GetAsFloat("Usage");
            if (Policy.NormQuantityByUnitFactor) quantity *= GetUnitFactor(TextOf(n.Get(), "Unit"));
            // Checked before the text is stored, so an infinite or undefined product raises an
            // error naming the norm item instead of becoming an expression.
            RequireFinite(quantity, [&] { return FormatImportText("子目[%s]的工程量", {TextOf(n.Get(), "Code")}); });
            n->SetExpression(quantityName, FloatToStr(quantity));
        }
        ComPtr<IKiroField> fromTemplet = h->FindField("GrossRateTempletID");
        ComPtr<IKiroField> toTemplet = n->FindField("GrossRateTempletID");
        if (fromTemplet && toTemplet) {
            if (fromTemplet->IsNull()) toTemplet->SetNull();
            else toTemplet->SetAsInteger(fromTemplet->GetAsInteger());
        }
        CopyRateDetails(h.Get(), n.Get());
    }
}

void TImportDataToBQItemPart::CopyRateDetails(IKiroRecord* source, IKiroRecord* target) {
    TLumo4RecordDetails from(source, "RateDetail");
    TLumo4RecordDetails to(target, "RateDetail");
    // Rows the new record may already have are removed, so that it ends up with the source's rows
    // alone.
    to.Clear();
    const std::vector<ComPtr<IKiroRecord>> rows = from.Rows();
    std::unordered_map<std::int64_t, ComPtr<IKiroRecord>> made;
    for (const ComPtr<IKiroRecord>& s : rows) {
        ComPtr<IKiroRecord> t = to.NewRow();
        // The rows keep their history ids as RateDetailID, and the map is keyed by the same id to
        // find each one again for its formula.
        t->SetAsInteger("RateDetailID", s->GetID());
        t->SetAsString("CostCode", s->GetAsString("CostCode"));
        if (s->IsNull("GrossRateTypeID")) t->SetNull("GrossRateTypeID");
        else t->SetAsInteger("GrossRateTypeID", s->GetAsInteger("GrossRateTypeID"));
        to.Append(t.Get());
        made[s->GetID()] = t;
    }
    // Formulas may name other rows' codes, so they follow once every row exists.
    for (const ComPtr<IKiroRecord>& s : rows) made[s->GetID()]->SetExpression("Formula", s->GetExpression("Formula"));
}

void TImportDataToBQItemPart::CopyLeadNormLinks() {
    ComPtr<IKiroTable> history = RequireTable(HistoryModel.Get(), "FBFX:NormItem", kHistoryWhose);
    ComPtr<IKiroTable> target = RequireTable(ProjectModel.Get(), "FBFX:NormItem", kProjectWhose);
    for (int i = 0; i < history->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> h = history->GetRecord(i);
        std::int64_t lead = 0;
        std::int64_t a = 0;
        std::int64_t l = 0;
        if (!FindInteger(h.Get(), "LeadNormItemID", lead)) continue;
        // Links are set in a second pass over the history table, as a norm item can precede its
        // lead there. A link is written only when both ends were copied: history item 12 led by 9,
        // copied as 71 and 68, gives record 71 the lead 68.
        if (!FindMapped(NormItemIDMap, h->GetID(), a) || !FindMapped(NormItemIDMap, lead, l)) continue;
        ComPtr<IKiroRecord> n = target->FindRecord(a);
        LUMO4_CHECK(n, "CopyLeadNormLinks: a copied norm item is missing");
        n->SetAsInteger("LeadNormItemID", l);
    }
}

void TImportDataToBQItemPart::CopyLMMDetails() {
    ComPtr<IKiroTable> matched = RequireTable(MatchModel.Get(), "FBFX:LMMDetail", kMatchWhose);
    ComPtr<IKiroTable> history = RequireTable(HistoryModel.Get(), "FBFX:LMMDetail", kHistoryWhose);
    ComPtr<IKiroTable> target = RequireTable(ProjectModel.Get(), "FBFX:LMMDetail", kProjectWhose);
    ComPtr<IKiroTable> norms = RequireTable(ProjectModel.Get(), "FBFX:NormItem", kProjectWhose);
    for (int i = 0; i < matched->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> h = history->FindRecord(matched->GetRecord(i)->GetID());
        LUMO4_CHECK(h, "CopyLMMDetails: a detail of the matching result is missing in the history project");
        std::int64_t key = 0;
        std::int64_t normItem = 0;
        std::int64_t res = 0;
        // A detail is copied only if both its norm item and its resource were; key is filled
        // afresh for each lookup.
        if (!FindInteger(h.Get(), "NormItemID", key) || !FindMapped(NormItemIDMap, key, normItem)) continue;
        if (!FindInteger(h.Get(), "ResID", key) || !FindMapped(ResIDMap, key, res)) continue;
        std::int64_t bqItem = 0;
        if (!FindInteger(h.Get(), "BQItemID", key) || !FindMapped(BQItemIDMap, key, bqItem)) {
            // A detail belongs to the bill item of its norm item.
            ComPtr<IKiroRecord> n = norms->FindRecord(normItem);
            LUMO4_CHECK(n, "CopyLMMDetails: a copied norm item is missing");
            bqItem = n->GetAsInteger("BQItemID");
        }
        ComPtr<IKiroRecord> d = target->NewRecord();
        AssignRecordOnlyValue(d.Get(), h.Get(), kKeepDestID, kLeaveLinks, kIgnoreErrors);
        d->SetAsInteger("NormItemID", normItem);
        d->SetAsInteger("ResID", res);
        d->SetAsInteger("BQItemID", bqItem);
        // Both quantities are carried over as expressions, not values, and only where each side
        // has the field.
        for (const char* quantity : {"BudgetBaseQuantity", "MarketBaseQuantity"})
            if (h->FindField(quantity) && d->FindField(quantity)) d->SetExpression(quantity, h->GetExpression(quantity));
        target->Append(d.Get());
    }
}

void TImportDataToBQItemPart::CopyConvInfo() {
    ComPtr<IKiroTable> target = RequireTable(ProjectModel.Get(), "FBFX:ConvInfo", kProjectWhose);
    ComPtr<IKiroTable> history = RequireTable(HistoryModel.Get(), "FBFX:ConvInfo", kHistoryWhose);
    TIdMap copied;
    // Parents are linked once every row is copied, so a row whose parent
    // comes later in the table keeps it.
    std::vector<std::pair<ComPtr<IKiroRecord>, std::int64_t>> parents;
    for (int i = 0; i < history->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> c = history->GetRecord(i);
        std::int64_t key = 0;
        std::int64_t normItem = 0;
        if (!FindInteger(c.Get(), "NormItemID", key) || !FindMapped(NormItemIDMap, key, normItem)) continue;
        ComPtr<IKiroRecord> x = target->NewRecord();
        AssignRecordOnlyValue(x.Get(), c.Get(), kKeepDestID, kCopyLinks, kIgnoreErrors);
        x->SetAsInteger("NormItemID", normItem);
        // The copy takes links along here, so PID may still hold the history parent's id; it is
        // cleared until the parent's new id is known.
        x->SetNull("PID");
        target->Append(x.Get());
        copied[c->GetID()] = x->GetID();
        if (FindInteger(c.Get(), "PID", key)) parents.emplace_back(x, key);
    }
    for (const auto& [x, historyParent] : parents) {
        std::int64_t parent = 0;
        // A parent that was not copied, such as one of a skipped norm item, leaves PID null.
        if (FindMapped(copied, historyParent, parent)) x->SetAsInteger("PID", parent);
    }
}
