"""Checks what trailmark-host reported for one case of tests/kit/check_kit.sh.

    check_kit.py CASE JSON [JUNIT]

CASE names the run: sound (kit_good.dll, --then its second build), bad,
overflow, veto; checked-sound (a plugin whose J5_HostCheck passes, --then
itself), checked-drops (one whose check fails); insist-* (kit_insist_*.dll:
empty state, given sample state, excused, stopping); downgrade-refused and
upgrade-refused (a GST reader that refuses the other build's format in
the probe); probe-needs-own (one that refuses a file without its own
section); or one of FAULTS. Exits 1
with one line per difference."""
import json
import re
import sys
import xml.etree.ElementTree as ElementTree

case, json_path = sys.argv[1], sys.argv[2]
junit_path = sys.argv[3] if len(sys.argv) > 3 else None
problems = []


def check(ok, what):
    if not ok:
        problems.append(what)


with open(json_path, encoding="utf-8") as f:
    run = json.load(f)
scenarios = {s["name"]: s for s in run["scenarios"]}
refused = {r["section"]: r["reason"] for r in run["registrations"] if r["result"] == "refused"}


def statuses(scenario, kind, phase):
    return {(d["section"], d["status"]) for d in scenarios[scenario]["deliveries"]
            if d["kind"] == kind and d["phase"] == phase}


# The plugins of crashes.c: the scenarios each fault must fail, with the
# pattern of its first reason (what ran, the fault, where); every other
# scenario must pass, which shows the rest ran on in a new worker. Under
# Wine on qemu a read of address 0 is raised as an illegal instruction.
def crash(callback, names, dll):
    return r"^%s: (%s) \(exception 0x[0-9a-f]{8}\) at %s\+0x[0-9a-f]+$" % (re.escape(callback), names, re.escape(dll))


ENDED = r"the process ended \(exit status 0\) before the scenario did"
FAULTS = {
    "fault-null-view": {
        "no-block": crash("rp4 reader fault.notes (restore of no-block.rp4, no section)",
                          "access violation|illegal instruction", "kit_fault_null_view.dll"),
        "damaged": crash("rp4 reader fault.notes (restore of damaged.rp4, damaged block)",
                         "access violation|illegal instruction", "kit_fault_null_view.dll")},
    "fault-exit": {
        "gst-roundtrip": r"^gst writer fault\.state \(save of gst-roundtrip\.gst\): " + ENDED,
        "damaged": r"^gst writer fault\.state \(save of damaged\.gst\): " + ENDED},
    "fault-hang": {
        "damaged": r"^rp4 reader fault\.notes \(restore of damaged\.rp4, damaged block\): did not return within 3 s"},
    "fault-recursion": {
        "no-block": crash("rp4 reader fault.notes (restore of no-block.rp4, no section)", "stack overflow",
                          "kit_fault_recursion.dll"),
        "damaged": crash("rp4 reader fault.notes (restore of damaged.rp4, damaged block)", "stack overflow",
                         "kit_fault_recursion.dll")},
}


def check_fault(failing):
    check(run["passed"] is False, "passed")
    check(list(scenarios) == ["rp4-roundtrip", "rp4-deferred", "gst-roundtrip", "no-block", "damaged", "exit"],
          "scenarios: %s" % list(scenarios))
    for name, s in scenarios.items():
        first = next((line[len("trailmark-host: FAIL "):] for line in s["log"]
                      if line.startswith("trailmark-host: FAIL ")), None)
        if name in failing:
            check(first is not None and re.search(failing[name], first), "%s: reason %r" % (name, first))
        else:
            check(s["passed"], "%s failed: %r" % (name, first))


