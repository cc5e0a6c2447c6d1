# A PS1 CD-ROM driver's read, as the controller tests run it: CdlSetmode, CdlSetloc, CdlReadN;
# for every interrupt it polls register 3, then acknowledges; for each sector it arms register 3
# with 0x80 and moves the data by DMA channel 3 (CHCR3 0x11000000); it ends with CdlPause and
# its second answer. Interrupts stay disabled: the program only polls.
#   a0  the CdlSetmode byte
#   a1  the start as BCD minute << 16 | second << 8 | frame
#   a2  sectors to read
#   a3  destination in IOP RAM
#   s0  words per sector (BCR3)
# On BREAK: s1 holds the reason of every interrupt, four bits each, the newest lowest.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl ps1cdrom_read
ps1cdrom_read:  lui $t0, 0x1f80
                ori $t0, $t0, 0x1800        # the controller's registers
                lui $t9, 0x1f80
                ori $t9, $t9, 0x1000        # the IOP's register page
                lw $t1, 0xf0($t9)
                ori $t1, $t1, 0x8000
                sw $t1, 0xf0($t9)           # DPCR: channel 3 enabled
                addu $s1, $0, $0

                sb $0, 0($t0)               # CdlSetmode
                sb $a0, 2($t0)
                addiu $t1, $0, 14
                sb $t1, 1($t0)
                jal wait_irq
                nop

                sb $0, 0($t0)               # CdlSetloc
                srl $t1, $a1, 16
                sb $t1, 2($t0)
                srl $t1, $a1, 8
                sb $t1, 2($t0)
                sb $a1, 2($t0)
                addiu $t1, $0, 2
                sb $t1, 1($t0)
                jal wait_irq
                nop

                sb $0, 0($t0)               # CdlReadN, then its acknowledge
                addiu $t1, $0, 6
                sb $t1, 1($t0)
                jal wait_irq
                nop

next_sector:    jal wait_irq                # data ready
                nop
                sb $0, 0($t0)
                addiu $t1, $0, 0x80
                sb $t1, 3($t0)              # arm the sector for DMA
                sw $a3, 0xb0($t9)           # MADR3
                sw $s0, 0xb4($t9)           # BCR3
                lui $t1, 0x1100
                sw $t1, 0xb8($t9)           # CHCR3: start
                sll $t1, $s0, 2
                addu $a3, $a3, $t1
                addiu $a2, $a2, -1
                bne $a2, $0, next_sector
                nop

                sb $0, 0($t0)               # CdlPause and its second answer
                addiu $t1, $0, 9
                sb $t1, 1($t0)
                jal wait_irq
                nop
                jal wait_irq
                nop
                break

# Waits until register 3 shows a reason, records it in s1 and acknowledges.
wait_irq:       addiu $t2, $0, 1
                sb $t2, 0($t0)              # index 1
1:              lbu $v0, 3($t0)
                beq $v0, $0, 1b
                nop
                andi $v0, $v0, 7
                sll $s1, $s1, 4
                or $s1, $s1, $v0
                addiu $t2, $0, 7
                jr $ra
                sb $t2, 3($t0)              # acknowledge
