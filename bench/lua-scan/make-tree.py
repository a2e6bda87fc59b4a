#!/usr/bin/env python3
"""Fills a folder with Garry's Mod addons built from the corpus beside this
script, until it holds about the asked number of bytes. Every addon has the
usual lua/autorun and darkrp_modules layout; one addon in twenty-five also
carries the files with known faults, so the scan has findings to report
without being flooded by them."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
target, wanted = sys.argv[1], int(sys.argv[2])


def corpus(kind):
    folder = os.path.join(here, "corpus", kind)
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as handle:
            files[name] = handle.read()
    return files


clean, faulty = corpus("clean"), corpus("faulty")
places = {
    "sv_": "lua/autorun/server",
    "cl_": "lua/autorun/client",
    "sh_": "lua/darkrp_modules/{addon}",
}

written, index = 0, 0
while written < wanted:
    addon = "vorlane_addon_%05d" % index
    files = dict(clean)
    if index % 25 == 0:
        files.update(faulty)
    for name, text in files.items():
        folder = os.path.join(target, "addons", addon, places[name[:3]].format(addon=addon))
        os.makedirs(folder, exist_ok=True)
        body = "-- %s/%s\n%s" % (addon, name, text)
        with open(os.path.join(folder, name), "w", encoding="utf-8") as handle:
            handle.write(body)
        written += len(body.encode("utf-8"))
    index += 1
print(index, "addons,", written, "bytes")
