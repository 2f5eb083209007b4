# Type 5,000 keys into an empty buffer (100 lines of 49 letters and Enter),
# then end without saving.
quiet 5
wait
repeat 100 type "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw\r"
quiet 20
type "\^X\^C"
send "yes\r"
exit
