# Type 5,000 keys into an empty buffer (100 lines of 49 letters and Enter),
# then end (an unnamed buffer is not asked about).
quiet 5
wait
repeat 100 type "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw\r"
quiet 20
type "\^X\^C"
exit
