# Draws the glyph bitmaps of the main window: a white glyph on grey 0xA2A2A2,
# 8 bits per pixel. Run in this folder: python3 make_glyphs.py
import struct, math
W,H=64,48
def bmp(name, px):
    rows=[]
    stride=(W+3)&~3
    data=b''
    for y in range(H-1,-1,-1):
        row=bytes(px[y][x] for x in range(W))+b'\0'*(stride-W)
        data+=row
    pal=struct.pack('<4B',0xA2,0xA2,0xA2,0)+struct.pack('<4B',255,255,255,0)
    info=struct.pack('<IiiHHIIiiII',40,W,H,1,8,0,len(data),2835,2835,2,2)
    off=14+40+len(pal)
    head=b'BM'+struct.pack('<IHHI',off+len(data),0,0,off)
    open(name,'wb').write(head+info+pal+data)
def canvas(): return [[0]*W for _ in range(H)]
def setp(c,x,y):
    if 0<=x<W and 0<=y<H: c[y][x]=1
def fill(c,f):
    for y in range(H):
        for x in range(W):
            if f(x,y): c[y][x]=1
def mouse(c,left=False,right=False,cx=32):
    # body: ellipse-ish rounded rect 24 wide, 40 tall
    x0,x1,y0,y1=cx-12,cx+12,4,44
    def inside(x,y,shrink=0):
        a=(x1-x0)/2-shrink; b=(y1-y0)/2-shrink
        mx=(x0+x1)/2; my=(y0+y1)/2
        dx=(x-mx)/a; dy=(y-my)/b
        return abs(dx)**3+abs(dy)**3<=1
    fill(c,lambda x,y: inside(x,y) and not inside(x,y,2.5))
    fill(c,lambda x,y: y==18 and inside(x,y))
    fill(c,lambda x,y: x==cx and y<18 and inside(x,y))
    if left: fill(c,lambda x,y: x<cx and y<18 and inside(x,y,2.5))
    if right: fill(c,lambda x,y: x>cx and y<18 and inside(x,y,2.5))
def arrows(c,cx=52,cy=34,r=9):
    for d in range(-r,r+1):
        setp(c,cx+d,cy); setp(c,cx,cy+d); setp(c,cx+d,cy+1); setp(c,cx+1,cy+d)
    for k in range(4):
        for dx,dy in ((1,1),(1,-1)):
            pass
def shapes():
    g={}
    c=canvas(); mouse(c,left=True); g[101]=c
    c=canvas(); mouse(c); fill(c,lambda x,y: abs((x-32)-(y-24))<=1 and 6<y<42); g[102]=c
    c=canvas(); mouse(c,right=True,cx=26); arrows(c); g[103]=c
    c=canvas(); mouse(c,left=True,cx=26); arrows(c); g[104]=c
    c=canvas(); mouse(c,right=True); g[105]=c
    c=canvas(); mouse(c,left=True,right=True,cx=26); arrows(c); g[106]=c
    c=canvas(); fill(c,lambda x,y: (x-32)**2+(y-24)**2<=100); g[107]=c
    c=canvas(); mouse(c,left=True,cx=26); fill(c,lambda x,y:(x-50)**2+(y-12)**2<=9 or (x-50)**2+(y-24)**2<=9); g[108]=c
    c=canvas(); mouse(c,left=True,right=True); g[109]=c
    c=canvas(); fill(c,lambda x,y: (abs(y-24)<=1 and 8<=x<=56) or (abs(x-8)+abs(y-24)<=7 and x<=14) or (abs(x-56)+abs(y-24)<=7 and x>=50)); g[110]=c
    c=canvas(); fill(c,lambda x,y: (abs(y-24)<=1 and (x<=24 or x>=40)) or (abs(x-24)+abs(y-24)<=7 and x>=18 and x<=24) or (abs(x-40)+abs(y-24)<=7 and x>=40 and x<=46)); g[111]=c
    c=canvas(); fill(c,lambda x,y: x>=20 and x<=44 and abs(y-24)<=(44-x)*0.8); g[112]=c
    c=canvas(); fill(c,lambda x,y: (13<=math.hypot(x-26,y-20)<=16) or (abs((x-26)-(y-20))<=2 and x>36 and x<52 and y>30)); g[113]=c
    return g
for k,v in shapes().items(): bmp('glyph%d.bmp'%k,v)