if case == "sound":
    check(run["passed"] is True, "the sound plugin did not pass: %s" %
          [s["name"] for s in run["scenarios"] if not s["passed"]])
    check(list(scenarios) == ["rp4-roundtrip", "rp4-deferred", "gst-roundtrip", "no-block", "damaged",
                              "upgrade", "downgrade", "long-play", "reader-fuzz", "exit"], "scenarios: %s" % list(scenarios))
    # Long play: a hundred saves of each kind, the block's growth and the slowest writer reported.
    long_log = scenarios["long-play"]["log"]
    for pattern in [r"100 saves and restores of each kind in one process",
                    r"rp4 block: \d+ bytes at save 1, \d+ at the last; largest \d+, at save \d+",
                    r"gst block: \d+ bytes at save 1", r'slowest writer call: (rp4|gst) writer "good\.\w+", \d+\.\d{3} ms']:
        check(any(re.search(pattern, line) for line in long_log), "long-play: no line %r" % pattern)
    check(sum(d["section"] == "good.notes" and d["status"] == "present" for d in scenarios["long-play"]["deliveries"])
          == 100, "long-play: good.notes not restored 100 times")
    check(not refused, "refused: %s" % refused)
    # One restore each; rp4-deferred restores two files.
    for name in ["rp4-roundtrip", "rp4-deferred"]:
        check(statuses(name, "rp4", "restore") == {("good.notes", "present"), ("good.extra", "absent")},
              "%s: %s" % (name, statuses(name, "rp4", "restore")))
    check(len(scenarios["rp4-deferred"]["deliveries"]) == 4, "rp4-deferred: not two restores")
    check(sum("writers ran at the close" in line for line in scenarios["rp4-deferred"]["log"]) == 2,
          "rp4-deferred: the blocks were not built at the close")
    check(any("writers ran right after the base write" in line for line in scenarios["rp4-roundtrip"]["log"]),
          "rp4-roundtrip: the block was not built right after the base write")
    for phase in ["probe", "commit"]:
        check(statuses("gst-roundtrip", "gst", phase) == {("good.state", "present")},
              "gst-roundtrip %s: %s" % (phase, statuses("gst-roundtrip", "gst", phase)))
    check(statuses("no-block", "rp4", "restore") == {("good.notes", "absent"), ("good.extra", "absent")},
          "no-block rp4")
    check(statuses("no-block", "gst", "commit") == {("good.state", "absent")}, "no-block gst commit")
    # Only other-plugin.gst, whose block holds another plugin's section, has a probe.
    check(statuses("no-block", "gst", "probe") == {("good.state", "absent")}, "no-block gst probe")
    check([d["returned"] for d in scenarios["no-block"]["deliveries"] if d["phase"] == "probe"] == [1],
          "no-block: the probe of another plugin's file")
    check(sum(d["phase"] == "restore" for d in scenarios["no-block"]["deliveries"]) == 4,
          "no-block: not two restores of two readers")
    check(statuses("damaged", "rp4", "restore") == {("good.notes", "invalid"), ("good.extra", "invalid")},
          "damaged rp4: %s" % statuses("damaged", "rp4", "restore"))
    check(statuses("damaged", "gst", "commit") == {("good.state", "absent")}, "damaged gst commit")
    check(not statuses("damaged", "gst", "probe"), "damaged: GST readers called in the probe")
    check(any("told -1" in line for line in scenarios["damaged"]["log"]), "damaged: the GST load was not refused")
    # The second build reads what the first wrote: its version and format.
    seen = [(d["section"], d["phase"], d["version"], d["format"]) for d in scenarios["upgrade"]["deliveries"]
            if d["status"] == "present"]
    check(sorted(seen) == [("good.notes", "restore", "1.0", 1), ("good.state", "commit", "1.0", 1),
                           ("good.state", "probe", "1.0", 1)], "upgrade: %s" % seen)
    check(any("in place of" in line for line in scenarios["upgrade"]["log"]),
          "upgrade: the log does not say which plugin the second build replaced")
    for d in scenarios["gst-roundtrip"]["deliveries"]:
        check(d["returned"] == 1 and d["length"] == 8, "gst-roundtrip delivery %s" % d)
