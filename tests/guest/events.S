# Programs for the event tests: busy loops whose taken branches run the event test.
        .set noreorder
        .set noat
        .set nomacro
        .text

        # Counts r2 up to r3, then stops at BREAK. Each turn costs 29/8 cycles.
        .globl ev_busy_loop
ev_busy_loop:
1:              addiu $2, $2, 1
                bne $2, $3, 1b
                nop
                break
