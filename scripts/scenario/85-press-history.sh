# The press history: the settings dialog with "Recent presses" filled, saved as screenshots at
# 96 and 144 DPI, and keywatch's record as --history prints it, taken before the exit command
# ends keywatch (and its record with it); 99-press-history.sh shows it last.
SETTINGS_EXE='C:\Program Files\Orvotek\Orvo Jumpdeck\jumpdeck-settings.exe'
settings_title="Orvo Jumpdeck Button Settings"

say "Recent presses in the settings dialog at 96 and 144 DPI (screenshots beside the transcript)"
for dpi in 96 144; do
  winrun reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  (cd "$PRODUCT_DIR" && exec "$ORVO_ROOT/scripts/wine" jumpdeck-settings.exe </dev/null >/dev/null 2>&1) &
  dialog_pid=$!
  if ! geometry=$(wait_window_geometry "$settings_title" 150); then
    note "$dpi DPI: no settings dialog appeared"
  else
    read -r dx dy dw dh <<<"$geometry"
    sleep 1.5  # the lists are filled after the window maps
    screenshot="$RUN_DIR/recent-presses-${dpi}dpi.png"
    if import -window root -crop "${dw}x${dh}+${dx}+${dy}" "$screenshot" 2>/dev/null; then
      note "$dpi DPI: dialog ${dw} x ${dh}, screenshot: $screenshot"
    else
      note "$dpi DPI: screenshot failed"
    fi
  fi
  # The dialog has no outside close command; this run's own process ends by its id.
  kill "$dialog_pid" 2>/dev/null || true
  wait "$dialog_pid" 2>/dev/null || true
  for _ in $(seq 1 50); do window_geometry "$settings_title" >/dev/null || break; sleep 0.1; done
done
winrun reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null

# Taken now: the exit command ends keywatch, and its record lives only in its memory.
winrun "$SETTINGS_EXE" --history >"$RUN_DIR/press-history.txt" 2>&1 || true
note "keywatch's record taken for the end of the transcript ($(wc -l <"$RUN_DIR/press-history.txt") entries)"
