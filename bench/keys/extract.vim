# Open the 2 MB text, write lines 1 to 10000 to part.txt, end.
timeout 60000
wait until "00001 the quick"
type ":1,10000w! part.txt"
measure
send "\r"
type ":q!\r"
exit
