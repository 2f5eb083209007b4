# Open the 10 MB text (150000 lines), go to its last line, end.
timeout 120000
wait until "000001 the quick"
silence 200
type "150000"
silence 5000
quiet 100
measure
send "G"
quiet 20
silence 1000
type ":q\r"
exit
