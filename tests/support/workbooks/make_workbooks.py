#!/usr/bin/env python3
"""Writes the workbooks the tests open into the folder given.

    make_workbooks.py OUTPUT_DIR

A small tender bill as an estimator receives it: a cover sheet, a sheet
"分部分项工程量清单" with a merged title, a project line, a header, chapter
rows and item rows (code, name, a two-line description, unit, quantity,
price) and a total line, and a sheet "措施项目清单".

- boq-1.xls: the bill as BIFF8 (python3-xlwt).
- boq-1-biff5.xls: the same bill as BIFF5 (stream "Book"), written the way
  some office programs write BIFF5: CODEPAGE 1200, texts of plain ASCII as
  8-bit bytes and every other text as UTF-16LE whose byte count stands in
  the length field. xlwt writes only BIFF8, so the records are written here
  and put into a compound file by xlwt's own compound-file writer.
- password.xls: a BIFF8 workbook protected by a password (FILEPASS, XOR),
  which the reader refuses.
- damaged.xls: boq-1.xls with its compound-file header pointing the
  directory at a sector past the end of the file.
"""

import os
import struct
import sys

import xlwt
from xlwt.CompoundDoc import XlsDoc

# The cells of one sheet: (row, col, value, style); style is one of
# "title" (bold, centred), "text", "quantity" (0.000), "price" (#,##0.00).
COVER = [
    (2, 0, "某住宅楼工程 工程量清单", "title"),
    (5, 0, "招标人:", "text"),
    (5, 1, "某房地产开发有限公司", "text"),
]
COVER_MERGED = [(2, 2, 0, 6)]

HEADER = ["序号", "项目编码", "项目名称", "项目特征描述", "计量单位", "工程量", "综合单价"]

# Chapters with their items: (code, name, part, grade, unit, quantity, price).
CHAPTERS = [
    ("A.1", "土石方工程", [
        ("010101001003", "平整场地", "屋面", "C15", "m2", 765.952, 299.78),
        ("010101002008", "挖一般土方", "一层", "C30", "m3", 2366.381, 60.85),
        ("010103001001", "回填方", "一层", "C30", "m3", 1822.707, 461.46),
    ]),
    ("A.3", "砌筑工程", [
        ("010401001008", "砖基础", "一层", "C20", "m3", 1773.869, 65.83),
        ("010401003006", "实心砖墙", "基础", "C15", "m3", 77.312, 327.14),
    ]),
    ("A.4", "混凝土及钢筋混凝土工程", [
        ("010501001007", "垫层", "屋面", "C20", "m3", 2907.153, 436.88),
        ("010502001009", "矩形柱", "基础", "C30", "m3", 2817.562, 333.95),
        ("010515001006", "现浇构件钢筋", "基础", "C20", "t", 2283.082, 571.59),
    ]),
    ("A.9", "屋面及防水工程", [
        ("010902001001", "屋面卷材防水", "一层", "C15", "m2", 558.533, 595.56),
    ]),
]


def bill_sheet():
    cells = [
        (0, 0, "分部分项工程量清单与计价表", "title"),
        (1, 0, "工程名称：某住宅楼工程", "text"),
        (1, 5, "第1页 共1页", "text"),
    ]
    cells += [(2, col, text, "title") for col, text in enumerate(HEADER)]
    row = 3
    number = 0
    for chapter, title, items in CHAPTERS:
        cells += [(row, 1, chapter, "text"), (row, 2, title, "text")]
        row += 1
        for code, name, part, grade, unit, quantity, price in items:
            number += 1
            cells += [
                (row, 0, number, "text"),
                (row, 1, code, "text"),
                (row, 2, name, "text"),
                (row, 3, "1.部位:%s\n2.等级:%s" % (part, grade), "text"),
                (row, 4, unit, "text"),
                (row, 5, quantity, "quantity"),
                (row, 6, price, "price"),
            ]
            row += 1
    cells.append((row, 2, "合计", "text"))
    return cells


