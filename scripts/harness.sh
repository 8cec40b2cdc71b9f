# Sourced by test.sh, run.sh and the benchmarks: one private 64-bit Wine prefix and one Xvfb
# per run.
#   harness_start <dir>     finds out whether this machine runs 32-bit programs, then a fresh
#                           prefix in <dir>/wineprefix, Xvfb on a free display, persistent
#                           wineserver, product and simulated machine installed (the 32-bit
#                           files where they can run, their x86-64 builds elsewhere)
#   harness_wine <prog>...  runs a Windows program (scripts/wine: the loader this machine runs)
#   harness_use_x64_build   installs the x86-64 builds of the 32-bit parts for the rest of the run
#   harness_stop            ends only this run's Windows processes, wineserver and Xvfb
# Everything else runs with WINEPREFIX, DISPLAY, ORVO_HARNESS and ORVO_WINE32 exported.

ORVO_ROOT=${ORVO_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
HARNESS_XVFB_PID=""

harness_log() { echo "[harness] $*" >&2; }

# Free space where a prefix goes, in MB: a prefix is some hundreds of MB, and a full disk shows
# up only as a Windows DLL that "could not be loaded".
harness_free_mb() { df -Pm "$1" 2>/dev/null | awk 'NR == 2 { print $4 }'; }

# wineboot into $WINEPREFIX, logged to <dir>/wineboot.log. On a loaded machine its first start
# can time out waiting for its own boot event and leave a prefix without kernel32; a second
# try starts from nothing, with no wineserver of the first left over.
harness_create_prefix() {
  local dir=$1 try
  for try in 1 2; do
    if harness_wine wineboot.exe -i </dev/null >"$dir/wineboot.log" 2>&1; then
      return 0
    fi
    cp "$dir/wineboot.log" "$dir/wineboot-try$try.log"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  done
  return 1
}
harness_prefix_failure() {
  echo "$(grep -v '^$' "$1/wineboot.log" | tail -n 1) ($(harness_free_mb "$1") MB free on its disk; $1/wineboot-try1.log and -try2.log)"
}

harness_free_display() {
  local n
  for n in $(seq 90 250); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      echo "$n"
      return 0
    fi
  done
  return 1
}

# Whether this machine runs 32-bit programs decides which Wine loader every start uses and
# which build of the 32-bit parts is installed (scripts/wine says how it finds out).
harness_probe() {
  ORVO_WINE32=$("$ORVO_ROOT/scripts/wine" --probe)
  export ORVO_WINE32
}
harness_mode_line() { "$ORVO_ROOT/scripts/wine" --mode; }

# Runs a Windows program under this run's prefix (the loader this machine can run).
harness_wine() { "$ORVO_ROOT/scripts/wine" "$@"; }

harness_start() {
  local dir=$1
  mkdir -p "$dir"
  export WINEPREFIX="$dir/wineprefix"
  export WINEARCH=win64
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export ORVO_HARNESS=1
  rm -rf "$WINEPREFIX"
  harness_probe
  harness_log "$(harness_mode_line)"
  setarch "$(uname -m)" -R true 2>/dev/null ||
    harness_log "address randomisation cannot be turned off here: now and then a 64-bit Windows process will die as Wine starts it (scripts/wine says why)"
  local version
  if ! version=$(harness_wine --version 2>&1); then
    harness_log "Wine cannot start on this machine: $(printf '%s' "$version" | head -n 1)"
    return 1
  fi

  local display
  display=$(harness_free_display) || { harness_log "no free X display"; return 1; }
  Xvfb ":$display" -screen 0 1366x768x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  HARNESS_XVFB_PID=$!
  export DISPLAY=":$display"
  local i
  for i in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  harness_log "Xvfb $DISPLAY (pid $HARNESS_XVFB_PID), prefix $WINEPREFIX, $version"

  if ! harness_create_prefix "$dir"; then
    harness_log "creating the Wine prefix failed twice: $(harness_prefix_failure "$dir")"
    return 1
  fi
  harness_serve
  harness_popup_fonts
  if [ "$ORVO_WINE32" = yes ]; then
    harness_install shipping
  else
    harness_install x64
  fi
}

# The popup asks for "MS Shell Dlg" with the Japanese character set. Without Tahoma, Wine falls
# back to whichever CJK face it finds first, which has no Latin Extended, Greek, Arabic, Hebrew or
# Thai letters, and those are drawn as boxes. Wine draws Hebrew and Thai only from the selected
# face itself (its script shaping does not follow font links), so that request is sent to
# FreeSerif (fonts-freefont-ttf), the one installed face with every non-CJK script of the
# catalogue, and FreeSerif is linked to Noto Sans CJK JP for Chinese, Japanese and Korean.
# Only requests in the Japanese character set are substituted: the dialogs' "MS Shell Dlg" in the
# default character set keep Wine's own choice.
harness_popup_fonts() {
  local nt='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
  harness_wine reg add "$nt\FontSubstitutes" /v "MS Shell Dlg,128" /t REG_SZ /d "FreeSerif,0" /f >/dev/null 2>&1 &&
    harness_wine reg add "$nt\FontLink\SystemLink" /v FreeSerif /t REG_MULTI_SZ \
      /d "NotoSansCJK-Regular.ttc,Noto Sans CJK JP" /f >/dev/null 2>&1 ||
    harness_log "could not write the popup's font substitute and link into the prefix"
}

# For a test that needs a Wine prefix of its own beside the run's (the package's life, the
# test kit): the run's X display, a fresh prefix in <dir>/wineprefix with its own persistent
# wineserver and the popup's fonts as in the run's prefix, nothing installed. Says why and fails
# outside scripts/test.sh.
harness_own_prefix() {
  local dir=$1
  if [ -z "${ORVO_HARNESS:-}" ] || [ -z "${DISPLAY:-}" ]; then
    echo "FAIL: run through scripts/test.sh: this test needs the harness's X display"
    return 1
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  export WINEPREFIX=$dir/wineprefix
  # No menu entries on the Linux side for the shortcuts Windows programs make.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  echo "== fresh prefix $WINEPREFIX"
  if ! harness_create_prefix "$dir"; then
    echo "FAIL: creating the prefix failed twice: $(harness_prefix_failure "$dir")"
    harness_end_wine_processes
    return 1
  fi
  harness_serve
  harness_popup_fonts
}

# After a passed test of its own prefix: ends its processes and frees the prefix's disk space
# (a failed one keeps it, to be looked at).
harness_drop_own_prefix() {
  harness_end_wine_processes
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/drive_c" ] && rm -rf "$WINEPREFIX"
  return 0
}

# The wineserver that created the prefix is restarted once, then kept alive for the whole run;
# otherwise it exits shortly after the last program and takes services with it.
harness_serve() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p
  # The first program after the restart brings up services.exe, explorer and the device
  # hosts; start them here, so they hold our log file and not the pipe of a test runner
  # (ctest would wait for them forever).
  harness_wine cmd.exe /c exit >>"$(dirname "$WINEPREFIX")/wineboot.log" 2>&1
}

