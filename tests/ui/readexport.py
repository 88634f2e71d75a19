#!/usr/bin/env python3
"""Reads an exported list back as JSON for the export tests.

csv FILE:  {"bom": bool, "rows": [[field, ...], ...]} through Python's csv module.
xlsx FILE: {"frozen": "...", "rows": [[{"t": type, "v": value, "bold": bool,
            "fmt": number format}, ...], ...]} from the workbook's XML.
"""
import csv
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
BUILTIN_FORMATS = {0: "General", 14: "m/d/yyyy"}


def read_csv(path):
    with open(path, "rb") as f:
        raw = f.read()
    bom = raw.startswith(b"\xef\xbb\xbf")
    text = raw.decode("utf-8-sig")
    rows = list(csv.reader(text.splitlines(keepends=True)))
    return {"bom": bom, "rows": rows}


def col_index(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n - 1


def read_xlsx(path):
    z = zipfile.ZipFile(path)
    styles = ET.fromstring(z.read("xl/styles.xml"))
    formats = dict(BUILTIN_FORMATS)
    for nf in styles.findall("m:numFmts/m:numFmt", NS):
        formats[int(nf.get("numFmtId"))] = nf.get("formatCode")
    fonts = [f.find("m:b", NS) is not None for f in styles.findall("m:fonts/m:font", NS)]
    xfs = [(int(x.get("numFmtId", 0)), int(x.get("fontId", 0)))
           for x in styles.findall("m:cellXfs/m:xf", NS)]
    shared = []
    if "xl/sharedStrings.xml" in z.namelist():
        sst = ET.fromstring(z.read("xl/sharedStrings.xml"))
        shared = ["".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])) for si in sst.findall("m:si", NS)]
    sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    pane = sheet.find("m:sheetViews/m:sheetView/m:pane", NS)
    frozen = "" if pane is None else "%s:%s" % (pane.get("ySplit"), pane.get("state"))
    rows = []
    for row in sheet.findall("m:sheetData/m:row", NS):
        cells = []
        for c in row.findall("m:c", NS):
            while len(cells) < col_index(c.get("r")):
                cells.append(None)
            t = c.get("t", "n")
            fmt_id, font_id = xfs[int(c.get("s", 0))]
            v = c.find("m:v", NS)
            if t == "inlineStr":
                value = "".join(x.text or "" for x in c.iter("{%s}t" % NS["m"]))
            elif t == "s":
                value = shared[int(v.text)]
            else:
                value = None if v is None else v.text
            cells.append({"t": t, "v": value, "formula": c.find("m:f", NS) is not None,
                          "bold": fonts[font_id], "fmt": formats.get(fmt_id, str(fmt_id))})
        rows.append(cells)
    return {"frozen": frozen, "rows": rows}


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    out = read_csv(path) if kind == "csv" else read_xlsx(path)
    json.dump(out, sys.stdout, ensure_ascii=False)
