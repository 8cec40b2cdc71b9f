#!/usr/bin/env bash
# The package's life under Wine, as a user meets it, in a prefix of its own (the harness's
# X display, a fresh Wine prefix with only the simulated machine in it):
#   install silently; the files at their fixed paths and the Startup shortcut;
#   logon (Wine's session start, which runs the Startup folder) starts keywatch: its window
#   answers and its current directory is the product folder; the adapter warning it starts
#   shows the popup with its pictures;
#   an upgrade to a higher version replaces the product and keeps the user's registry data;
#   a silent uninstall ends the running keywatch through its exit command and leaves no file,
#   folder or shortcut, while the user's registry data stays.
# Where this machine cannot run 32-bit programs, the package of the x86-64 builds is tested.
#   msi-lifecycle.sh <source root>
set -uo pipefail
ORVO_ROOT=$1
# shellcheck source=../scripts/harness.sh
source "$ORVO_ROOT/scripts/harness.sh"
version=$(tr -d ' \n' <"$ORVO_ROOT/installer/VERSION")
if [ "${ORVO_WINE32:-no}" = yes ]; then
  build=shipping
  msi=$ORVO_ROOT/build/installer/OrvoJumpdeck-$version.msi
  sim_preset=win32
  padlink_dir=syswow64
  echo "package: the shipping one (32-bit keywatch and smbprobe)"
else
  build=x64
  msi=$ORVO_ROOT/build/installer/x64-twin/OrvoJumpdeck-$version-x64-twin.msi
  sim_preset=win64
  padlink_dir=system32
  echo "package: this machine cannot run 32-bit programs (${ORVO_WINE32#no: }): the package of the x86-64 builds of keywatch and smbprobe stands in for the shipping one"
fi
[ -f "$msi" ] || { echo "FAIL: $msi was not built"; exit 1; }

work=$ORVO_ROOT/build/msi-e2e
harness_own_prefix "$work" || exit 1
drive=$WINEPREFIX/drive_c
product="$drive/Program Files/Orvotek/Orvo Jumpdeck"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  harness_end_wine_processes
  echo "$failures problems"
  [ "$failures" -eq 0 ] && { harness_drop_own_prefix; exit 0; }
  exit 1
}
trap 'harness_end_wine_processes' EXIT
w() { harness_wine "$@" </dev/null; }
sim() { w 'C:\OrvoSim\bin\simctl.exe' "$@"; }

# The simulated machine: fwbridge and the tools in C:\OrvoSim, padlink where Windows finds it.
cmake --install "$ORVO_ROOT/build/$sim_preset" --prefix "$work/sim" >/dev/null
cp -r "$work/sim/OrvoSim" "$drive/"
cp "$work/sim/Program Files/Orvotek/Orvo Jumpdeck/padlink.dll" "$drive/windows/$padlink_dir/"
sim fwbridge install >/dev/null && sim fwbridge start >/dev/null || fail "the simulated fwbridge does not start"
sim answer 145 "02 00 00 00" >/dev/null   # a weak adapter: keywatch warns at start-up
sim padlink-record on >/dev/null

files=(keywatch.exe smbprobe.dll adaptalert.exe slidecard.dll jumpdeck-settings.exe
       Images/BackGround-N.bmp Images/BackGround-M.bmp Images/BackGround-D.bmp Images/deckicon.ico)
startup_links() { find "$drive" -ipath '*/Programs/Startup/*' -iname '*.lnk' 2>/dev/null; }
menu_links() { find "$drive" -ipath '*/Start Menu/Programs/*' -iname 'Orvo Jumpdeck Button Settings.lnk' 2>/dev/null; }
keywatch_pids() {
  local pid
  for pid in $(harness_wine_pids "$WINEPREFIX"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = keywatch.exe ] && echo "$pid"
  done
}
window_answers() { w 'C:\OrvoSim\bin\kwsend.exe' command 104 >/dev/null 2>&1; }
user_data() { w reg.exe query 'HKCU\Software\Orvotek\Orvo Jumpdeck' /s 2>/dev/null | tr -d '\r' | grep -v '^$'; }

