# Session changes and sleep: a locked session drops every request, unlocking runs one
# adapter check, and a resume from sleep asks for the pending button even while locked.
say "Session locked (WTS_SESSION_LOCK), then a bezel button press (firmware event 4)"
send_message session 7
send_keywatch 1 4
show_new_codes

say "Resume from sleep while locked (PBT_APMRESUMEAUTOMATIC)"
send_message power 18
show_new_codes

say "Session unlocked (WTS_SESSION_UNLOCK), adapter still reported weak"
send_message session 8
show_new_codes
show_adapter_popup