elif case == "bad":
    check(run["passed"] is False, "passed with refused registrations")
    # A registration of another abi, or one made from inside a writer, has
    # none of its strings read, not even its name: each shows as a nameless
    # refusal (the latter once a save), beside the empty name's.
    nameless = sorted({r["reason"] for r in run["registrations"] if r["result"] == "refused" and r["section"] == ""})
    check(len(nameless) == 3 and any("abi" in why for why in nameless)
          and any("inside a writer" in why for why in nameless),
          "bad.abi, the empty name and bad.during-delivery were not refused, nameless, with their reasons: %s"
          % nameless)
    expected = ["bad.no-version", "bad.name-longer-than-thirty-one", "bad.long-version",
                "bad.version-syntax", "bad.format-zero", "bad.no-callbacks", "bad.capacity-zero",
                "Bad.Upper-Case", "bad.nested", "bad.over-budget", "bad.fill-32"]
    for name in expected:
        check(name in refused and refused[name], "%r was not refused with a reason" % name)
    reasons = [refused.get(name) for name in expected] + nameless
    expected += ["", "", ""]
    check(len(set(reasons)) == len(expected), "the reasons are not all different: %s" % reasons)
    check(all(not s["passed"] for s in run["scenarios"]), "a scenario passed despite the refusals")
elif case == "overflow":
    for name in ["rp4-roundtrip", "rp4-deferred", "damaged"]:
        check(not scenarios[name]["passed"], "%s passed with an overflowing writer" % name)
    check(any("more than its capacity" in line for line in scenarios["rp4-roundtrip"]["log"]),
          "rp4-roundtrip: no line about the capacity")
    check(scenarios["gst-roundtrip"]["passed"], "gst-roundtrip failed without a GST section")
elif case == "veto":
    check(not scenarios["gst-roundtrip"]["passed"], "gst-roundtrip passed although the reader vetoed")
    check(statuses("gst-roundtrip", "gst", "commit") == {("veto.state", "absent")}, "veto: commit phase")
    check([d["returned"] for d in scenarios["gst-roundtrip"]["deliveries"] if d["phase"] == "probe"] == [0],
          "veto: the probe's returned value")
    check(scenarios["rp4-roundtrip"]["passed"], "rp4-roundtrip failed without an RP4 section")
elif case == "checked-sound":
    check(run["passed"] is True, "the sound checked plugin did not pass: %s" %
          [s["name"] for s in run["scenarios"] if not s["passed"]])
    # "upgrade": the check in the fresh process that restores and loads.
    for name, moment in [("rp4-roundtrip", "restore"), ("gst-roundtrip", "load"), ("no-block", "restore"),
                         ("damaged", "load"), ("upgrade", "restore"), ("upgrade", "load")]:
        # Both builds are named kit_checked_sound.dll: the line says which (its manifest version).
        line = "J5_HostCheck of kit_checked_sound.dll 1.0.0 (%s, %s): no failure" % (name, moment)
        check(any(line in entry for entry in scenarios[name]["log"]), "%s: no line %r" % (name, line))
    # reader-fuzz, on by default: every case of both sections reached its reader.
    for line in ["rp4 reader checked.notes: 300 cases from its 27 saved bytes, none crashed",
                 "gst reader checked.state: 300 cases from its 5 saved bytes, none crashed"]:
        check(any(line in entry for entry in scenarios["reader-fuzz"]["log"]), "reader-fuzz: no line %r" % line)
elif case == "checked-drops":
    # The reader drops its RP4 section: only the plugin's own check can tell.
    line = ("FAIL J5_HostCheck of kit_checked_drops.dll (rp4-roundtrip, restore): "
            "checked.notes: kept 0 byte(s), the writer saved 27")
    check(not scenarios["rp4-roundtrip"]["passed"], "rp4-roundtrip passed although the check failed")
    check(any(line in entry for entry in scenarios["rp4-roundtrip"]["log"]), "rp4-roundtrip: no line %r" % line)
    check(scenarios["gst-roundtrip"]["passed"], "gst-roundtrip failed, though its reader keeps its data")
