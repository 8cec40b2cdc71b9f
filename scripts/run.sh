#!/usr/bin/env bash
# The main job: sets up and builds everything, installs the product and the simulated machine
# into a private Wine prefix (build/run) under Xvfb, starts keywatch, plays the scenario
# steps scripts/scenario/*.sh in name order and prints what the system did. The transcript is
# also saved to build/run/transcript.txt.
#
# Functions for scenario steps (each prints into the transcript):
#   say <text>                      a heading for the next step
#   note <text>                     an indented remark
#   sim <args...>                   simctl.exe: fwbridge install|start|stop|remove, answer <code> <hex>,
#                                   noanswer <code>, delay <code> <ms>, reset, ... (see standins/simctl.cpp)
#   send_keywatch <wparam> <lparam> WM_KEYWATCH to the message window, synchronous (kwsend)
#   send_message <verb> <args...>   kwsend with any verb: command <id>, power <wparam>,
#                                   session <wparam>, display [<wparam> <lparam>]
#   start_keywatch                  starts keywatch.exe in the product folder; returns once its
#                                   window answers (creation, including the startup, has finished)
#   wait_keywatch_exit              waits for keywatch to end and prints its exit code
#   show_new_codes                  control codes fwbridge received since the last call
#   show_new_starts                 programs started since the last call (image and command line)
#   show_data_key                   the values of HKCU\Software\Orvotek\Orvo Jumpdeck\Data
#   show_padlink                    padlink's recorded start/stop calls
#   show_display_requests           the display modes keywatch handed to ChangeDisplaySettingsW
#                                   since the last call, and Windows' answer, from Wine's trace
#   popup_geometry                  "x y w h" of the adapter warning popup, if one is on screen
#   wait_window_geometry <title> <n> the same for any window, waiting up to n tenths of a second
#   show_adapter_popup              waits up to 5 s for that popup and says where it is
#   settings_dialog_screenshot <dpi> <png> [<LANG> <language ID>]  starts the settings dialog at
#                                   that DPI (and language), saves it as <png> once filled, ends
#                                   it and restores 96 DPI
# Variables: ORVO_ROOT, RUN_DIR (build/run), PRODUCT_DIR (the product folder on the Unix side).
set -euo pipefail
ORVO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVO_ROOT"
RUN_DIR="$ORVO_ROOT/build/run"
TRANSCRIPT="$RUN_DIR/transcript.txt"
SIM_BIN='C:\OrvoSim\bin'

scripts/setup.sh
scripts/build.sh

# shellcheck source=harness.sh
source scripts/harness.sh
trap harness_stop EXIT
mkdir -p "$RUN_DIR"
harness_start "$RUN_DIR" >"$RUN_DIR.harness.log" 2>&1 || { grep -v '^$' "$RUN_DIR.harness.log" | tail -n 1 >&2; exit 1; }
PRODUCT_DIR="$WINEPREFIX/drive_c/Program Files/Orvotek/Orvo Jumpdeck"
: >"$TRANSCRIPT"

emit() { printf '%s\n' "$*" | tee -a "$TRANSCRIPT"; }
say() { emit ""; emit "== $*"; }
note() { emit "   $*"; }
winrun() { harness_wine "$@" </dev/null 2>/dev/null | tr -d '\r'; }

sim() { winrun "$SIM_BIN\\simctl.exe" "$@" >/dev/null; }

send_keywatch() {
  note "send WM_KEYWATCH wparam $1 lparam $2"
  winrun "$SIM_BIN\\kwsend.exe" keywatch "$1" "$2" >/dev/null || note "(no message window)"
}

send_message() {
  note "send $*"
  winrun "$SIM_BIN\\kwsend.exe" "$@" >/dev/null || note "(no message window)"
}

KEYWATCH_PID=""
start_keywatch() {
  rm -f "$RUN_DIR/keywatch.exit"
  # Wine's trace of the display-settings calls is the record of the modes keywatch asks for.
  (cd "$PRODUCT_DIR" && { WINEDEBUG=-all,+system harness_wine keywatch.exe </dev/null >"$RUN_DIR/keywatch.out" 2>&1
    echo $? >"$RUN_DIR/keywatch.exit"; }) &
  KEYWATCH_PID=$!
  local i
  for i in $(seq 1 120); do
    # kwsend waits for the window to be served; command 104 does nothing.
    if harness_wine "$SIM_BIN\\kwsend.exe" command 104 </dev/null >/dev/null 2>&1; then
      note "keywatch is running (window \"Orvo Message Service\" answers)"
      return 0
    fi
    sleep 0.5
  done
  note "keywatch did not create its window"
  return 1
}

wait_keywatch_exit() {
  local i
  for i in $(seq 1 100); do
    [ -s "$RUN_DIR/keywatch.exit" ] && break
    sleep 0.1
  done
  wait "$KEYWATCH_PID" 2>/dev/null || true
  if [ -s "$RUN_DIR/keywatch.exit" ]; then
    note "keywatch ended with exit code $(cat "$RUN_DIR/keywatch.exit")"
  else
    note "keywatch has not ended"
  fi
}

