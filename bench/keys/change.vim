# Open the 2 MB text, change "brown" to "green" on every line; end without
# saving.
timeout 60000
wait until "00001 the quick"
type ":%s/brown/green/"
send "\r" until "substitutions on"
type ":q!\r"
exit
