# A read as the BIOS's disc module makes it through the CDVD drive: channel 3 set up with
# CHCR3 0x41000200, the eleven parameter bytes of CdRead (sector, count, retries, spindle
# control, mode), the command, a poll of the interrupt reason with its acknowledge, then
# sceCdReadClock with its eight answer bytes copied out.
#   a0  first sector
#   a1  sectors
#   a2  destination of the data in IOP RAM (2048 bytes a sector)
#   a3  destination of the clock's eight bytes
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl cdvd_read
cdvd_read:      lui $t0, 0x1f40
                ori $t0, $t0, 0x2000        # the drive's registers
                lui $t9, 0x1f80
                ori $t9, $t9, 0x1000        # the IOP's register page
                lw $t1, 0xf0($t9)
                ori $t1, $t1, 0x8000
                sw $t1, 0xf0($t9)           # DPCR: channel 3 enabled
                sw $a2, 0xb0($t9)           # MADR3
                sll $t1, $a1, 16
                ori $t1, $t1, 512
                sw $t1, 0xb4($t9)           # BCR3: a block of 512 words per sector
                lui $t1, 0x4100
                ori $t1, $t1, 0x0200
                sw $t1, 0xb8($t9)           # CHCR3: the drive's transfer

                sb $a0, 5($t0)              # the sector, little-endian
                srl $t1, $a0, 8
                sb $t1, 5($t0)
                srl $t1, $a0, 16
                sb $t1, 5($t0)
                srl $t1, $a0, 24
                sb $t1, 5($t0)
                sb $a1, 5($t0)              # the count
                srl $t1, $a1, 8
                sb $t1, 5($t0)
                srl $t1, $a1, 16
                sb $t1, 5($t0)
                srl $t1, $a1, 24
                sb $t1, 5($t0)
                sb $0, 5($t0)               # retries, spindle control, mode 0: user data
                sb $0, 5($t0)
                sb $0, 5($t0)
                addiu $t1, $0, 6
                sb $t1, 4($t0)              # CdRead

1:              lbu $t1, 8($t0)
                andi $t1, $t1, 2
                beq $t1, $0, 1b
                nop
                addiu $t1, $0, 2
                sb $t1, 8($t0)              # acknowledge

                addiu $t1, $0, 8
                sb $t1, 0x16($t0)           # sceCdReadClock
                addiu $t2, $0, 8
2:              lbu $t1, 0x18($t0)
                sb $t1, 0($a3)
                addiu $t2, $t2, -1
                bne $t2, $0, 2b
                addiu $a3, $a3, 1
                break
