# Open the 10 MB text, find the word only its last line holds, end.
timeout 120000
wait until "000001 the quick"
type "/endmark"
measure
send "\r" until "endmark"
type ":q\r"
exit
