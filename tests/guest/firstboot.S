# A fake BIOS booted end to end: a 4 MB image whose ROM directory holds "RESET", "ROMDIR" and
# "ROMVER", and whose reset code at 0xbfc00000 sets Status, prints one line through the
# program-output port and one through SYSCALL 0x7c, takes one vblank interrupt, maps a page with
# TLBWI and uses it, receives the IOP's message through SIF0 and prints it, then copies a loader
# stub holding "rom0:OSDSYS" to 0x82000 and jumps there. The IOP, which starts at the same vector,
# tells itself apart by PRid: after a while it prints a line through its STDOUT port, sends the
# message with a one-tag chain on its DMA channel 9, and idles.
# Position independent: the image is linked at 0x00100000 but runs from 0xbfc00000, so every
# address is built from fixed image offsets (.org), never from labels.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl firstboot_start
firstboot_start:
        mfc0 $26, $15               # PRid: the IOP's is below 0x100
        sltiu $26, $26, 0x100
        bne $26, $0, iop_idle
        nop

        # BEV keeps the vectors in ROM; CU0 only; interrupts off for now.
        lui $8, 0x1040
        mtc0 $8, $12
        sync.p

        # "bios up\n" as two words through SIO_TXFIFO.
        lui $8, 0xb000
        ori $8, $8, 0xf180
        lui $9, 0x736f              # "bios"
        ori $9, $9, 0x6962
        sw $9, 0($8)
        lui $9, 0x0a70              # " up\n"
        ori $9, $9, 0x7520
        sw $9, 0($8)

        # SYSCALL 0x7c with the kernel-print service: a1 points at a word holding the text.
        addiu $3, $0, 0x7c
        addiu $4, $0, 0x10
        lui $5, 0xbfc0
        ori $5, $5, 0x07f0
        syscall
        nop

        # The vblank-start interrupt: INTC_MASK bit 2 (the write toggles), then IE, IM2, EIE.
        lui $8, 0xb000
        ori $8, $8, 0xf010
        addiu $9, $0, 4
        sw $9, 0($8)
        lui $10, 0xa000             # the handler's count at physical 0x1000
        sw $0, 0x1000($10)
        lui $9, 0x1041
        ori $9, $9, 0x0401
        mtc0 $9, $12
        sync.p
wait_vblank:
        lw $11, 0x1000($10)
        beq $11, $0, wait_vblank
        nop
        # One is enough: interrupts off and the mask bit toggled back.
        lui $9, 0x1040
        mtc0 $9, $12
        sync.p
        addiu $9, $0, 4
        sw $9, 0($8)

        # The IOP's message: a destination chain on SIF0 (DMA on, CHCR chain mode with STR),
        # then wait for the channel's end in D_STAT and print the three words it left at 0x83000.
        lui $8, 0xb000
        ori $8, $8, 0xe000
        addiu $9, $0, 1
        sw $9, 0($8)                # D_CTRL
        lui $8, 0xb000
        ori $8, $8, 0xc000
        addiu $9, $0, 0x104
        sw $9, 0($8)                # SIF0 CHCR
        lui $8, 0xb000
        ori $8, $8, 0xe010
wait_sif:
        lw $9, 0($8)                # D_STAT
        andi $9, $9, 0x20
        beq $9, $0, wait_sif
        nop
        lui $8, 0xa008
        ori $8, $8, 0x3000
        lui $10, 0xb000
        ori $10, $10, 0xf180
        lw $9, 0($8)
        sw $9, 0($10)
        lw $9, 4($8)
        sw $9, 0($10)
        lw $9, 8($8)
        sw $9, 0($10)

        # TLB entry 1: virtual 0x00200000 (even half) onto physical 0x00300000, 4 KB, global;
        # the odd half invalid.
        addiu $9, $0, 1
        mtc0 $9, $0                 # Index
        mtc0 $0, $5                 # PageMask
        lui $9, 0x0020
        mtc0 $9, $10                # EntryHi
        ori $9, $0, 0xc01f          # PFN 0x300, cached, dirty, valid, global
        mtc0 $9, $2                 # EntryLo0
        addiu $9, $0, 1             # global only
        mtc0 $9, $3                 # EntryLo1
        sync.p
        tlbwi
        sync.p
        lui $12, 0x0020
        lui $9, 0x1234
        ori $9, $9, 0x5678
        sw $9, 0($12)               # through the new mapping
        lui $13, 0xa030
        lw $14, 0($13)              # the same word through kseg1

        # Copy the loader stub (0x120 bytes at image offset 0x900) to 0x82000 and jump there.
        lui $15, 0xbfc0
        ori $15, $15, 0x0900
        lui $16, 0x0008
        ori $16, $16, 0x2000
        addiu $17, $0, 0x48         # words
