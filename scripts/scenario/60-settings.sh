# The button settings program: its command line changes a button while keywatch runs, the
# next press does the new action, and its dialog is saved as screenshots at 96 and 144 DPI
# beside the transcript.
SETTINGS_EXE='C:\Program Files\Orvotek\Orvo Jumpdeck\jumpdeck-settings.exe'

settings() { winrun "$SETTINGS_EXE" "$@" 2>&1 | sed 's/^/   | /' | tee -a "$TRANSCRIPT"; }

say "Button settings from the command line: bezel button 8606 starts specsheet with arguments"
settings --set 8606 --bezel '"C:\Program Files\Orvotek\Orvo Jumpdeck\specsheet.exe" /from-settings' --name "Sheet"
send_keywatch 2 8606
show_new_starts
settings --list

say "Button settings dialog at 96 and 144 DPI (screenshots beside the transcript)"
for dpi in 96 144; do settings_dialog_screenshot "$dpi" "$RUN_DIR/settings-${dpi}dpi.png"; done
settings --defaults
