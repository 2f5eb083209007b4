# Start on an empty buffer and end at once.
wait
type "\^X\^C"
exit
