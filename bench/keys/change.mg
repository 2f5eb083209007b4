# Open the 2 MB text, change "brown" to "green" on every line (replace-string
# asks nothing); end without saving.
timeout 60000
wait until "00001 the quick"
send "\exreplace-string\r" until "Replace string"
type "brown"
send "\r" until "with"
type "green"
send "\r" until "Replaced"
type "\^X\^C"
type "n"
send "yes\r"
exit