BILL_MERGED = [(0, 0, 0, 6)]

MEASURES = [
    ("安全文明施工", "项", 1),
    ("夜间施工", "项", 1),
    ("脚手架", "m2", 787.96),
    ("混凝土模板及支架", "m2", 196.71),
]


def measure_sheet():
    cells = [(0, col, text, "title") for col, text in enumerate(["序号", "项目名称", "计量单位", "工程量"])]
    for i, (name, unit, quantity) in enumerate(MEASURES, 1):
        cells += [(i, 0, i, "text"), (i, 1, name, "text"), (i, 2, unit, "text"), (i, 3, quantity, "text")]
    return cells


SHEETS = [
    ("封面", COVER, COVER_MERGED),
    ("分部分项工程量清单", bill_sheet(), BILL_MERGED),
    ("措施项目清单", measure_sheet(), []),
]


# --- BIFF8 -----------------------------------------------------------------

def write_biff8(path):
    styles = {
        "title": xlwt.easyxf("font: bold on; align: horiz center"),
        "text": xlwt.easyxf(""),
        "quantity": xlwt.easyxf("", num_format_str="0.000"),
        "price": xlwt.easyxf("", num_format_str="#,##0.00"),
    }
    book = xlwt.Workbook(encoding="utf-8")
    for name, cells, merged in SHEETS:
        sheet = book.add_sheet(name)
        merged_at = {(r1, c1): (r2, c2) for r1, r2, c1, c2 in merged}
        for row, col, value, style in cells:
            if (row, col) in merged_at:
                r2, c2 = merged_at[(row, col)]
                sheet.write_merge(row, r2, col, c2, value, styles[style])
            else:
                sheet.write(row, col, value, styles[style])
    book.save(path)


# --- BIFF5 -----------------------------------------------------------------

def record(rid, data=b""):
    return struct.pack("<HH", rid, len(data)) + data


def is_ascii(text):
    return all(ord(c) < 0x80 for c in text)


def text_bytes(text):
    """A text under CODEPAGE 1200 as those programs store it."""
    return text.encode("ascii") if is_ascii(text) else text.encode("utf-16-le")


def short_text(text):
    data = text_bytes(text)
    return struct.pack("<B", len(data)) + data


def font(bold=False):
    # height 10 pt, no options, colour index 0x7FFF, weight, no escapement,
    # no underline, family, charset, reserved
    return record(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 700 if bold else 400, 0, 0, 0, 0, 0)
                  + short_text("Arial"))


def xf(font_index, format_index, style_xf, horizontal=0):
    # font, format, type (style XF with no parent, or cell XF below style 0),
    # alignment (vertical: bottom), attributes used, colours and borders
    kind = 0xFFF5 if style_xf else 0x0001
    used = 0x00 if style_xf else 0xF8
    return record(0x00E0, struct.pack("<HHHBBIII", font_index, format_index, kind, 0x20 | horizontal, used,
                                      0x20C0, 0, 0))


# Cell XFs after the 15 style XFs and the default cell XF.
BIFF5_STYLES = {"title": 16, "text": 17, "quantity": 18, "price": 19}
QUANTITY_FORMAT = 0xA4


def rk_of(value):
    """The RK value of a number that has one (an integer of 30 bits), or None."""
    if isinstance(value, int) and -(1 << 29) <= value < (1 << 29):
        return (value << 2) | 0x02
    return None