# Installs the Windows builds onto drive C: of the prefix.
#   shipping  the 32-bit files of keywatch, smbprobe and the simulated machine, the 64-bit
#             adaptalert and slidecard: the product as it ships
#   x64       the same with the x86-64 builds of the 32-bit parts, for a machine that cannot
#             run 32-bit programs (or a test pass of those builds)
# A product file missing afterwards fails the run: no stand-in takes its place silently.
harness_install() {
  local build=$1 drive="$WINEPREFIX/drive_c" preset
  for preset in win32 win64; do
    [ -f "$ORVO_ROOT/build/$preset/CMakeCache.txt" ] || { harness_log "build/$preset is not built"; return 1; }
  done
  if [ "$build" = shipping ]; then
    cmake --install "$ORVO_ROOT/build/win32" --prefix "$drive" >/dev/null
    cmake --install "$ORVO_ROOT/build/win64" --prefix "$drive" --component Unspecified >/dev/null
  else
    cmake --install "$ORVO_ROOT/build/win64" --prefix "$drive" >/dev/null
  fi
  local product="$drive/Program Files/Orvotek/Orvo Jumpdeck" file missing=""
  for file in keywatch.exe smbprobe.dll adaptalert.exe slidecard.dll jumpdeck-settings.exe padlink.dll Images/BackGround-N.bmp; do
    [ -f "$product/$file" ] || missing="$missing $file"
  done
  if [ -n "$missing" ]; then
    harness_log "the product is incomplete, missing:$missing"
    return 1
  fi
  ORVO_INSTALLED_BUILD=$build
  export ORVO_INSTALLED_BUILD
  harness_log "installed the product and the simulated machine ($(harness_keywatch_build))"
}

