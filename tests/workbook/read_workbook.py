#!/usr/bin/env python3
"""Reads an .xlsx workbook with openpyxl, a real spreadsheet reader, and
prints what the tests check as JSON: every cell of the first sheet (value,
openpyxl data type, alignment), the column widths and the hyperlinks.

    read_workbook.py FILE
"""

import json
import sys

import openpyxl


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    rows = []
    for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row, max_col=max(sheet.max_column, 12)):
        rows.append([{
            "value": cell.value,
            "type": cell.data_type,
            "horizontal": cell.alignment.horizontal,
            "vertical": cell.alignment.vertical,
        } for cell in row])
    widths = {}
    for letter, dimension in sheet.column_dimensions.items():
        if dimension.width is not None and dimension.customWidth:
            for index in range(dimension.min, dimension.max + 1):
                widths[str(index)] = dimension.width
    json.dump({
        "sheets": len(book.worksheets),
        "rows": rows,
        "widths": widths,
        "hyperlinks": len(sheet._hyperlinks),
    }, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
