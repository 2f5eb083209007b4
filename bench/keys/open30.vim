# Open the 30 MB text (450000 lines), go to its last line, end.
timeout 120000
wait until "000001 a short"
silence 200
type "450000"
silence 5000
quiet 100
measure
send "G"
quiet 20
silence 1000
type ":q\r"
exit