def sheet_stream(cells, merged):
    rows = max(r for r, _, _, _ in cells) + 1
    cols = max(c for _, c, _, _ in cells) + 1
    out = record(0x0809, struct.pack("<HHHH", 0x0500, 0x0010, 0x096C, 0x07C9))
    out += record(0x0200, struct.pack("<HHHHH", 0, rows, 0, cols, 0))
    for row in range(rows):
        out += record(0x0208, struct.pack("<HHHHHHHH", row, 0, cols, 0x00FF, 0, 0, 0x0100, 0x000F))
    for row, col, value, style in cells:
        index = BIFF5_STYLES[style]
        if isinstance(value, str):
            data = text_bytes(value)
            out += record(0x0204, struct.pack("<HHHH", row, col, index, len(data)) + data)
        elif rk_of(value) is not None:
            out += record(0x027E, struct.pack("<HHHI", row, col, index, rk_of(value)))
        else:
            out += record(0x0203, struct.pack("<HHHd", row, col, index, float(value)))
    if merged:
        out += record(0x00E5, struct.pack("<H", len(merged))
                      + b"".join(struct.pack("<HHHH", r1, r2, c1, c2) for r1, r2, c1, c2 in merged))
    out += record(0x023E, struct.pack("<HHHI", 0x00B6, 0, 0, 0x40))
    out += record(0x000A)
    return out


def globals_stream(sheet_offsets):
    out = record(0x0809, struct.pack("<HHHH", 0x0500, 0x0005, 0x096C, 0x07C9))
    out += record(0x0042, struct.pack("<H", 1200))
    out += record(0x0022, struct.pack("<H", 0))
    out += font() + font(bold=True) + font() + font() + font()
    out += record(0x041E, struct.pack("<H", QUANTITY_FORMAT) + short_text("0.000"))
    for _ in range(15):
        out += xf(0, 0, style_xf=True)
    out += xf(0, 0, style_xf=False)
    out += xf(1, 0, style_xf=False, horizontal=2)    # title
    out += xf(0, 0, style_xf=False)                  # text
    out += xf(0, QUANTITY_FORMAT, style_xf=False)    # quantity
    out += xf(0, 4, style_xf=False)                  # price: #,##0.00
    out += record(0x0293, struct.pack("<HBB", 0x8000, 0, 0xFF))
    for (name, _, _), offset in zip(SHEETS, sheet_offsets):
        out += record(0x0085, struct.pack("<IBB", offset, 0, 0) + short_text(name))
    out += record(0x000A)
    return out


class BookDoc(XlsDoc):
    """xlwt's compound-file writer, naming its one stream "Book"."""

    def _build_directory(self):
        super()._build_directory()
        entry = bytearray(self.dir_stream)
        name = "Book\x00".encode("utf-16-le")
        entry[128:192] = name + b"\x00" * (64 - len(name))
        entry[192:194] = struct.pack("<H", len(name))
        self.dir_stream = bytes(entry)


def write_biff5(path):
    sheets = [sheet_stream(cells, merged) for _, cells, merged in SHEETS]
    # The globals' size does not depend on the offsets they hold.
    offset = len(globals_stream([0] * len(SHEETS)))
    offsets = []
    for sheet in sheets:
        offsets.append(offset)
        offset += len(sheet)
    stream = globals_stream(offsets) + b"".join(sheets)
    BookDoc().save(path, stream)


# --- refused workbooks -------------------------------------------------------

def write_password_protected(path):
    stream = record(0x0809, struct.pack("<HHHHII", 0x0600, 0x0005, 0x18CD, 0x07CD, 0, 0x0206))
    stream += record(0x0086)                                      # WRITEPROT
    stream += record(0x002F, struct.pack("<HHH", 0, 0x147A, 0x83AF))  # FILEPASS: XOR key and verifier
    stream += record(0x00E1, struct.pack("<H", 0x4AE1))           # what follows is encrypted
    stream += record(0x000A)
    XlsDoc().save(path, stream)


def write_damaged(path, bill):
    data = bytearray(open(bill, "rb").read())
    # The header's first directory sector (offset 0x30).
    data[0x30:0x34] = struct.pack("<I", 0x00FFFF00)
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    bill = os.path.join(out, "boq-1.xls")
    write_biff8(bill)
    write_biff5(os.path.join(out, "boq-1-biff5.xls"))
    write_password_protected(os.path.join(out, "password.xls"))
    write_damaged(os.path.join(out, "damaged.xls"), bill)


if __name__ == "__main__":
    main()