elif case in ("renamed", "renamed-allowed"):
    # Build 3 renamed good.notes: what build 1 saved there is lost on the
    # way up, and what build 3 saved under its new name on the way down.
    lost = {"upgrade": "section good.notes, written by build 1.0.0, is read by no section of build 3.0.0",
            "downgrade": "section good.memo, written by build 3.0.0, is read by no section of build 1.0.0"}
    for name, line in lost.items():
        if case == "renamed":
            check([f["reason"] for f in scenarios[name]["failures"]] ==
                  [line + " (--allow-dropped %s if the loss is meant)" % line.split(",")[0][len("section "):]],
                  "%s: %s" % (name, scenarios[name]["failures"]))
        else:
            check(scenarios[name]["passed"], "%s failed: %s" % (name, scenarios[name]["failures"]))
            check(any(line in entry and "--allow-dropped" in entry for entry in scenarios[name]["log"]),
                  "%s: the allowed loss is not in the log" % name)
    for name, s in scenarios.items():
        check(s["passed"] or name in lost, "%s failed: %s" % (name, s["failures"]))
elif case in ("stall", "stall-strict", "sole-stall", "sole-stall-strict"):
    # Each writer is timed alone, the save's first too: fault.stall is the
    # save's second writer, and fault.notes of sole-stall its only one.
    sole = case.startswith("sole-")
    slow = r'^rp4 writer "fault\.%s" took \d+\.\d ms, more than 10 ms' % ("notes" if sole else "stall")
    big = r"^rp4-roundtrip\.rp4: a block of \d+ bytes, above 256 KiB"
    check(list(scenarios) == ["rp4-roundtrip", "exit"], "scenarios: %s" % list(scenarios))
    writes = scenarios["rp4-roundtrip"]["writes"]
    check([(w["section"], w["written"], w["first_in_save"]) for w in writes if w["kind"] == "rp4"] ==
          [("fault.notes", 5, False)] + ([] if sole else [("fault.stall", 300000, False)]), "writes: %s" % writes)
    # Alone, the quick first writer's time is its own: far below 10 ms.
    quick = [w["microseconds"] for w in writes if w["section"] == "fault.notes"]
    check(sole or (quick and max(quick) < 10000), "the quick writer took %s us" % quick)
    if case in ("stall", "sole-stall"):
        check(run["passed"] is True, "the warnings failed without --strict")
        warnings = [line[len("trailmark-host: WARNING "):] for line in scenarios["rp4-roundtrip"]["log"]
                    if line.startswith("trailmark-host: WARNING ")]
    else:
        warnings = [f["reason"] for f in scenarios["rp4-roundtrip"]["failures"]]
        check(all(w.endswith(" (--strict)") for w in warnings), "failures: %s" % warnings)
    if sole:
        check(len(warnings) == 1 and re.search(slow, warnings[0]), "warnings: %s" % warnings)
    else:
        check(len(warnings) == 2 and re.search(big, warnings[0]) and re.search(slow, warnings[1]),
              "warnings: %s" % warnings)
