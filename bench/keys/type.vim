# Type 5,000 keys into an empty buffer (100 lines of 49 letters and Enter),
# then end without saving. Ctrl-C leaves insert mode: a lone Esc would wait
# for the rest of a key sequence.
quiet 5
wait
type "i"
repeat 100 type "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw\r"
quiet 20
type "\^C:q!\r"
exit
