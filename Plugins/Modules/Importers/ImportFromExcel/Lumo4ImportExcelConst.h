#pragma once
// Constants of the Excel import: the import kinds and what each kind writes,
// and the string-table texts of the Excel import.
//
// kImportKinds is the one table of the seven kinds; every piece of the
// import that varies by kind reads its row there (add columns to
// TImportKindInfo rather than keeping a second table).

#include <cstdint>
#include <span>

// Import kinds: 0 bill items of the divisional works, 1 measure items,
// 2 other items, 3 day-work items, 4 the owner's bid-evaluation materials,
// 5 norm items, 6 provisional-price materials.
constexpr std::uint8_t kImportKindBQItem = 0;
constexpr std::uint8_t kImportKindMeasureItem = 1;
constexpr std::uint8_t kImportKindOtherItem = 2;
constexpr std::uint8_t kImportKindDayWork = 3;
constexpr std::uint8_t kImportKindOSM = 4;
constexpr std::uint8_t kImportKindNormItem = 5;
constexpr std::uint8_t kImportKindProvisionalResource = 6;
constexpr std::uint8_t kImportKindCount = 7;

// A byte-length limit of a field (bytes in the system code page; the field
// name is compared without regard to case).
struct TFieldLengthLimit {
    const char* FieldName;
    int MaxBytes;
};

using TFieldNameList = std::span<const char* const>;
using TFieldLengthLimits = std::span<const TFieldLengthLimit>;

struct TImportKindInfo {
    // Target tables: full names in the project's business database; an
    // empty title table name means the kind has no titles.
    const char* ItemTableName;
    const char* TitleTableName;
    // The field that carries an item's quantity, and the amount field the
    // row checks test as a number (empty: none besides "Amount").
    const char* QuantityFieldName;
    const char* AmountFieldName;
    // The import-table fields the kind imports, and those the row and record
    // checks walk, in order (the first names a record in the import log).
    TFieldNameList FieldNames;
    TFieldNameList CheckFieldNames;
    // Position in the check list of the field whose values must not repeat
    // (-1: none).
    int UniqueFieldIndex;
    // Fields whose text may not be longer than the limit.
    TFieldLengthLimits LengthLimits;
    // Whether a negative quantity is accepted.
    bool AnyQuantityValid;
    // Caption of the import target (the import log's heading).
    const char* KindCaption;
    // The question before the page is cleared.
    const char* ClearPrompt;
    // The kind's node text in the import dialog's catalogue.
    const char* CatalogueCaption;
    // The mapping-rule file in the module folder (no extension).
    const char* RuleFileName;
    // The key of the host page that shows the kind's target table.
    const char* PageKey;
    // The sheet the dialog picks for the kind: the first whose name matches.
    const char* SheetNamePattern;
    // Whether an item's quantity is scaled by the factor of its unit
    // ("100m3"): a row whose unit text is no unit is then not imported.
    bool UnitScalesQuantity = false;
};

inline constexpr const char* kBQItemFields[] = {"Code", "Description", "Unit", "QuantityExpr"};
inline constexpr const char* kMeasureItemFields[] = {"Code", "Description", "Unit"};
inline constexpr const char* kOtherItemFields[] = {"SequenceNo", "Description", "Amount"};
inline constexpr const char* kDayWorkFields[] = {"SequenceNo", "Description", "Unit", "QuantityExpr"};
inline constexpr const char* kOSMFields[] = {"PartACode", "SequenceNo", "Description", "Unit", "Quantity"};
inline constexpr const char* kOSMCheckFields[] = {"PartACode", "SequenceNo", "Description", "Unit"};
inline constexpr const char* kNormItemFields[] = {"Code", "Description", "Unit", "QuantityExpr"};
inline constexpr const char* kProvisionalResourceFields[] = {"PartACode", "CostTypeID", "Description", "Unit"};

inline constexpr TFieldLengthLimit kCodeLimit[] = {{"Code", 20}};
inline constexpr TFieldLengthLimit kSequenceNoLimit[] = {{"SequenceNo", 20}};
inline constexpr TFieldLengthLimit kOSMLimits[] = {{"SequenceNo", 20}, {"PartACode", 30}, {"Code", 30}};

// 65496 and 65497: the questions before a page is cleared.
inline constexpr const char* kMsgConfirmClearPage = "当前页面存在内容，是否要这些项，是表示清空，否表示追加";
inline constexpr const char* kMsgConfirmClearNormItems =
    "当前页面存在子目项，是否要清空子目项，是表示清空子目项，否表示追加";

