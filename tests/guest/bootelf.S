# The boot executable of the disc tests: a linked R5900 program whose entry (_start) is not the
# first word of its code, stored on generated disc images as the game's boot file.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl bootelf_head
bootelf_head:
        nop
        nop

        .globl _start
_start:
        lui $8, 0x1234
        ori $8, $8, 0x5678
        break
        nop
