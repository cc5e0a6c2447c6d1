# vu-run's data fixture: a PACKED GIF tag with one loop of one register and EOP, then the
# vector (1.0, 2.0, 3.0, 4.0).
        .text
        .globl vurundata
vurundata:
        .word 0x00008001, 0x10000000, 0x00000000, 0x00000000
        .word 0x3f800000, 0x40000000, 0x40400000, 0x40800000
