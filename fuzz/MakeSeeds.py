#!/usr/bin/env python3
# Writes the seed inputs of the guest-stream targets into corpus/<target>/ (run by hand from
# fuzz/ when the step format of FuzzGuestStream.cpp changes). Each seed is a well-formed
# transfer of its unit, so that the fuzzer starts inside the unit rather than at its door.
import os
import struct

def reg(page, index, value):
    return struct.pack('<BBHI', 0, page, index, value & 0xffffffff)

def ioreg(page, index, value):
    return struct.pack('<BBBI', 1, page, index, value & 0xffffffff)

def fill(kind, offset, data):
    data = data + b'\0' * (-len(data) % 16)
    out = b''
    while data:  # a step carries at most 4096 bytes
        part, data = data[:4096], data[4096:]
        out += struct.pack('<BHB', kind, offset, len(part) // 16 - 1) + part
        offset += len(part)
    return out

def ee(offset, data): return fill(2, offset, data)
def iop(offset, data): return fill(4, offset, data)
def run(n=255): return bytes([6, n])
def words(*w): return b''.join(struct.pack('<I', x & 0xffffffff) for x in w)

# DMAC page 0 is D_CTRL..; CHCR is word 0 of a channel page, MADR 4, QWC 8, TADR 12.
def channel(page, madr, qwc, chcr, tadr=0):
    return reg(page, 4, madr) + reg(page, 8, qwc) + reg(page, 12, tadr) + reg(page, 0, chcr)

NORMAL_FROM_MEMORY = 0x101
CHAIN_FROM_MEMORY = 0x105
NORMAL_TO_MEMORY = 0x100
dmac_on = reg(0, 0, 1) + reg(1, 0x70 // 4 * 0, 0)  # D_CTRL.DMAE

def gif_packet(nloop=2, flg=0, nreg=1, regs=0xe, eop=1, prim=0):
    tag_lo = nloop | eop << 15 | prim << 47 | flg << 58 | nreg << 60
    return struct.pack('<QQ', tag_lo, regs)

def ad(addr, data): return struct.pack('<QQ', data, addr)

gs_packet = gif_packet(2) + ad(0x00, 6) + ad(0x01, 0x80808080)

# VU micro code: (upper, lower) pairs; NOP upper, NOP lower, E bit on the upper of the last.
def micro(pairs):
    return b''.join(struct.pack('<II', lower, upper) for upper, lower in pairs)
NOPU, NOPL, E = 0x000002ff, 0x8000033c, 0x40000000
xgkick_program = micro([(NOPU, 0x800006fc), (NOPU | E, NOPL), (NOPU, NOPL)])
add_program = micro([(0x01e0002c, NOPL), (NOPU | E, NOPL), (NOPU, NOPL)])

def vif_stream(unit):
    s = words(0x01000404)                                          # STCYCL 4,4
    s += words(0x6c000000 | 4 << 16 | 0x10) + b'\x11' * 64         # UNPACK V4-32, 4 qwords at 0x10
    s += words(0x65000000 | 4 << 16 | 0x20, 0x11223344, 0x55667788) # UNPACK V2-16
    s += words(0x20000000, 0x0000ff00)                             # STMASK
    s += words(0x31000000, 1, 2, 3, 4)                             # STCOL
    s += words(0x6c000000 | 1 << 16 | 0x10 | 0x10000000) + b'\x22' * 16  # masked UNPACK
    prog = xgkick_program if unit else add_program
    s += words(0x00000000) * ((-len(s) // 4 - 1) % 2)              # MPG data starts 64-bit aligned
    s += words(0x4a000000 | (len(prog) // 8) << 16) + prog         # MPG at 0
    if unit:
        s += words(0x6c000000 | 3 << 16 | 0) + gs_packet           # the XGKICK's packet at 0
    s += words(0x14000000)                                         # MSCAL 0
    s += words(0x13000000)                                         # FLUSHA / FLUSH
    if unit:
        s += words(0x00000000) * ((-len(s) // 4 - 1) % 4)
        s += words(0x50000000 | len(gs_packet) // 16) + gs_packet  # DIRECT
    s += words(0) * (-len(s) // 4 % 4)
    return s

def write_seed(target, name, data):
    folder = os.path.join('corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)

# vif: pages 0 D_CTRL, 1 D_ENABLE, 2 ch0, 3 ch1, 4 VIF0 regs, 5 VIF1 regs, 6-7 FIFOs
for unit in (0, 1):
    s = vif_stream(unit)
    write_seed('vif', 'vif%d-normal.bin' % unit,
               ee(0x1000, s) + dmac_on + channel(2 + unit, 0x1000, len(s) // 16, NORMAL_FROM_MEMORY) + run() + run())
    tag = struct.pack('<II', 0x70000000 | len(s) // 16, 0) + b'\0' * 8  # END tag, data follows
    write_seed('vif', 'vif%d-chain.bin' % unit,
               ee(0x1000, tag + s) + dmac_on + channel(2 + unit, 0, 0, CHAIN_FROM_MEMORY, 0x1000) + run() + run())

# gif: pages 0 D_CTRL, 1, 2 ch2, 3 ch1, 4 GIF regs, 5 VIF1 regs, 6 VIF1 FIFO, 7 GIF FIFO, 8-9 GS
packets = gs_packet + gif_packet(1, flg=1, nreg=2, regs=0x21) + b'\x33' * 16 + gif_packet(1, flg=2) + b'\x44' * 16
write_seed('gif', 'path3-normal.bin', ee(0x1000, packets) + dmac_on + channel(2, 0x1000, len(packets) // 16, NORMAL_FROM_MEMORY) + run())
tag = struct.pack('<II', 0x10000000 | 3, 0) + b'\0' * 8 + gs_packet  # CNT then END
tag += struct.pack('<II', 0x70000000 | 1, 0) + b'\0' * 8 + b'\x55' * 16
write_seed('gif', 'path3-chain.bin', ee(0x1000, tag) + dmac_on + channel(2, 0, 0, CHAIN_FROM_MEMORY, 0x1000) + run())
s = vif_stream(1)
write_seed('gif', 'path1-path2.bin', ee(0x1000, s) + dmac_on + channel(3, 0x1000, len(s) // 16, NORMAL_FROM_MEMORY) + run() + run())

# ipu: pages 0 D_CTRL, 1, 2 ch3 (from IPU), 3 ch4 (to IPU), 4 IPU regs, 5 FIFOs
bits = bytes((i * 37 + 11) & 0xff for i in range(256))
ipu = ee(0x1000, bits) + dmac_on + reg(4, 4, 0x40000000)  # IPU_CTRL reset
ipu += channel(3, 0x1000, len(bits) // 16, NORMAL_FROM_MEMORY) + channel(2, 0x8000, 64, NORMAL_TO_MEMORY)
for cmd in (0x00000000, 0x40000000, 0x30000000, 0x50000000, 0x60000000, 0x90000000, 0x20000000 | 1 << 27, 0x10000000 | 1 << 27 | 1 << 24, 0x70000004, 0x80000001):
    ipu += reg(4, 0, cmd) + run(32)
write_seed('ipu', 'commands.bin', ipu)

# sif: pages 0 D_CTRL, 1, 2 ch5 (SIF0), 3 ch6 (SIF1), 4 ch7, 5 SIF regs; IOP pages 0 ch9-10, 1 DPCR2, 2 DPCR, 3 SIF
sif1 = struct.pack('<IIII', 0x70000000 | 2, 0x1020, 0x2000, 8) + b'\x66' * 32 # END tag; upper: IOP tag
s = ee(0x1000, sif1) + dmac_on + ioreg(1, 0, 0x88888888) + ioreg(2, 0, 0x88888888)
s += ioreg(0, 4, 0x2000) + ioreg(0, 5, 8) + ioreg(0, 6, 0x01000701)   # ch10 MADR, BCR, CHCR
s += channel(3, 0, 0, CHAIN_FROM_MEMORY, 0x1000) + run() + run()
write_seed('sif', 'sif1-chain.bin', s)
iop_tag = struct.pack('<IIII', 0x80000000 | 0x3000, 4, 0x70000004, 0x100) + b'\x77' * 16
s = iop(0x2000, iop_tag) + dmac_on + ioreg(1, 0, 0x88888888) + ioreg(2, 0, 0x88888888)
s += ioreg(0, 3, 0x2000) + ioreg(0, 2, 0x01000701)                     # ch9 TADR, CHCR
s += channel(2, 0x4000, 0, 0x104) + run() + run()
write_seed('sif', 'sif0-chain.bin', s)

# sio2: IOP pages 0 SIO2 registers, 1 ch11-12, 2 DPCR2, 3 DPCR
s = ioreg(0, 0, 0x00040240) + ioreg(0, 0x40 // 4, 0x1100) + ioreg(0, 0x68 // 4, 0x0c)
for b in (0x01, 0x42, 0x00, 0x00, 0x00):
    s += ioreg(0, 0x60 // 4, b)
s += ioreg(0, 0x68 // 4, 0x01) + run(16)
for _ in range(5):
    s += ioreg(0, 0x64 // 4, 0)
write_seed('sio2', 'pad-poll.bin', s)
s = iop(0x100, bytes([0x81, 0x11] + [0] * 14)) + ioreg(2, 0, 0x88888888) + ioreg(0, 0, 0x00100340)
s += ioreg(1, 0, 0x100) + ioreg(1, 1, 0x00010004) + ioreg(1, 2, 0x01000201) + ioreg(0, 0x68 // 4, 0x0d) + run()
write_seed('sio2', 'card-dma.bin', s)

# dmac: pages 0 D_CTRL, 1, 2 channels, 3 IPU-GIF-VIF, 4 FIFOs, 5 SIF, 6-7 GS; IOP 0 DMA 0-6, 1 DMA 7-13
s = vif_stream(1)
d = ee(0x1000, s) + dmac_on + reg(2, 0x1000 // 4 + 4, 0x1000) + reg(2, 0x1000 // 4 + 8, len(s) // 16) + reg(2, 0x1000 // 4, NORMAL_FROM_MEMORY)
d += ee(0x4000, gs_packet) + reg(2, 0x2000 // 4 + 4, 0x4000) + reg(2, 0x2000 // 4 + 8, 3) + reg(2, 0x2000 // 4, NORMAL_FROM_MEMORY)
d += bytes([3, 0, 0, 1]) + b'\x12' * 32 + reg(2, 0x5000 // 4 + 4, 0x80000000) + reg(2, 0x5000 // 4 + 0x80 // 4, 0) + reg(2, 0x5000 // 4 + 8, 2) + reg(2, 0x5000 // 4, 0x100)
write_seed('dmac', 'vif1-gif-spr.bin', d + run() + run() + run())

# cdvd: IOP pages 0 the drive's 8-bit registers, 1 ch3, 2 DPCR, 3 I_STAT/I_MASK
cd_on = ioreg(2, 0, 0x0000b000) + ioreg(3, 1, 0xffffffff)   # channel 3 enabled, every interrupt
s = cd_on + ioreg(0, 0x16, 0x08) + run(16)                   # S command: read the clock
for b in struct.pack('<III', 16, 1, 0x000002):               # sector 16, one, mode
    s += ioreg(0, 0x05, b)
s += ioreg(1, 0, 0x1000) + ioreg(1, 1, 0x00010200) + ioreg(1, 2, 0x11000000)
s += ioreg(0, 0x06, 0) + ioreg(0, 0x04, 0x06) + run() + run()  # N command ReadCd
s += ioreg(0, 0x08, 0xff) + ioreg(0, 0x04, 0x05) + run() + ioreg(0, 0x07, 1) + run(16)  # seek, break
write_seed('cdvd', 'commands.bin', s)

# cdrom: IOP pages 0 the CD-ROM's 8-bit registers, 1 ch3, 2 DPCR, 3 I_STAT/I_MASK
def cdrom(index, reg, value): return ioreg(0, 0, index) + ioreg(0, reg, value)
s = cd_on + cdrom(1, 2, 0x1f) + cdrom(0, 1, 0x01) + run(64) + cdrom(1, 3, 0x1f)   # GetStat, ack
for b in (0x00, 0x02, 0x16):                                                      # SetLoc 00:02:16
    s += cdrom(0, 2, b)
s += cdrom(0, 1, 0x02) + run(64) + cdrom(1, 3, 0x1f) + cdrom(0, 1, 0x06) + run() + run()  # ReadN
s += cdrom(0, 3, 0x80) + ioreg(1, 0, 0x1000) + ioreg(1, 1, 0x00010200) + ioreg(1, 2, 0x11000000) + run()
s += cdrom(1, 3, 0x1f) + cdrom(0, 1, 0x09) + run()                                # Pause
write_seed('cdrom', 'commands.bin', s)

# disc: an ISO9660 image with SYSTEM.CNF and a boot ELF. Byte 0 = 0: the input is sectors 16..
# after an empty system area; 1: the whole file (here a block dump of the same sectors).
def dir_record(lba, size, flags, name):
    n = len(name)
    rec = struct.pack('<BBII', 0, 0, lba, 0) + struct.pack('<II', size, 0) + bytes([100, 1, 1, 0, 0, 0, 0])
    rec += bytes([flags, 0, 0]) + struct.pack('<HH', 1, 0) + bytes([n]) + name
    rec += b'\0' * (len(rec) % 2)
    return bytes([len(rec)]) + rec[1:]

def sector(data):
    return data + b'\0' * (2048 - len(data))

cnf = b'BOOT2 = cdrom0:\\SLUS_200.01;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n'
elf = b'\x7fELF\x01\x01\x01' + b'\0' * 9 + struct.pack('<HHIIIIIHHHHHH', 2, 8, 1, 0x100008, 52, 0, 0, 52, 32, 1, 40, 0, 0)
elf += struct.pack('<IIIIIIII', 1, 0x80, 0x100000, 0x100000, 16, 16, 7, 0x10) + b'\0' * (0x80 - 84) + b'\x0c' * 16
root = dir_record(18, 2048, 2, b'\0') + dir_record(18, 2048, 2, b'\1')
root += dir_record(19, len(cnf), 0, b'SYSTEM.CNF;1') + dir_record(20, len(elf), 0, b'SLUS_200.01;1')
pvd = bytes([1]) + b'CD001\x01\0' + b'\0' * 32 + b'LUDRA SEED'.ljust(32) + b'\0' * 8
pvd += struct.pack('<II', 21, 0) + b'\0' * 32 + struct.pack('<HHHHHH', 1, 0, 1, 0, 2048, 0)
pvd = pvd.ljust(156, b'\0') + dir_record(18, 2048, 2, b'\0')
sectors = [sector(pvd), sector(bytes([255]) + b'CD001\x01'), sector(root), sector(cnf), sector(elf)]
write_seed('disc', 'iso9660.bin', b'\0' + b''.join(sectors))
dump = b'BDV2' + struct.pack('<IIi', 2048, 21, 24)
for lsn, s in zip(range(16, 21), sectors):
    dump += struct.pack('<I', lsn) + s
write_seed('disc', 'block-dump.bin', b'\1' + dump)
