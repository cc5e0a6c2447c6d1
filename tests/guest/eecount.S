# The ee-run tool's count of instructions on both engines: branch-likely words whose slot runs
# only when they are taken, and a BREAK that leaves its block at its first word. 11 instructions:
# ADDIU and BEQL not taken (its slot skipped); the loop twice taken (ADDIU, BNEL, its slot) and
# once not (ADDIU, BNEL); BREAK.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl eecount_start
eecount_start:  addiu $2, $0, 3
                beql $0, $2, 2f
                addiu $3, $0, 1
1:              addiu $2, $2, -1
                bnel $2, $0, 1b
                addiu $4, $4, 1
                break
2:              break
