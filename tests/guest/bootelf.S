# The boot executable of the disc tests: a linked R5900 program stored on generated disc images
# as the game's boot file. The guest link script names no entry, so the entry is the start of
# the code, where __start stands.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl __start
__start:
        lui $8, 0x1234
        ori $8, $8, 0x5678
        break
        nop
