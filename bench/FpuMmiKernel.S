# The FPU and MMI benchmark kernel: passes over a 64 KB buffer of quadwords (r4), each one
# loaded, run through parallel adds, multiplies, shifts, packs and interleaves and stored back;
# beside it, floats loaded from r6 (1.0 and 2.0), multiplied, added and accumulated, divided
# every sixteenth quadword, and stored at r6 + 8 and r6 + 12. All float results are exact, so
# that every engine ends with 3.0 and 9.0 there. r5 passes; then a write to the stop register
# (r14) and a spin until the event test stops the EE.
#   at the start 4 instructions; per pass 2 + 4096 * 23 + 256 + 3; at the end 3 more.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl fpu_mmi_kernel
fpu_mmi_kernel:
                lui $16, 0x3f80
                sw $16, 0($6)
                lui $16, 0x4000
                sw $16, 4($6)
pass:           or $8, $4, $0
                ori $9, $0, 4096
inner:          lq $10, 0($8)
                paddw $11, $10, $10
                pmulth $12, $10, $11
                pmaddh $13, $12, $10
                psraw $13, $13, 2
                ppach $15, $13, $12
                pextlh $24, $15, $10
                sq $24, 0($8)
                lwc1 $f1, 0($6)
                lwc1 $f2, 4($6)
                mul.s $f3, $f1, $f2
                add.s $f4, $f3, $f1
                mula.s $f1, $f2
                madda.s $f3, $f4
                madd.s $f6, $f1, $f1
                andi $25, $9, 15
                bne $25, $0, nodiv
                nop
                div.s $f5, $f4, $f2
nodiv:          swc1 $f4, 8($6)
                swc1 $f6, 12($6)
                addiu $9, $9, -1
                bne $9, $0, inner
                daddiu $8, $8, 16
                addiu $5, $5, -1
                bne $5, $0, pass
                nop
                sw $0, 0($14)
spin:           beq $0, $0, spin
                nop
