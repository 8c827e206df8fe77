"""Checks what trailmark-host reported for one case of tests/kit/check_verdict.sh.

    check_verdict.py CASE JSON JUNIT STDERR

Each case names the scenarios (the exit, "exit", among them) that must
fail, with a pattern every one of their reasons must match (or a list of
the reasons, in any order); all others must pass. Exits 1 with one line per difference."""
import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

case, json_path, junit_path = sys.argv[1:4]
problems = []


def check(ok, what):
    if not ok:
        problems.append(what)


CHECK = r"J5_HostCheck of kit_verdict_thread_fail\.dll \(rp4-roundtrip, restore\): "
CRASH = (r"^rp4 reader verdict\.notes \(restore of rp4-roundtrip\.rp4, section present\): "
         r"(access violation|illegal instruction) \(exception 0x[0-9a-f]{8}\) at msvcrt\.dll\+0x[0-9a-f]+$")
# A fault at a fence, named by the kit: an access violation, whose code
# is an illegal instruction's where Wine runs under qemu, said so.
def fault(plugin, where=None):
    return (r": access violation \((exception 0xc0000005\) at %s\+0x[0-9a-f]+|exception 0xc000001d\) at %s\+0x[0-9a-f]+ "
            r"\(raised as illegal instruction 0xc000001d: Wine on an emulated CPU, such as qemu, reports an access to a "
            r"no-access page so\))$") % (((where or plugin + r"\.dll"),) * 2)


def writes_past(plugin, byte):
    return {name: (r"^rp4 writer verdict\.notes \(save of %s\.rp4\): the writer of rp4 section verdict\.notes of "
                   r"%s\.dll writes past its capacity: at byte %d of a buffer of 16 bytes" % (f, plugin, byte)) + fault(plugin)
            for name, f in [("rp4-roundtrip", "rp4-roundtrip"), ("rp4-deferred", "rp4-deferred-a"), ("damaged", "damaged")]}


def view_kept(plugin):
    return (r"reads the view of rp4 section verdict\.notes of %s\.dll after its reader returned "
            r"\(a view is valid only during the reader call: copy what you keep\)" % plugin) + fault(plugin)


# The writer's changes, or the reader's; the run's folder is the test's own.
SHARED = (r"^the (writer of rp4 section verdict\.notes of kit_verdict_shared_state\.dll changed the process's current "
          r"directory from Z:\\tmp\\kit-verdict\.\w+ to Z:\\tmp, the x87 control word from 0x033f to 0x003f|reader "
          r"of rp4 section verdict\.notes of kit_verdict_shared_state\.dll changed the SSE control bits \(MXCSR\) from "
          r"0x1f80 to 0x9f80), which the callbacks after it and the game then run with: a callback puts back what it "
          r"changes of the process's and its thread's shared state before it returns$")
