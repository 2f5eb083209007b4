# Start on an empty buffer and end at once.
wait
type ":q\r"
exit
