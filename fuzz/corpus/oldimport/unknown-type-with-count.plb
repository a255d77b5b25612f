[addrclass]
count=2
1.htype=9
1.hassociate=7
1.hCategoryName=Other
1.hlevel=0
[7]
count=5