elif case.startswith("insist-"):
    failures = {name: [f["reason"] for f in s["failures"]] for name, s in scenarios.items()}
    advice = "put sample state in place when it is called with the moment \"save\""
    if case in ("insist-sampled", "insist-allowed"):
        check(run["passed"] is True, "failed: %s" % failures)
    if case == "insist-allowed":
        check(any("(allowed by --allow-empty)" in line for line in scenarios["rp4-roundtrip"]["log"]),
              "rp4-roundtrip: the excused section is not in the log")
    if case == "insist-sampled":
        # Its readers got the sample state back, and reader-fuzz had cases.
        for name, kind in [("rp4-roundtrip", "rp4"), ("gst-roundtrip", "gst")]:
            check({d["status"] for d in scenarios[name]["deliveries"] if d["kind"] == kind} == {"present"},
                  "%s: %s" % (name, scenarios[name]["deliveries"]))
        check(any("insist.state: 20 cases" in line for line in scenarios["reader-fuzz"]["log"]), "reader-fuzz: no cases")
    if case == "insist-empty":
        # Each round trip names what stayed empty and how to give the kit data.
        want = {"rp4-roundtrip": ['rp4 reader "insist.notes" got absent', 'rp4 writer "insist.log" returned 0'],
                "rp4-deferred": ['rp4 reader "insist.notes" got absent', 'rp4 writer "insist.log" returned 0'] * 2,
                "gst-roundtrip": ['gst reader "insist.state" got absent'],
                "reader-fuzz": ["rp4 reader insist.notes: no case", "gst reader insist.state: no case"]}
        for name, starts in want.items():
            got = failures[name]
            check(len(got) == len(starts) and all(f.startswith(w) and advice in f and "--allow-empty" in f
                                                  for f, w in zip(got, starts)), "%s: %s" % (name, got))
        check(scenarios["no-block"]["passed"] and scenarios["damaged"]["passed"], "no-block or damaged failed")
    if case in ("insist-long-gst", "insist-long-rp4"):
        # Long play holds both kinds' round trips to the same check.
        kind = case[-3:]
        first = {"gst": 'gst reader "insist.state" got absent in the commit of a round trip: its writer returned 0',
                 "rp4": 'rp4 reader "insist.notes" got absent in the restore of a round trip: its writer returned 0'}[kind]
        for name, s in scenarios.items():
            check(s["passed"] == (name != "long-play"), "%s: %s" % (name, failures[name]))
        got = failures["long-play"]
        check(len(got) == 2 and got[0].startswith(first) and advice in got[0] and
              got[1].startswith("long play stopped at its save 1 of 3"), "long-play: %s" % got)
    if case == "insist-stops":
        stopped = ('rp4 section "insist.notes" was saved up to this process\'s save 1 (rp4-roundtrip.rp4) and not in '
                   'its save 2 (rp4-deferred-a.rp4)')
        check(scenarios["rp4-roundtrip"]["passed"], "rp4-roundtrip failed: %s" % failures["rp4-roundtrip"])
        check(failures["rp4-deferred"] and failures["rp4-deferred"][0].startswith(stopped),
              "rp4-deferred: %s" % failures["rp4-deferred"])
        check(sum(stopped in f for f in failures["rp4-deferred"]) == 1, "the stop is named more than once")
elif case == "nested":
    # Each call trailmark refuses or ignores from a callback fails the
    # scenario, naming the callback that made it.
    reasons = {name: [f["reason"] for f in s["failures"]] for name, s in scenarios.items()}
    want = {"rp4-roundtrip": [r"^rp4 reader nested\.notes \(restore of rp4-roundtrip\.rp4, section present\) called the "
                              r"GST IO table's load\(\): trailmark refuses it",
                              r'^registration of an rp4 section refused: .* \(called by rp4 reader '
                              r"nested\.notes \(restore of rp4-roundtrip\.rp4"],
            "gst-roundtrip": [r"^gst writer nested\.state \(save of gst-roundtrip\.gst\) called the GST IO table's "
                              r"capture\(\): trailmark ignores it"]}
    for name, patterns in want.items():
        for pattern in patterns:
            check(any(re.search(pattern, r) for r in reasons[name]), "%s: no %r in %s" % (name, pattern, reasons[name]))
    # no-block saves nothing and hands its readers no section: no such call.
    check(reasons["no-block"] == [], "no-block failed: %s" % reasons["no-block"])