ONE_STEP = ["rp4-roundtrip", "rp4-deferred", "gst-roundtrip", "no-block", "damaged"]
EXIT = r"^the exit of kit_verdict_%s\.dll \(FreeLibrary: its DLL_PROCESS_DETACH and static destructors\): "
# Runs of --scenario rp4-roundtrip alone.
ONE_SCENARIO = ["last-words", "detach-hang", "detach-exit", "pinned-hang", "pinned-exit", "exit-destructor"]
CASES = {
    # The kept fail is called by the reader in the next restore, rp4-deferred's.
    "late-fail": {"rp4-deferred": r"^fail called after its J5_HostCheck had returned \(the latest check: "
                                  r"J5_HostCheck of kit_verdict_late_fail\.dll \(rp4-(roundtrip|deferred), (save|restore)\)\): "
                                  r"verdict\.notes: reported from the reader, after the check$",
                  "no-block": r"^fail called after its J5_HostCheck had returned .*reported from the reader",
                  "damaged": r"^fail called after its J5_HostCheck had returned .*reported from the reader"},
    # Fifty calls from each thread at once: every one kept, none lost.
    "thread-fail": {"rp4-roundtrip": ["J5_HostCheck of kit_verdict_thread_fail.dll (rp4-roundtrip, restore): "
                                      "from the check's thread"] * 50 +
                                     ["J5_HostCheck of kit_verdict_thread_fail.dll (rp4-roundtrip, restore): "
                                      "from the second thread"] * 50},
    # Blamed on the registrations, wherever they landed; nothing crashed. One
    # that lands during a delivery is refused before its name is read.
    "thread-register": {"*": r"^(Z:.*: )?registration of (rp4 section \"verdict\.notes\"|an rp4 section) refused: .* "
                             r"\(made on a thread of a plugin's own\)"},
    # The crash inside printf, named at once, not a time-out.
    "crt-crash": {"rp4-roundtrip": CRASH, "rp4-deferred": CRASH.replace("rp4-roundtrip", "rp4-deferred-a"),
                  "no-block": r"^rp4 reader verdict\.notes \(restore of no-block\.rp4, no section\): (access|illegal)",
                  "damaged": r"^rp4 reader verdict\.notes \(restore of damaged\.rp4, damaged block\): (access|illegal)"},
    "null-call": {name: r"^rp4 reader verdict\.notes \(restore of [a-z0-9-]+\.rp4, [a-z ]+\): "
                        r"(access violation|illegal instruction) \(exception 0x[0-9a-f]{8}\) at 0x00000000, "
                        r"in no module \(a call through a null pointer, made at kit_verdict_null_call\.dll\+0x[0-9a-f]{8}\)$"
                  for name in ["rp4-roundtrip", "rp4-deferred", "no-block", "damaged"]},
    "not-exported": {name: r"^rp4 reader verdict\.notes \(restore of [a-z0-9-]+\.rp4, section present\): "
                           r"called kit_partial_dropped, which kit_partial\.dll does not export \(Wine's stub"
                     for name in ["rp4-roundtrip", "rp4-deferred"]},
    "last-words": {"rp4-roundtrip": r"^rp4 reader verdict\.notes \(restore of rp4-roundtrip\.rp4, section present\): "
                                    r"did not return within 10 s"},
    "throw": {"no-block": r"^rp4 reader verdict\.notes \(restore of no-block\.rp4, no section\): "
                          r"a C\+\+ exception escaped \('std::runtime_error'\); the C\+\+ runtime ended the process",
              "reader-fuzz": r"^reader-fuzz rp4 reader verdict\.notes case 0 \(truncated to 1 of 5 bytes\): bytes in "
                             r"[^;]+; replay: trailmark-host --replay .*kit_verdict_throw\.dll: "
                             r"a C\+\+ exception escaped \('std::runtime_error'\)"},
    # Every save of an RP4 file fails in the writer, at the first byte past
    # its capacity, or at the one byte it writes 4096 bytes further on.
    "writes-past": writes_past("kit_verdict_writes_past", 16),
    "writes-far": writes_past("kit_verdict_writes_far", 16 + 4096),
    # ... or 80 bytes before it: found when it returns, every byte named.
    # Each callback's change named, and put back for the next.
    "shared-state": {name: SHARED for name in ["rp4-roundtrip", "rp4-deferred", "no-block", "damaged"]},
    # A writer of another calling convention, found by what it does: the
    # stack it returns with, or the arguments it takes from the registers.
    "stdcall": {name: r"^the writer of rp4 section verdict\.notes of kit_verdict_stdcall\.dll returned with the stack 8 "
                      r"bytes higher than it was called with: it took its arguments off the stack \(a __stdcall callback "
                      r"pops its own 8 bytes of arguments, the /Gz default\); in the game trailmark then runs on a wrong "
                      r"stack: declare every writer and reader J5_CDECL$"
                for name in ["rp4-roundtrip", "rp4-deferred", "damaged"]},
    "fastcall": {name: r"^rp4 writer verdict\.notes \(save of %s\.rp4\): the callback took its arguments from ECX and "
                       r"EDX, where the kit's call put an address no process can use: it is __fastcall \(the /Gr "
                       r"default\), and its real arguments were on the stack: declare every writer and reader J5_CDECL"
                       % f + fault("kit_verdict_fastcall", r"[a-z_]+\.dll")
                 for name, f in [("rp4-roundtrip", "rp4-roundtrip"), ("rp4-deferred", "rp4-deferred-a"), ("damaged", "damaged")]},
    "writes-before": {name: r"^the writer of rp4 section verdict\.notes of kit_verdict_writes_before\.dll writes before "
                            r"its buffer: 80 byte\(s\) changed between byte -80 and byte -1 of it; in the game the 72 "
                            r"bytes before dest are the section's own header"
                      for name in ["rp4-roundtrip", "rp4-deferred", "damaged"]},
    # The view kept by the reader, read after the restore by the check ...
    "view-in-check": {name: r"^J5_HostCheck of kit_verdict_view_in_check\.dll \(%s, restore\): " % name +
                            view_kept("kit_verdict_view_in_check") for name in ["rp4-roundtrip", "rp4-deferred"]},
    # ... or by the reader's next call, the second restore of its process.
    "view-next-call": {"rp4-deferred": r"^rp4 reader verdict\.notes \(restore of rp4-deferred-a\.rp4, section "
                                       r"present\): " + view_kept("kit_verdict_view_next_call")},
    # A message that would forge report lines, and one of 1 MiB, cut to 4 KiB.
    "report": {"rp4-roundtrip": r"^J5_HostCheck of kit_verdict_report\.dll \(rp4-roundtrip, restore\): forged\n"
                                r"PASS rp4-roundtrip \(0\.001 s\)\n\n5 scenario\(s\) passed, 0 failed\x1b\[2J$",
               "gst-roundtrip": r"^J5_HostCheck of kit_verdict_report\.dll \(gst-roundtrip, load\): x{4000} \.\.\. "
                                r"\(1044575 more bytes cut\)$"},
    # 300 failures of 5000 control bytes and 2 MiB printed after each check:
    # each message cut to 4 KiB, every scenario still failing.
    "flood": {"*": r"^J5_HostCheck of kit_verdict_flood\.dll \([a-z0-9-]+, (restore|load)\): \x01+ \.\.\. "
                   r"\(\d+ more bytes cut\)$"},
    # Its write to the handle the command line announced went nowhere.
    "stray-pipe": {},
    # The two links are left alone, their scenarios fail naming them.
    "linked": {"rp4-roundtrip": r"^Z:.*\\rp4-roundtrip\.rp4 is a link to .*\\players-file: trailmark-host saves "
                                r"into its folder only files it makes anew, so it leaves the link alone",
               "gst-roundtrip": r"^cannot make Z:.*\\gst-roundtrip\.gst anew \(error 80\): something that cannot "
                                r"be removed, or a link that leads nowhere, is in the way$"},
    "stall": {"upgrade": r"^trailmark-host itself stalled while starting a worker process: nothing moved on for 10 s "
                         r"\(--timeout\); its watchdog wrote this report$",
              "downgrade": r"^not run: trailmark-host stalled while starting a worker process before it could run",
              "exit": r"^not run: trailmark-host stalled while starting a worker process before it could run"},
    # The game's exit: the scenarios pass, the exit fails, naming the plugin
    # whose DLL_PROCESS_DETACH or static destructor did it.
    "detach-hang": {"exit": EXIT % "detach_hang" + r"did not return within 5 s \(--timeout\); the worker was ended$"},
    "detach-exit": {"exit": EXIT % "detach_exit" + r"the process ended \(exit status 0\) before the scenario did: "
                                                   r"a plugin called ExitProcess or exit"},
    "exit-destructor": {"exit": EXIT % "exit_destructor" + r"(access violation|illegal instruction) \(exception "
                                                           r"0x[0-9a-f]{8}\) at kit_verdict_exit_destructor\.dll\+0x[0-9a-f]+$"},
    # Pinned, it is still loaded after the exit: its hang comes as the
    # worker ends, after its last record.
    "pinned-hang": {"exit": r"^the worker's end, after the exit \(ExitProcess\): did not return within 5 s \(--timeout\)"},
    # ... or ends the process with a status other than 0 after the worker's last record.
    "pinned-exit": {"exit": r"^the worker's end, after the exit \(ExitProcess\): the process ended \(exit status 7\)"},
    # The first byte past the view, read as [reg-4]: the address decoded
    # with its displacement signed, under qemu where Wine gives none.
    "reads-below": {name: r"^rp4 reader verdict\.notes \(restore of %s\.rp4, section present\): the reader of rp4 section "
                          r"verdict\.notes of kit_verdict_reads_below\.dll reads past the end of its view: at byte 5 of 5"
                          % f + fault("kit_verdict_reads_below")
                    for name, f in [("rp4-roundtrip", "rp4-roundtrip"), ("rp4-deferred", "rp4-deferred-a")]},
}

