#pragma once
// Failures of the takeoff import whose message the user sees, and the texts
// of its messages (filled by FormatImportText).

#include <string>

#include "Lumo4Check.h"
#include "Lumo4ImportCore.h"
#include "Lumo4ImportFormat.h"

class ELumo4TofaError : public ELumo4ImportError {
public:
    using ELumo4ImportError::ELumo4ImportError;
};

// Messages of the takeoff sources and adaptor.
inline constexpr const char* kNoSuchBidMode = "无此标书模式";
inline constexpr const char* kNoSuchEstiType = "无此计价模式";
inline constexpr const char* kNoOpenTofaFile = "没有打开的Tofa工程文件";
inline constexpr const char* kConnectTofaFailed = "连接Tofa数据库文件失败";
inline constexpr const char* kUnknownFileFormat = "未知的文件格式。";
inline constexpr const char* kProjectEmptyOrDamaged = "工程文件可能为空或已经损坏";
inline constexpr const char* kMissingOptionTable = "Tofa工程文件错误,缺少属性表[Option]";
inline constexpr const char* kMissingPackedDatabase = "Tofa工程文件错误,缺少数据库[%s]";
inline constexpr const char* kMissingPackedTable = "Tofa工程文件错误,数据库[%s]缺少数据表[%s]";

// Messages of the estimation types, in the order a user can meet them.
inline constexpr const char* kMissingInvisibleOption = "当前打开的工程模板错误,缺少属性表[InvisibleOption]";
inline constexpr const char* kNoProjectGUID = "选择导入的Tofa工程文件没有工程标识，请重新选择!";
inline constexpr const char* kBillProjectNormFile = "清单计价的工程不能导入定额模式的Tofa文件，请重新选择!";
inline constexpr const char* kNormProjectBillFile = "定额模式的工程不能导入清单模式的Tofa文件，请重新选择";
inline constexpr const char* kNormDBDiffers = "当前工程与选择的Tofa工程定额库不一致，请重新选择!";
inline constexpr const char* kTofaFileEmpty = "选择导入的Tofa工程文件为空，请重新选择！";
inline constexpr const char* kBQDBDiffers = "当前工程与选择的Tofa工程清单库不一致，请重新选择!";
inline constexpr const char* kDeleteOldBQItems = "与上一次导入的不是同一文件，是否删除已存在的清单项？";
inline constexpr const char* kDeleteOldNormItems = "与上一次导入的不是同一文件，是否删除已存在的定额子目?";
inline constexpr const char* kEmptyChoice = "[空]";
inline constexpr const char* kRecordCannotImport = "记录[%s]不能导入, 程序会继续导入其它内容";
// After the first few of them, the rows that cannot be imported are counted.
inline constexpr const char* kMoreRecordsCannotImport = "另有%s条记录不能导入, 程序已继续导入其它内容";
inline constexpr const char* kNoMapTablePair = "工程库中无与[%s]对应的Tofa与LM4对照表";
inline constexpr const char* kMissingProjectTable = "工程模板里缺少表%s, 请更新您的工程文件";
inline constexpr const char* kUnknownConvInfo = "[%s]无法识别的换算信息, 按补充子目处理，是否还导入该子目?";
inline constexpr const char* kNormCodeCannotImport = "子目编码[%s]不能导入, 原因[%s], 是否以补充子目导入?";
