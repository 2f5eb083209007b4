# Open the 10 MB text, change "brown" to "green" on every line; end
# without saving.
timeout 300000
wait until "000001 the quick"
type ":%s/brown/green/"
measure
send "\r" until "substitutions on"
type ":q!\r"
exit
