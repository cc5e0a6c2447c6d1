# The iop-run tool's own check: sums 10 + 9 + ... + 1 into r2, shifts the sum into r4's upper
# half, squares it into lo and stops at BREAK. 45 instructions.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl ioprun_start
ioprun_start:   addiu $2, $0, 0
                addiu $3, $0, 10
1:              addu $2, $2, $3
                addiu $3, $3, -1
                bne $3, $0, 1b
                nop
                sll $4, $2, 16
                mult $2, $2
                break
