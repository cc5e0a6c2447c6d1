# The benchmark kernel: r5 passes of the integer kernel (IntegerKernelPasses.inc) over the 64 KB
# buffer of doublewords at r4; then a write to the stop register (r14) and a spin until the event
# test stops the EE.
#   per pass: 2 + 8192 * 11 + 3 instructions; at the end 3 more.
        .set noreorder
        .set noat
        .set nomacro
        .text
        .include "IntegerKernelPasses.inc"

        .globl bench_kernel
bench_kernel:
                integer_kernel_passes
                sw $0, 0($14)
spin:           beq $0, $0, spin
                nop
