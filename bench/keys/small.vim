# Open the 2 MB text, go to its last line, end.
timeout 60000
wait until "00001 the quick"
# A count draws nothing without 'showcmd': don't wait a second for each digit.
silence 200
type "30000"
silence 5000
quiet 100
send "G"
quiet 20
silence 1000
type ":q\r"
exit
