# The "first frame" program: a 4 MB BIOS image that drives the console's data paths together the
# way a game's first frames do, for the integration test. EE and IOP both start at the reset
# vector 0xbfc00000 and tell themselves apart by PRid.
# The EE copies the data block (image 0x1000-0x1fff) to RAM 0x80000, prints "ee frame up\n",
# maps the scratchpad with a TLB entry, starts hblank counting on counter 0 and takes vblank
# interrupts (counted at physical 0x1000). It then sends the IOP a request on SIF1 (an EE chain
# carrying an IOP tag for IOP RAM 0x10000) while its SIF0 waits for the answer at 0x83000; sends
# a GIF path-3 chain (ref, then end); copies six quadwords into the scratchpad and sends them
# through the MFIFO ring at 0x84000 by SPR0, the GIF chain reading its tags from the ring;
# decodes three intra macroblocks by IDEC, the stream (put at image offset 0x3000 by the test)
# sent by IPU1 from RAM 0x88010 and the RGB32 pixels taken by IPU0 to 0x90000; waits for its
# fourth vblank, keeps counter 0 in s4 (and the vblank count in s5), prints
# "ee all done\n", and spins with "DONE" in v0.
# The IOP prints "iop up\n" through its STDOUT port, receives the request on channel 10, adds
# 0x01010101 to each of its four words, sends them back on channel 9 with the EE tag "end, one
# quadword to 0x83000", prints "iop answered\n", then takes vblank-start interrupts, its
# handler at 0xbfc00180 counting them into IOP RAM 0x3000; it prints "iop vsyncs\n" at the
# second (before the EE's fourth), and idles while the count goes on.
# Position independent: linked at 0x00100000 but run from 0xbfc00000, so every address is a
# fixed image offset (.org) or a RAM address of the copied data block, never a label.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl firstframe_start
firstframe_start:
        mfc0 $26, $15               # PRid: the IOP's is below 0x100
        sltiu $26, $26, 0x100
        bne $26, $0, iop_main
        nop
        beq $0, $0, ee_main
        nop

        # The IOP's exception vector with BEV set: only its vblank-start interrupt comes here;
        # acknowledge it in I_STAT, count it, and return with RFE in the jump's delay slot.
        .org 0x180
        lui $26, 0xbf80
        addiu $27, $0, -2
        sw $27, 0x1070($26)
        lui $26, 0xa000
        lw $27, 0x3000($26)
        nop
        addiu $27, $27, 1
        sw $27, 0x3000($26)
        mfc0 $26, $14
        nop
        jr $26
        .word 0x42000010            # RFE, which the R5900 assembler does not know

        # The general vector with BEV set: nothing is expected here; skip the instruction.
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

        # Prints a0 words from RAM at a1 through SIO_TXFIFO; returns through ra.
ee_print:
        lui $8, 0xb000
        ori $8, $8, 0xf180
ee_print_word:
        lw $9, 0($5)
        addiu $5, $5, 4
        sw $9, 0($8)
        addiu $4, $4, -1
        bne $4, $0, ee_print_word
        nop
        jr $31
        nop

        # Copies s1 words from t7 to s0; returns through ra.
ee_copy:
        lw $9, 0($15)
        addiu $15, $15, 4
        sw $9, 0($16)
        addiu $17, $17, -1
        bne $17, $0, ee_copy
        addiu $16, $16, 4
        jr $31
        nop

