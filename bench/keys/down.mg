# Open the 2 MB text and go down 2,000 lines, one key at a time; end.
timeout 60000
wait until "00001 the quick"
quiet 5
repeat 2000 "\^N"
quiet 20
type "\^X\^C"
exit
