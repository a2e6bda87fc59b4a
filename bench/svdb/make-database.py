#!/usr/bin/env python3
"""Writes an sv.db shaped like a busy DarkRP server's: ten tables, a million
rows in all, with short and long texts, numbers, reals, NULLs and blobs."""
import random
import sqlite3
import sys

path, rows_per_table = sys.argv[1], int(sys.argv[2])
random.seed(11)
names = ["Jean", "Marie", "Lucas", "Chloé", "Hugo", "Léa", "Nathan", "Emma", "Louis", "Camille"]
tables = {
    "darkrp_player": ("uid INTEGER PRIMARY KEY, rpname TEXT, salary INTEGER, wallet INTEGER",
                      lambda i: (76561198000000000 + i, "%s %d" % (random.choice(names), i), 45, random.randint(0, 10**7))),
    "darkrp_position": ("id INTEGER PRIMARY KEY, map TEXT, type TEXT, x REAL, y REAL, z REAL",
                        lambda i: (i, "rp_downtown_v4c_v2", random.choice("JSTZ"), random.uniform(-8000, 8000),
                                   random.uniform(-8000, 8000), random.uniform(-500, 500))),
    "darkrp_door": ("idx INTEGER, map TEXT, title TEXT, isLocked INTEGER, isDisabled INTEGER",
                    lambda i: (i, "rp_downtown_v4c_v2", "Porte %d" % i, i % 2, 0)),
    "darkrp_doorjobs": ("idx INTEGER, map TEXT, job TEXT", lambda i: (i, "rp_downtown_v4c_v2", "TEAM_POLICE")),
    "playerpdata": ("infoid TEXT NOT NULL PRIMARY KEY, value TEXT",
                    lambda i: ("%d[vorlane_bank]" % (76561198000000000 + i), str(random.randint(0, 10**6)))),
    "utime": ("id INTEGER PRIMARY KEY, player INTEGER NOT NULL, totaltime INTEGER NOT NULL, lastvisit INTEGER NOT NULL",
              lambda i: (i, 76561198000000000 + i, random.randint(0, 10**7), 1700000000 + i)),
    "vorlane_inventory": ("steamid TEXT PRIMARY KEY, items TEXT NOT NULL",
                          lambda i: (str(76561198000000000 + i),
                                     '{"weapon_ak472": %d, "notes": "%s"}' % (i % 7, "x" * random.randint(0, 900)))),
    "vorlane_bank_log": ("id INTEGER PRIMARY KEY, steamid TEXT, delta INTEGER, at REAL, note",
                         lambda i: (i, str(76561198000000000 + i % 5000), random.randint(-5000, 5000), 1.7e9 + i / 3,
                                    None if i % 3 else "dépôt")),
    "ulib_bans": ("steamid TEXT PRIMARY KEY, reason TEXT, unban INTEGER, admin TEXT",
                  lambda i: ("STEAM_0:1:%d" % i, "RDM répété", 0, "Console")),
    "wire_expression2_stats": ("chip TEXT, ops INTEGER, snapshot BLOB",
                               lambda i: ("e2_%d" % i, random.randint(0, 20000), random.randbytes(random.randint(0, 256)))),
}
connection = sqlite3.connect(path)
for name, (columns, row) in tables.items():
    connection.execute("CREATE TABLE %s (%s)" % (name, columns))
    marks = ", ".join("?" * len(row(0)))
    connection.executemany("INSERT INTO %s VALUES (%s)" % (name, marks), (row(i) for i in range(rows_per_table)))
connection.commit()
connection.close()
