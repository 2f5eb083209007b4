# Open the first 20,000 lines of the 2 MB text, put the 10,000-line ten.txt after line 20000, end without saving.
timeout 60000
wait until "00001 the quick"
type ":$r ten.txt"
measure
send "\r"
type ":q!\r"
exit
