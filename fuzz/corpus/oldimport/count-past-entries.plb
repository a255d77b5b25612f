[addrclass]
count=9
1.htype=1