elif case == "long-play-grows":
    # 31 records fit; the 32nd save in a row finds the section full.
    for name, s in scenarios.items():
        check(s["passed"] == (name != "long-play"), "%s: %s" % (name, s["failures"]))
    reasons = [f["reason"] for f in scenarios["long-play"]["failures"]]
    check(reasons and reasons[-1].startswith("long play stopped at its save 32 of 100"), "long-play: %s" % reasons)
    check(any(r.startswith('rp4 section "grows.laps" was saved up to this process\'s save ') for r in reasons),
          "long-play: the stop is not named: %s" % reasons)
elif case in ("downgrade-refused", "upgrade-refused"):
    failing = "downgrade" if case == "downgrade-refused" else "upgrade"
    for name, s in scenarios.items():
        check(s["passed"] == (name != failing), "%s: %s" % (name, s["failures"]))
    reason = {"downgrade": 'gst reader "good.state" of the older build refused the newer build\'s file in the probe',
              "upgrade": 'gst reader "good.state" refused the file in the probe'}[failing]
    check(any(f["reason"].startswith(reason) for f in scenarios[failing]["failures"]),
          "%s: %s" % (failing, scenarios[failing]["failures"]))
elif case == "probe-needs-own":
    # Only the file with another plugin's block has a probe without its section.
    for name, s in scenarios.items():
        check(s["passed"] == (name != "no-block"), "%s: %s" % (name, s["failures"]))
    check(any(f["reason"].startswith('gst reader "good.state" refused, in the probe, other-plugin.gst, whose block '
                                     "holds only another plugin's sections")
              for f in scenarios["no-block"]["failures"]), "no-block: %s" % scenarios["no-block"]["failures"])
elif case in ("hoards", "hoards-alone", "hoards-strict"):
    # hoards.notes reserves 1048416 bytes and writes 16.
    far = ("rp4 hoards.notes writer's capacity of 1048416 bytes is far above its largest write, 16 bytes "
           "(8 times or more, and 64 KiB more)")
    rp4_scenarios = ["rp4-roundtrip", "rp4-deferred", "damaged"]
    for name in rp4_scenarios:
        check(any(line.startswith("trailmark-host: largest write against capacity: ") and "rp4 hoards.notes 16 of 1048416"
                  in line for line in scenarios[name]["log"]), "%s: no largest write line" % name)
    if case == "hoards":
        # The refusal of kit_good's section names the plugin that took the budget.
        holder = ("The rp4 block's 1048576 bytes are reserved up to 1048512 (24 for its header, and 72 and the capacity "
                  "for each section with a writer): kit_hoards.dll's section hoards.notes reserves 1048488 (its "
                  "capacity 1048416) and has written nothing yet")
        refusal = [f["reason"] for f in scenarios["rp4-roundtrip"]["failures"] if "good.notes" in f["reason"]]
        check(len(refusal) == 1 and refusal[0].endswith(holder), "rp4-roundtrip: %s" % refusal)
        check(all(not s["passed"] for s in scenarios.values()), "a scenario passed beside the refusal")
    elif case == "hoards-alone":
        check(run["passed"] is True, "failed: %s" % [s["failures"] for s in scenarios.values() if not s["passed"]])
        for name in rp4_scenarios:
            check(any(line == "trailmark-host: WARNING " + far + ": trailmark reserves the whole capacity of the 1 MiB "
                      "block for every save, which other plugins' sections then cannot have" for line in scenarios[name]["log"]),
                  "%s: no warning of the capacity" % name)
    else:
        for name, s in scenarios.items():
            reasons = [f["reason"] for f in s["failures"]]
            check(s["passed"] == (name not in rp4_scenarios), "%s: %s" % (name, reasons))
            check(s["passed"] or (reasons and all(r.startswith(far) and r.endswith(" (--strict)") for r in reasons)),
                  "%s: %s" % (name, reasons))
