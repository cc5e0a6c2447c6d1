# FPU moves, loads and stores and the condition branches. Loads and stores address the words
# below through r4, which the tests point at fpu_data.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .align 4
        .globl fpu_data
fpu_data:       .word 0x3f800000, 0
        .globl fpu_mfc1
fpu_mfc1:       mfc1 $5, $f4
                break
        .globl fpu_mfc1_r0
fpu_mfc1_r0:    mfc1 $0, $f4
                break
        .globl fpu_mtc1
fpu_mtc1:       mtc1 $2, $f4
                break
        .globl fpu_cfc1
fpu_cfc1:       cfc1 $5, $31
                cfc1 $6, $0
                cfc1 $7, $1
                break
        .globl fpu_ctc1
fpu_ctc1:       ctc1 $2, $31
                ctc1 $3, $0
                break
        .globl fpu_lwc1
fpu_lwc1:       lwc1 $f1, 0($4)
                break
        .globl fpu_swc1_lwc1
fpu_swc1_lwc1:  swc1 $f6, 4($4)
                lwc1 $f1, 4($4)
                break
        .globl fpu_lwc1_unaligned
fpu_lwc1_unaligned:
                lwc1 $f1, 1($4)
                break
        .globl fpu_swc1_unaligned
fpu_swc1_unaligned:
                swc1 $f6, 2($4)
                lwc1 $f1, 0($4)
                break
        # Each branch: its delay slot sets r5, the instruction after it r6.
        .globl fpu_bc1t
fpu_bc1t:       c.lt.s $f1, $f2
                bc1t 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
1:              break
        .globl fpu_bc1f
fpu_bc1f:       c.lt.s $f1, $f2
                bc1f 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
1:              break
        .globl fpu_bc1tl
fpu_bc1tl:      c.lt.s $f1, $f2
                bc1tl 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
1:              break
        .globl fpu_bc1fl
fpu_bc1fl:      c.lt.s $f1, $f2
                bc1fl 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
1:              break
        # (f1, f2, f3) . (f4, f5, f6) into f7, then as an integer into f8 and r8.
        .globl fpu_dot
fpu_dot:        mula.s $f1, $f4
                madda.s $f2, $f5
                madd.s $f7, $f3, $f6
                .word 0x46003a24        # cvt.w.s $f8, $f7, which the assembler lacks for r5900
                mfc1 $8, $f8
                break
