[addrclass]
count=2
1.htype=5
1.hassociate=1
1.hCategoryName= nameÿ
[1]
count=1
0.hcdkey=şş€
