# Button actions and display orientation: every default bezel button and both default hotkeys
# (the touch keyboard toggled on and off), a rotation request the firmware allows and one its
# orientation mask refuses, and a display change. The Event tree is written on the first press.

TABTIP_SEEN=$(winrun "$SIM_BIN\\simctl.exe" tabtip | wc -l)
show_touch_keyboard() {
  local lines
  mapfile -t lines < <(winrun "$SIM_BIN\\simctl.exe" tabtip)
  local fresh=("${lines[@]:$TABTIP_SEEN}")
  TABTIP_SEEN=${#lines[@]}
  local line
  for line in "${fresh[@]}"; do
    note "touch keyboard: $(printf '%s' "$line" | cut -f3- | tr '\t' ' ')"
  done
}

show_show_value() {  # <key under Event>
  local value
  value=$(winrun reg query "HKCU\\Software\\Orvotek\\Orvo Jumpdeck\\Event\\$1" /v Show | awk '/Show/ {print $3}')
  note "Event\\$1 Show = ${value:-(absent)}"
}

show_display_mode() {
  note "display mode now: $(winrun "$SIM_BIN\\displaymode.exe")"
}

press_bezel_button() {  # <number> <answer bytes>
  say "Bezel button $1 pressed (firmware event 4; fwbridge answers $2)"
  sim answer 131 "$2"
  send_keywatch 1 4
  show_new_codes
  show_new_starts
}

press_hotkey() {  # <number> <answer bytes>
  say "Hotkey $1 pressed (external event 0x41010001; fwbridge answers $2)"
  sim answer 132 "$2"
  send_keywatch 255 0x41010001
  show_new_codes
  show_new_starts
}

say "The Event tree in the registry, as the earlier presses left it"
winrun reg query 'HKCU\Software\Orvotek\Orvo Jumpdeck\Event' /s | grep -E 'HKEY|REG_' |
  sed -e 's/^HKEY_CURRENT_USER\\Software\\Orvotek\\Orvo Jumpdeck\\/   /' -e 's/^ \{4,\}/       /' |
  tee -a "$TRANSCRIPT"

press_bezel_button 8553 "69 21 00 00"
press_bezel_button 8604 "9C 21 00 00"
press_bezel_button 8605 "9D 21 00 00"
press_bezel_button 8606 "9E 21 00 00"
press_bezel_button 8554 "6A 21 00 00"
sleep 1
show_touch_keyboard
show_show_value 'Bezel Button\8554'
press_bezel_button 8554 "6A 21 00 00"
sleep 1
show_touch_keyboard
show_show_value 'Bezel Button\8554'
press_bezel_button 8607 "9F 21 00 00"
sleep 1
show_touch_keyboard
show_show_value 'Bezel Button\8607'
press_bezel_button 8607 "9F 21 00 00"
sleep 1
show_touch_keyboard
press_hotkey 0305 "31 01 00 00"
press_hotkey 8604 "9C 21 00 00"

say "Rotation to 90 degrees requested (0x01260001); fwbridge answers mask 0x0F and switch 0, ScreenRotate absent"
sim answer 147 "0F 00 00 00"
sim answer 148 "00 00 00 00"
sim answer 143 "00 00 00 00"
show_display_mode
DISPLAY_TRACE_SEEN=$(wc -l <"$RUN_DIR/keywatch.out")
before=$(winrun "$SIM_BIN\\displaymode.exe")
send_keywatch 255 0x01260001
show_new_codes
show_display_requests
show_display_mode
if [ "$(winrun "$SIM_BIN\\displaymode.exe")" = "$before" ]; then
  note "the display driver, asked directly: $(winrun "$SIM_BIN\\displaymode.exe" test 1)"
else
  say "Rotation back to 0 degrees requested (0x01250001)"
  send_keywatch 255 0x01250001
  show_new_codes
  show_display_requests
  show_display_mode
fi

say "Rotation to 90 degrees requested (0x01260001); fwbridge answers mask 0x0D"
sim answer 147 "0D 00 00 00"
send_keywatch 255 0x01260001
show_new_codes
show_display_requests
show_display_mode

say "Display change reported (WM_DISPLAYCHANGE), bit 0x04 of CommandType04 set, mask 0x05"
sim answer 147 "05 00 00 00"
sim answer 143 "04 00 00 00"
send_message display
show_new_codes
show_display_requests
show_display_mode
sim reset
