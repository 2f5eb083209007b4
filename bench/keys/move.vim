# Open the 2 MB text, move lines 1 to 10000 after its last line (30000), end without saving.
timeout 60000
wait until "00001 the quick"
type ":1,10000m$"
measure
send "\r"
type ":q!\r"
exit
