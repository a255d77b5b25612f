[ADDRCLASS]
Count = 2
1.htype=1
1.hassociate=0x10
1.hCategoryName=" Quoted "
1.hlevel=0
[16]
count=1
0.HName='single'
0.HAdrr=  spaced  
0.HImageVerify=abc
