/*
 * Turns a cell into the text shown for it, from its value and the number format its cell format
 * points to. CellText branches on the cell type and sends numbers to FormatCellNumber, which
 * renders a few number-format indexes itself, hands others to the shared mask, or falls back to
 * the general text. TCellTextRenderer puts a shortcut in front: it remembers per cell format
 * whether the general text applies, appends such numbers directly and leaves everything else to
 * AppendCellText. The shortcut must reach the same decision as FormatCellNumber, or the two paths
 * would show different texts.
 */
#include "CellText.h"

#include "Cell.h"
#include "CodePage.h"
#include "DateTimeText.h"
#include "NumberText.h"
#include "SST2.h"

#include <cmath>
#include <cstring>

// Entry 0 doubles as the fallback of ErrorText for an index outside the table, so it has to stay
// first.
const std::array<std::string_view, 8> CellErrorTexts = {
    "[int] No error value", "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A",
};

namespace {

std::string ScientificText(double value, const TFormatSettings& settings) {
    // Three significant digits, a signed exponent of at least two digits.
    if (!std::isfinite(value)) return GeneralFloatText(value, settings);
    TDecimalDigits number = DecimalDigits(value);
    // The exponent is read off the decimal point's position, which is then moved behind the first
    // digit so that RoundFixed sees only the mantissa: 12345 has its point at 5, giving exponent 4
    // and "1.23E+04". Zero has no leading digit to count from, so its exponent is set to 0.
    int exponent = value == 0 ? 0 : number.pointPos - 1;
    number.pointPos = 1;
    std::string intDigits, fraction;
    RoundFixed(number, 2, intDigits, fraction);
    if (intDigits.size() > 1) {  // 9.995 rounded up to 10.00
        ++exponent;
        intDigits = "1";
        fraction = "00";
    }
    std::string out = value < 0 ? "-" : "";
    out += intDigits + settings.decimalSeparator + fraction + "E";
    out += exponent < 0 ? '-' : '+';
    out += TwoDigits(std::abs(exponent));
    return out;
}

std::string BooleanText(uint8_t value, const TCellTextContext& context) {
    return std::string(value ? context.strTrue : context.strFalse);
}

std::string ErrorText(uint8_t index) {
    return std::string(CellErrorTexts[index < CellErrorTexts.size() ? index : 0]);
}

// The cached result of an array formula: a number, or (top two bytes 0xFFFF)
// a marker whose first byte gives the kind: 1 Boolean, 2 error with the
// value in the third byte; a text result is not kept with the cell.
std::string ArrayResultText(const TArrayFormulaCell& cell, const TCellTextContext& context) {
    // The bytes are copied out because the marker is a bit pattern, not a number. Bytes 6 and 7
    // are the top of the double on a little-endian machine, and with both 0xFF the double is a
    // NaN, so no finite result can be taken for a marker.
    uint8_t bytes[8];
    std::memcpy(bytes, &cell.Value, sizeof bytes);
    if (bytes[6] != 0xFF || bytes[7] != 0xFF)
        return FormatCellNumber(context.formats, cell.FormatIndex(), cell.Value, context.mask,
                                context.date1904);
    switch (bytes[0]) {
    case 1: return BooleanText(bytes[2], context);
    // Here the value is still an error code and needs converting; ctError and ctErrorFormula cells
    // go to ErrorText with their value as the index.
    case 2: return ErrorText(ErrorCodeToIndex(bytes[2]));
    default: return {};
    }
}

}  // namespace

// Whole and non-finite values get the general text. Otherwise sign, whole part and fraction are
// written in turn: -2.75 with a limit of 9 gives "-", then "2 ", then "3/4". Below 1 the whole
// part is left out, so 0.5 gives "1/2".
std::string FractionText(int maxDenominator, double value, const TFormatSettings& settings) {
    if (!std::isfinite(value) || value == std::trunc(value)) return GeneralFloatText(value, settings);
    std::string out;
    // A negative value shows its sign and the fraction of its magnitude.
    if (value < 0) {
        out = "-";
        value = -value;
    }
    const double whole = std::trunc(value);
    if (whole > 0) {
        out += GeneralFloatText(whole, settings) + " ";
        value -= whole;
    }
    long long numerator = 0, denominator = 1;
    NearestFraction(value, maxDenominator, numerator, denominator);
    out += std::to_string(numerator) + "/" + std::to_string(denominator);
    return out;
}