CODES_SEEN=0
show_new_codes() {
  local codes
  mapfile -t codes < <(winrun "$SIM_BIN\\simctl.exe" received)
  local fresh=("${codes[@]:$CODES_SEEN}")
  CODES_SEEN=${#codes[@]}
  if [ ${#fresh[@]} -eq 0 ]; then
    note "fwbridge received: nothing"
  else
    note "fwbridge received: ${fresh[*]}"
  fi
}


# The dialog's title in a language of resources/settings-strings.tsv (a column's language ID).
settings_title_in() {
  awk -F'\t' -v language="$1" '
    /^#/ {next}
    $1 == "name" {for (i = 2; i <= NF; i++) if ($i == language) column = i; next}
    $1 == "IDS_TITLE" {print $column; exit}' "$ORVO_ROOT/resources/settings-strings.tsv"
}

settings_dialog_screenshot() {  # <dpi> <png> [<LANG> <language ID>]
  local dpi=$1 screenshot=$2 locale=${3:-en_US.UTF-8} title geometry dialog_pid name
  title=$(settings_title_in "${4:-0x0409}")
  name=$(basename "$screenshot" .png)
  # Wine takes both when a program starts: the language from LANG, the DPI from the user's
  # LogPixels.
  winrun reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  (cd "$PRODUCT_DIR" && exec env LANG="$locale" LC_ALL="$locale" "$ORVO_ROOT/scripts/wine" jumpdeck-settings.exe \
    </dev/null >/dev/null 2>&1) &
  dialog_pid=$!
  if ! geometry=$(wait_window_geometry "$title" 150); then
    note "$name: no settings dialog \"$title\" appeared"
  else
    local dx dy dw dh
    read -r dx dy dw dh <<<"$geometry"
    sleep 1.5  # the lists are filled after the window maps
    if import -window root -crop "${dw}x${dh}+${dx}+${dy}" "$screenshot" 2>/dev/null; then
      note "$name: \"$title\", dialog ${dw} x ${dh}, screenshot: $screenshot"
    else
      note "$name: screenshot failed"
    fi
  fi
  # The dialog has no outside close command; this run's own process ends by its id.
  kill "$dialog_pid" 2>/dev/null || true
  wait "$dialog_pid" 2>/dev/null || true
  for _ in $(seq 1 50); do window_geometry "$title" >/dev/null || break; sleep 0.1; done
  winrun reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
}

show_adapter_popup() {
  local geometry
  if geometry=$(wait_window_geometry "Orvo slidecard" 50); then
    note "adapter warning shown: popup \"Orvo slidecard\" at ($(echo "$geometry" | awk '{print $1 ", " $2 "), " $3 " x " $4}')"
  else
    note "no adapter warning popup"
  fi
}

STARTS_SEEN=0
show_new_starts() {
  # Started programs record themselves a moment after they were launched, later on a busy
  # machine: read until the record has stopped growing for a second (at most 5 s).
  local lines count=-1 stable=0
  for _ in $(seq 1 25); do
    mapfile -t lines < <(winrun "$SIM_BIN\\simctl.exe" started)
    if [ ${#lines[@]} -eq "$count" ]; then
      stable=$((stable + 1))
      [ "$stable" -ge 5 ] && break
    else
      count=${#lines[@]}
      stable=0
    fi
    sleep 0.2
  done
  local fresh=("${lines[@]:$STARTS_SEEN}")
  STARTS_SEEN=${#lines[@]}
  if [ ${#fresh[@]} -eq 0 ]; then
    note "no stand-in program started"
    return 0
  fi
  local line
  for line in "${fresh[@]}"; do
    note "program started: $(printf '%s' "$line" | cut -f4)"
  done
}

show_data_key() {
  note "Data key:"
  winrun reg query 'HKCU\Software\Orvotek\Orvo Jumpdeck\Data' | grep REG_ | while read -r name type value; do
    note "  $name = ${value:-(empty)}"
  done
}

DISPLAY_TRACE_SEEN=0
show_display_requests() {
  local trace="$RUN_DIR/keywatch.out" total
  total=$(wc -l <"$trace")
  local requests
  requests=$(tail -n +$((DISPLAY_TRACE_SEEN + 1)) "$trace" | head -n $((total - DISPLAY_TRACE_SEEN)) | awk '
    function flush() { if (asked != "") print asked "; " (answer == "" ? "no error reported" : answer); asked = ""; answer = "" }
    /trace:system:NtUserChangeDisplaySettings .* [0-9a-fx]+ \(nil\)$/ { flush(); flags = $(NF - 1) }
    /trace:system:trace_devmode/ {
      for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      asked = "keywatch asked for orientation " v["dmDisplayOrientation"] " " v["dmPelsWidth"] "x" v["dmPelsHeight"] \
              " (ChangeDisplaySettingsW flags " flags ")"
    }
    /err:system:NtUserChangeDisplaySettings .*returned/ { r = $NF; sub(/\.$/, "", r); answer = "Windows refused it (" r ")" }
    END { flush() }')
  DISPLAY_TRACE_SEEN=$total
  if [ -z "$requests" ]; then
    note "keywatch asked for no display mode"
  else
    while IFS= read -r line; do note "$line"; done <<<"$requests"
  fi
}

show_padlink() {
  local calls
  calls=$(winrun "$SIM_BIN\\simctl.exe" padlink | cut -f3 | paste -sd' ')
  note "padlink calls: ${calls:-none}"
}

emit "$(harness_mode_line)"
emit "Orvo Jumpdeck Buttons: keywatch on the simulated machine ($(date -u '+%Y-%m-%d %H:%M UTC'))"
emit "$(harness_keywatch_build)"
for step in scripts/scenario/*.sh; do
  # shellcheck disable=SC1090
  source "$step"
done

harness_stop
trap - EXIT
emit ""
emit "Transcript saved to $TRANSCRIPT"