copy:   lw $9, 0($15)
        addiu $15, $15, 4
        sw $9, 0($16)
        addiu $17, $17, -1
        bne $17, $0, copy
        addiu $16, $16, 4
        lui $9, 0x0008
        ori $9, $9, 0x2000
        jr $9
        nop

        # The IOP (an R3000: loads have a delay slot). First let the EE print its lines.
iop_idle:
        lui $8, 0x0002
iop_delay:
        addiu $8, $8, -1
        bne $8, $0, iop_delay
        nop
        # "iop up\n" byte by byte through STDOUT.
        lui $8, 0xbfc0
        ori $8, $8, 0x0a80
        lui $9, 0xbf80
        ori $9, $9, 0x380c
iop_print:
        lbu $10, 0($8)
        nop
        beq $10, $0, iop_printed
        addiu $8, $8, 1
        sb $10, 0($9)
        beq $0, $0, iop_print
        nop
iop_printed:
        # The chain at IOP RAM 0x1000: 4 words at 0x2000 with the end flag, carrying the EE
        # tag "end, 1 quadword to 0x83000"; the words are the text at image offset 0xa90.
        lui $8, 0xa000
        lui $9, 0x8000
        ori $9, $9, 0x2000
        sw $9, 0x1000($8)
        addiu $9, $0, 4
        sw $9, 0x1004($8)
        lui $9, 0x7000
        ori $9, $9, 1
        sw $9, 0x1008($8)
        lui $9, 0x0008
        ori $9, $9, 0x3000
        sw $9, 0x100c($8)
        lui $10, 0xbfc0
        ori $10, $10, 0x0a90
        lw $9, 0($10)
        nop
        sw $9, 0x2000($8)
        lw $9, 4($10)
        nop
        sw $9, 0x2004($8)
        lw $9, 8($10)
        nop
        sw $9, 0x2008($8)
        lw $9, 12($10)
        nop
        sw $9, 0x200c($8)
        # Channel 9 on in DPCR2 with its flag in DICR2, TADR at the chain, CHCR started.
        lui $11, 0xbf80
        ori $9, $0, 0x800
        sw $9, 0x1570($11)
        lui $9, 0x0004
        sw $9, 0x1574($11)
        ori $9, $0, 0x1000
        sw $9, 0x152c($11)
        lui $9, 0x0100
        sw $9, 0x1528($11)
iop_done:
        beq $0, $0, iop_done
        nop

        # The general vector with BEV set: only SYSCALL arrives here; resume after it.
        .org 0x380
        mfc0 $26, $14
        addiu $26, $26, 4
        mtc0 $26, $14
        sync.p
        eret
        nop

        # The interrupt vector with BEV set: acknowledge the vblank start and count it.
        .org 0x400
        lui $26, 0xb000
        ori $26, $26, 0xf000
        addiu $27, $0, 4
        sw $27, 0($26)              # INTC_STAT: writing 1 clears
        lui $26, 0xa000
        lw $27, 0x1000($26)
        addiu $27, $27, 1
        sw $27, 0x1000($26)
        sync.p
        eret
        nop

        # The word SYSCALL's a1 names, and the text it points at.
        .org 0x7f0
        .word 0xbfc00800
        .org 0x800
        .asciz "kernel says hi\n"

        # The loader stub, run at 0x82000: it reads the name its pointer (0x82100) names, keeps
        # the name's first word in v0, and ends in a loop at 0x82018.
        .org 0x900
        lui $8, 0x0008
        lw $9, 0x2100($8)
        lui $10, 0x8000
        or $9, $9, $10
        lw $2, 0($9)
        nop
loader_end:
        beq $0, $0, loader_end
        nop
        .org 0x900 + 0x100
        .word 0x00082110            # the loader's pointer to its name
        .word 0, 0, 0
        .asciz "rom0:OSDSYS"
        .word 0

        # The IOP's line and its message to the EE.
        .org 0xa80
        .asciz "iop up\n"
        .org 0xa90
        .ascii "sif says hi\n"
        .word 0

        # The ROM directory: the modules follow each other from offset 0 in directory order.
        .org 0x2000
        .ascii "RESET\0\0\0\0\0"
        .hword 0
        .word 0x2000
        .ascii "ROMDIR\0\0\0\0"
        .hword 0
        .word 0x40
        .ascii "ROMVER\0\0\0\0"
        .hword 0
        .word 14
        .fill 16, 1, 0
        .ascii "0100JC20261221"
        .hword 0
