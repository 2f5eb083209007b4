# Open the 30 MB text, change "brown" to "green" on every line; end
# without saving.
timeout 300000
wait until "000001 a short"
type ":%s/brown/green/"
measure
send "\r" until "substitutions on"
type ":q!\r"
exit
