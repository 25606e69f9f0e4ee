#!/usr/bin/env python3
"""Writes the whole-import benchmark's bill (BIFF8, through xlwt).

    make_large_bill.py FILE [ITEMS] [CHAPTERS]

One sheet "分部分项工程量清单" in the form of a tender's bill: a title, a
header of ten columns (序号, 项目编码, 项目名称, 项目特征描述, 计量单位,
工程量, 综合单价, 合价, 其中暂估价, 备注), then CHAPTERS chapter rows (code
"A.n", a name) each followed by its share of ITEMS bill items (a twelve-digit
code, a name, a description, a unit, a quantity, a price and an amount), and
a total row. Defaults: 58,799 items under 1,200 chapters, 60,000 rows under
the header.
"""
import sys

import xlwt

HEADER = ["序号", "项目编码", "项目名称", "项目特征描述", "计量单位", "工程量",
          "综合单价", "合价", "其中暂估价", "备注"]
NAMES = ["平整场地", "挖一般土方", "挖沟槽土方", "回填方", "垫层", "现浇构件钢筋",
         "矩形柱", "有梁板", "砖基础", "实心砖墙"]
UNITS = ["m2", "m3", "m3", "m3", "m3", "t", "m3", "m3", "m3", "m3"]


def main():
    path = sys.argv[1]
    items = int(sys.argv[2]) if len(sys.argv) > 2 else 58799
    chapters = int(sys.argv[3]) if len(sys.argv) > 3 else 1200
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("分部分项工程量清单")
    sheet.write(0, 0, "分部分项工程量清单与计价表")
    for col, text in enumerate(HEADER):
        sheet.write(2, col, text)
    row = 3
    number = 0
    for chapter in range(chapters):
        sheet.write(row, 1, "A.%d" % (chapter + 1))
        sheet.write(row, 2, "分部工程%d" % (chapter + 1))
        row += 1
        share = items // chapters + (1 if chapter < items % chapters else 0)
        for _ in range(share):
            kind = number % len(NAMES)
            number += 1
            quantity = round(10 + (number * 7919 % 100000) / 100.0, 2)
            price = round(50 + (number * 104729 % 50000) / 100.0, 2)
            sheet.write(row, 0, number)
            sheet.write(row, 1, "%012d" % (10101001000 + number))
            sheet.write(row, 2, NAMES[kind])
            sheet.write(row, 3, "1.部位:%d层" % (number % 30 + 1))
            sheet.write(row, 4, UNITS[kind])
            sheet.write(row, 5, quantity)
            sheet.write(row, 6, price)
            sheet.write(row, 7, round(quantity * price, 2))
            row += 1
    sheet.write(row, 2, "合计")
    book.save(path)


if __name__ == "__main__":
    main()
