[addrclass]
count=1
0.htype=1