std::string FormatCellNumber(const TCellFormats& formats, int32_t xf, double value,
                             TExcelMask& mask, bool date1904) {
    const TFormatSettings& settings = mask.Settings();
    if (xf < 0) return GeneralFloatText(value, settings);
    const TCellFormat& format = formats.Items(xf);
    // These indexes are decided before any mask is looked up, so the text stored under them in
    // NumberFormats has no effect here. 14 and 20 follow the short date and time patterns of the
    // settings instead.
    switch (format.NumberFormatIndex) {
    case 11: return ScientificText(value, settings);
    case 12: return FractionText(9, value, settings);
    case 13: return FractionText(99, value, settings);
    case 14:
        return FormatDatePattern(settings.shortDateFormat, DecodeSerial(value, date1904), settings);
    case 20:
        return FormatDatePattern(settings.shortTimeFormat, DecodeSerial(value, date1904), settings);
    default: break;
    }
    const auto& compiled = formats.CompiledNumberFormat(format.NumberFormatIndex);
    if (!compiled) return GeneralFloatText(value, settings);
    // The mask is shared by all cells and may still hold the format of an earlier one, so it is
    // set anew before each use.
    mask.SetCompiled(compiled);
    return mask.FormatNumber(value, date1904);
}

std::string CellText(const TCell& cell, const TCellTextContext& context) {
    // The casts below are unchecked: they rely on CellType naming the cell's real class. Types
    // without a case, blank cells among them, give empty text.
    switch (cell.CellType()) {
    case ctFloat:
        return FormatCellNumber(context.formats, cell.FormatIndex(),
                                static_cast<const TFloatCell&>(cell).Value, context.mask,
                                context.date1904);
    case ctString:
        return context.sst.GetString(static_cast<const TStringCell&>(cell).Value);
    case ctBoolean: return BooleanText(static_cast<const TBooleanCell&>(cell).Value, context);
    case ctError: return ErrorText(static_cast<const TErrorCell&>(cell).Value);
    case ctNumberFormula:
        return FormatCellNumber(context.formats, cell.FormatIndex(),
                                static_cast<const TNumberFormulaCell&>(cell).Value, context.mask,
                                context.date1904);
    case ctStringFormula: return Utf16ToUtf8(static_cast<const TStringFormulaCell&>(cell).Value());
    case ctBooleanFormula:
        return BooleanText(static_cast<const TBooleanFormulaCell&>(cell).Value, context);
    case ctErrorFormula: return ErrorText(static_cast<const TErrorFormulaCell&>(cell).Value);
    case ctArrayFormula:
        return ArrayResultText(static_cast<const TArrayFormulaCell&>(cell), context);
    default: return {};
    }
}

void AppendCellText(const TCell& cell, const TCellTextContext& context, std::string& out) {
    if (cell.CellType() == ctString)
        context.sst.AppendString(static_cast<const TStringCell&>(cell).Value, out);
    else
        out += CellText(cell, context);
}

// Negative indexes are answered first because they cannot index general_; FormatCellNumber gives
// them the general text too.
bool TCellTextRenderer::ShowsGeneralForm(int32_t xf) {
    if (xf < 0) return true;
    // A cell format told before: no call.
    if (static_cast<size_t>(xf) < general_.size() && general_[static_cast<size_t>(xf)] >= 0)
        return general_[static_cast<size_t>(xf)] == 1;
    return TellGeneralForm(xf);
}

bool TCellTextRenderer::TellGeneralForm(int32_t xf) {
    // The list grows before the reference into it is taken, since growing could move the entries.
    // New entries start at -1, not known yet.
    if (static_cast<size_t>(xf) >= general_.size()) general_.resize(static_cast<size_t>(xf) + 1, -1);
    int8_t& known = general_[static_cast<size_t>(xf)];
    if (known < 0) {
        // What FormatCellNumber decides; a cell format or number format it
        // cannot find or compile is left to it (and raises there each time).
        try {
            const int32_t index = context_.formats.Items(xf).NumberFormatIndex;
            // This must list the same indexes as the switch in FormatCellNumber. An index handled
            // there but missing here would be shown in the general form whenever its entry has no
            // text.
            const bool special = index == 11 || index == 12 || index == 13 || index == 14 || index == 20;
            known = !special && !context_.formats.CompiledNumberFormat(index) ? 1 : 0;
        } catch (const EListIndexError&) {
            // The entry stays at -1, so nothing is remembered about the failure. The false answer
            // sends the cell on to FormatCellNumber, where the caller gets the exception.
            return false;
        } catch (const EExcelMaskError&) {
            return false;
        }
    }
    return known == 1;
}

void TCellTextRenderer::Append(const TCell& cell, std::string& out) { Append(cell, cell.CellType(), out); }

// The type must be the cell's own, because it selects the cast. Array formulas skip the shortcut,
// as their value may be a marker rather than a number.
void TCellTextRenderer::Append(const TCell& cell, uint8_t type, std::string& out) {
    if (type == ctFloat || type == ctNumberFormula) {
        const double value = type == ctFloat ? static_cast<const TFloatCell&>(cell).Value
                                             : static_cast<const TNumberFormulaCell&>(cell).Value;
        if (ShowsGeneralForm(cell.FormatIndex())) {
            AppendGeneralFloatText(value, context_.mask.Settings(), out);
            return;
        }
    }
    AppendCellText(cell, context_, out);
}
