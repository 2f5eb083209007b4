# Open the 30 MB text, go to its last line, end.
timeout 120000
wait until "00001 lorem ipsum"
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
