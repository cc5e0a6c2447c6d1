# The ee-run tool's own check: sums 10 + 9 + ... + 1 into r2, copies the sum into r4's upper
# word, and stops at BREAK. 44 instructions; 45 cycles folded by the nine taken branches.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl eerun_start
eerun_start:    addiu $2, $0, 0
                addiu $3, $0, 10
1:              daddu $2, $2, $3
                addiu $3, $3, -1
                bne $3, $0, 1b
                nop
                dsll32 $4, $2, 0
                break
