#pragma once
// Names for the flags of the platform operations whose signatures the
// platform fixes, so that each call says what it asks for: the record and
// table copies (AssignRecordOnlyValue, AssignRecordWithExpr,
// AssignViewOnlyDestExist), the model-file load (LoadKiroModel) and the data
// transfer (TKiroDataTransfer::Execute). Each pair names both values of one
// parameter.

// keepDestID: the copy keeps the identifier of the destination record, or
// takes the source record's.
inline constexpr bool kKeepDestID = true;
inline constexpr bool kTakeSourceID = false;
// copyLinks: link fields are copied, or left for the caller to set.
inline constexpr bool kCopyLinks = true;
inline constexpr bool kLeaveLinks = false;
// ignoreErrors: a value a field cannot take leaves it unchanged, or fails.
inline constexpr bool kIgnoreErrors = true;
inline constexpr bool kRaiseErrors = false;

// LoadKiroModel's readOnly and shared.
inline constexpr bool kWritable = false;
inline constexpr bool kExclusive = false;

// TKiroDataTransfer::Execute's clearTargets, newIDs and translateLinks.
inline constexpr bool kKeepTargets = false;
inline constexpr bool kNewIDs = true;
inline constexpr bool kTranslateLinks = true;
