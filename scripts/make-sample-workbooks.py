#!/usr/bin/env python3
"""Writes the small workbooks of the Excel import (BIFF8, through xlwt).

    make-sample-workbooks.py DIR

DIR receives:
  sample-bill.xls  a tender's bill of the divisional works on the sheet
                   "分部分项工程量清单": two chapters, five items, a total row
                   (the bill that scripts/main.sh imports);
  sheets.xls       sheets 封面, 分部分项工程量清单表, 措施项目, for the dialog's
                   choice of a sheet per import kind;
  escape.xls       a bill on a sheet whose name holds "<", with an item code
                   holding markup (no item code to the rules: a test marks
                   the row by hand), for the escaping of the import log;
  owner.xls        sheets 甲方材料 and 甲方评标材料表, in this order, for the
                   sheet the bid-evaluation materials choose in each build;
  twins.xls        sheets "BILL", "bill", "x" and " x", names alike but for
                   letter case or a blank, each a bill of one item of its own,
                   for the sheet picked being the sheet imported.

The test fixtures under tests/Plugins/Modules/Importers/ImportFromExcel/fixtures are this script's output.
"""
import os
import sys

import xlwt

HEADER = ["序号", "项目编码", "项目名称", "项目特征描述", "计量单位", "工程量"]


def write_bill(sheet, title, rows):
    sheet.write(0, 0, title)
    for col, text in enumerate(HEADER):
        sheet.write(2, col, text)
    for r, row in enumerate(rows, start=3):
        for col, value in enumerate(row):
            if value is not None:
                sheet.write(r, col, value)


def sample_bill(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("分部分项工程量清单")
    write_bill(sheet, "分部分项工程量清单与计价表", [
        (None, "A.1", "土石方工程", None, None, None),
        ("1", "010101001001", "平整场地", "1.土壤类别:三类土", "m2", 420.5),
        ("2", "010101002001", "挖一般土方", "1.挖土深度:2m内", "m3", 1280.25),
        ("3", "010103001001", "回填方", "1.密实度:0.94", "m3", 860),
        (None, "A.4", "混凝土及钢筋混凝土工程", None, None, None),
        ("4", "010501001001", "垫层", "1.混凝土强度等级:C15", "m3", 36.8),
        ("5", "010515001001", "现浇构件钢筋", "1.钢筋种类:HRB400", "t", 12.345),
        (None, None, "合计", None, None, None),
    ])
    book.save(path)


def sheets(path):
    book = xlwt.Workbook(encoding="utf-8")
    book.add_sheet("封面").write(0, 0, "某住宅楼工程 招标工程量清单")
    write_bill(book.add_sheet("分部分项工程量清单表"), "分部分项工程量清单", [
        (None, "A.1", "土石方工程", None, None, None),
        ("1", "010101001001", "平整场地", None, "m2", 100),
    ])
    measures = book.add_sheet("措施项目")
    for col, text in enumerate(["序号", "项目编码", "项目名称", "计量单位"]):
        measures.write(0, col, text)
    measures.write(1, 0, "1")
    measures.write(1, 1, "011701001001")
    measures.write(1, 2, "综合脚手架")
    measures.write(1, 3, "项")
    book.save(path)


def escape(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("清单<1>")
    write_bill(sheet, "分部分项工程量清单", [
        (None, "A.1", "土石方工程", None, None, None),
        ("1", "010101001001<script>alert(1)</script>", "平整场地", None, "m2", 100),
        ("2", "010101002001", "挖一般土方 & <b>", None, "m3", 200),
    ])
    book.save(path)


def owner(path):
    book = xlwt.Workbook(encoding="utf-8")
    for name in ("甲方材料", "甲方评标材料表"):
        sheet = book.add_sheet(name)
        for col, text in enumerate(["序号", "材料编码", "名称及规格", "单位", "数量"]):
            sheet.write(0, col, text)
        for col, value in enumerate(["1", "C001", "水泥 P.O42.5", "t", 12.5]):
            sheet.write(1, col, value)
    book.save(path)


def twins(path):
    book = xlwt.Workbook(encoding="utf-8")
    for n, name in enumerate(("BILL", "bill", "x", " x"), start=1):
        # xlwt refuses names alike but for letter case; a workbook may hold them.
        sheet = book.add_sheet("sheet%d" % n)
        sheet.name = name
        write_bill(sheet, "分部分项工程量清单", [
            (None, "A.1", "土石方工程", None, None, None),
            ("1", "01010100100%d" % n, "第%d表的清单项" % n, None, "m2", 100 * n),
        ])
    book.save(path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-sample-workbooks.py DIR")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    sample_bill(os.path.join(folder, "sample-bill.xls"))
    sheets(os.path.join(folder, "sheets.xls"))
    escape(os.path.join(folder, "escape.xls"))
    owner(os.path.join(folder, "owner.xls"))
    twins(os.path.join(folder, "twins.xls"))


if __name__ == "__main__":
    main()
