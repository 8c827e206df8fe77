"""Checks what trailmark-host reported for one case of tests/kit/check_long_play.sh.

    check_long_play.py CASE JSON JUNIT STDERR

Each case names the scenarios that must fail, with a pattern their first
reason must match; every other scenario must pass, and the sound plugin
must show the shapes it was asked for. Exits 1 with one line per difference."""
import json
import re
import sys
import xml.etree.ElementTree as ElementTree

case, json_path, junit_path, stderr_path = sys.argv[1:5]
problems = []


def check(ok, what):
    if not ok:
        problems.append(what)


NEW_CAREER = r"J5_HostCheck of kit_shapes_carries\.dll \(%s, (restore|load)\): shapes\.(rp4|gst): \d+ bookmark\(s\) of the previous career kept in a new one$"
# The first save of the shape that leaves the section out: a round trip's
# reader that got nothing, or a section saved before and not now.
WRITER_ZERO = (r'^rp4 (reader "shapes\.rp4" got absent in the restore of a round trip: its writer returned 0 when the '
               r'file was saved|section "shapes\.rp4" was saved up to .* in the game that file loses the section) '
               r'\(a save of the shape "%s"\).*call its empty\("shapes\.rp4"\)')
SLOW = r'^(rp4|gst) reader "slow\.(notes|state)" took \d+\.\d ms in the (restore|probe), more than 10 ms: the game\'s (restore|load) waits for it'
FAILING = {
    "sound": {},
    # A career's bookmarks kept where a file has none: damaged's own save's,
    # and long play's last save's (no-block's too where its worker ran a
    # scenario that saved before it).
    "carries": {"damaged": NEW_CAREER % "damaged", "long-play": NEW_CAREER % "long-play"},
    # The largest state (long play's second round) does not fit.
    "capacity": {"long-play": WRITER_ZERO % "largest"},
    # A 40-byte name does not decode: the section is dropped, and the
    # plugin's check against the largest sample says so.
    "name": {"long-play": r"J5_HostCheck of kit_shapes_name\.dll \(long-play, restore\): shapes\.rp4: restored 0 "
                          r"bookmark\(s\), the largest sample has 60$"},
    # The sample player's empty save (long play's second random round) not declared.
    "undeclared": {"long-play": WRITER_ZERO % "random"},
    # 1 MiB kept, or an event left open, at every save.
    "memory": {"long-play": r"^the process's private bytes grew steadily, by \d+\.\d MiB over rounds 7 to 24 \(\d+ KiB a round\)"},
    # Warned of, not failed; with --strict each scenario that restores or loads fails.
    "slow": {},
    "slow-strict": {name: SLOW for name in ("rp4-roundtrip", "rp4-deferred", "gst-roundtrip", "no-block", "damaged",
                                            "long-play")},
    "handles": {"long-play": r"^the process's handles grew steadily \((their count|the numbers of new handles)\), by "
                             r"\d+ over rounds 7 to 24: a writer or reader opens"},
}

with open(json_path, encoding="utf-8") as f:
    run = json.load(f)
failing = FAILING[case]
for s in run["scenarios"]:
    reasons = [line[len("trailmark-host: FAIL "):] for line in s["log"] if line.startswith("trailmark-host: FAIL ")]
    if s["name"] in failing:
        check(reasons and re.search(failing[s["name"]], reasons[0]), "%s: reason %r" % (s["name"], reasons[:1]))
    elif case == "carries" and s["name"] == "no-block" and reasons:
        check(re.search(NEW_CAREER % "no-block", reasons[0]), "no-block: reason %r" % reasons[:1])
    else:
        check(s["passed"], "%s failed: %r" % (s["name"], reasons[:1]))
check(run["passed"] is (not failing), "passed: %r" % run["passed"])

if case == "sound":
    log = {s["name"]: s["log"] for s in run["scenarios"]}
    lines = "\n".join(log.get("long-play", []))
    for want in ['(a save of the shape "empty")', "(declared empty at this save by J5_HostCheck)",
                 "a new career: files without a block, restored and loaded",
                 "trailmark-host: process: ",
                 'rp4 shapes.rp4 2644 of 2644',
                 "J5_HostCheck of kit_shapes_sound.dll 1.0.0 (long-play, restore): no failure"]:
        check(want in lines, "long-play: no line: %s" % want)
    for name in ("upgrade", "downgrade"):
        check(any("J5_HostCheck of kit_shapes_sound.dll" in line and "no failure" in line for line in log.get(name, [])),
              "%s: the check did not run" % name)

if case == "slow":
    # Each scenario that restores or loads has its warnings, whole, in the
    # JSON, in its JUnit test case's system-err, and on stderr.
    warned = {s["name"]: s["warnings"] for s in run["scenarios"]}
    for name in ("rp4-roundtrip", "rp4-deferred", "gst-roundtrip", "no-block", "damaged", "long-play"):
        check(warned.get(name) and all(re.search(SLOW, w) for w in warned[name]), "%s: warnings %r" % (name, warned.get(name)))
    check(not warned.get("exit"), "exit: warnings %r" % warned.get("exit"))
    # Each reader call's own time is in the JSON's deliveries.
    timed = {s["name"]: [d["microseconds"] for d in s["deliveries"]] for s in run["scenarios"]}
    check(any(us is not None and us >= 25000 for us in timed["rp4-roundtrip"]),
          "rp4-roundtrip: the deliveries' times %r" % timed["rp4-roundtrip"])
    cases = {c.get("name"): c for c in ElementTree.parse(junit_path).getroot().iter("testcase")}
    for name, warnings in warned.items():
        err = cases[name].find("system-err") if name in cases else None
        got = err.text.splitlines() if err is not None and err.text else []
        check(got == ["WARNING " + w for w in warnings], "%s: JUnit system-err %r" % (name, got))
    with open(stderr_path, encoding="utf-8", errors="replace") as f:
        said = f.read().replace("\r", "")
    total = sum(len(w) for w in warned.values())
    check("trailmark-host: %d warning(s) (--strict makes them fail):" % total in said, "stderr: no count of %d" % total)
    for name, warnings in warned.items():
        for w in warnings:
            check("trailmark-host: WARNING %s: %s" % (name, w) in said, "stderr: no %s warning %r" % (name, w))

for p in problems:
    print("FAIL kit long-play %s: %s" % (case, p))
sys.exit(1 if problems else 0)