# The plugin's last log line before it crashed or hung, in each failing
# scenario's log right before the failure.
LAST_WORDS = {"null-call": "verdict.notes reader: last words before the crash",
              "last-words": "verdict.notes reader: last words before the hang"}
# Runs that cannot start: exit status 2, the reason on stderr and as the
# JUnit file's one failed testcase, "start".
START = {"dllmain-crash": r"kit_verdict_dllmain_crash\.dll: does not load: its DllMain crashed: "
                          r"(access violation|illegal instruction) \(exception 0x[0-9a-f]{8}\) at "
                          r"kit_verdict_dllmain_crash\.dll\+0x[0-9a-f]+"}

if case in START:
    with open(sys.argv[4], encoding="utf-8", errors="replace") as f:
        check(re.search(START[case], f.read()), "stderr does not say %r" % START[case])
    cases = list(ElementTree.parse(junit_path).getroot().iter("testcase"))
    failure = cases[0].find("failure") if len(cases) == 1 and cases[0].get("name") == "start" else None
    check(failure is not None and re.search(START[case], failure.get("message")), "JUnit: no failed testcase start")
    for p in problems:
        print("FAIL %s: %s" % (case, p))
    sys.exit(1 if problems else 0)

with open(json_path, encoding="utf-8") as f:
    run = json.load(f)
