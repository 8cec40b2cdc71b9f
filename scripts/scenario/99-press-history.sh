# The transcript ends with keywatch's press history (jumpdeck-settings --history), as taken
# just before the exit command by 85-press-history.sh: every press, the press while the
# session was locked and the adapter warning, in plain words.
say "Press history (jumpdeck-settings --history, taken before the exit command)"
sed 's/^/   | /' "$RUN_DIR/press-history.txt" | tee -a "$TRANSCRIPT"