elif case in ("writes-native", "writes-native-allowed"):
    # Every probe of a scenario's file: the round trip's, other-plugin.gst's,
    # long play's (which stops there); and reader-fuzz's first case, named.
    wrote = ("the reader of gst section good.state of kit_writes_native.dll wrote into native in the probe: 4 byte(s) "
             "changed between offset 100 and offset 103 of the file's native part (of %d bytes); the game's read is "
             "served from that copy, so the game loads what the reader wrote")
    sizes = {"gst-roundtrip": 6312 + 18 * 3, "no-block": 6312 + 18, "long-play": 6312 + 18 * 3}
    for name, s in scenarios.items():
        reasons = [f["reason"] for f in s["failures"]]
        if case == "writes-native-allowed":
            check(s["passed"], "%s: %s" % (name, reasons))
            if name in sizes:
                check(any(line == "trailmark-host: " + wrote % sizes[name] + " (allowed by --allow-native-write)"
                          for line in s["log"]), "%s: the allowed write is not in the log" % name)
            continue
        if name == "reader-fuzz":
            in_case = (r"^reader-fuzz gst reader good\.state case 0 \(truncated to 1 of 8 bytes\): bytes in .*: " +
                       re.escape(wrote).replace(r"%d", r"\d+"))
            check(not s["passed"] and re.search(in_case, reasons[0]), "%s: %s" % (name, reasons[:1]))
            continue
        check(s["passed"] == (name not in sizes), "%s: %s" % (name, reasons))
        reasons = [r for r in reasons if not r.startswith("long play stopped at its save 1 of 3")]
        if name in sizes:
            pattern = re.escape(wrote).replace(r"%d", r"\d+") + re.escape(" (--allow-native-write good.state if it is meant)")
            check(reasons and all(re.fullmatch(pattern, r) for r in reasons), "%s: %s" % (name, reasons[:2]))
            check(reasons[0] == wrote % sizes[name] + " (--allow-native-write good.state if it is "
                  "meant)", "%s: %s" % (name, reasons[:1]))
elif case == "free-order":
    # Loaded first, then second; freed second, then first.
    check(run["passed"] is True, "failed: %s" % [s["failures"] for s in scenarios.values() if not s["passed"]])
    def printed(log):
        return [line[len("worker output: "):] for line in log if line.startswith("worker output: ")]
    check(printed(run["startup_log"]) == ["attached first", "attached second"], "start: %s" % printed(run["startup_log"]))
    check(printed(scenarios["exit"]["log"]) == ["detached second", "detached first"],
          "exit: %s" % printed(scenarios["exit"]["log"]))
elif case in FAULTS:
    check_fault(FAULTS[case])
else:
    problems.append("unknown case " + case)

if junit_path:
    root = ElementTree.parse(junit_path).getroot()
    cases = {c.get("name"): c.find("failure") is not None for c in root.iter("testcase")}
    check(cases == {s["name"]: not s["passed"] for s in run["scenarios"]},
          "JUnit testcases differ from the JSON: %s" % cases)
    # Named by the plugin's manifest id, timed, each failure message whole.
    suite = root.find("testsuite")
    check(suite.get("name") == run["suite"] and run["suite"].startswith("kit."), "suite name %r" % suite.get("name"))
    check(re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$", suite.get("timestamp") or ""), "timestamp")
    for c in root.iter("testcase"):
        check(c.get("classname") == run["suite"] and re.match(r"^\d+\.\d{4}$", c.get("time") or "") and float(c.get("time")) > 0,
              "testcase %s: classname %r, time %r" % (c.get("name"), c.get("classname"), c.get("time")))
        failure = c.find("failure")
        if failure is not None:
            check(failure.get("message") == "\n".join(f["reason"] for f in scenarios[c.get("name")]["failures"]),
                  "testcase %s: the failure message is not every reason, one a line" % c.get("name"))

for p in problems:
    print("FAIL %s: %s" % (case, p))
sys.exit(1 if problems else 0)