ee_main:
        # BEV keeps the vectors in ROM; CU0 only; interrupts off for now.
        lui $8, 0x1040
        mtc0 $8, $12
        sync.p

        # The data block to RAM 0x80000, through kseg1 so that DMA sees it.
        lui $15, 0xbfc0
        ori $15, $15, 0x1000
        lui $16, 0xa008
        addiu $17, $0, 0x400        # words
        bgezal $0, ee_copy
        nop

        addiu $4, $0, 3
        lui $5, 0xa008
        bgezal $0, ee_print         # "ee frame up\n"
        ori $5, $5, 0x0400

        # TLB entry 0: the scratchpad at 0x70000000.
        mtc0 $0, $0                 # Index
        mtc0 $0, $5                 # PageMask
        lui $9, 0x7000
        mtc0 $9, $10                # EntryHi
        lui $9, 0x8000
        ori $9, $9, 7               # scratchpad, dirty, valid, global
        mtc0 $9, $2                 # EntryLo0
        addiu $9, $0, 1             # global only
        mtc0 $9, $3                 # EntryLo1
        sync.p
        tlbwi
        sync.p

        # Counter 0 counts hblanks from 0: T0_MODE CUE with the hblank clock.
        lui $8, 0xb000
        sw $0, 0($8)                # T0_COUNT
        addiu $9, $0, 0x83
        sw $9, 0x10($8)             # T0_MODE

        # The vblank-start interrupt: INTC_MASK bit 2 (the write toggles), then IE, IM2, EIE.
        lui $8, 0xb000
        ori $8, $8, 0xf010
        addiu $9, $0, 4
        sw $9, 0($8)
        lui $10, 0xa000
        sw $0, 0x1000($10)
        lui $9, 0x5041              # CU2 too, for COP2
        ori $9, $9, 0x0401
        mtc0 $9, $12
        sync.p

        # SIF: DMA on; SIF0 waits as a destination chain, SIF1 sends the chain at 0x80000.
        lui $8, 0xb000
        ori $8, $8, 0xe000
        addiu $9, $0, 1
        sw $9, 0($8)                # D_CTRL
        lui $8, 0xb000
        ori $8, $8, 0xc000
        addiu $9, $0, 0x104
        sw $9, 0($8)                # SIF0 CHCR: chain, to memory, start
        lui $9, 0x0008
        sw $9, 0x430($8)            # SIF1 TADR
        sw $0, 0x420($8)            # SIF1 QWC
        addiu $9, $0, 0x105
        sw $9, 0x400($8)            # SIF1 CHCR: chain, from memory, start
        lui $8, 0xb000
        ori $8, $8, 0xe010
        addiu $10, $0, 0x60
ee_wait_sif:
        lw $9, 0($8)                # D_STAT: both SIF channels done
        andi $9, $9, 0x60
        bne $9, $10, ee_wait_sif
        nop
        sw $10, 0($8)               # clear their flags

        # GIF path 3: the chain at 0x80100.
        lui $8, 0xb000
        ori $8, $8, 0xa000
        lui $9, 0x0008
        ori $9, $9, 0x0100
        sw $9, 0x30($8)             # GIF TADR
        sw $0, 0x20($8)             # GIF QWC
        addiu $9, $0, 0x105
        sw $9, 0($8)                # GIF CHCR: chain, from memory, start
        lui $8, 0xb000
        ori $8, $8, 0xe010
ee_wait_gif:
        lw $9, 0($8)
        andi $9, $9, 4
        beq $9, $0, ee_wait_gif
        nop
        addiu $9, $0, 4
        sw $9, 0($8)

        # Six quadwords from 0x80300 into the scratchpad.
        lui $15, 0xa008
        ori $15, $15, 0x0300
        lui $16, 0x7000
        addiu $17, $0, 24
        bgezal $0, ee_copy
        nop

        # The MFIFO: a ring of 64 quadwords at 0x84000 drained by the GIF; the GIF chain starts
        # on the empty ring, then SPR0 fills it from the scratchpad.
        lui $8, 0xb000
        ori $8, $8, 0xe000
        lui $9, 0x0008
        ori $9, $9, 0x4000
        sw $9, 0x50($8)             # D_RBOR
        addiu $10, $0, 0x3f0
        sw $10, 0x40($8)            # D_RBSR
        addiu $10, $0, 0x0d
        sw $10, 0($8)               # D_CTRL: DMA on, MFIFO drained by the GIF
        lui $8, 0xb000
        ori $8, $8, 0xd000
        sw $9, 0x10($8)             # SPR0 MADR: the ring's write position, level with the drain
        lui $8, 0xb000
        ori $8, $8, 0xa000
        sw $9, 0x30($8)             # GIF TADR at the ring's start
        sw $0, 0x20($8)
        addiu $10, $0, 0x105
        sw $10, 0($8)               # GIF CHCR: chain, start
        lui $8, 0xb000
        ori $8, $8, 0xd000
        sw $0, 0x80($8)             # SPR0 SADR
        addiu $10, $0, 6
        sw $10, 0x20($8)            # SPR0 QWC
        addiu $10, $0, 0x100
        sw $10, 0($8)               # SPR0 CHCR: normal, start
        lui $8, 0xb000
        ori $8, $8, 0xe010
        addiu $10, $0, 0x104
