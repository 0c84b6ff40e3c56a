#!/usr/bin/env python3
# Copyright the Velmora authors.
# Writes the hostile-input corpus into the folder given as the only argument: damaged, oversized
# and odd files, and good ones as controls. Crafted bytes are written here; real media is made by
# ffmpeg. Every name is one the hostile-input test's table refers to.

import os
import struct
import subprocess
import sys
import zlib

folder = sys.argv[1]


def path(name):
    return os.path.join(folder, name)


def write(name, data):
    with open(path(name), 'wb') as f:
        f.write(data)


def ffmpeg(*args):
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', *args], check=True)


def chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))


def png(width, height, row, rows):
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    packer = zlib.compressobj(9)
    data = b''.join(packer.compress(row) for _ in range(rows)) + packer.flush()
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', data) +
            chunk(b'IEND', b''))


def cut(name, source, fraction):
    data = open(path(source), 'rb').read()
    write(name, data[:max(1, int(len(data) * fraction))])


def damage(name, source, at, length):
    data = bytearray(open(path(source), 'rb').read())
    for i in range(at, min(at + length, len(data))):
        data[i] ^= 0x5A
    write(name, bytes(data))


# Pictures: controls, then damaged and oversized ones.
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=320x240', '-frames:v', '1', path('good.png'))
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=320x240', '-frames:v', '1', '-q:v', '3', path('good.jpg'))
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=160x120:r=10:d=1', '-pix_fmt', 'rgb8', path('good.gif'))
# 68 bytes whose header declares 65535 x 65535 (17 GB of pixels) over a few bytes of data.
write('huge_header.png', png(65535, 65535, b'\0' * 8, 1))
# A real picture of 8192 x 8192, a small file of one colour.
write('big_8192.png', png(8192, 8192, b'\0' + b'\x20\x40\x60\xff' * 8192, 8192))
cut('cut30.png', 'good.png', 0.3)
damage('crc.png', 'good.png', 200, 64)
cut('cut30.jpg', 'good.jpg', 0.3)
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=320x240', '-frames:v', '1', '-pix_fmt', 'bgr24',
       path('good.bmp'))
cut('cut30.bmp', 'good.bmp', 0.3)
cut('cut50.gif', 'good.gif', 0.5)
gif = (b'GIF89a' + struct.pack('<HHBBB', 65535, 65535, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff' +
       b',' + struct.pack('<HHHHB', 0, 0, 65535, 65535, 0) + b'\x02\x02\x44\x01\x00;')
write('huge_header.gif', gif)
row = (30000 * 3 + 3) // 4 * 4
write('huge_header.bmp', b'BM' + struct.pack('<IHHI', 54 + row * 30000, 0, 0, 54) +
      struct.pack('<IiiHHIIiiII', 40, 30000, 30000, 1, 24, 0, row * 30000, 2835, 2835, 0, 0) +
      b'\0' * 64)
write('empty.png', b'')
write('text.png', b'this is not a picture\n' * 10)
# Animations: 300 frames of 1280 x 720 in a small file, one with damaged frames, and one whose
# frames could not play within the decode budget.
ffmpeg('-f', 'lavfi', '-i', 'color=c=red@0.5:s=1280x720:r=25:d=12,format=rgba', '-plays', '0',
       '-f', 'apng', path('frames300.apng'))
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=320x240:r=10:d=2,format=rgba', '-plays', '0', '-f',
       'apng', path('anim.apng'))
damage('damaged.apng', 'anim.apng', os.path.getsize(path('anim.apng')) // 2, 400)
ffmpeg('-f', 'lavfi', '-i', 'color=c=blue:s=3840x2160:r=2:d=1,format=rgba', '-plays', '0', '-f',
       'apng', path('uhd.apng'))
# A GIF of 100 frames at 1280 x 720, and an animated WebP whose 40 frames at 1280 x 720 gdk-pixbuf
# would decode all at once.
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=1280x720:r=25:d=4', '-pix_fmt', 'rgb8', path('frames100.gif'))
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=1280x720:r=25:d=1.6', '-c:v', 'libwebp_anim', '-q:v', '30',
       '-loop', '0', path('frames40.webp'))
os.makedirs(path('sequence'), exist_ok=True)
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=1920x1080:r=25:d=4', '-start_number', '0',
       path('sequence/spark_%03d.png'))
# Media: controls and damaged ones.
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=320x240:r=25:d=3', '-f', 'lavfi', '-i',
       'sine=f=440:d=3', '-c:v', 'libvpx', '-deadline', 'realtime', '-b:v', '300k', '-c:a',
       'libvorbis', '-shortest', path('good.webm'))
ffmpeg('-f', 'lavfi', '-i', 'sine=f=440:d=3', '-ar', '44100', '-ac', '2', path('good.wav'))
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=320x240:r=25:d=4', '-f', 'lavfi', '-i', 'sine=d=4', '-c:v',
       'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-movflags', 'faststart', '-shortest',
       path('good.mp4'))
cut('cut50.mp4', 'good.mp4', 0.5)
cut('cut1.webm', 'good.webm', 0.01)
cut('cut1.wav', 'good.wav', 0.01)
damage('damaged.webm', 'good.webm', 0, 200)
write('text.webm', b'this is not media\n' * 100)
# Lyrics: a control, a NUL in a line, junk, and a file far over the 4 MiB limit.
write('good.lrc', b'[ti:Hostile]\n[00:00.50]first line\n[00:01.50]second line\n')
write('nul.lrc', b'[00:00.50]first line\n[00:01.50]sec\0ond\n')
write('junk.lrc', os.urandom(4000))
with open(path('big.lrc'), 'wb') as f:
    f.truncate(50 * 1000 * 1000)
# Names that are not regular files, each under every input's extension.
for name in ['fifo.png', 'fifo.gif', 'fifo.webm', 'fifo.wav', 'fifo.lrc']:
    os.mkfifo(path(name))
for name in ['folder.png', 'folder.webm', 'folder.lrc']:
    os.makedirs(path(name), exist_ok=True)
for name in ['zero.png', 'zero.webm', 'zero.lrc']:
    os.symlink('/dev/zero', path(name))
