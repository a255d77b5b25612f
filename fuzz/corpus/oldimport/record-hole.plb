[addrclass]
count=2
1.htype=3
1.hassociate=2
1.hCategoryName=Holes
1.hlevel=0
[2]
count=3
2.hyourname=third only
