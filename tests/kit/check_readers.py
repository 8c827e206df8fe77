"""Checks what trailmark-host reported for one case of tests/kit/check_readers.sh.

    check_readers.py CASE JSON

Each case names the scenarios that must fail, with a pattern their first
reason must match; every other scenario must pass. Exits 1 with one line
per difference."""
import json
import re
import sys

case, json_path = sys.argv[1:3]
problems = []

CASE = r"^reader-fuzz %s reader readers\.%s case \d+ \(%s\): bytes in .*; replay: trailmark-host --replay .*: "


def view(kind, section):
    return (r"the reader of %s section readers\.%s of kit_readers_view_%s\.dll writes into its view: 1 byte\(s\) "
            r"changed between byte (\d+) and byte \1 of \d+; a view is the file's bytes as trailmark holds them, "
            r"read-only" % (kind, section, kind))


FAILING = {
    # Only a case under the older version "0" reaches the migration branch.
    "migrates": {"reader-fuzz": CASE % ("rp4", "notes", r'[^)]* under the older version "0"')
                                + r"(access violation|illegal instruction|.*reads past the end of its view)"},
    "view-rp4": {name: "^" + view("rp4", "notes") for name in ("rp4-roundtrip", "rp4-deferred", "long-play")},
    "view-gst": {name: "^" + view("gst", "state") for name in ("gst-roundtrip", "long-play")},
}
MADE = r"truncated to 1 of 64 bytes, from bytes made for a section no save here carries"
PAST = r"the reader of %s section readers\.old of kit_readers_old_%s\.dll reads past the end of its view: at byte \d+ of 1: "
FAILING["old-rp4"] = {"reader-fuzz": CASE % ("rp4", "old", MADE) + PAST % ("rp4", "rp4")}
FAILING["old-gst"] = {"reader-fuzz": CASE % ("gst", "old", MADE) + PAST % ("gst", "gst")}
FAILING["view-rp4"]["reader-fuzz"] = CASE % ("rp4", "notes", "truncated to 1 of 16 bytes") + view("rp4", "notes")
FAILING["view-gst"]["reader-fuzz"] = CASE % ("gst", "state", "truncated to 1 of 5 bytes") + view("gst", "state")
SIBLING = (r"^reader-fuzz %s reader readers\.items sibling case \d+ \(its section as saved, after readers\.count's "
           r"reader got its case \d+: [^)]*\); seed and plugins as this run, no file kept: the reader of %s section "
           r"readers\.items of kit_readers_sibling_%s\.dll reads past the end of its view: at byte 16 of 16: ")
FAILING["sibling-rp4"] = {"reader-fuzz": SIBLING % ("rp4", "rp4", "rp4")}
FAILING["sibling-gst"] = {"reader-fuzz": SIBLING % ("gst", "gst", "gst")}

with open(json_path, encoding="utf-8") as f:
    run = json.load(f)
for s in run["scenarios"]:
    reasons = [line[len("trailmark-host: FAIL "):] for line in s["log"] if line.startswith("trailmark-host: FAIL ")]
    want = FAILING[case].get(s["name"])
    if want:
        if not (reasons and re.search(want, reasons[0])):
            problems.append("%s: reason %r" % (s["name"], reasons[:1]))
    elif not s["passed"]:
        problems.append("%s failed: %r" % (s["name"], reasons[:1]))

for p in problems:
    print("FAIL kit readers %s: %s" % (case, p))
sys.exit(1 if problems else 0)