ee_wait_mfifo:
        lw $9, 0($8)                # GIF and SPR0 done
        andi $9, $9, 0x104
        bne $9, $10, ee_wait_mfifo
        nop
        sw $10, 0($8)
        lui $8, 0xb000
        ori $8, $8, 0xe000
        addiu $9, $0, 1
        sw $9, 0($8)                # D_CTRL: the MFIFO off again

        # VIF1: the test's VIF stream (image 0x4000: its quadword count, then the stream) to
        # RAM 0x8c000, sent by a normal transfer; the stream loads and starts the VU1 program,
        # whose XGKICK sends path 1 its packet, and waits for its end.
        lui $15, 0xbfc0
        ori $15, $15, 0x4000
        lui $16, 0xa008
        ori $16, $16, 0xc000
        bgezal $0, ee_copy
        addiu $17, $0, 0x400        # words
        lui $10, 0xa008
        ori $10, $10, 0xc000
        lw $9, 0($10)               # the stream's quadword count
        lui $8, 0xb000
        ori $8, $8, 0x9000
        lui $11, 0x0008
        ori $11, $11, 0xc010
        sw $11, 0x10($8)            # VIF1 MADR
        sw $9, 0x20($8)             # VIF1 QWC
        addiu $9, $0, 0x101
        sw $9, 0($8)                # VIF1 CHCR: normal, from memory, start
        lui $8, 0xb000
        ori $8, $8, 0xe010
ee_wait_vif1:
        lw $9, 0($8)
        andi $9, $9, 2
        beq $9, $0, ee_wait_vif1
        nop
        addiu $9, $0, 2
        sw $9, 0($8)

        # VIF0: the test's VIF stream (image 0x5000, laid out as VIF1's) to RAM 0x8d000; it loads
        # and runs a VU0 micro program (VF03 = VF01 * VF02, stored at VU0 data quadword 2) and
        # waits for its end. Then COP2 in macro mode reads the result from VU0 data memory, adds
        # the micro program's VF03 to it and stores the sum at 0x8e000, keeping it in s6.
        lui $15, 0xbfc0
        ori $15, $15, 0x5000
        lui $16, 0xa008
        ori $16, $16, 0xd000
        bgezal $0, ee_copy
        addiu $17, $0, 0x400        # words
        lui $10, 0xa008
        ori $10, $10, 0xd000
        lw $9, 0($10)
        lui $8, 0xb000
        ori $8, $8, 0x8000
        lui $11, 0x0008
        ori $11, $11, 0xd010
        sw $11, 0x10($8)            # VIF0 MADR
        sw $9, 0x20($8)             # VIF0 QWC
        addiu $9, $0, 0x101
        sw $9, 0($8)                # VIF0 CHCR: normal, from memory, start
        lui $8, 0xb000
        ori $8, $8, 0xe010
