# The first-frame program's busy ending, which the first-frame bench puts at image offset 0x380000
# and jumps to from the program's final spin. Position independent like the program.
# Once: zeroes the integer buffer (RAM 0x200000, 64 KB), copies the bench's block (image 0x300000:
# the setup stream's quadword count, the field stream's, the fields to run, then the two VIF1
# streams) to RAM 0x400000 and sends the setup stream to VIF1 (the VU1 program, its GIF tag and
# matrix). Then per field: waits for the next vblank (counted at physical 0x1000 by the
# program's handler), runs eight passes of the EE bench's integer kernel over the buffer, counts
# the slice at physical 0x1100 and sends the field stream (batches of vertices, each transformed
# and kicked by path 1 by VU1) to VIF1, waiting for its end. After the set number of fields it
# spins with "DONE" in v0.
        .set noreorder
        .set noat
        .set nomacro
        .text
        .include "IntegerKernelPasses.inc"

        .globl busy_start
busy_start:
        lui $4, 0xa020              # the buffer, uncached
        lui $9, 0x0001              # bytes
busy_zero:
        sd $0, 0($4)
        addiu $9, $9, -8
        bne $9, $0, busy_zero
        addiu $4, $4, 8
        lui $8, 0xbff0              # image 0x300000
        lui $9, 0xa040              # RAM 0x400000, uncached
        lui $10, 0x0002             # 128 KB
busy_copy:
        ld $11, 0($8)
        addiu $8, $8, 8
        addiu $10, $10, -8
        sd $11, 0($9)
        bne $10, $0, busy_copy
        addiu $9, $9, 8
        lui $17, 0xa040
        lw $18, 0($17)              # the setup stream's quadwords
        lw $19, 4($17)              # the field stream's
        lw $23, 8($17)              # the fields to run
        lui $20, 0x0040
        ori $20, $20, 0x0010        # the setup stream, physical
        sll $21, $18, 4
        addu $21, $20, $21          # the field stream, physical
        lui $16, 0xb000
        ori $16, $16, 0x9000        # VIF1's channel
        lui $22, 0xa000
        sw $0, 0x1100($22)          # slices done
        or $9, $18, $0
        bgezal $0, busy_vif1
        or $8, $20, $0
        or $13, $0, $0
busy_field:
        lw $24, 0x1000($22)
busy_wait:
        lw $25, 0x1000($22)
        beq $25, $24, busy_wait
        nop
        lui $4, 0xa020
        ori $5, $0, 8
        integer_kernel_passes
        lw $8, 0x1100($22)
        addiu $8, $8, 1
        sw $8, 0x1100($22)
        or $9, $19, $0
        bgezal $0, busy_vif1
        or $8, $21, $0
        addiu $23, $23, -1
        bne $23, $0, busy_field
        nop
        lui $2, 0x454e
        ori $2, $2, 0x4f44          # "DONE"
busy_done:
        beq $0, $0, busy_done
        nop

        # Sends $9 quadwords from physical address $8 to VIF1 by a normal transfer and
        # waits for the channel's end in D_STAT; returns through ra.
busy_vif1:
        sw $8, 0x10($16)            # VIF1 MADR
        sw $9, 0x20($16)            # VIF1 QWC
        addiu $9, $0, 0x101
        sw $9, 0($16)               # VIF1 CHCR: normal, from memory, start
        lui $8, 0xb000
        ori $8, $8, 0xe010
busy_vif1_wait:
        lw $9, 0($8)
        andi $9, $9, 2
        beq $9, $0, busy_vif1_wait
        nop
        addiu $9, $0, 2
        sw $9, 0($8)                # D_STAT: writing 1 clears
        jr $31
        nop
