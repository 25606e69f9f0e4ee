#!/usr/bin/env python3
"""Writes the recognition fixture set: workbooks laid out the way tender
documents and budgets lay out their tables, and beside each table sheet a
truth file with what the import table must hold after the kind's rule file
recognised the sheet.

    make_fixtures.py OUTDIR [--seed N] [--tenders N] [--budgets N] [--forms N]

Every workbook comes from its own seed, so a failing case can be rebuilt
alone. The set varies over what real documents vary in: header words, one- or
two-row headers, chapters written as codes, numbered names or bare names,
twelve-, nine-digit and supplementary item codes, codes typed into number
cells, quantities as numbers, formatted numbers or texts, price formulas, an
empty first column, page subtotals, repeated page headers, totals and notes,
and sheets among other sheets. The forms workbooks hold every kind's table
as the bill-of-quantities standard prints it (both measure forms, the
other-items summary with "—" amounts, the day-work table with its sections
and split amounts, the owner-supplied and provisional tables, a budget under
its project lines), with totals spaced by full-width or no-break blanks,
chapters merged over the code and name cells and project-line labels such as
"单位工程：" over columns without a field.

A truth file (UTF-8, one line each, fields separated by tabs):
    workbook <file name>
    sheet    <sheet name>
    rules    <rule file name>
    fields   <field code> ...          the mapped fields, left to right
    row      <Excel row number, from 1> <record type code> <value> ...
One "row" line per import-table record, in table order, with one value per
field: text fields as the cell shows it, number fields as the number (empty
when the table must hold none). Backslash, tab and line feed in values are
written as \\\\, \\t and \\n.
"""

import argparse
import decimal
import os
import random
import sys

import xlwt

# ---------------------------------------------------------------- styles

BORDER = "borders: left thin, right thin, top thin, bottom thin;"
STYLE_TEXT = xlwt.easyxf(BORDER + "align: wrap on, vert centre;")
STYLE_HEAD = xlwt.easyxf(BORDER + "font: bold on; align: horiz centre, vert centre, wrap on;")
STYLE_TITLE = xlwt.easyxf("font: bold on, height 320; align: horiz centre, vert centre;")
STYLE_PLAIN = xlwt.easyxf("")
NUMBER_FORMATS = ["General", "0.00", "0.000", "#,##0.00", "#,##0.000"]
NUMBER_STYLES = {f: xlwt.easyxf(BORDER, num_format_str=f) for f in NUMBER_FORMATS}
CODE_STYLE = xlwt.easyxf(BORDER, num_format_str="000000000000")


