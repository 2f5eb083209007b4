# Open the first 20,000 lines of the 2 MB text, copy lines 1 to 10000 after line 20000, end without saving.
timeout 60000
wait until "00001 the quick"
type ":1,10000t$"
measure
send "\r"
type ":q!\r"
exit
