# Open the 30 MB text, find the word only its last line holds, end.
timeout 120000
wait until "000001 a short"
type "/endmark"
measure
send "\r" until "endmark"
type ":q\r"
exit