def col_letter(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def ref(col, row):
    return "%s%d" % (col_letter(col), row + 1)


def fmt_number(x):
    """The number as the truth writes it (and the test reads it back)."""
    return repr(float(x))


def quantity_cell(rng, value):
    """A quantity cell: a number in one of the usual formats, or a text.
    Returns (cell value, style, truth number)."""
    how = rng.random()
    if how < 0.15:
        return ("{:,.3f}".format(value).rstrip("0").rstrip("."), STYLE_TEXT, value)
    if how < 0.22:
        return (("%.3f" % value).rstrip("0").rstrip("."), STYLE_TEXT, value)
    fmt = rng.choice(NUMBER_FORMATS)
    shown = value
    if fmt in ("0.00", "#,##0.00"):
        shown = shown_rounded(value, 2)
    return (value, NUMBER_STYLES[fmt], shown)


def shown_rounded(value, decimals):
    """A number as a format with that many decimals shows it (halves up, on
    the decimal digits, as spreadsheets round)."""
    q = decimal.Decimal(repr(value)).quantize(decimal.Decimal(1).scaleb(-decimals), rounding=decimal.ROUND_HALF_UP)
    return float(q)


# ---------------------------------------------------------------- a sheet

# Header words that tables break over two lines.
BREAKABLE = {"项目编码", "项目名称", "计量单位", "工程数量", "清单编码", "清单名称", "定额编号", "子目名称", "定额单位",
             "暂定数量", "实际数量", "材料编码", "材料名称"}


def typeset(text, look):
    """A header word as a table may write it: as it is, spaced out
    ("序  号", "项 目 编 码") or broken over two lines ("计量\n单位")."""
    plain = all("\u4e00" <= ch <= "\u9fff" for ch in text)
    if look == "spaced" and plain and len(text) == 2:
        return text[0] + "  " + text[1]
    if look == "spaced" and plain and len(text) == 4:
        return " ".join(text)
    if look == "broken" and text in BREAKABLE:
        return text[:2] + "\n" + text[2:]
    return text


class SheetWriter:
    """Writes a table into a worksheet and collects its truth rows."""

    def __init__(self, ws, col0, row0, look="plain"):
        self.ws = ws
        self.col0 = col0
        self.row = row0
        self.look = look

    def put(self, row, col, value, style=STYLE_TEXT):
        if isinstance(value, Formula):
            self.ws.write(row, self.col0 + col, xlwt.Formula(value.text(self.col0)), NUMBER_STYLES["0.00"])
        else:
            self.ws.write(row, self.col0 + col, value, style)

    def merge(self, r1, r2, c1, c2, value, style=STYLE_TEXT):
        self.ws.write_merge(r1, r2, self.col0 + c1, self.col0 + c2, value, style)

    def blank_row(self, ncols):
        for c in range(ncols):
            self.put(self.row, c, "", STYLE_TEXT)


class Formula:
    """A formula over table columns of the current row (filled in when the
    table's first column is known)."""

    def __init__(self, pattern, row, cols):
        self.pattern, self.row, self.cols = pattern, row, cols

    def text(self, col0):
        return self.pattern % tuple(ref(col0 + c, self.row) for c in self.cols)


# ---------------------------------------------------------------- vocabulary

PROJECTS = ["某住宅楼工程", "阳光花园3#楼", "实验学校教学楼", "市政道路改造工程", "综合办公楼",
            "人民医院门诊楼", "产业园厂房A栋", "滨江小区地下车库"]
SECTIONS = ["土建", "一标段", "建筑工程", "装饰装修", "安装工程", ""]

BQ_CHAPTERS = [
    ("A.1", "0101", "土石方工程", [
        ("010101001", "平整场地", "m2"), ("010101002", "挖一般土方", "m3"), ("010101004", "挖基坑土方", "m3"),
        ("010103001", "回填方", "m3"), ("010103002", "余方弃置", "m3")]),
    ("A.3", "0104", "砌筑工程", [
        ("010401001", "砖基础", "m3"), ("010401003", "实心砖墙", "m3"), ("010402001", "砌块墙", "m3"),
        ("010401012", "零星砌砖", "m3")]),
    ("A.4", "0105", "混凝土及钢筋混凝土工程", [
        ("010501001", "垫层", "m3"), ("010502001", "矩形柱", "m3"), ("010503002", "矩形梁", "m3"),
        ("010505001", "有梁板", "m3"), ("010515001", "现浇构件钢筋", "t"), ("010516003", "机械连接", "个")]),
    ("A.8", "0108", "门窗工程", [
        ("010801001", "木质门", "樘"), ("010807001", "金属（塑钢、断桥）窗", "m2")]),
    ("A.9", "0109", "屋面及防水工程", [
        ("010902001", "屋面卷材防水", "m2"), ("010902003", "屋面刚性层", "m2"), ("010904002", "楼（地）面涂膜防水", "m2")]),
    ("A.10", "0110", "保温、隔热、防腐工程", [
        ("011001001", "保温隔热屋面", "m2"), ("011001003", "保温隔热墙面", "m2")]),
    ("A.11", "0111", "楼地面装饰工程", [
        ("011101001", "水泥砂浆楼地面", "m2"), ("011102003", "块料楼地面", "m2"), ("011105002", "石材踢脚线", "m2")]),
]
CN_NUM = "一二三四五六七八九十"
FEATURES = ["土壤类别：三类土", "挖土深度：2m以内", "弃土运距：自行考虑", "混凝土种类：商品混凝土",
            "混凝土强度等级：C30", "砂浆强度等级：M7.5 水泥砂浆", "部位：基础", "钢筋种类、规格：HRB400 Φ12",
            "防水层做法：3mm厚SBS改性沥青防水卷材", "找平层：20mm厚1:3水泥砂浆", "门代号及洞口尺寸：M1021"]
SUPPLEMENTARY = [("01B001", "成品保护", "m2"), ("01B002", "垃圾外运", "项")]


def numbered_name(rng, i, name):
    return rng.choice(["%s、%s" % (CN_NUM[i], name), "第%s章 %s" % (CN_NUM[i], name),
                       "第%s部分 %s" % (CN_NUM[i], name)])


def project_line(w, rng, ncols, desc_col, page, pages):
    """"工程名称：…  标段：…  第 1 页 共 1 页" as the tables write it."""
    r = w.row
    name_cols = rng.choice([1, 2, 3])
    name_cols = min(name_cols, ncols - 2)
    w.merge(r, r, 0, name_cols - 1, "工程名称：" + rng.choice(PROJECTS), STYLE_PLAIN)
    section = rng.choice(SECTIONS)
    if rng.random() < 0.8:
        # the section often sits over the name column
        col = desc_col if rng.random() < 0.5 and desc_col >= name_cols else rng.randrange(name_cols, ncols - 1)
        w.put(r, col, "标段：" + section, STYLE_PLAIN)
    w.put(r, ncols - 1, rng.choice(["第 %d 页 共 %d 页" % (page, pages), "第%d页 共%d页" % (page, pages)]),
          STYLE_PLAIN)
    w.row += 1


def title_row(w, ncols, text, over_col=None):
    """The table's title: merged over the table, or (over_col) typed into the
    cell of one column, as a table copied page by page may hold it."""
    if over_col is None:
        w.merge(w.row, w.row, 0, ncols - 1, text, STYLE_TITLE)
    else:
        w.put(w.row, over_col, text, STYLE_TITLE)
    w.row += 1


def write_header(w, columns, two_rows):
    """columns: list of (header, subheaders or None). Two-row headers put
    subheaders under a merged group cell; single cells span both rows."""
    r = w.row
    c = 0
    for head, subs in columns:
        if subs and two_rows:
            w.merge(r, r, c, c + len(subs) - 1, typeset(head, w.look), STYLE_HEAD)
            for i, s in enumerate(subs):
                w.put(r + 1, c + i, s, STYLE_HEAD)
            c += len(subs)
        elif subs:
            for s in subs:
                # alone on one row, a bare "暂定" needs the group's word
                w.put(r, c, s + head if s in ("暂定", "实际", "暂估", "确认") else s, STYLE_HEAD)
                c += 1
        else:
            if two_rows:
                w.merge(r, r + 1, c, c, typeset(head, w.look), STYLE_HEAD)
            else:
                w.put(r, c, typeset(head, w.look), STYLE_HEAD)
            c += 1
    w.row += 2 if two_rows else 1


def flat_columns(columns):
    out = []
    for head, subs in columns:
        if subs:
            out.extend((head, s) for s in subs)
        else:
            out.append((head, None))
    return out


def end_of_table(w, rng, ncols, desc_col, amount_col, first_body, where_total=None):
    """Page subtotal, total and notes: none of them is a record."""
    last = w.row - 1
    if rng.random() < 0.4:
        r = w.row
        w.blank_row(ncols)
        w.put(r, desc_col, rng.choice(["本页小计", "本 页 小 计"]))
        if amount_col is not None:
            w.put(r, amount_col, 0.0, NUMBER_STYLES["0.00"])
        w.row += 1
    r = w.row
    text = rng.choice(["合计", "合  计", "合 计", "总计"])
    if where_total == "merged" or (where_total is None and rng.random() < 0.5):
        span = max(1, desc_col + 1)
        w.blank_row(ncols)
        w.merge(r, r, 0, span - 1 if span > 1 else 0, text)
    else:
        w.blank_row(ncols)
        w.put(r, desc_col, text)
    if amount_col is not None:
        w.ws.write(r, w.col0 + amount_col,
                   xlwt.Formula("SUM(%s:%s)" % (ref(w.col0 + amount_col, first_body), ref(w.col0 + amount_col, last))),
                   NUMBER_STYLES["0.00"])
    w.row += 1
    if rng.random() < 0.5:
        note = rng.choice(["注：为计取规费等的使用，可在表中增设其中：“定额人工费”。",
                           "注：本表由招标人填写，投标人应将上述材料暂估单价计入工程量清单综合单价报价中。",
                           "注：此表项目名称可根据工程实际情况调整。"])
        w.merge(w.row, w.row, 0, ncols - 1, note, STYLE_PLAIN)
        w.row += 1


class Truth:
    def __init__(self, workbook, sheet, rules, fields):
        self.workbook, self.sheet, self.rules, self.fields = workbook, sheet, rules, fields
        self.rows = []  # (sheet row, type, {code: value})

    def add(self, sheet_row, rtype, values):
        self.rows.append((sheet_row, rtype, values))

    def write(self, path):
        def esc(v):
            return v.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")

        with open(path, "w", encoding="utf-8") as f:
            f.write("workbook\t%s\nsheet\t%s\nrules\t%s\n" % (self.workbook, self.sheet, self.rules))
            f.write("fields\t%s\n" % "\t".join(self.fields))
            for sheet_row, rtype, values in self.rows:
                cells = []
                for code in self.fields:
                    v = values.get(code, "")
                    cells.append(esc(fmt_number(v) if isinstance(v, float) else str(v)))
                f.write("row\t%d\t%s\t%s\n" % (sheet_row + 1, rtype, "\t".join(cells)))


def start_sheet(wb, rng, name):
    ws = wb.add_sheet(name, cell_overwrite_ok=True)
    col0 = 0
    if rng.random() < 0.25:
        col0 = 1
        if rng.random() < 0.5:
            for r in range(60):
                ws.write(r, 0, "", STYLE_PLAIN)
    row0 = rng.choice([0, 0, 0, 1, 2])
    return ws, SheetWriter(ws, col0, row0, rng.choice(["plain", "plain", "spaced", "broken"]))


# ---------------------------------------------------------------- bill items (kind 0)

BQ_TITLES = ["分部分项工程和单价措施项目清单与计价表", "分部分项工程量清单与计价表", "分部分项工程量清单",
             "分部分项工程项目清单计价表"]


def bill_sheet(wb, rng, file_name, sheet_name):
    ws, w = start_sheet(wb, rng, sheet_name)
    code_head = rng.choice(["项目编码", "编码", "清单编码"])
    name_head = rng.choice(["项目名称", "名称", "清单名称"])
    feat_head = rng.choice(["项目特征描述", "项目特征", "特征描述"])
    unit_head = rng.choice(["计量单位", "单位"])
    qty_head = rng.choice(["工程量", "工程数量", "数量"])
    has_seq = rng.random() < 0.8
    has_feat = rng.random() < 0.85
    two_rows = rng.random() < 0.6
    money = ("金额（元）", ["综合单价", "合价"] + (["其中：暂估价"] if rng.random() < 0.7 else []))
    columns = ([("序号", None)] if has_seq else []) + [(code_head, None), (name_head, None)] + \
        ([(feat_head, None)] if has_feat else []) + [(unit_head, None), (qty_head, None), money]
    if rng.random() < 0.3:
        columns.append(("备注", None))
    flat = flat_columns(columns)
    ncols = len(flat)
    cix = {}
    for i, (head, sub) in enumerate(flat):
        cix[sub or head] = i
    c_seq = cix.get("序号")
    c_code, c_name, c_unit, c_qty = cix[code_head], cix[name_head], cix[unit_head], cix[qty_head]
    c_feat = cix.get(feat_head)
    c_price, c_amount = cix["综合单价"], cix["合价"]
    fields = ["Code", "Description", "Unit", "QuantityExpr"]
    truth = Truth(file_name, sheet_name, "RuleImportBQItem", fields)

    pages = rng.choice([1, 1, 2, 3])
    chapters = rng.sample(BQ_CHAPTERS, rng.randint(2, min(5, len(BQ_CHAPTERS))))
    style = rng.choice(["code", "bigcode", "numbered", "bare", "codeincode", "seqnum", "mixed"])
    sections = rng.random() < 0.25  # chapters split into sections (A.1.1, 010101)
    code_as = rng.choice(["text12", "text12", "number", "text9", "padded", "mixed"])
    subtotal = rng.random() < 0.3

    title = rng.choice(BQ_TITLES)
    title_over = c_name if rng.random() < 0.25 else None
    title_row(w, ncols, title, title_over)
    project_line(w, rng, ncols, c_name, 1, pages)
    write_header(w, columns, two_rows)
    first_body = w.row
    seq = 0
    rows_per_page = 10**6 if pages == 1 else rng.randint(5, 9)
    on_page = 0

    def page_break():
        nonlocal on_page
        r = w.row
        w.blank_row(ncols)
        w.put(r, c_name, "本页小计")
        w.put(r, c_amount, 0.0, NUMBER_STYLES["0.00"])
        w.row += 1
        if rng.random() < 0.5:
            title_row(w, ncols, title, title_over)
        project_line(w, rng, ncols, c_name, 2, pages)
        write_header(w, columns, two_rows)
        on_page = 0

    used = set()
    for ci, (letter, bigcode, cname, items) in enumerate(chapters):
        r = w.row
        w.blank_row(ncols)
        s = style if style != "mixed" else rng.choice(["code", "bigcode", "numbered", "bare", "codeincode", "seqnum"])
        if s == "seqnum" and c_seq is None:
            s = "bare"
        if s == "code":
            w.put(r, c_code, letter)
            w.put(r, c_name, cname)
            truth.add(r, "Title", {"Code": letter, "Description": cname})
        elif s == "bigcode":
            if rng.random() < 0.3:  # typed into a number cell: 0104 becomes 104
                w.put(r, c_code, float(int(bigcode)), NUMBER_STYLES["General"])
                truth.add(r, "Title", {"Code": str(int(bigcode)), "Description": cname})
            else:
                w.put(r, c_code, bigcode)
                truth.add(r, "Title", {"Code": bigcode, "Description": cname})
            w.put(r, c_name, cname)
        elif s == "numbered":
            text = numbered_name(rng, ci, cname)
            w.put(r, c_name, text)
            truth.add(r, "Title", {"Description": text})
        elif s == "bare":
            w.put(r, c_name, cname)
            truth.add(r, "Title", {"Description": cname})
        elif s == "seqnum":
            w.put(r, c_seq, CN_NUM[ci])
            w.put(r, c_name, cname)
            truth.add(r, "Title", {"Description": cname})
        else:
            text = letter + rng.choice([" ", "  ", ""]) + cname
            w.put(r, c_code, text)
            truth.add(r, "Title", {"Code": text})
        w.row += 1
        if sections:
            r = w.row
            w.blank_row(ncols)
            sub_code = rng.choice([letter + ".1", bigcode + "01"])
            w.put(r, c_code, sub_code)
            w.put(r, c_name, cname[:2] + "工程")
            truth.add(r, "Title", {"Code": sub_code, "Description": cname[:2] + "工程"})
            w.row += 1
        if rng.random() < 0.1:
            w.blank_row(ncols)  # an empty row inside the table
            w.row += 1
        chosen = rng.sample(items, rng.randint(1, len(items)))
        if rng.random() < 0.15 and ci == len(chapters) - 1:
            chosen = chosen + [rng.choice(SUPPLEMENTARY)]
        for code9, iname, unit in chosen:
            if on_page >= rows_per_page:
                page_break()
            r = w.row
            seq += 1
            suffix = 1
            while (code9, suffix) in used:
                suffix += 1
            used.add((code9, suffix))
            how = code_as if code_as != "mixed" else rng.choice(["text12", "number", "text9", "number9", "padded"])
            if code9.startswith("01B") or code9[2] == "B":
                cell, shown = code9, code9
            elif how == "text12":
                cell = shown = "%s%03d" % (code9, suffix)
            elif how == "text9":
                cell = shown = code9
            elif how == "number9":
                cell, shown = float(int(code9)), str(int(code9))
            elif how == "padded":
                cell, shown = float(int("%s%03d" % (code9, suffix))), "%s%03d" % (code9, suffix)
            else:
                n = int("%s%03d" % (code9, suffix))
                cell, shown = float(n), str(n)
            qty = round(rng.uniform(0.5, 5000), rng.choice([0, 2, 3]))
            qcell, qstyle, qtruth = quantity_cell(rng, qty)
            if c_seq is not None:
                w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
            w.put(r, c_code, cell, CODE_STYLE if how == "padded" and isinstance(cell, float) else
                  NUMBER_STYLES["General"] if isinstance(cell, float) else STYLE_TEXT)
            name_text = iname
            w.put(r, c_name, name_text)
            if c_feat is not None:
                feats = rng.sample(FEATURES, rng.randint(2, 4))
                w.put(r, c_feat, "\n".join("%d.%s" % (i + 1, f) for i, f in enumerate(feats)))
            w.put(r, c_unit, unit)
            w.put(r, c_qty, qcell, qstyle)
            w.put(r, c_price, round(rng.uniform(5, 900), 2), NUMBER_STYLES["0.00"])
            w.put(r, c_amount, Formula("%s*%s", r, (c_qty, c_price)) if not isinstance(qcell, str) else 0.0)
            for c in range(ncols):
                if c not in (c_seq, c_code, c_name, c_feat, c_unit, c_qty, c_price, c_amount):
                    w.put(r, c, "")
            truth.add(r, "Item", {"Code": shown, "Description": name_text, "Unit": unit, "QuantityExpr": qtruth})
            w.row += 1
            on_page += 1
        if subtotal:
            r = w.row
            w.blank_row(ncols)
            w.put(r, c_name, rng.choice(["分部小计", "小计", "小  计"]))
            w.row += 1
    if title.startswith("分部分项工程和单价措施") and rng.random() < 0.5:
        # the unit-price measures follow the divisional works in this table
        r = w.row
        w.blank_row(ncols)
        w.put(r, c_name, "单价措施项目")
        truth.add(r, "Title", {"Description": "单价措施项目"})
        w.row += 1
        for code9, name, unit in rng.sample(UNIT_MEASURES, 2):
            r = w.row
            w.blank_row(ncols)
            seq += 1
            if c_seq is not None:
                w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
            w.put(r, c_code, code9 + "001")
            w.put(r, c_name, name)
            w.put(r, c_unit, unit)
            qcell, qstyle, qtruth = quantity_cell(rng, round(rng.uniform(1, 3000), 2))
            w.put(r, c_qty, qcell, qstyle)
            truth.add(r, "Item", {"Code": code9 + "001", "Description": name, "Unit": unit, "QuantityExpr": qtruth})
            w.row += 1
    end_of_table(w, rng, ncols, c_name, None, first_body)
    return ws, truth


# ---------------------------------------------------------------- measure items (kind 1)

MEASURES = [("011707001", "安全文明施工费", "定额人工费", 25.0), ("011707002", "夜间施工增加费", "定额人工费", 2.5),
            ("011707004", "二次搬运费", "定额人工费", 1.5), ("011707005", "冬雨季施工增加费", "定额人工费", 2.0),
            ("011707007", "已完工程及设备保护费", "分部分项工程费", 0.5)]
UNIT_MEASURES = [("011701001", "综合脚手架", "m2"), ("011702001", "基础模板", "m2"), ("011702002", "矩形柱模板", "m2"),
                 ("011703001", "垂直运输", "m2"), ("011705001", "大型机械设备进出场及安拆", "台次")]


def measure_sheet(wb, rng, file_name, sheet_name):
    if rng.random() < 0.35:
        return unit_measure_sheet(wb, rng, file_name, sheet_name)
    ws, w = start_sheet(wb, rng, sheet_name)
    modern = rng.random() < 0.6
    if modern:
        columns = [("序号", None), ("项目编码", None), ("项目名称", None), ("计算基础", None), ("费率（%）", None),
                   ("金额（元）", None), ("调整费率（%）", None), ("调整后金额（元）", None), ("备注", None)]
        c_seq, c_code, c_name, c_base, c_rate, c_amount = 0, 1, 2, 3, 4, 5
        title = "总价措施项目清单与计价表"
    else:
        columns = [("序号", None), ("项目名称", None), ("计算基础", None), ("费率（%）", None), ("金额（元）", None)]
        c_seq, c_code, c_name, c_base, c_rate, c_amount = 0, None, 1, 2, 3, 4
        title = rng.choice(["措施项目清单与计价表（一）", "措施项目清单与计价表"])
    ncols = len(columns)
    fields = ["Code", "Description"]
    truth = Truth(file_name, sheet_name, "RuleImportMeasureItem", fields)
    title_row(w, ncols, title)
    project_line(w, rng, ncols, c_name, 1, 1)
    write_header(w, columns, False)
    first_body = w.row
    groups = rng.random() < 0.4
    chosen = rng.sample(MEASURES, rng.randint(3, len(MEASURES)))
    parts = [chosen] if not groups else [chosen[:2], chosen[2:]]
    seq = 0
    for gi, part in enumerate(parts):
        if groups:
            r = w.row
            w.blank_row(ncols)
            gname = ["通用措施项目", "专业措施项目"][gi]
            if modern:
                w.put(r, c_seq, CN_NUM[gi])
                w.put(r, c_name, gname)
                truth.add(r, "Title", {"Code": "", "Description": gname})
            else:
                w.put(r, c_seq, CN_NUM[gi])
                w.put(r, c_name, gname)
                truth.add(r, "Title", {"Code": CN_NUM[gi], "Description": gname})
            w.row += 1
        for code9, name, base, rate in part:
            r = w.row
            seq += 1
            w.blank_row(ncols)
            w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
            if modern:
                w.put(r, c_code, code9 + "001")
            w.put(r, c_name, name)
            w.put(r, c_base, base)
            w.put(r, c_rate, rate, NUMBER_STYLES["General"])
            w.put(r, c_amount, round(rng.uniform(1000, 90000), 2), NUMBER_STYLES["0.00"])
            truth.add(r, "Item", {"Code": code9 + "001" if modern else str(seq), "Description": name})
            w.row += 1
            if name == "安全文明施工费" and not modern and rng.random() < 0.5:
                for k, sub in enumerate(["环境保护费", "文明施工费", "安全施工费", "临时设施费"]):
                    r = w.row
                    w.blank_row(ncols)
                    w.put(r, c_seq, "%d.%d" % (seq, k + 1))
                    w.put(r, c_name, sub)
                    truth.add(r, "Item", {"Code": "%d.%d" % (seq, k + 1), "Description": sub})
                    w.row += 1
    end_of_table(w, rng, ncols, c_name, c_amount, first_body)
    return ws, truth


def unit_measure_sheet(wb, rng, file_name, sheet_name):
    ws, w = start_sheet(wb, rng, sheet_name)
    two_rows = rng.random() < 0.5
    columns = [("序号", None), ("项目编码", None), ("项目名称", None), ("项目特征描述", None), ("计量单位", None),
               ("工程量", None), ("金额（元）", ["综合单价", "合价"])]
    ncols = 8
    c_seq, c_code, c_name, c_feat, c_unit, c_qty, c_price, c_amount = range(8)
    truth = Truth(file_name, sheet_name, "RuleImportMeasureItem", ["Code", "Description", "Unit", "QuantityExpr"])
    title_row(w, ncols, rng.choice(["单价措施项目清单与计价表", "措施项目清单与计价表（二）"]))
    project_line(w, rng, ncols, c_name, 1, 1)
    write_header(w, columns, two_rows)
    first_body = w.row
    r = w.row
    w.blank_row(ncols)
    head = rng.choice([("S.1", "措施项目"), ("0117", "措施项目")])
    w.put(r, c_code, head[0])
    w.put(r, c_name, head[1])
    truth.add(r, "Title", {"Code": head[0], "Description": head[1]})
    w.row += 1
    for seq, (code9, name, unit) in enumerate(rng.sample(UNIT_MEASURES, rng.randint(2, 5)), 1):
        r = w.row
        w.blank_row(ncols)
        w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
        code = code9 + "001"
        w.put(r, c_code, code)
        w.put(r, c_name, name)
        w.put(r, c_feat, "1.%s\n2.%s" % tuple(rng.sample(FEATURES, 2)))
        w.put(r, c_unit, unit)
        qty = round(rng.uniform(1, 3000), 2)
        qcell, qstyle, qtruth = quantity_cell(rng, qty)
        w.put(r, c_qty, qcell, qstyle)
        w.put(r, c_price, round(rng.uniform(5, 90), 2), NUMBER_STYLES["0.00"])
        w.put(r, c_amount, 0.0, NUMBER_STYLES["0.00"])
        truth.add(r, "Item", {"Code": code, "Description": name, "Unit": unit, "QuantityExpr": qtruth})
        w.row += 1
    end_of_table(w, rng, ncols, c_name, c_amount, first_body)
    return ws, truth


# ---------------------------------------------------------------- other items (kind 2)

OTHERS = [("暂列金额", 100000.0), ("暂估价", 50000.0), ("计日工", 12345.6), ("总承包服务费", 8000.0),
          ("索赔与现场签证", None)]


def other_sheet(wb, rng, file_name, sheet_name):
    ws, w = start_sheet(wb, rng, sheet_name)
    modern = rng.random() < 0.6
    if modern:
        columns = [("序号", None), ("项目名称", None), ("金额（元）", None), ("结算金额（元）", None), ("备注", None)]
        c_seq, c_name, c_amount = 0, 1, 2
        title = "其他项目清单与计价汇总表"
    else:
        columns = [("序号", None), ("项目名称", None), ("计量单位", None), (rng.choice(["金额（元）", "金额"]), None),
                   ("备注", None)]
        c_seq, c_name, c_amount = 0, 1, 3
        title = rng.choice(["其他项目清单与计价汇总表", "其他项目清单"])
    ncols = len(columns)
    fields = ["SequenceNo", "Description", "Amount"] + (["SettledAmount"] if modern else [])
    truth = Truth(file_name, sheet_name, "RuleImportOtherItem", fields)
    title_row(w, ncols, title)
    project_line(w, rng, ncols, c_name, 1, 1)
    write_header(w, columns, False)
    first_body = w.row
    groups = (not modern) and rng.random() < 0.5
    if groups:
        parts = [("招标人部分", OTHERS[:2]), ("投标人部分", OTHERS[2:4])]
    else:
        parts = [(None, OTHERS if modern else OTHERS[:4])]
    seq = 0
    for gi, (gname, items) in enumerate(parts):
        if gname:
            r = w.row
            w.blank_row(ncols)
            numbered = rng.random() < 0.5
            if numbered:
                w.put(r, c_seq, CN_NUM[gi])
                w.put(r, c_name, gname)
                truth.add(r, "Title", {"SequenceNo": CN_NUM[gi], "Description": gname})
            else:
                text = "%s、%s" % (CN_NUM[gi], gname)
                w.put(r, c_name, text)
                truth.add(r, "Title", {"Description": text})
            w.row += 1
        for name, amount in items:
            r = w.row
            seq += 1
            w.blank_row(ncols)
            w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
            w.put(r, c_name, name)
            if amount is not None:
                w.put(r, c_amount, amount, NUMBER_STYLES[rng.choice(["0.00", "#,##0.00", "General"])])
            truth.add(r, "Item", {"SequenceNo": str(seq), "Description": name,
                                  "Amount": amount if amount is not None else ""})
            w.row += 1
            if name == "暂估价":
                for k, sub in enumerate(["材料（工程设备）暂估价/结算价", "专业工程暂估价/结算价"]):
                    r = w.row
                    w.blank_row(ncols)
                    sn = "%d.%d" % (seq, k + 1)
                    as_number = rng.random() < 0.5
                    w.put(r, c_seq, float(sn) if as_number else sn, NUMBER_STYLES["General"] if as_number else STYLE_TEXT)
                    w.put(r, c_name, sub)
                    a = "—" if k == 0 else 50000.0
                    w.put(r, c_amount, a, STYLE_TEXT if k == 0 else NUMBER_STYLES["0.00"])
                    truth.add(r, "Item", {"SequenceNo": sn, "Description": sub, "Amount": "" if k == 0 else a})
                    w.row += 1
    end_of_table(w, rng, ncols, c_name, c_amount, first_body)
    return ws, truth


# ---------------------------------------------------------------- day work (kind 3)

DAYWORK = [("人工", "工日", ["普工", "技工", "抹灰工"]),
           ("材料", None, [("水泥 42.5", "t"), ("中砂", "m3"), ("标准砖 240×115×53", "千块")]),
           ("施工机械", "台班", ["载重汽车 5t", "履带式单斗挖掘机 1m3", "混凝土振捣器"])]


def daywork_sheet(wb, rng, file_name, sheet_name):
    ws, w = start_sheet(wb, rng, sheet_name)
    modern = rng.random() < 0.6
    seq_head = rng.choice(["编号", "序号"])
    qty_group = modern and rng.random() < 0.3
    if modern and qty_group:
        columns = [(seq_head, None), ("项目名称", None), ("单位", None), ("数量", ["暂定", "实际"]),
                   ("综合单价（元）", None), ("合价（元）", ["暂定", "实际"])]
        two_rows = True
        c_seq, c_name, c_unit, c_qty, c_actual, c_price = 0, 1, 2, 3, None, 5
    elif modern:
        columns = [(seq_head, None), ("项目名称", None), ("单位", None), ("暂定数量", None), ("实际数量", None),
                   ("综合单价（元）", None), ("合价（元）", ["暂定", "实际"])]
        two_rows = rng.random() < 0.7
        c_seq, c_name, c_unit, c_qty, c_actual, c_price = 0, 1, 2, 3, 4, 5
    else:
        columns = [(seq_head, None), ("项目名称", None), (rng.choice(["单位", "计量单位"]), None),
                   (rng.choice(["暂定数量", "数量"]), None), ("综合单价", None), ("合价", None)]
        two_rows = False
        c_seq, c_name, c_unit, c_qty, c_actual, c_price = 0, 1, 2, 3, None, 4
    ncols = len(flat_columns(columns))
    fields = ["SequenceNo", "Description", "Unit", "QuantityExpr"] + (["ActualQuantity"] if c_actual else [])
    truth = Truth(file_name, sheet_name, "RuleImportDayWorkItem", fields)
    title_row(w, ncols, rng.choice(["计日工表", "零星工作项目计价表", "计日工表"]))
    project_line(w, rng, ncols, c_name, 1, 1)
    write_header(w, columns, two_rows)
    first_body = w.row
    how = rng.choice(["split", "joined", "mixed"])
    for gi, (gname, gunit, items) in enumerate(DAYWORK):
        r = w.row
        w.blank_row(ncols)
        h = how if how != "mixed" else rng.choice(["split", "joined"])
        if h == "split":
            w.put(r, c_seq, CN_NUM[gi])
            w.put(r, c_name, gname)
            truth.add(r, "Title", {"SequenceNo": CN_NUM[gi], "Description": gname})
        else:
            text = "%s%s%s" % (CN_NUM[gi], rng.choice(["、", "、", " "]), gname)
            w.put(r, c_name, text)
            truth.add(r, "Title", {"Description": text})
        w.row += 1
        for k, item in enumerate(rng.sample(items, rng.randint(1, len(items))), 1):
            name, unit = (item, gunit) if isinstance(item, str) else item
            r = w.row
            w.blank_row(ncols)
            w.put(r, c_seq, float(k), NUMBER_STYLES["General"])
            w.put(r, c_name, name)
            w.put(r, c_unit, unit)
            qty = float(rng.choice([5, 10, 20, 50, 100, 150, 1250.5]))
            qcell, qstyle, qtruth = quantity_cell(rng, qty)
            w.put(r, c_qty, qcell, qstyle)
            values = {"SequenceNo": str(k), "Description": name, "Unit": unit, "QuantityExpr": qtruth}
            if c_actual:
                values["ActualQuantity"] = ""
            w.put(r, c_price, round(rng.uniform(10, 500), 2), NUMBER_STYLES["0.00"])
            truth.add(r, "Item", values)
            w.row += 1
        if rng.random() < 0.7:
            r = w.row
            w.blank_row(ncols)
            w.put(r, c_name, gname + "小计")
            w.row += 1
    if modern and rng.random() < 0.5:
        r = w.row
        w.blank_row(ncols)
        w.put(r, c_seq, "四")
        w.put(r, c_name, "企业管理费和利润")
        truth.add(r, "Title", {"SequenceNo": "四", "Description": "企业管理费和利润"})
        w.row += 1
    end_of_table(w, rng, ncols, c_name, None, first_body)
    return ws, truth


# ---------------------------------------------------------------- owner's materials (kind 4)

MATERIALS = [("00010101", "综合工日", "工日"), ("01010100", "钢筋 HPB300 Φ10以内", "t"),
             ("04010015", "水泥 P.O42.5", "t"), ("04030013", "中砂", "m3"), ("80210021", "商品混凝土 C30", "m3"),
             ("990101015", "履带式推土机 75kW", "台班"), ("990306015", "汽车式起重机 20t", "台班"),
             ("00010102", "技工", "工日"), ("14350001", "SBS改性沥青防水卷材 3mm", "m2")]


def type_of_unit(unit):
    return {"工日": "Item_Lab", "台班": "Item_Mac"}.get(unit, "Item_Mat")


def osm_sheet(wb, rng, file_name, sheet_name):
    ws, w = start_sheet(wb, rng, sheet_name)
    modern = rng.random() < 0.5
    if modern:
        columns = [("序号", None), (rng.choice(["材料（工程设备）名称、规格、型号", "名称、规格、型号"]), None),
                   ("单位", None), ("数量", None), ("单价（元）", None), ("交货方式", None), ("送达地点", None),
                   ("备注", None)]
        c_seq, c_code, c_name, c_unit, c_qty = 0, None, 1, 2, 3
        title = "发包人提供材料和工程设备一览表"
        fields = ["SequenceNo", "Description", "Unit", "Quantity"]
    else:
        columns = [("序号", None), (rng.choice(["材料编码", "甲方材料号", "材料编号"]), None),
                   (rng.choice(["材料名称及规格", "材料名称", "名称及规格"]), None), ("规格型号", None),
                   (rng.choice(["单位", "计量单位"]), None), ("数量", None), ("单价", None), ("备注", None)]
        c_seq, c_code, c_name, c_unit, c_qty = 0, 1, 2, 4, 5
        title = rng.choice(["甲方评标材料表", "评标材料表", "甲供材料表"])
        fields = ["SequenceNo", "PartACode", "Description", "Unit", "Quantity"]
    ncols = len(columns)
    truth = Truth(file_name, sheet_name, "RuleImportOSM", fields)
    title_row(w, ncols, title)
    project_line(w, rng, ncols, c_name, 1, 1)
    write_header(w, columns, False)
    first_body = w.row
    for seq, (code, name, unit) in enumerate(rng.sample(MATERIALS, rng.randint(3, len(MATERIALS))), 1):
        r = w.row
        w.blank_row(ncols)
        w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
        values = {"SequenceNo": str(seq), "Description": name, "Unit": unit}
        if c_code is not None:
            if rng.random() < 0.3:
                w.put(r, c_code, float(int(code)), NUMBER_STYLES["General"])
                values["PartACode"] = str(int(code))
            else:
                w.put(r, c_code, code)
                values["PartACode"] = code
        w.put(r, c_name, name)
        w.put(r, c_unit, unit)
        qty = round(rng.uniform(1, 900), 2)
        qcell, qstyle, qtruth = quantity_cell(rng, qty)
        w.put(r, c_qty, qcell, qstyle)
        values["Quantity"] = qtruth
        truth.add(r, type_of_unit(unit), values)
        w.row += 1
    end_of_table(w, rng, ncols, c_name, None, first_body)
    return ws, truth


# ---------------------------------------------------------------- provisional-price materials (kind 6)

def provisional_sheet(wb, rng, file_name, sheet_name):
    ws, w = start_sheet(wb, rng, sheet_name)
    modern = rng.random() < 0.5
    if modern:
        columns = [("序号", None), ("材料（工程设备）名称、规格、型号", None), ("计量单位", None), ("数量", ["暂估", "确认"]),
                   ("暂估（元）", ["单价", "合价"]), ("确认（元）", ["单价", "合价"]), ("差额±（元）", ["单价", "合价"]),
                   ("备注", None)]
        c_seq, c_code, c_type, c_name, c_unit = 0, None, None, 1, 2
        two_rows = True
        fields = ["Description", "Unit"]
        title = "材料（工程设备）暂估单价及调整表"
    else:
        columns = [("序号", None), (rng.choice(["材料编码", "材料编号"]), None),
                   (rng.choice(["材料名称及规格", "材料名称"]), None), (rng.choice(["单位", "计量单位"]), None),
                   (rng.choice(["费用类别", "类别"]), None), ("暂定价（元）", None), ("备注", None)]
        c_seq, c_code, c_name, c_unit, c_type = 0, 1, 2, 3, 4
        two_rows = False
        fields = ["PartACode", "Description", "Unit", "CostTypeID"]
        title = rng.choice(["暂定价材料表", "材料暂估单价表", "暂估价材料表"])
    ncols = len(flat_columns(columns))
    truth = Truth(file_name, sheet_name, "RuleImportProvisionalResource", fields)
    title_row(w, ncols, title)
    project_line(w, rng, ncols, c_name, 1, 1)
    write_header(w, columns, two_rows)
    first_body = w.row
    mats = [m for m in MATERIALS if m[2] not in ("工日", "台班")]
    for seq, (code, name, unit) in enumerate(rng.sample(mats, rng.randint(2, len(mats))), 1):
        r = w.row
        w.blank_row(ncols)
        w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
        values = {"Description": name, "Unit": unit}
        if c_code is not None:
            w.put(r, c_code, code)
            values["PartACode"] = code
        if c_type is not None:
            t = rng.choice(["材料", "设备", "主材", "2"])
            w.put(r, c_type, float(t) if t == "2" else t, NUMBER_STYLES["General"] if t == "2" else STYLE_TEXT)
            values["CostTypeID"] = t
        w.put(r, c_name, name)
        w.put(r, c_unit, unit)
        if modern:
            w.put(r, 3, float(rng.randint(1, 300)), NUMBER_STYLES["General"])
        w.put(r, 5, round(rng.uniform(1, 900), 2), NUMBER_STYLES["0.00"])
        truth.add(r, "Item", values)
        w.row += 1
    end_of_table(w, rng, ncols, c_name, None, first_body, where_total="merged")
    return ws, truth


# ---------------------------------------------------------------- norm items (kind 5)

NORM_CHAPTERS = [("A.1", "土石方工程", [("1-1", "人工挖土方 一、二类土", "100m3"), ("1-12", "人工挖沟槽 三类土 深2m以内", "100m3"),
                                   ("1-127", "回填土 夯填", "100m3"), ("A1-4", "平整场地", "100m2")]),
                 ("A.3", "砌筑工程", [("3-1", "砖基础", "10m3"), ("3-6", "混水砖墙 1砖", "10m3"),
                                  ("A3-12换", "混水砖墙 M7.5混合砂浆", "10m3")]),
                 ("A.4", "混凝土及钢筋混凝土工程", [("4-1", "现浇混凝土 垫层", "10m3"), ("01-0003", "矩形柱", "10m3"),
                                         ("5-294", "现浇构件钢筋 Φ10以内", "t"), ("4-21补", "泵送混凝土增加费", "10m3"),
                                         ("借1-12", "预拌混凝土泵送", "10m3"), ("补1", "后浇带止水钢板", "m")]),
                 ("A.7", "屋面及防水工程", [("9-25", "SBS改性沥青卷材 热熔法 一层", "100m2"), ("9-2", "水泥砂浆找平层", "100m2")])]


def norm_sheet(wb, rng, file_name, sheet_name):
    ws, w = start_sheet(wb, rng, sheet_name)
    code_head = rng.choice(["定额编号", "定额编码", "编号", "子目编码"])
    name_head = rng.choice(["子目名称", "定额名称", "项目名称", "名称"])
    two_rows = rng.random() < 0.6
    columns = [("序号", None), (code_head, None), (name_head, None), (rng.choice(["单位", "定额单位"]), None),
               (rng.choice(["工程量", "数量"]), None), ("单价（元）", None), ("合价（元）", None),
               ("其中（元）", ["人工费", "材料费", "机械费"])]
    if not two_rows:
        columns = columns[:7] + [("人工费", None), ("材料费", None), ("机械费", None)]
    ncols = len(flat_columns(columns))
    c_seq, c_code, c_name, c_unit, c_qty, c_price, c_amount = range(7)
    truth = Truth(file_name, sheet_name, "RuleImportNormItem", ["Code", "Description", "Unit", "QuantityExpr"])
    title_row(w, ncols, rng.choice(["单位工程预算书", "工程预算表", "预算书"]))
    project_line(w, rng, ncols, c_name, 1, 1)
    write_header(w, columns, two_rows)
    first_body = w.row
    style = rng.choice(["code", "numbered", "bare", "mixed"])
    seq = 0
    for ci, (letter, cname, items) in enumerate(rng.sample(NORM_CHAPTERS, rng.randint(2, len(NORM_CHAPTERS)))):
        r = w.row
        w.blank_row(ncols)
        s = style if style != "mixed" else rng.choice(["code", "numbered", "bare"])
        if s == "code":
            w.put(r, c_code, letter)
            w.put(r, c_name, cname)
            truth.add(r, "Title", {"Code": letter, "Description": cname})
        elif s == "numbered":
            text = numbered_name(rng, ci, cname)
            w.put(r, c_name, text)
            truth.add(r, "Title", {"Description": text})
        else:
            w.put(r, c_name, cname)
            truth.add(r, "Title", {"Description": cname})
        w.row += 1
        for code, name, unit in rng.sample(items, rng.randint(1, len(items))):
            r = w.row
            seq += 1
            w.blank_row(ncols)
            w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
            w.put(r, c_code, code)
            w.put(r, c_name, name)
            w.put(r, c_unit, unit)
            qty = round(rng.uniform(0.1, 90), 3)
            qcell, qstyle, qtruth = quantity_cell(rng, qty)
            w.put(r, c_qty, qcell, qstyle)
            w.put(r, c_price, round(rng.uniform(100, 9000), 2), NUMBER_STYLES["0.00"])
            w.put(r, c_amount, Formula("%s*%s", r, (c_qty, c_price)) if not isinstance(qcell, str) else 0.0)
            truth.add(r, "Item", {"Code": code, "Description": name, "Unit": unit, "QuantityExpr": qtruth})
            w.row += 1
            if rng.random() < 0.2:
                # the main material under its norm item: no record of its own
                r = w.row
                w.blank_row(ncols)
                if rng.random() < 0.5:
                    w.put(r, c_code, "主材")
                w.put(r, c_name, rng.choice(["商品混凝土 C30", "钢筋 HRB400", "SBS改性沥青防水卷材"]))
                w.put(r, c_unit, rng.choice(["m3", "t", "m2"]))
                w.put(r, c_qty, round(rng.uniform(1, 50), 3), NUMBER_STYLES["General"])
                w.row += 1
        if rng.random() < 0.4:
            r = w.row
            w.blank_row(ncols)
            w.put(r, c_name, "分部小计")
            w.row += 1
    end_of_table(w, rng, ncols, c_name, c_amount, first_body)
    return ws, truth


# ---------------------------------------------------------------- other sheets

def cover_sheet(wb, rng, name):
    ws = wb.add_sheet(name, cell_overwrite_ok=True)
    ws.write_merge(2, 2, 0, 6, rng.choice(PROJECTS) + rng.choice([" 招标工程量清单", " 工程量清单", " 预算书"]), STYLE_TITLE)
    for i, (k, v) in enumerate([("招标人：", "某房地产开发有限公司"), ("造价咨询人：", "某工程咨询有限公司"),
                                ("编制时间：", "2024年5月")]):
        ws.write(6 + 2 * i, 1, k)
        ws.write(6 + 2 * i, 2, v)


def notes_sheet(wb, rng, name):
    ws = wb.add_sheet(name, cell_overwrite_ok=True)
    ws.write_merge(0, 0, 0, 5, "总说明", STYLE_TITLE)
    ws.write(1, 0, "工程名称：" + rng.choice(PROJECTS))
    for i, t in enumerate(["1．工程概况：本工程为框架结构，地上六层。", "2．工程招标范围：施工图范围内的土建工程。",
                           "3．工程量清单编制依据：《建设工程工程量清单计价规范》及施工图纸。", "4．其他需说明的问题：无。"]):
        ws.write_merge(2 + i, 2 + i, 0, 5, t)


# ---------------------------------------------------------------- the standard's forms

# The tables of the bill-of-quantities standard as tender documents print
# them: totals spaced out by full-width (U+3000) or no-break blanks, chapters
# and day-work sections merged over the code (or number) and name cells, and
# project lines above the header whose labels ("单位工程：") sit over columns
# that have no field.

FULL_WIDTH = "\u3000"
NO_BREAK = "\u00a0"


def spaced_word(rng, word):
    """A total's word as the forms print it: "合　　计", "小　计", "本　页　小　计"."""
    seps = [FULL_WIDTH, NO_BREAK] + ([FULL_WIDTH * 2, NO_BREAK * 2] if len(word) == 2 else [])
    return rng.choice(seps).join(word)


def forms_project_line(w, rng, ncols, label_col):
    """"工程名称：… | … | 单位工程：| 建筑工程 | 第 1 页 共 1 页"."""
    r = w.row
    w.merge(r, r, 0, 1, "工程名称：" + rng.choice(PROJECTS), STYLE_PLAIN)
    w.put(r, label_col, rng.choice(["单位工程：", "单位工程:"]), STYLE_PLAIN)
    if label_col + 1 < ncols - 1:
        w.put(r, label_col + 1, rng.choice(["建筑工程", "装饰装修工程", "安装工程"]), STYLE_PLAIN)
    w.put(r, ncols - 1, "第 1 页 共 1 页", STYLE_PLAIN)
    w.row += 1


def forms_total(w, rng, ncols, code_col, name_col, word="合计"):
    """The total, in the name cell or in the code cell merged over the name."""
    r = w.row
    w.blank_row(ncols)
    text = spaced_word(rng, word)
    if code_col is not None and rng.random() < 0.5:
        w.merge(r, r, code_col, name_col, text)
    else:
        w.put(r, name_col, text)
    w.row += 1


def forms_subtotal(w, rng, ncols, name_col, word):
    r = w.row
    w.blank_row(ncols)
    w.put(r, name_col, spaced_word(rng, word))
    w.row += 1


def forms_chapter(w, truth, ncols, code_col, name_col, text, field):
    """A chapter or section merged over the code (number) and name cells."""
    r = w.row
    w.blank_row(ncols)
    w.merge(r, r, code_col, name_col, text)
    truth.add(r, "Title", {field: text})
    w.row += 1


def forms_start(wb, rng, name, ncols, title, label_col, columns, two_rows):
    ws = wb.add_sheet(name, cell_overwrite_ok=True)
    w = SheetWriter(ws, 0, 0, "plain")
    title_row(w, ncols, title)
    forms_project_line(w, rng, ncols, label_col)
    write_header(w, columns, two_rows)
    return ws, w


def forms_bill(wb, rng, file_name):
    """表-08 分部分项工程和单价措施项目清单与计价表, chapters merged over code and name."""
    columns = [("序号", None), ("项目编码", None), ("项目名称", None), ("项目特征描述", None), ("计量单位", None),
               ("工程量", None), ("金额（元）", ["综合单价", "合价", "其中：暂估价"])]
    ncols = 9
    c_seq, c_code, c_name, c_feat, c_unit, c_qty, c_price = range(7)
    truth = Truth(file_name, "分部分项工程", "RuleImportBQItem", ["Code", "Description", "Unit", "QuantityExpr"])
    ws, w = forms_start(wb, rng, "分部分项工程", ncols, "分部分项工程和单价措施项目清单与计价表",
                        rng.choice([c_price, c_price + 1]), columns, True)
    seq = 0
    for letter, bigcode, cname, items in [BQ_CHAPTERS[5]] + rng.sample(BQ_CHAPTERS[:5], 2):
        forms_chapter(w, truth, ncols, c_code, c_name, cname, "Code")
        for code9, iname, unit in items[:3]:
            r = w.row
            seq += 1
            w.blank_row(ncols)
            w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
            w.put(r, c_code, code9 + "001")
            w.put(r, c_name, iname)
            w.put(r, c_feat, "1.%s\n2.%s" % tuple(rng.sample(FEATURES, 2)))
            w.put(r, c_unit, unit)
            qcell, qstyle, qtruth = quantity_cell(rng, round(rng.uniform(1, 3000), 2))
            w.put(r, c_qty, qcell, qstyle)
            w.put(r, c_price, round(rng.uniform(5, 900), 2), NUMBER_STYLES["0.00"])
            truth.add(r, "Item", {"Code": code9 + "001", "Description": iname, "Unit": unit, "QuantityExpr": qtruth})
            w.row += 1
        forms_subtotal(w, rng, ncols, c_name, rng.choice(["分部小计", "小计"]))
    forms_subtotal(w, rng, ncols, c_name, "本页小计")
    forms_total(w, rng, ncols, c_code, c_name)
    return ws, truth


def forms_total_measures(wb, rng, file_name):
    """表-11 总价措施项目清单与计价表."""
    columns = [("序号", None), ("项目编码", None), ("项目名称", None), ("计算基础", None), ("费率（%）", None),
               ("金额（元）", None), ("调整费率（%）", None), ("调整后金额（元）", None), ("备注", None)]
    ncols = len(columns)
    c_seq, c_code, c_name, c_base, c_rate, c_amount = range(6)
    truth = Truth(file_name, "总价措施项目", "RuleImportMeasureItem", ["Code", "Description"])
    ws, w = forms_start(wb, rng, "总价措施项目", ncols, "总价措施项目清单与计价表",
                        rng.choice([c_rate, c_amount, c_amount + 1]), columns, False)
    for seq, (code9, name, base, rate) in enumerate(MEASURES, 1):
        r = w.row
        w.blank_row(ncols)
        w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
        w.put(r, c_code, code9 + "001")
        w.put(r, c_name, name)
        w.put(r, c_base, base)
        w.put(r, c_rate, rate, NUMBER_STYLES["General"])
        w.put(r, c_amount, round(rng.uniform(1000, 90000), 2), NUMBER_STYLES["0.00"])
        truth.add(r, "Item", {"Code": code9 + "001", "Description": name})
        w.row += 1
    forms_total(w, rng, ncols, None, c_name)
    return ws, truth


def forms_unit_measures(wb, rng, file_name):
    """单价措施项目清单与计价表, its chapters merged over code and name."""
    columns = [("序号", None), ("项目编码", None), ("项目名称", None), ("项目特征描述", None), ("计量单位", None),
               ("工程量", None), ("金额（元）", ["综合单价", "合价"])]
    ncols = 8
    c_seq, c_code, c_name, c_feat, c_unit, c_qty, c_price = range(7)
    truth = Truth(file_name, "单价措施项目", "RuleImportMeasureItem", ["Code", "Description", "Unit", "QuantityExpr"])
    ws, w = forms_start(wb, rng, "单价措施项目", ncols, "单价措施项目清单与计价表", rng.choice([c_price, c_price + 1]),
                        columns, rng.random() < 0.5)
    seq = 0
    for chapter, items in [("脚手架工程", UNIT_MEASURES[:1]), ("混凝土模板及支架（撑）", UNIT_MEASURES[1:3]),
                           ("垂直运输", UNIT_MEASURES[3:4])]:
        forms_chapter(w, truth, ncols, c_code, c_name, chapter, "Code")
        for code9, name, unit in items:
            r = w.row
            seq += 1
            w.blank_row(ncols)
            w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
            w.put(r, c_code, code9 + "001")
            w.put(r, c_name, name)
            w.put(r, c_unit, unit)
            qcell, qstyle, qtruth = quantity_cell(rng, round(rng.uniform(1, 3000), 2))
            w.put(r, c_qty, qcell, qstyle)
            w.put(r, c_price, round(rng.uniform(5, 90), 2), NUMBER_STYLES["0.00"])
            truth.add(r, "Item", {"Code": code9 + "001", "Description": name, "Unit": unit, "QuantityExpr": qtruth})
            w.row += 1
    forms_subtotal(w, rng, ncols, c_name, "本页小计")
    forms_total(w, rng, ncols, c_code, c_name)
    return ws, truth


def forms_others(wb, rng, file_name):
    """表-12 其他项目清单与计价汇总表: "—" where an amount is not given, groups
    merged over 序号 and 项目名称 in some tables."""
    columns = [("序号", None), ("项目名称", None), ("金额（元）", None), ("结算金额（元）", None), ("备注", None)]
    ncols = len(columns)
    c_seq, c_name, c_amount, c_settled = range(4)
    truth = Truth(file_name, "其他项目", "RuleImportOtherItem", ["SequenceNo", "Description", "Amount", "SettledAmount"])
    ws, w = forms_start(wb, rng, "其他项目", ncols, "其他项目清单与计价汇总表", ncols - 2, columns, False)
    rows = [("1", "暂列金额", 100000.0), ("2", "暂估价", 50000.0), ("2.1", "材料（工程设备）暂估价/结算价", None),
            ("2.2", "专业工程暂估价/结算价", 50000.0), ("3", "计日工", 12345.6), ("4", "总承包服务费", 8000.0),
            ("5", "索赔与现场签证", None)]
    groups = rng.random() < 0.5
    for k, (sn, name, amount) in enumerate(rows):
        if groups and k in (0, 4):
            forms_chapter(w, truth, ncols, c_seq, c_name, "%s、%s" % ("一二"[k // 4], ["招标人部分", "投标人部分"][k // 4]),
                          "SequenceNo")
        r = w.row
        w.blank_row(ncols)
        w.put(r, c_seq, float(sn) if "." not in sn else sn, NUMBER_STYLES["General"] if "." not in sn else STYLE_TEXT)
        w.put(r, c_name, name)
        w.put(r, c_amount, amount if amount is not None else "—", NUMBER_STYLES["#,##0.00"] if amount else STYLE_TEXT)
        w.put(r, c_settled, "—")
        truth.add(r, "Item", {"SequenceNo": sn, "Description": name, "Amount": amount if amount else "",
                              "SettledAmount": ""})
        w.row += 1
    forms_total(w, rng, ncols, c_seq, c_name)
    return ws, truth


def forms_daywork(wb, rng, file_name):
    """表-12-4 计日工表: labour, materials and machines as sections merged over
    编号 and 项目名称, the amount split into 暂定 and 实际."""
    columns = [("编号", None), ("项目名称", None), ("单位", None), ("暂定数量", None), ("实际数量", None),
               ("综合单价（元）", None), ("合价（元）", ["暂定", "实际"])]
    ncols = 8
    c_seq, c_name, c_unit, c_qty, c_actual, c_price, c_planned = range(7)
    truth = Truth(file_name, "计日工", "RuleImportDayWorkItem",
                  ["SequenceNo", "Description", "Unit", "QuantityExpr", "ActualQuantity"])
    ws, w = forms_start(wb, rng, "计日工", ncols, "计日工表", rng.choice([c_price, c_planned]), columns, True)
    by_section = rng.random() < 0.3  # 101, 102 … 201 … instead of 1, 2 … in each section
    for gi, (gname, gunit, items) in enumerate(DAYWORK):
        forms_chapter(w, truth, ncols, c_seq, c_name, "%s、%s" % (CN_NUM[gi], gname), "SequenceNo")
        for k, item in enumerate(items, 1):
            name, unit = (item, gunit) if isinstance(item, str) else item
            r = w.row
            w.blank_row(ncols)
            sn = "%d%02d" % (gi + 1, k) if by_section else str(k)
            w.put(r, c_seq, float(sn), NUMBER_STYLES["General"])
            w.put(r, c_name, name)
            w.put(r, c_unit, unit)
            qcell, qstyle, qtruth = quantity_cell(rng, float(rng.choice([5, 10, 50, 100, 1250.5])))
            w.put(r, c_qty, qcell, qstyle)
            price = round(rng.uniform(10, 500), 2)
            w.put(r, c_price, price, NUMBER_STYLES["0.00"])
            w.put(r, c_planned, Formula("%s*%s", r, (c_qty, c_price)) if not isinstance(qcell, str) else 0.0)
            truth.add(r, "Item", {"SequenceNo": sn, "Description": name, "Unit": unit, "QuantityExpr": qtruth,
                                  "ActualQuantity": ""})
            w.row += 1
        forms_subtotal(w, rng, ncols, c_name, gname[:2] + "小计")
    forms_chapter(w, truth, ncols, c_seq, c_name, "四、企业管理费和利润", "SequenceNo")
    forms_total(w, rng, ncols, c_seq, c_name, "总计")
    return ws, truth


def forms_owner_materials(wb, rng, file_name, with_codes):
    """表-20 发包人提供材料和工程设备一览表, with the owner's material codes
    beside the number in the tables of bid-evaluation materials."""
    columns = [("序号", None)] + ([("材料编码", None)] if with_codes else []) + \
        [("材料（工程设备）名称、规格、型号", None), ("单位", None), ("数量", None), ("单价（元）", None),
         ("交货方式", None), ("送达地点", None), ("备注", None)]
    ncols = len(columns)
    c_seq = 0
    c_code = 1 if with_codes else None
    c_name, c_unit, c_qty, c_price, c_delivery = range(2 if with_codes else 1, 7 if with_codes else 6)
    truth = Truth(file_name, "发包人提供材料", "RuleImportOSM",
                  ["SequenceNo"] + (["PartACode"] if with_codes else []) + ["Description", "Unit", "Quantity"])
    ws, w = forms_start(wb, rng, "发包人提供材料", ncols, "发包人提供材料和工程设备一览表",
                        rng.choice([c_price, c_delivery]), columns, False)
    for seq, (code, name, unit) in enumerate(MATERIALS, 1):
        r = w.row
        w.blank_row(ncols)
        w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
        values = {"SequenceNo": str(seq), "Description": name, "Unit": unit}
        if with_codes:
            w.put(r, c_code, code)
            values["PartACode"] = code
        w.put(r, c_name, name)
        w.put(r, c_unit, unit)
        qcell, qstyle, values["Quantity"] = quantity_cell(rng, round(rng.uniform(1, 900), 2))
        w.put(r, c_qty, qcell, qstyle)
        w.put(r, c_price, round(rng.uniform(10, 5000), 2), NUMBER_STYLES["0.00"])
        w.put(r, c_delivery, rng.choice(["现场交货", "送货上门"]))
        w.put(r, c_delivery + 1, "施工现场")
        truth.add(r, type_of_unit(unit), values)
        w.row += 1
    forms_total(w, rng, ncols, c_seq, c_name)
    return ws, truth


def forms_provisional(wb, rng, file_name):
    """表-21 材料（工程设备）暂估单价及调整表."""
    columns = [("序号", None), ("材料（工程设备）名称、规格、型号", None), ("计量单位", None), ("数量", ["暂估", "确认"]),
               ("暂估（元）", ["单价", "合价"]), ("确认（元）", ["单价", "合价"]), ("差额±（元）", ["单价", "合价"]),
               ("备注", None)]
    ncols = len(flat_columns(columns))
    c_seq, c_name, c_unit = range(3)
    truth = Truth(file_name, "暂估价材料", "RuleImportProvisionalResource", ["Description", "Unit"])
    ws, w = forms_start(wb, rng, "暂估价材料", ncols, "材料（工程设备）暂估单价及调整表", rng.choice([5, 6, 7]),
                        columns, True)
    mats = [m for m in MATERIALS if m[2] not in ("工日", "台班")]
    for seq, (code, name, unit) in enumerate(mats, 1):
        r = w.row
        w.blank_row(ncols)
        w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
        w.put(r, c_name, name)
        w.put(r, c_unit, unit)
        w.put(r, 3, float(rng.randint(1, 300)), NUMBER_STYLES["General"])
        w.put(r, 5, round(rng.uniform(1, 900), 2), NUMBER_STYLES["0.00"])
        truth.add(r, "Item", {"Description": name, "Unit": unit})
        w.row += 1
    forms_total(w, rng, ncols, c_seq, c_name)
    return ws, truth


def forms_budget(wb, rng, file_name):
    """预算书 of norm items under the project lines: chapters merged over
    定额编号 and 子目名称, spaced subtotals and totals."""
    columns = [("序号", None), ("定额编号", None), ("子目名称", None), ("单位", None), ("工程量", None),
               ("单价（元）", None), ("合价（元）", None), ("其中（元）", ["人工费", "材料费", "机械费"])]
    ncols = 10
    c_seq, c_code, c_name, c_unit, c_qty, c_price, c_amount = range(7)
    truth = Truth(file_name, "预算书", "RuleImportNormItem", ["Code", "Description", "Unit", "QuantityExpr"])
    ws = wb.add_sheet("预算书", cell_overwrite_ok=True)
    w = SheetWriter(ws, 0, 0, "plain")
    title_row(w, ncols, "单位工程预算书")
    r = w.row
    w.merge(r, r, 0, 2, "建设单位：" + rng.choice(["某房地产开发有限公司", "某区教育局"]), STYLE_PLAIN)
    w.put(r, 7, "编制日期：2024年5月", STYLE_PLAIN)
    w.row += 1
    forms_project_line(w, rng, ncols, rng.choice([c_price, c_amount]))
    write_header(w, columns, True)
    seq = 0
    for letter, cname, items in NORM_CHAPTERS:
        forms_chapter(w, truth, ncols, c_code, c_name, cname, "Code")
        for code, name, unit in items[:3]:
            r = w.row
            seq += 1
            w.blank_row(ncols)
            w.put(r, c_seq, float(seq), NUMBER_STYLES["General"])
            w.put(r, c_code, code)
            w.put(r, c_name, name)
            w.put(r, c_unit, unit)
            qcell, qstyle, qtruth = quantity_cell(rng, round(rng.uniform(0.1, 90), 3))
            w.put(r, c_qty, qcell, qstyle)
            w.put(r, c_price, round(rng.uniform(100, 9000), 2), NUMBER_STYLES["0.00"])
            w.put(r, c_amount, Formula("%s*%s", r, (c_qty, c_price)) if not isinstance(qcell, str) else 0.0)
            truth.add(r, "Item", {"Code": code, "Description": name, "Unit": unit, "QuantityExpr": qtruth})
            w.row += 1
        forms_subtotal(w, rng, ncols, c_name, "分部小计")
    forms_total(w, rng, ncols, c_code, c_name)
    return ws, truth


def forms(out, index, seed):
    rng = random.Random(seed)
    file_name = "forms-%02d.xls" % index
    wb = xlwt.Workbook(encoding="utf-8")
    truths = [maker(wb, rng, file_name) for maker in
              (forms_bill, forms_total_measures, forms_unit_measures, forms_others, forms_daywork)]
    truths.append(forms_owner_materials(wb, rng, file_name, with_codes=index % 2 == 1))
    truths.append(forms_provisional(wb, rng, file_name))
    wb.save(os.path.join(out, file_name))
    budget_name = "forms-budget-%02d.xls" % index
    wb = xlwt.Workbook(encoding="utf-8")
    budget_truth = forms_budget(wb, rng, budget_name)
    wb.save(os.path.join(out, budget_name))
    return truths + [budget_truth]


# ---------------------------------------------------------------- the set

def tender(out, index, seed):
    rng = random.Random(seed)
    file_name = "tender-%02d.xls" % index
    wb = xlwt.Workbook(encoding="utf-8")
    truths = []
    if rng.random() < 0.8:
        cover_sheet(wb, rng, "封面")
    if rng.random() < 0.6:
        notes_sheet(wb, rng, "总说明")
    makers = [("分部分项" if rng.random() < 0.5 else "表-08 分部分项工程量清单", bill_sheet),
              ("总价措施" if rng.random() < 0.5 else "措施项目清单", measure_sheet),
              ("其他项目", other_sheet), ("计日工", daywork_sheet),
              ("发包人提供材料" if rng.random() < 0.5 else "评标材料", osm_sheet),
              ("暂估价材料", provisional_sheet)]
    for i, (sheet_name, maker) in enumerate(makers):
        if i > 0 and rng.random() < 0.3:
            continue
        ws, truth = maker(wb, rng, file_name, sheet_name)
        truths.append((ws, truth))
    wb.save(os.path.join(out, file_name))
    return truths


def budget(out, index, seed):
    rng = random.Random(seed)
    file_name = "budget-%02d.xls" % index
    wb = xlwt.Workbook(encoding="utf-8")
    if rng.random() < 0.7:
        cover_sheet(wb, rng, "封面")
    if rng.random() < 0.5:
        notes_sheet(wb, rng, "编制说明")
    ws, truth = norm_sheet(wb, rng, file_name, rng.choice(["预算书", "单位工程预算书", "定额计价"]))
    if rng.random() < 0.5:
        wb.add_sheet("工料机汇总").write(0, 0, "人材机汇总表")
    wb.save(os.path.join(out, file_name))
    return [(ws, truth)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1600)
    parser.add_argument("--tenders", type=int, default=40)
    parser.add_argument("--budgets", type=int, default=12)
    parser.add_argument("--forms", type=int, default=4)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    manifest = []
    work = [(tender, i, args.seed + i) for i in range(args.tenders)] + \
           [(budget, i, args.seed + 10000 + i) for i in range(args.budgets)] + \
           [(forms, i, args.seed + 20000 + i) for i in range(args.forms)]
    for maker, index, seed in work:
        for ws, truth in maker(args.out, index, seed):
            stem = "%s.%s" % (os.path.splitext(truth.workbook)[0], truth.rules[len("RuleImport"):])
            if stem + ".truth" in manifest:  # a second table of the kind in the workbook
                stem += "-2"
            path = os.path.join(args.out, stem + ".truth")
            truth.write(path)
            manifest.append(stem + ".truth")
    with open(os.path.join(args.out, "manifest.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(manifest) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
