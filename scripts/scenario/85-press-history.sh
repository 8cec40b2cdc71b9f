# The press history: the settings dialog with "Recent presses" filled, saved as screenshots at
# 96 and 144 DPI, and keywatch's record as --history prints it, taken before the exit command
# ends keywatch (and its record with it); 99-press-history.sh shows it last.
SETTINGS_EXE='C:\Program Files\Orvotek\Orvo Jumpdeck\jumpdeck-settings.exe'

say "Recent presses in the settings dialog at 96 and 144 DPI (screenshots beside the transcript)"
for dpi in 96 144; do settings_dialog_screenshot "$dpi" "$RUN_DIR/recent-presses-${dpi}dpi.png"; done

# Taken now: the exit command ends keywatch, and its record lives only in its memory.
winrun "$SETTINGS_EXE" --history >"$RUN_DIR/press-history.txt" 2>&1 || true
note "keywatch's record taken for the end of the transcript ($(wc -l <"$RUN_DIR/press-history.txt") entries)"