ee_wait_vif0:
        lw $9, 0($8)
        andi $9, $9, 1
        beq $9, $0, ee_wait_vif0
        nop
        addiu $9, $0, 1
        sw $9, 0($8)
        lui $8, 0xb100
        ori $8, $8, 0x4000          # VU0 data memory
        lqc2 $vf4, 0x20($8)
        vadd.xyzw $vf5, $vf4, $vf3
        lui $8, 0xa008
        ori $8, $8, 0xe000
        sqc2 $vf5, 0($8)
        qmfc2 $22, $vf5

        # The IPU: the stream block (image 0x3000: its quadword count, then the stream) to RAM
        # 0x88000; IDEC to RGB32, IPU0 to 0x90000 for three macroblocks, IPU1 from the stream.
        lui $15, 0xbfc0
        ori $15, $15, 0x3000
        lui $16, 0xa008
        ori $16, $16, 0x8000
        addiu $17, $0, 0x400        # words
        bgezal $0, ee_copy
        nop
        lui $8, 0xb000
        ori $8, $8, 0x2000
        lui $9, 0x1000
        sw $9, 0($8)                # IPU_CMD: IDEC, RGB32
        lui $8, 0xb000
        ori $8, $8, 0xb000
        lui $9, 0x0009
        sw $9, 0x10($8)             # IPU0 MADR
        addiu $9, $0, 192
        sw $9, 0x20($8)             # IPU0 QWC: 3 x 64
        addiu $9, $0, 0x100
        sw $9, 0($8)                # IPU0 CHCR: normal, to memory, start
        lui $10, 0xa008
        ori $10, $10, 0x8000
        lw $9, 0($10)               # the stream's quadword count
        lui $11, 0x0008
        ori $11, $11, 0x8010
        sw $11, 0x410($8)           # IPU1 MADR
        sw $9, 0x420($8)            # IPU1 QWC
        addiu $9, $0, 0x101
        sw $9, 0x400($8)            # IPU1 CHCR: normal, from memory, start
        lui $8, 0xb000
        ori $8, $8, 0xe010
        addiu $10, $0, 0x18
ee_wait_ipu:
        lw $9, 0($8)                # both IPU channels done
        andi $9, $9, 0x18
        bne $9, $10, ee_wait_ipu
        nop
        sw $10, 0($8)

        # The fourth vblank, then counter 0 and the count.
        lui $10, 0xa000
        addiu $12, $0, 4
ee_wait_vblank:
        lw $11, 0x1000($10)
        sltu $11, $11, $12
        bne $11, $0, ee_wait_vblank
        nop
        lui $8, 0xb000
        lw $20, 0($8)               # T0_COUNT
        lw $21, 0x1000($10)

        addiu $4, $0, 3
        lui $5, 0xa008
        bgezal $0, ee_print         # "ee all done\n"
        ori $5, $5, 0x0410
        lui $2, 0x454e
        ori $2, $2, 0x4f44          # "DONE"
ee_done:
        beq $0, $0, ee_done
        nop

        # The IOP (an R3000: loads have a delay slot). First let the EE print its line.
        .org 0xa00
iop_main:
        lui $8, 0x0002
iop_delay:
        addiu $8, $8, -1
        bne $8, $0, iop_delay
        nop
        bgezal $0, iop_print        # "iop up\n"
        ori $4, $0, 0x0c00

        # Channels 9 and 10 on in DPCR2 with their flags in DICR2; channel 10 takes the request.
        lui $11, 0xbf80
        ori $9, $0, 0x8800
        sw $9, 0x1570($11)
        lui $9, 0x000c
        sw $9, 0x1574($11)
        lui $9, 0x0100
        sw $9, 0x1538($11)          # channel 10 CHCR: start
iop_wait_request:
        lw $9, 0x1538($11)
        nop
        srl $9, $9, 24
        andi $9, $9, 1
        bne $9, $0, iop_wait_request
        nop

        # The answer: each word plus 0x01010101, at 0x2000.
        lui $8, 0xa001              # the request at 0x10000
        lui $10, 0xa000
        lui $12, 0x0101
        ori $12, $12, 0x0101
        addiu $13, $0, 4
iop_answer:
        lw $9, 0($8)
        addiu $8, $8, 4
        addu $9, $9, $12
        sw $9, 0x2000($10)
        addiu $13, $13, -1
        bne $13, $0, iop_answer
        addiu $10, $10, 4

        # The chain at 0x1000: 4 words at 0x2000 with the end flag, carrying the EE tag
        # "end, 1 quadword to 0x83000".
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
        ori $9, $0, 0x1000
        sw $9, 0x152c($11)          # channel 9 TADR
        lui $9, 0x0100
        sw $9, 0x1528($11)          # channel 9 CHCR: start
