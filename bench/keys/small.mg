# Open the 2 MB text, go to its last line, end.
timeout 60000
wait until "00001 the quick"
send "\exgoto-line\r" until "Goto line"
silence 200
type "30000"
silence 5000
quiet 100
send "\r"
quiet 20
silence 1000
type "\^X\^C"
exit
