#!/usr/bin/python3
# What the worst page messages of about 1 MB cost the running app (its test
# build), from a page that may run no command (a www.tavolin.com document) and
# from the web app: the page's round trip to the answer, the CPU time of the
# app's process, and its peak resident memory over what it held before. Runs
# on the end-to-end tier's desktop, in its namespaces:
#   TAVOLIN_E2E_SCRIPT=bench/page_message.py tests/e2e/run-tier [RUNS]
# Prints one table of medians and maxima. Measures only.
import json
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Session, StandIn, wait_for  # noqa: E402

SIZE = 1000000

# Each message is built in the page before it is timed, by an expression
# over HEAD (the command and the page's own two callback ids) and fill(unit,
# close): unit (a text, or a function of its number) repeated as often as the
# whole message stays within SIZE bytes, then close.
MESSAGES = [
    # A page that may run nothing: its head has to be found.
    ("refused", "head last, floats", "'{\"payload\":[' + fill('1.2345678901234567e-300,', '0],' + HEAD + '}')"),
    ("refused", "head last, escaped strings",
     "'{\"payload\":[' + fill('\"\\\\u00e9\\\\u00e9\\\\n\",', '0],' + HEAD + '}')"),
    ("refused", "head last, 500,000 levels",
     "'{\"payload\":' + '['.repeat(499900) + ']'.repeat(499900) + ',' + HEAD + '}'"),
    ("refused", "head last, many keys", "'{\"payload\":{' + fill('\"k0123\":0,', '\"end\":0},' + HEAD + '}')"),
    # The web app: read whole, then by the notification service.
    ("web app", "notify, 83,000 objects in extra",
     "'{' + HEAD + ',\"payload\":{\"options\":{\"title\":\"x\",\"extra\":{' + "
     "fill(function (i) { return '\"' + i.toString(36).padStart(6, '0') + '\":{},'; }, '\"e\":0}}}}')"),
    ("web app", "notify, a key repeated 100 levels down",
     "'{' + HEAD + ',\"payload\":{\"options\":{\"title\":\"x\",\"extra\":' + "
     "('{\"' + 'b'.repeat(100) + '\":').repeat(100) + "
     "'{' + fill('\"d0123456789\":0,', '\"e\":0}' + '}'.repeat(100) + '}}}')"),
    ("web app", "notify, a body of 1 MB",
     "'{' + HEAD + ',\"payload\":{\"options\":{\"title\":\"x\",\"body\":\"' + fill('ab\\\\\"', '\"}}}')"),
    ("web app", "notify, 100,002 values (refused)",
     "'{' + HEAD + ',\"payload\":{\"options\":{\"title\":\"x\",\"extra\":{\"l\":[' + "
     "'[],'.repeat(99992) + fill(' ', '0]}}}}')"),
    ("web app", "notify, 1,000,000 levels (refused)", "'{' + HEAD + ',\"payload\":{\"options\":' + fill('[', '')"),
    ("web app", "a small notify (for comparison)", "'{' + HEAD + ',\"payload\":{\"options\":{\"title\":\"small\"}}}'"),
]

BUILD = """
var SIZE = %d;
var internals = window.__TAVOLIN_INTERNALS__;
window.answer = new Promise(function (done) {
  var ok = internals.transformCallback(function (v) { done({resolved: true, value: v}); }, true);
  var no = internals.transformCallback(function (v) { done({resolved: false, value: v}); }, true);
  window.HEAD = '"cmd":"plugin:notification|notify","callback":' + ok + ',"error":' + no;
});
var HEAD = window.HEAD;
function build(fill) { return %s; }
function filler(room) {
  return function (unit, close) {
    var next = typeof unit === 'function' ? unit : function () { return unit; };
    var parts = [], length = 0;
    for (var i = 0; ; i++) {
      var part = next(i);
      if (length + part.length > room) break;
      parts.push(part);
      length += part.length;
    }
    return parts.join('') + close;
  };
}
var base = build(function (unit, close) { return close; }).length;
window.text = build(filler(SIZE - base));
return window.text.length;"""

POST = """
var t = performance.now();
window.ipc.postMessage(window.text);
var answer = await window.answer;
var value = typeof answer.value === 'string' ? answer.value.slice(0, 80) : answer.value;
return {ms: performance.now() - t, answer: value};"""


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024  # MiB
    return 0.0


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def measure(s, pid, doc, build):
    length = s.stand_in.run(BUILD % (SIZE, build), doc=doc, timeout=30)
    time.sleep(0.5)  # the page's own work on the text settles
    before = status(pid, "VmRSS")
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from here
    cpu = cpu_ms(pid)
    result = s.stand_in.run(POST, doc=doc, timeout=30)
    time.sleep(0.5)  # what the service does after answering
    return {"bytes": length, "page_ms": result["ms"], "cpu_ms": cpu_ms(pid) - cpu,
            "peak_mib": status(pid, "VmHWM") - before, "idle_mib": before, "answer": result["answer"]}


def main():
    app, cert, key, xclose, *rest = sys.argv[1:]
    runs = int(rest[0]) if rest else 5
    stand_in = StandIn(cert, key)
    s = Session("page-message-bench", app, stand_in, {"xclose": xclose})
    rows = []
    try:
        before = time.monotonic()
        s.start_main()
        app_doc = s.wait_page(after=before)["doc"]
        pid = s.app_proc.pid
        before = time.monotonic()
        for caller, name, build in MESSAGES:
            if caller == "refused":
                # A document of the service that may run nothing, shown as the top document.
                s.stand_in.after_reply("location.href = 'https://www.tavolin.com/bench';", doc=app_doc)
                doc = s.wait_page(15, after=before)["doc"]
                before = time.monotonic()
            else:
                doc = app_doc
            samples = [measure(s, pid, doc, build) for _ in range(runs)]
            if caller == "refused":
                s.stand_in.after_reply("location.href = 'https://app.tavolin.com/';", doc=doc)
                app_doc = s.wait_page(15, after=before)["doc"]
                before = time.monotonic()
            row = {"caller": caller, "message": name, "bytes": samples[0]["bytes"],
                   "answer": samples[0]["answer"], "idle_mib": samples[0]["idle_mib"]}
            for key in ("page_ms", "cpu_ms", "peak_mib"):
                values = [x[key] for x in samples]
                row[key] = (statistics.median(values), max(values))
            rows.append(row)
            print(json.dumps(row), file=sys.stderr, flush=True)
    finally:
        s.close()
        stand_in.stop()

    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print(f"page messages of about 1 MB, {runs} runs each, load average {load}; median (max)")
    head = ("from", "message", "bytes", "round trip ms", "app CPU ms", "peak over idle MiB", "answer")
    table = [head] + [(r["caller"], r["message"], str(r["bytes"]),
                       "%.1f (%.1f)" % r["page_ms"], "%.0f (%.0f)" % r["cpu_ms"], "%.1f (%.1f)" % r["peak_mib"],
                       json.dumps(r["answer"])[:60]) for r in rows]
    widths = [max(len(row[i]) for row in table) for i in range(len(head))]
    for n, row in enumerate(table):
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
        if n == 0:
            print("  ".join("-" * w for w in widths))
    print(f"(the app's process held {rows[0]['idle_mib']:.0f} MiB before the first message)")


if __name__ == "__main__":
    main()