echo "== msiexec /i /qn"
w msiexec.exe /i "$(winepath -w "$msi" 2>/dev/null || echo "Z:$msi")" /qn /l*v 'C:\install.log' >/dev/null 2>&1
echo "msiexec exit code $?"
for f in "${files[@]}"; do
  [ -f "$product/$f" ] || fail "not installed: C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\$f"
done
extra=$(cd "$product" 2>/dev/null && find . -type f | sed 's|^\./||' | sort | grep -vxF "$(printf '%s\n' "${files[@]}")")
[ -z "$extra" ] || fail "files in the product folder that are not the product's: $extra"
links=$(startup_links)
[ "$(grep -c . <<<"$links")" -eq 1 ] || fail "expected one shortcut in a Startup folder, found: $links"
[ "$(menu_links | grep -c .)" -eq 1 ] || fail "expected the Start menu shortcut of the button settings, found: $(menu_links)"
echo "installed: ${files[*]}"
echo "shortcut: ${links#"$drive"}"

echo "== logon (wineboot runs the Startup folder)"
w wineboot.exe >/dev/null 2>&1
for _ in $(seq 1 120); do window_answers && break; sleep 0.5; done
if window_answers; then
  echo "window \"Orvo Message Service\" answers"
else
  fail "no window \"Orvo Message Service\" after logon"
fi
pid=$(keywatch_pids | head -n 1)
if [ -n "$pid" ]; then
  cwd=$(readlink "/proc/$pid/cwd")
  echo "keywatch (pid $pid) current directory: $cwd"
  [ "$cwd" = "$product" ] || fail "keywatch's current directory is $cwd, not the product folder"
else
  fail "no keywatch process"
fi

# The adapter warning that keywatch started at start-up: the popup's colour at a spot that
# no text covers, against the three pictures and the black of a popup without pictures.
pixel() { convert "$1" -format '%[fx:int(255*p{'"$2"','"$3"'}.r)] %[fx:int(255*p{'"$2"','"$3"'}.g)] %[fx:int(255*p{'"$2"','"$3"'}.b)]' info: 2>/dev/null; }
distance() { awk -v a="$1" -v b="$2" 'BEGIN {split(a, x, " "); split(b, y, " "); d = 0; for (i = 1; i <= 3; i++) d += (x[i] > y[i] ? x[i] - y[i] : y[i] - x[i]); print d}'; }
normal=$(pixel "$product/Images/BackGround-N.bmp" 244 4)
over=$(pixel "$product/Images/BackGround-M.bmp" 244 4)
pressed=$(pixel "$product/Images/BackGround-D.bmp" 244 4)
seen_picture=""
for _ in $(seq 1 60); do
  if geometry=$(popup_geometry); then
    read -r x y _ _ <<<"$geometry"
    # The client area starts inside the thin border.
    import -window root -crop 1x1+$((x + 1 + 244))+$((y + 1 + 4)) "$work/spot.png" 2>/dev/null || true
    seen=$(pixel "$work/spot.png" 0 0)
    if [ -n "$seen" ]; then
      best=""; bestd=99999
      for cand in "normal:$normal" "pointer-over:$over" "pressed:$pressed" "black (no picture):0 0 0"; do
        d=$(distance "${cand#*:}" "$seen")
        [ "$d" -lt "$bestd" ] && { bestd=$d; best=${cand%%:*}; }
      done
      echo "popup at $geometry: colour $seen at client (244, 4) is nearest the $best picture ($bestd)"
      if [ "$best" = normal ] && [ "$bestd" -lt 60 ]; then seen_picture=normal; break; fi
    fi
  fi
  sleep 0.25
done
[ "$seen_picture" = normal ] || fail "the adapter warning popup did not show its normal picture"
import -window root "$work/popup-after-logon.png" 2>/dev/null || true

