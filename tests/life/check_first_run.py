#!/usr/bin/env python3
"""What the first run of a day-in-the-life scenario must have left behind: the
settings file (GBK, CR LF, the day's settings), log.txt (the cleanup report and
the scheduled size line, GBK, CR LF) and the stand-in's record (the login and
the four cleanup statements on one connection, one after another).

Usage: check_first_run.py SETTINGS LOG_TXT RECORD SERVER PASSWORD DATABASE HOUR MINUTE SECOND
Prints each problem and exits 1 when there is one.
"""
import re, sys
settings, activity, record, server, password, database, hour, minute, second = sys.argv[1:]
problems = []

raw = open(settings, "rb").read()
text = raw.decode("gbk")
if "\n" in text.replace("\r\n", "") or "\r" in text.replace("\r\n", ""):
    problems.append("settings file lines do not all end in CR LF")
sections, current = {}, None
for line in text.split("\r\n"):
    if line.startswith("[") and line.endswith("]"):
        current = sections.setdefault(line[1:-1], {})
    elif "=" in line and current is not None:
        key, value = line.split("=", 1)
        current[key] = value
expected = {
    "配置": {"ip": server, "用户名": "sa", "密码": password, "是否挂机": "是", "指定库": database},
    "定时配置": {"模式": "每天一次", "时": hour, "分": minute, "秒": second},
}
for section, keys in expected.items():
    for key, value in keys.items():
        got = sections.get(section, {}).get(key)
        if got != value:
            problems.append(f"[{section}] {key}={got!r}, expected {value!r}")

log = open(activity, "rb").read().decode("gbk")
time_re = r"\d{4}年\d{1,2}月\d{1,2}日(\d{1,2}时)?(\d{1,2}分)?(\d{1,2}秒)?"
if not re.search(rf"^{time_re}  {re.escape(database)}清理完毕，共释放了-?[\d.]+[KMG]B\r$", log, re.M):
    problems.append("log.txt lacks the cleanup report line")
if not re.search(rf"^{time_re}  {re.escape(database)}检测到日志大小-?[\d.]+[KMG]B\r$", log, re.M):
    problems.append("log.txt lacks the size line")
if not log.endswith("\r\n"):
    problems.append("log.txt does not end with CR LF")

events = [line.rstrip("\n").split("\t") for line in open(record, encoding="utf-8")]
if not any(e[0] == "LOGIN" and e[2] == "sa" and e[3] == password and e[-1] == "ok" for e in events):
    problems.append("no accepted login of sa in the stand-in's record")
wanted = [f"ALTER DATABASE {database} SET RECOVERY SIMPLE ",
          f"USE {database}",
          f"DBCC SHRINKFILE (N'{database}_log' , 0, TRUNCATEONLY)",
          f"ALTER DATABASE {database} SET RECOVERY FULL"]
statements = [(e[1], e[2]) for e in events if e[0] == "SQL" and len(e) >= 3]
found = [i for i, (_, sql) in enumerate(statements) if sql in wanted]
sequence = [statements[i][1] for i in found]
if sequence != wanted:
    problems.append(f"cleanup statements in the record: {sequence!r}")
elif len({statements[i][0] for i in found}) != 1:
    problems.append("the cleanup statements came on more than one connection")
elif found != list(range(found[0], found[0] + 4)):
    problems.append("other statements came between the cleanup statements")

for p in problems:
    print("  " + p, file=sys.stderr)
sys.exit(1 if problems else 0)
