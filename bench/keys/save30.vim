# Open the 30 MB text, save it under another name, end.
timeout 300000
wait until "000001 a short"
type ":w! out.txt"
measure
send "\r" until "written"
type ":q\r"
exit
