#!/usr/bin/env python3
"""Builds resources/cityarea.txt, the shipped division list (GB/T 2260, 2016-07-31 snapshot).

Input: v3/data.v3.txt from the npm package china-area-data 3.0.0 (pure data), e.g.
    npm pack china-area-data@3.0.0 && tar xzf china-area-data-3.0.0.tgz
    python3 tools/make_cityarea.py package/v3/data.v3.txt resources/cityarea.txt
Output: one division a line, "<six-digit code> <name>", CRLF line ends, GBK bytes.
Rows of 71 (Taiwan), 81 and 82 (Hong Kong, Macao) are left out.
"""
import re
import sys

src, dst = sys.argv[1], sys.argv[2]
rows = []
with open(src, encoding="utf-8") as f:
    for raw in f:
        line = raw.replace("\u3000", " ").strip()
        if not line:
            continue
        m = re.fullmatch(r"(\d{6})\s+(\S+)", line)
        if not m:
            raise SystemExit(f"unexpected line: {raw!r}")
        code, name = m.groups()
        if code[:2] in ("71", "81", "82"):
            continue
        rows.append(f"{code} {name}\r\n")
data = "".join(rows).encode("gbk")
with open(dst, "wb") as f:
    f.write(data)
print(f"{len(rows)} lines, {len(data)} bytes")