scenarios = {s["name"]: s for s in run["scenarios"]}
failing = CASES[case]
names = ONE_STEP + (["upgrade", "downgrade"] if case == "stall" else ["reader-fuzz"] if case == "throw" else [])
if case in ONE_SCENARIO:
    names = ["rp4-roundtrip"]
names.append("exit")
check(list(scenarios) == names, "scenarios: %s" % list(scenarios))
check(run["passed"] is (case == "stray-pipe"), "passed: %s" % run["passed"])
for name, s in scenarios.items():
    reasons = [f["reason"] for f in s["failures"]]
    want = failing.get(name, failing.get("*") if reasons else None)
    if want is None:
        check(s["passed"], "%s failed: %s" % (name, reasons[:3]))
    elif isinstance(want, list):
        check(sorted(reasons) == sorted(want), "%s: %d reasons, first %s" % (name, len(reasons), reasons[:2]))
    else:
        check(reasons and all(re.search(want, r) for r in reasons),
              "%s: reasons %s" % (name, [r for r in reasons if not re.search(want, r)][:2] or reasons))
for name, s in scenarios.items():
    if case in LAST_WORDS and not s["passed"]:
        at = s["log"].index("trailmark-host: FAIL " + s["failures"][0]["reason"])
        check(at > 0 and s["log"][at - 1] == LAST_WORDS[case], "%s: the line before the failure: %r" %
              (name, s["log"][at - 1] if at > 0 else None))
# What the plugin printed on stdout and stderr, with the scenario that printed it.
for name, s in scenarios.items():
    if case != "report":
        break
    printed = [line for line in s["log"] if line.startswith("worker output: ")]
    moments = ["restore", "load"] * 2 if name == "no-block" else ["restore", "load"] if name == "damaged" else ["load"] if name == "gst-roundtrip" else ["restore"]
    want = [("worker output: %s in %s, %s" % (what, name, moment)) for moment in moments for what in ["printed", "errors"]
            if name != "exit"]
    if name == "rp4-deferred":
        want = want * 2
    check(printed == want, "%s: printed %s" % (name, printed))
check(case != "thread-register" or any(not s["passed"] for s in scenarios.values()), "no scenario failed")
check(case != "pinned-hang" or "trailmark-host: kit_verdict_pinned_hang.dll stays loaded after the game's FreeLibrary "
      "(another reference holds it): its DLL_PROCESS_DETACH runs only as the process ends" in scenarios["exit"]["log"],
      "exit: no line saying the pinned plugin stayed loaded")

if case == "report":
    check(os.path.getsize(junit_path) < 256 * 1024, "the JUnit file holds %d bytes" % os.path.getsize(junit_path))
if case == "flood":
    for path in [json_path, junit_path]:
        check(os.path.getsize(path) < 4 << 20, "%s holds %d bytes" % (path, os.path.getsize(path)))
    check(all(not s["passed"] for name, s in scenarios.items() if name != "exit"), "a scenario passed")
    logs = [line for s in scenarios.values() for line in s["log"]]
    check(any(re.match(r"^trailmark-host: \d+ more line\(s\), \d+ bytes, cut: the report keeps 1 MiB", line)
              for line in logs), "no note of what was cut")
root = ElementTree.parse(junit_path).getroot()
cases = {c.get("name"): c.find("failure") is not None for c in root.iter("testcase")}
check(cases == {s["name"]: not s["passed"] for s in run["scenarios"]}, "JUnit testcases differ from the JSON: %s" % cases)
# The exit's failure is the worker's: the JSON names the exit that ran, the
# JUnit failure has the worker's type and the reason.
EXIT_RAN = {"detach-hang": "detach_hang", "detach-exit": "detach_exit", "exit-destructor": "exit_destructor",
            "pinned-hang": None, "pinned-exit": None}
if case in EXIT_RAN:
    ran = ("the exit of kit_verdict_%s.dll (FreeLibrary: its DLL_PROCESS_DETACH and static destructors)" % EXIT_RAN[case]
           if EXIT_RAN[case] else "the worker's end, after the exit (ExitProcess)")
    callbacks = [f["callback"] for f in scenarios["exit"]["failures"]]
    check(callbacks == [ran], "exit: callbacks %s" % callbacks)
    failure = next((c.find("failure") for c in root.iter("testcase") if c.get("name") == "exit"), None)
    check(failure is not None and failure.get("type") == "worker" and re.search(CASES[case]["exit"], failure.get("message")),
          "JUnit: exit's failure %s" % (None if failure is None else failure.attrib))

for p in problems:
    print("FAIL %s: %s" % (case, p))
sys.exit(1 if problems else 0)
