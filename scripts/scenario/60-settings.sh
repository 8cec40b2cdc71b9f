# The button settings program: its command line changes a button while keywatch runs, the
# next press does the new action, and its dialog is saved as screenshots at 96 and 144 DPI and
# in German, Russian, Japanese and Arabic beside the transcript.
SETTINGS_EXE='C:\Program Files\Orvotek\Orvo Jumpdeck\jumpdeck-settings.exe'

settings() { winrun "$SETTINGS_EXE" "$@" 2>&1 | sed 's/^/   | /' | tee -a "$TRANSCRIPT"; }

say "Button settings from the command line: bezel button 8606 starts specsheet with arguments"
settings --set 8606 --bezel '"C:\Program Files\Orvotek\Orvo Jumpdeck\specsheet.exe" /from-settings' --name "Sheet"
send_keywatch 2 8606
show_new_starts
settings --list

# The dialog's title in a language of resources/settings-strings.tsv (a column's language ID).
settings_title_in() {
  awk -F'\t' -v language="$1" '
    /^#/ {next}
    $1 == "name" {for (i = 2; i <= NF; i++) if ($i == language) column = i; next}
    $1 == "IDS_TITLE" {print $column; exit}' "$ORVO_ROOT/resources/settings-strings.tsv"
}

# Starts the dialog with the user-interface language of <LANG> at <dpi> and saves it as
# <name>.png beside the transcript. Wine takes both when a program starts: the language from
# LANG, the DPI from the user's LogPixels.
settings_screenshot() {  # <name> <dpi> <LANG> <language ID>
  local name=$1 dpi=$2 locale=$3 title dialog_pid geometry
  title=$(settings_title_in "$4")
  winrun reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  (cd "$PRODUCT_DIR" && exec env LANG="$locale" LC_ALL="$locale" "$ORVO_ROOT/scripts/wine" jumpdeck-settings.exe \
    </dev/null >/dev/null 2>&1) &
  dialog_pid=$!
  if ! geometry=$(wait_window_geometry "$title" 150); then
    note "$name: no settings dialog \"$title\" appeared"
  else
    read -r dx dy dw dh <<<"$geometry"
    sleep 1  # the list and fields are filled after the window maps
    if import -window root -crop "${dw}x${dh}+${dx}+${dy}" "$RUN_DIR/$name.png" 2>/dev/null; then
      note "$name: \"$title\", dialog ${dw} x ${dh}, screenshot: $RUN_DIR/$name.png"
    else
      note "$name: screenshot failed"
    fi
  fi
  # The dialog has no outside close command; this run's own process ends by its id.
  kill "$dialog_pid" 2>/dev/null || true
  wait "$dialog_pid" 2>/dev/null || true
  for _ in $(seq 1 50); do window_geometry "$title" >/dev/null || break; sleep 0.1; done
}

say "Button settings dialog at 96 and 144 DPI, and in German, Russian, Japanese and Arabic (screenshots beside the transcript)"
settings_screenshot settings-96dpi 96 en_US.UTF-8 0x0409
settings_screenshot settings-144dpi 144 en_US.UTF-8 0x0409
settings_screenshot settings-de-96dpi 96 de_DE.UTF-8 0x0407
settings_screenshot settings-ru-96dpi 96 ru_RU.UTF-8 0x0419
settings_screenshot settings-ja-96dpi 96 ja_JP.UTF-8 0x0411
settings_screenshot settings-ar-96dpi 96 ar_SA.UTF-8 0x0401
say "The command line speaks the user's language too (German)"
(cd "$PRODUCT_DIR" && env LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 "$ORVO_ROOT/scripts/wine" jumpdeck-settings.exe --list \
  </dev/null 2>&1 | sed 's/^/   | /' | tee -a "$TRANSCRIPT")
winrun reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
settings --defaults
