# Open the 30 MB text, go to its last line, end.
timeout 120000
wait until "00001 lorem ipsum"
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
