[addrclass]
count=-2
