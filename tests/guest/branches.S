# Jumps and branches. In the conditional snippets the delay slot counts r5 up and the word after
# it counts r6 up; a taken branch skips the r6 word, a branch-likely that is not taken skips the
# r5 word, and every snippet ends at a BREAK.
        .set noreorder
        .set noat
        .set nomacro
        .text
        .globl br_beq
br_beq:
                beq $2, $3, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bne
br_bne:
                bne $2, $3, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_blez
br_blez:
                blez $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bgtz
br_bgtz:
                bgtz $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bltz
br_bltz:
                bltz $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bgez
br_bgez:
                bgez $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bltzal
br_bltzal:
                bltzal $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bgezal
br_bgezal:
                bgezal $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_beql
br_beql:
                beql $2, $3, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bnel
br_bnel:
                bnel $2, $3, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_blezl
br_blezl:
                blezl $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bgtzl
br_bgtzl:
                bgtzl $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bltzl
br_bltzl:
                bltzl $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bgezl
br_bgezl:
                bgezl $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bltzall
br_bltzall:
                bltzall $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break
        .globl br_bgezall
br_bgezall:
                bgezall $2, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              break

        .globl br_j
br_j:           j br_jump_target
                addiu $5, $5, 1
                addiu $6, $6, 1
                break
        .globl br_jal
br_jal:         jal br_jump_target
                addiu $5, $5, 1
                addiu $6, $6, 1
                break
        .globl br_jr
br_jr:          jr $2
                addiu $5, $5, 1
                addiu $6, $6, 1
                break
        .globl br_jalr
br_jalr:        jalr $7, $2
                addiu $5, $5, 1
                addiu $6, $6, 1
                break
        # JALR with rd = rs, which the assembler refuses to write.
        .globl br_jalr_same
br_jalr_same:   .word 0x00401009        # jalr $2, $2
                addiu $5, $5, 1
                addiu $6, $6, 1
                break
        .globl br_jump_target
br_jump_target: addiu $7, $7, 0x10
                break

        # A branch in the delay slot of a taken branch: the inner one wins.
        .globl br_nested
br_nested:      beq $0, $0, 2f
                beq $0, $0, 1f
                addiu $5, $5, 1
                addiu $6, $6, 1
1:              addiu $7, $7, 1
                break
2:              addiu $8, $8, 1
                break

        # Costs 9 + 11 + 9 before the fold.
        .globl br_fold
br_fold:        addiu $5, $5, 1
                beq $0, $0, 1f
                addiu $6, $6, 1
1:              break

        # Not-taken BLEZs fall into each other.
        .globl br_blez_chain
br_blez_chain:  blez $2, 1f
                blez $2, 1f
                blez $2, 1f
                blez $2, 1f
                break
1:              addiu $6, $6, 1
                break

        # A loop that runs until r2 counts down to 0: ten taken branches for r2 = 10.
        .globl br_loop
br_loop:        addiu $2, $2, -1
                bne $2, $0, br_loop
                addiu $5, $5, 1
                break
