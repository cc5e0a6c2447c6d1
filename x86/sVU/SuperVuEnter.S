// Entering and leaving superVU's generated code. svuEnterProgram is called as a cdecl routine
// with (start pc, unit) on the stack; generated code leaves by jumping to svuExitProgram, which
// returns to the caller as if svuEnterProgram had returned. Generated code keeps the stack
// 16-byte aligned, never changes ebp, and runs under the VU MXCSR and a 53-bit, round-to-nearest
// x87 control word (what the EFU's x87 sequences were written for).
    .text
    .globl svuEnterProgram
    .type svuEnterProgram, @function
svuEnterProgram:
    popl svuSavedReturn
    movl $0, svuRunCycles
    fnstcw svuSavedFpuControl
    fldcw svuX87Control
    // The arguments are on top of the stack again: they are svuGetProgram's.
    call svuGetProgram
    movl %esi, svuSavedEsi
    movl %edi, svuSavedEdi
    movl %ebx, svuSavedEbx
    movl %esp, svuSavedEsp
    andl $-16, %esp
    ldmxcsr vuMxcsrActive
    movl $-1, svuQReadyAt
    movl $-1, svuPReadyAt
    jmp *%eax
    .size svuEnterProgram, .-svuEnterProgram

    .globl svuExitProgram
    .type svuExitProgram, @function
svuExitProgram:
    ldmxcsr fpuMxcsrActive
    fldcw svuSavedFpuControl
    movl svuSavedEsi, %esi
    movl svuSavedEdi, %edi
    movl svuSavedEbx, %ebx
    movl svuSavedEsp, %esp
    // esp points at the caller's two arguments again.
    call svuFinishRun
    jmp *svuSavedReturn
    .size svuExitProgram, .-svuExitProgram

    .section .rodata
    .align 4
svuX87Control:
    .word 0x027f

    .section .note.GNU-stack,"",@progbits
