# The IOP benchmark kernel: passes over a 64 KB buffer of words in IOP RAM (r4), each word
# loaded, mixed with shifts and adds, and stored back. r5 passes; then BREAK.
#   per pass: 2 + 16384 * 11 + 3 instructions; at the end 1 more.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl iop_bench_kernel
iop_bench_kernel:
pass:           or $8, $4, $0
                ori $9, $0, 16384
inner:          lw $10, 0($8)
                sll $11, $10, 3
                addu $10, $10, $11
                srl $12, $10, 16
                xor $10, $10, $12
                addiu $13, $13, 7
                addu $10, $10, $13
                sw $10, 0($8)
                addiu $9, $9, -1
                bne $9, $0, inner
                addiu $8, $8, 4
                addiu $5, $5, -1
                bne $5, $0, pass
                nop
                break