# Says which build of keywatch stands in the product folder, as the file itself tells.
harness_keywatch_build() {
  local exe="$WINEPREFIX/drive_c/Program Files/Orvotek/Orvo Jumpdeck/keywatch.exe"
  case "$(objdump -f "$exe" 2>/dev/null | awk '/file format/ {print $NF}')" in
    pei-i386) echo "keywatch build: 32-bit, the shipping file" ;;
    pei-x86-64) echo "keywatch build: x86-64, built for testing from the same sources" ;;
    *) echo "keywatch build: unknown" ;;
  esac
}

# Swaps the x86-64 builds of the 32-bit parts in for the rest of the run: every Windows
# process ends first, so no installed file is in use, and the server comes back afterwards.
harness_use_x64_build() {
  harness_end_wine_processes
  harness_serve
  harness_install x64
}

# "x y w h" of the top-level window with this title if it is on this run's screen: the X
# window of a top-level Wine window carries the window's name.
window_geometry() {
  local id
  id=$(xwininfo -root -tree 2>/dev/null | awk -v title="\"$1\"" 'index($0, title) {print $1; exit}')
  [ -n "$id" ] || return 1
  xwininfo -id "$id" 2>/dev/null | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ +Width/ {w=$NF} /^ +Height/ {h=$NF} /Map State: IsViewable/ {v=1}
    END {if (v) print x, y, w, h; else exit 1}'
}
# The adapter warning popup.
popup_geometry() { window_geometry "Orvo slidecard"; }
# window_geometry <title> once the window is up, waiting at most <tries> tenths of a second.
wait_window_geometry() {
  local title=$1 tries=$2 _
  for _ in $(seq 1 "$tries"); do
    window_geometry "$title" && return 0
    sleep 0.1
  done
  return 1
}

# Fails when any process of this run's prefix, or its Xvfb, is still alive.
harness_check_clean() {
  local prefix=$1 xvfb_pid=$2 left="" pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$prefix"; then
      left="$left $pid"
    fi
  done
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    left="$left $xvfb_pid(Xvfb)"
  fi
  if [ -n "$left" ]; then
    harness_log "still running after the run:$left"
    return 1
  fi
  harness_log "no process of this run is left"
}

# Ends this run's wineserver and every Windows process of this prefix that outlives it
# (a device host can, under the 64-bit loader), by PID, never by name.
harness_end_wine_processes() {
  [ -n "${WINEPREFIX:-}" ] && [ -n "${ORVO_HARNESS:-}" ] || return 0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  local i pids
  for i in $(seq 1 50); do
    pids=$(harness_wine_pids "$WINEPREFIX")
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
    sleep 0.1
  done
}

# The Windows processes and wineservers started with this prefix: their environment names it,
# and they are Wine's (a ".exe" name, or an image of Wine's own).
harness_wine_pids() {
  local prefix=$1 pid comm exe
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$pid" != "$$" ] || continue
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$prefix" || continue
    comm=$(cat "/proc/$pid/comm" 2>/dev/null)
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null)
    case "$comm" in *.exe) echo "$pid"; continue ;; esac
    case "$exe" in */wine/*|*/wine64*|*/wineserver*|*wine*-preloader) echo "$pid" ;; esac
  done
}

harness_stop() {
  local xvfb_pid=$HARNESS_XVFB_PID
  harness_end_wine_processes
  if [ -n "$HARNESS_XVFB_PID" ]; then
    kill "$HARNESS_XVFB_PID" 2>/dev/null || true
    wait "$HARNESS_XVFB_PID" 2>/dev/null || true
    HARNESS_XVFB_PID=""
  fi
  [ -z "${WINEPREFIX:-}" ] || harness_check_clean "$WINEPREFIX" "$xvfb_pid"
}
