# Open the 10 MB text, move lines 1 to 100000 after its last line, end without saving.
timeout 300000
wait until "000001 the quick"
type ":1,100000m$"
measure
send "\r"
type ":q!\r"
exit