echo "== upgrade to a higher version (msiexec /i /qb: the basic user interface)"
w reg.exe add 'HKCU\Software\Orvotek\Orvo Jumpdeck\Event\Bezel Button\0009' /v ApplicationPath /t REG_SZ /d 'C:\marker\kept.exe' /f >/dev/null
w reg.exe add 'HKCU\Software\Orvotek\Orvo Jumpdeck' /v ScreenRotate /t REG_DWORD /d 1 /f >/dev/null
before=$(user_data)
grep -q 'CommandType0f' <<<"$before" || fail "keywatch wrote no Data key before the upgrade"
grep -q 'kept.exe' <<<"$before" || fail "the marker in the Event tree was not written"
next=$(awk -F. '{printf "%d.%d.%d", $1, $2, $3 + 1}' <<<"$version")
"$ORVO_ROOT/installer/make-msi.sh" --build "$build" --version "$next" --out "$work/upgrade" >/dev/null || fail "cannot build the $next package"
upgrade=$(ls "$work"/upgrade/*.msi 2>/dev/null | head -n 1)
w msiexec.exe /i "Z:$upgrade" /qb /l*v 'C:\upgrade.log' >/dev/null 2>&1
echo "msiexec exit code $?"
for f in "${files[@]}"; do
  [ -f "$product/$f" ] || fail "after the upgrade, missing $f"
done
old_code=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" {print $2}')
new_code=$(msiinfo export "$upgrade" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" {print $2}')
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The registration lands in the registry view of the msiexec that ran (32-bit where it can).
registered() { w reg.exe query "$uninstall\\$1" "${@:2}" /reg:64 2>/dev/null || w reg.exe query "$uninstall\\$1" "${@:2}" /reg:32 2>/dev/null; }
installed=$(registered "$new_code" /v DisplayVersion | tr -d '\r' | awk '/DisplayVersion/ {print $NF}')
echo "Add/Remove Programs: $new_code version '$installed'"
[ "$installed" = "$next" ] || fail "the upgrade's product $new_code is not registered with version $next"
registered "$old_code" >/dev/null && fail "the old product $old_code is still registered"

after=$(user_data | grep -v 'CommandType')
[ "$after" = "$(grep -v 'CommandType' <<<"$before")" ] || { fail "the Event tree or ScreenRotate changed in the upgrade"; diff <(grep -v CommandType <<<"$before") <(echo "$after"); }
[ "$(user_data | grep -c CommandType)" = "$(grep -c CommandType <<<"$before")" ] || fail "the Data values changed in number"
[ -z "$(keywatch_pids)" ] || echo "note: keywatch still runs after the upgrade"

echo "== logon again, then msiexec /x /qn"
sim padlink-record on >/dev/null
w wineboot.exe >/dev/null 2>&1
for _ in $(seq 1 120); do window_answers && break; sleep 0.5; done
window_answers || fail "no keywatch after the second logon"
running=$(keywatch_pids | head -n 1)
data_before=$(user_data)
w msiexec.exe /x "Z:$upgrade" /qn /l*v 'C:\uninstall.log' >/dev/null 2>&1
echo "msiexec exit code $?"
[ -z "$(keywatch_pids)" ] || fail "keywatch still runs after the uninstall"
[ -n "$running" ] && echo "keywatch (pid $running) ended; padlink recorded: $(sim padlink | tr -d '\r' | tr '\n' ' ')"
sim padlink | tr -d '\r' | grep -qi 'stop' || fail "keywatch did not end through its exit command (no padlink stop recorded)"
grep -q 'EndKeywatch' "$drive/uninstall.log" 2>/dev/null || fail "the uninstall log does not show the EndKeywatch action"
[ ! -e "$product" ] || fail "the product folder is still there: $(find "$product" | head -5 | tr '\n' ' ')"
[ ! -e "$drive/Program Files/Orvotek" ] || fail "the Orvotek folder is still there"
[ -z "$(startup_links)" ] || fail "the Startup shortcut is still there: $(startup_links)"
[ -z "$(menu_links)" ] || fail "the Start menu shortcut is still there: $(menu_links)"
after=$(user_data)
[ "$after" = "$data_before" ] || { fail "the users' registry data changed in the uninstall"; diff <(echo "$data_before") <(echo "$after"); }
echo "after the uninstall: no product folder, no shortcut; the user's data: $(grep -c . <<<"$after") lines kept"
finish
