# The benchmark kernel: passes over a 64 KB buffer of doublewords (r4), each doubleword loaded,
# mixed with shifts and adds, and stored back. r5 passes; then a write to the stop register
# (r14) and a spin until the event test stops the EE.
#   per pass: 2 + 8192 * 11 + 3 instructions; at the end 3 more.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl bench_kernel
bench_kernel:
pass:           or $8, $4, $0
                ori $9, $0, 8192
inner:          ld $10, 0($8)
                dsll $11, $10, 3
                daddu $10, $10, $11
                dsrl32 $12, $10, 0
                xor $10, $10, $12
                addiu $13, $13, 7
                daddu $10, $10, $13
                sd $10, 0($8)
                addiu $9, $9, -1
                bne $9, $0, inner
                daddiu $8, $8, 8
                addiu $5, $5, -1
                bne $5, $0, pass
                nop
                sw $0, 0($14)
spin:           beq $0, $0, spin
                nop