inline constexpr TImportKindInfo kImportKinds[kImportKindCount] = {
    {"FBFX:BQItem", "FBFX:BQItemTitle", "QuantityExpr", "QuantityExpr", kBQItemFields, kBQItemFields, 0, kCodeLimit,
     false, "分部分项工程量清单", kMsgConfirmClearPage,
     "分部分项工程量清单", "RuleImportBQItem", "BQItem", ".*分部分项.*", true},
    {"CSXM:MeasureItem", "CSXM:MeasureItemTitle", "QuantityExpr", "QuantityExpr", kMeasureItemFields,
     kMeasureItemFields, 0, kCodeLimit, false, "措施项目清单", kMsgConfirmClearPage,
     "措施项目清单", "RuleImportMeasureItem", "Measure", ".*措施.*", true},
    {"OtherItem", "OtherItemTitle", "Quantity", "Quantity", kOtherItemFields, kOtherItemFields, 0, kSequenceNoLimit,
     false, "其他项目清单页", kMsgConfirmClearPage,
     "其他项目清单", "RuleImportOtherItem", "Other", ".*其.*项目.*"},
    {"DayWorkItem", "DayWorkItemTitle", "Quantity", "Quantity", kDayWorkFields, kDayWorkFields, 0, kSequenceNoLimit,
     false, "零星工作表页面", kMsgConfirmClearPage,
     "零星工作表", "RuleImportDayWorkItem", "Daywork", ".*零星.*"},
    {"MaterialForEvaluation", "", "Quantity", "", kOSMFields, kOSMCheckFields, 0, kOSMLimits, false,
     "甲方评标材料表", kMsgConfirmClearPage,
     "甲方评标材料表", "RuleImportOSM", "OSM", ".*甲方评标.*"},
    {"FBFX:NormItem", "FBFX:NormItemTitle", "QuantityExpr", "QuantityExpr", kNormItemFields, kNormItemFields, -1,
     kSequenceNoLimit, true, "预算书子目导入", kMsgConfirmClearNormItems,
     "预算书子目导入", "RuleImportNormItem", "NormItem", ".*预算书子目.*", true},
    {"ProvisionalResource", "", "Quantity", "Quantity", kProvisionalResourceFields, kProvisionalResourceFields, 0,
     kSequenceNoLimit, false, "暂定价材料表", kMsgConfirmClearPage,
     "暂定价材料表", "RuleImportProvisionalResource", "RelationProvisional", ".*暂定价材料.*"},
};

// "工程" names the open project, "历史工程" the history project and "匹配结果"
// the matching result in the texts of missing tables.
inline constexpr const char* kProjectWhose = "工程";
inline constexpr const char* kHistoryWhose = "历史工程";
inline constexpr const char* kMatchWhose = "匹配结果";

// The matching of bill items with a history project.
inline constexpr const char* kMsgNoQuantityColumn = "分部分项清单没有识别出工程量, 请您重新设置工程量列";

// Texts of kinds 4 to 6.
inline constexpr const char* kMsgSelfPurchase = "自行采购";  // 65498
inline constexpr const char* kMsgNoDictionaryRecord = "字典[%s]中没有名称为[%s]的记录";  // table, description
inline constexpr const char* kMsgUnknownNormItem = "不能识别子目[%s], 以补充子目导入到工程中";  // 65478: code

// Texts of the row and record checks ("%s" a field's caption unless said
// otherwise; the numbers are those of the module's string table).
inline constexpr const char* kMsgFieldTooLong =  // 65477: caption, text, limit
    "列:[%s]的内容为:[%s],其长度超过最大长度%d位, 不能导入!";
inline constexpr const char* kMsgValueRepeated = "%s重复";         // 65488
inline constexpr const char* kMsgAmountNegative = "%s为负数";      // 65489
inline constexpr const char* kMsgAmountZero = "%s为0";             // 65490
inline constexpr const char* kMsgWrongDataType = "[%s]数据类型不正确";  // 65491
inline constexpr const char* kMsgQuantityNegative = "[%s]数量负数";     // 65492
inline constexpr const char* kMsgNumberMissing = "[%s]数量为0";         // 65493
inline constexpr const char* kMsgValueMissing = "[%s]为空";             // 65494
// A unit text that is a number or a label (caption, text): it would scale
// the quantity by a factor that is no unit's.
inline constexpr const char* kMsgNotAUnit = "[%s]的内容[%s]不是计量单位, 不能导入!";

// A row of the import that could not be written: "第[%d]行" with its Excel
// row number names it in the import log.
inline constexpr const char* kMsgExcelRowNo = "第[%d]行";

// The per-kind state of a kind the build does not have.
inline constexpr const char* kMsgNoExcelState = "不支持此类型导Excel状态";

// The import dialog.
inline constexpr const char* kImportExcelFormCaption = "导入Excel招标文件";
inline constexpr const char* kExcelFileFilter = "Excel文件|*.xls|所有文件|*";
inline constexpr const char* kProjectFileFilter = "预算文件(*.Lumo4)|*.Lumo4|Kiro文件(*.Kiro)|*.Kiro|所有文件(*.*)|*.*";
inline constexpr const char* kFileKindExcel = "Excel";
inline constexpr const char* kFileKindLumo = "Lumo4.0";
inline constexpr const char* kMsgOpenFileError = "打开%s文件错误,文件格式不正确\n\r详细信息: %s";
inline constexpr const char* kMsgOtherLibraries = "您选择的工程模板清单库与定额库与当前工程不一致，请重新选择!";
inline constexpr const char* kMsgHistoryUnreadable = "打开Lumo4预算文件[\"%s\"]的属性表出错!";
inline constexpr const char* kMsgNoRecognizedRows =
    "您没有进行行数据识别或者没有识别出行数据.您可以在每条记录上进行手动行识别.";
// A rule file the dialog cannot use: shown with its name.
inline constexpr const char* kMsgRuleFileError = "导入规则文件[%s]不能使用\n\r详细信息: %s";

// The import run.
inline constexpr const char* kMsgImportSucceeded = "导入成功!";
// A kind the command was asked for that the project does not offer
// (pricing mode name, catalogue caption): nothing is imported.
inline constexpr const char* kMsgKindNotOffered = "当前工程(%s)不能导入“%s”, 没有导入任何内容!";
inline constexpr const char* kMsgReportNotRefreshed = "注意：在报表预览界面执行导入后，报表不会立即刷新；";
inline constexpr const char* kMsgImportFailed =
    "导入Excel文件失败!可能是某些必要更没有识别, 请重新识别Excel列\n\r详细信息:%s";
// The command failed outside an import run (no project open, a dialog that
// cannot be made).
inline constexpr const char* kMsgCommandFailed = "导入Excel文件失败!\n\r详细信息: %s";
// The import ran, but its log page could not be written or opened.
inline constexpr const char* kMsgLogNotWritten = "导入日志写入失败!\n\r详细信息:%s";