iop_wait_answer:
        lw $9, 0x1528($11)
        nop
        srl $9, $9, 24
        andi $9, $9, 1
        bne $9, $0, iop_wait_answer
        nop
        bgezal $0, iop_print        # "iop answered\n"
        ori $4, $0, 0x0c10

        # Vblank-start interrupts: I_MASK bit 0 and I_CTRL on, then IEc and IM2 with BEV, so the
        # handler at 0xbfc00180 counts them at 0x3000.
        lui $8, 0xa000
        sw $0, 0x3000($8)
        lui $11, 0xbf80
        addiu $9, $0, -2
        sw $9, 0x1070($11)          # a vblank start already flagged is not counted
        addiu $9, $0, 1
        sw $9, 0x1074($11)          # I_MASK
        sw $9, 0x1078($11)          # I_CTRL
        lui $9, 0x0040
        ori $9, $9, 0x0401
        mtc0 $9, $12
        addiu $14, $0, 2
iop_vsync:
        lw $9, 0x3000($8)
        nop
        bne $9, $14, iop_vsync
        nop
        bgezal $0, iop_print        # "iop vsyncs\n"
        ori $4, $0, 0x0c20
iop_idle:
        beq $0, $0, iop_idle
        nop

        # Prints the text at image offset a0 byte by byte through STDOUT; returns through ra.
iop_print:
        lui $8, 0xbfc0
        or $8, $8, $4
        lui $9, 0xbf80
        ori $9, $9, 0x380c
iop_print_byte:
        lbu $10, 0($8)
        nop
        beq $10, $0, iop_printed
        addiu $8, $8, 1
        sb $10, 0($9)
        beq $0, $0, iop_print_byte
        nop
iop_printed:
        jr $31
        nop

        # The IOP's lines.
        .org 0xc00
        .asciz "iop up\n"
        .org 0xc10
        .asciz "iop answered\n"
        .org 0xc20
        .asciz "iop vsyncs\n"

        # The data block, copied to RAM 0x80000: offsets below are from its start.
        .org 0x1000
        # 0x000: the SIF1 chain: one EE end tag of two quadwords, holding the IOP end tag for
        # four words at 0x10000 and the request.
        .word 0x70000002, 0, 0, 0
        .word 0x80010000, 4, 0, 0
        .word 0x10203040, 0x50607080, 0x0a0b0c0d, 0xf1f2f3f4

        # 0x100: the GIF chain: ref to packet A (three quadwords at 0x80200), then an end tag
        # with packet B (two quadwords).
        .org 0x1100
        .word 0x30000003, 0x00080200, 0, 0
        .word 0x70000002, 0, 0, 0
        .word 0x00008001, 0x10000000, 0x0e, 0        # PACKED, one loop of A+D, end of packet
        .word 0x00000006, 0, 0x00, 0                 # PRIM
        # 0x200: packet A: two A+D writes.
        .org 0x1200
        .word 0x00008002, 0x10000000, 0x0e, 0
        .word 0x80402010, 0x3f800000, 0x01, 0        # RGBAQ
        .word 0x01000100, 0x00000010, 0x05, 0        # XYZ2

        # 0x300: what SPR0 puts in the ring: a cnt and an end tag, each with a packet.
        .org 0x1300
        .word 0x10000002, 0, 0, 0
        .word 0x00008001, 0x10000000, 0x0e, 0
        .word 0x11223344, 0x55667788, 0x01, 0
        .word 0x70000002, 0, 0, 0
        .word 0x00008001, 0x10000000, 0x0e, 0
        .word 0x99aabbcc, 0x00ddeeff, 0x03, 0        # UV

        # 0x400: the EE's lines, whole words.
        .org 0x1400
        .ascii "ee frame up\n"
        .org 0x1410
        .ascii "ee all done\n"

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
        .ascii "0100JC20261227"
        .hword 0

        # The IPU's stream, written here by the test from its own bit writer: the count of
        # quadwords in the first word, the stream from 0x3010.
        .org 0x3000
        .word 0
        # VIF1's stream, also from the test: the count, the stream from 0x4010.
        .org 0x4000
        .word 0
        # VIF0's, the same way.
        .org 0x5000
        .word 0
        .org 0x6000
