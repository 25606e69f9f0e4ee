#!/usr/bin/env python3
"""The naive import the whole-import benchmark is held against.

    naive_import.py BILL DATABASE

Reads the bill's first sheet with xlrd and inserts every row whose second
cell is a twelve-digit code into a new SQLite table, in one transaction:
what a short script would do, with no recognition, no checks and no project.
"""
import re
import sqlite3
import sys

import xlrd

CODE = re.compile(r"^\d{12}$")


def main():
    book = xlrd.open_workbook(sys.argv[1])
    sheet = book.sheet_by_index(0)
    db = sqlite3.connect(sys.argv[2])
    db.execute("CREATE TABLE BQItem (ID INTEGER PRIMARY KEY, Code TEXT, Description TEXT, "
               "Unit TEXT, QuantityExpr TEXT, Quantity REAL)")
    rows = []
    for r in range(sheet.nrows):
        values = sheet.row_values(r)
        code = str(values[1]).strip()
        if CODE.match(code):
            quantity = values[5]
            rows.append((code, values[2], values[4], str(quantity), float(quantity or 0)))
    with db:
        db.executemany("INSERT INTO BQItem (Code, Description, Unit, QuantityExpr, Quantity) "
                       "VALUES (?, ?, ?, ?, ?)", rows)
    db.close()
    print(len(rows))


if __name__ == "__main__":
    main()
