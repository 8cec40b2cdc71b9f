# The button settings program: its command line changes a button while keywatch runs, the
# next press does the new action, and its dialog is saved as screenshots at 96 and 144 DPI
# beside the transcript.
SETTINGS_EXE='C:\Program Files\Orvotek\Orvo Jumpdeck\jumpdeck-settings.exe'

settings() { winrun "$SETTINGS_EXE" "$@" 2>&1 | sed 's/^/   | /' | tee -a "$TRANSCRIPT"; }

# "x y w h" of the settings dialog, if it is on screen.
settings_title="Orvo Jumpdeck Button Settings"

say "Button settings from the command line: bezel button 8606 starts specsheet with arguments"
settings --set 8606 --bezel '"C:\Program Files\Orvotek\Orvo Jumpdeck\specsheet.exe" /from-settings' --name "Sheet"
send_keywatch 2 8606
show_new_starts
settings --list

say "Button settings dialog at 96 and 144 DPI (screenshots beside the transcript)"
for dpi in 96 144; do
  # Wine takes the DPI from the user's LogPixels when a program starts.
  winrun reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  (cd "$PRODUCT_DIR" && exec "$ORVO_ROOT/scripts/wine" jumpdeck-settings.exe </dev/null >/dev/null 2>&1) &
  dialog_pid=$!
  if ! geometry=$(wait_window_geometry "$settings_title" 150); then
    note "$dpi DPI: no settings dialog appeared"
  else
    read -r dx dy dw dh <<<"$geometry"
    sleep 1  # the list and fields are filled after the window maps
    screenshot="$RUN_DIR/settings-${dpi}dpi.png"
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
settings --defaults
