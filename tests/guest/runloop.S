# Programs for the run loop: they end by writing to a stop register (r4 points at it), which
# asks the EE to stop, and then spin on a taken branch until the event test notices.
        .set noreorder
        .set noat
        .set nomacro
        .text

        # Counts r2 up to r3, then stops.
        .globl rl_count_then_stop
rl_count_then_stop:
1:              addiu $2, $2, 1
                bne $2, $3, 1b
                nop
                sw $0, 0($4)
        .globl rl_spin
rl_spin:        beq $0, $0, rl_spin
                nop

        # rl_entry plays the boot executable's entry point; the loop comes back to it forever.
        .globl rl_entry_loop
rl_entry_loop:  addiu $2, $2, 1
        .globl rl_entry
rl_entry:       nop
                beq $0, $0, rl_entry_loop
                nop

        # Jumps to the BIOS loader's address, where the test puts rl_stop_code.
        .globl rl_to_loader
rl_to_loader:   lui $5, 0x0008
                ori $5, $5, 0x2000
                jr $5
                nop

        # Position-independent: stop, then spin.
        .globl rl_stop_code
rl_stop_code:   sw $0, 0($4)
1:              beq $0, $0, 1b
                nop
        .globl rl_stop_code_end
rl_stop_code_end:

        .globl rl_misaligned
rl_misaligned:  lw $2, 2($4)
                break

        .globl rl_misaligned_in_slot
rl_misaligned_in_slot:
                beq $0, $0, 1f
                lw $2, 2($4)
                nop
        .globl rl_misaligned_target
rl_misaligned_target:
1:              break
