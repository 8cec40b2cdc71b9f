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

say "Button settings dialog at 96 and 144 DPI, and in German, Russian, Japanese and Arabic (screenshots beside the transcript)"
for dpi in 96 144; do settings_dialog_screenshot "$dpi" "$RUN_DIR/settings-${dpi}dpi.png"; done
settings_dialog_screenshot 96 "$RUN_DIR/settings-de-96dpi.png" de_DE.UTF-8 0x0407
settings_dialog_screenshot 96 "$RUN_DIR/settings-ru-96dpi.png" ru_RU.UTF-8 0x0419
settings_dialog_screenshot 96 "$RUN_DIR/settings-ja-96dpi.png" ja_JP.UTF-8 0x0411
settings_dialog_screenshot 96 "$RUN_DIR/settings-ar-96dpi.png" ar_SA.UTF-8 0x0401
say "The command line speaks the user's language too (German)"
(cd "$PRODUCT_DIR" && env LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 "$ORVO_ROOT/scripts/wine" jumpdeck-settings.exe --list \
  </dev/null 2>&1 | sed 's/^/   | /' | tee -a "$TRANSCRIPT")
settings --defaults
