[10]
count=1
0.HName=x
