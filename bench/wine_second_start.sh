#!/usr/bin/env bash
# The Windows build's second start under Wine: the first copy runs with the
# stand-in WebView2 runtime (tests/wine/fake-webview2, installed as
# tests/winproc/run-tier does), its window is closed to the tray, and each
# second copy is timed from its exec to the first copy's window mapped again
# (Wine maps each top-level window as an X window; bench/launch.c stamps it)
# and to its own end. Side by side, in turns with it: a trivial exe that
# imports the same DLLs (one function of each, read from tavolin.exe's import
# table) and does nothing, from its exec to its end: what Wine costs any
# such program. Its own Wine prefix and display; prints one JSON object.
# Usage: bench/wine_second_start.sh BUILD-WINDOWS LAUNCH RUNS WORK
set -euo pipefail
build=$1 launch=$2 runs=$3 work=$4
exe=$build/tavolin.exe
fake=$build/tests/EmbeddedBrowserWebView.dll
for f in "$exe" "$fake" "$launch"; do
  [ -f "$f" ] || { echo "wine_second_start: $f is missing" >&2; exit 1; }
done
mkdir -p "$work"

# The trivial exe: the same DLLs as tavolin.exe, nothing else.
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort; }
x86_64-w64-mingw32-objdump -p "$exe" | python3 -c '
import sys
names, want = [], False
for line in sys.stdin:
    if line.startswith("\tDLL Name: "):
        want = True
    elif want and len(line.split()) == 3 and line.split()[1].isdigit():
        names.append(line.split()[2])
        want = False
print("".join(f"extern void {n}(void);\n" for n in names))
print("int main(void) {")
print("    void* volatile keep[] = {" + ", ".join(f"(void*){n}" for n in names) + "};")
print("    (void)keep;\n    return 0;\n}")' >"$work/trivial.c"
trivial=$work/trivial.exe
x86_64-w64-mingw32-gcc -O2 -mwindows -static -o "$trivial" "$work/trivial.c" -lole32 -loleaut32 -luuid -lshell32 \
  -lshlwapi -luser32 -lgdi32 -lcomctl32 -ladvapi32 -lruntimeobject -lversion -liphlpapi
if ! diff <(imports "$exe") <(imports "$trivial") >/dev/null; then
  echo "wine_second_start: the trivial exe does not import what tavolin.exe does" >&2
  exit 1
fi

export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX/drive_c" ] || wineboot --init >/dev/null 2>&1 || true
wineserver -w 2>/dev/null || true

version=140.0.3485.44
runtime_win="C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\$version"
runtime_dir="$WINEPREFIX/drive_c/Program Files (x86)/Microsoft/EdgeWebView/Application/$version/EBWebView/x64"
commands=$runtime_dir/fake-webview2.cmd
client_state='HKLM\SOFTWARE\Wow6432Node\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

xvfb_pid=
first_pid=
cleanup() {
  [ -n "$first_pid" ] && kill "$first_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 15 -u "$display_fd" number || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number

mkdir -p "$runtime_dir"
cp "$fake" "$runtime_dir/EmbeddedBrowserWebView.dll"
rm -f "$runtime_dir"/fake-webview2.* "$runtime_dir"/script-*.js
wine reg add "$client_state" /v EBWebView /t REG_SZ /d "$runtime_win" /f >/dev/null 2>&1
rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/com.tavolin.desktop"

mark() { sed -n "s/^$2 \([0-9]*\).*/\1/p" "$1" 2>/dev/null; }
wait_mark() {  # wait_mark FILE NAME SECONDS
  for _ in $(seq $(($3 * 20))); do [ -n "$(mark "$1" "$2")" ] && return 0; sleep 0.05; done
  return 1
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }

"$launch" "$work/first.marks" wine "$exe" >"$work/first.log" 2>&1 &
first_pid=$!
wait_mark "$work/first.marks" map 90 || { echo "wine_second_start: the first copy showed no window" >&2; exit 1; }
wid=$(sed -n 's/^map [0-9]* //p' "$work/first.marks")
sleep 2

# exec → end of a program, stamped by a parent that was running before the exec.
run_timed() {  # run_timed [LAUNCH-OPTION] MARKS PROGRAM...
  python3 -c 'import subprocess, sys, time
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(time.monotonic_ns())' "$launch" "$@"
}

shown=() ended=() again_ended=() trivial_ended=()
for n in $(seq "$runs"); do
  printf 'close\n' >"$commands.tmp" && mv "$commands.tmp" "$commands"
  for _ in $(seq 100); do viewable "$wid" || break; sleep 0.1; done
  viewable "$wid" && { echo "wine_second_start: the window did not close to the tray" >&2; exit 1; }
  sleep 0.5
  end=$(run_timed "$work/second$n.marks" wine "$exe")
  wait_mark "$work/second$n.marks" map 20 || { echo "wine_second_start: no window shown after a second start" >&2; exit 1; }
  start=$(mark "$work/second$n.marks" exec)
  shown+=("$(( ($(mark "$work/second$n.marks" map) - start) / 1000 ))")
  ended+=("$(( (end - start) / 1000 ))")
  # Again while the window shows: the first copy's answer costs next to
  # nothing then, and what is left is the later copy's own.
  end=$(run_timed --exec-only "$work/again$n.marks" wine "$exe")
  again_ended+=("$(( (end - $(mark "$work/again$n.marks" exec)) / 1000 ))")
  # The trivial exe, in the same state of the machine.
  end=$(run_timed --exec-only "$work/trivial$n.marks" wine "$trivial")
  trivial_ended+=("$(( (end - $(mark "$work/trivial$n.marks" exec)) / 1000 ))")
done
python3 - "${#shown[@]}" "${shown[@]}" "${ended[@]}" "${again_ended[@]}" "${trivial_ended[@]}" <<'PY'
import json, sys
n = int(sys.argv[1])
values = [int(v) / 1000 for v in sys.argv[2:]]
print(json.dumps({"wine_second_start_ms": values[:n], "wine_second_copy_exit_ms": values[n:2 * n],
                  "wine_second_copy_shown_exit_ms": values[2 * n:3 * n], "wine_trivial_exit_ms": values[3 * n:]}))
PY
