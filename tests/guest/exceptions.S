# Guest exceptions raised by instructions: system calls, breakpoints, traps and overflow, also in
# delay slots, and the loads, stores and fetches that the TLB-miss tests aim at a missing page.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl exc_syscall
exc_syscall:    syscall
                break
        .globl exc_break
exc_break:      break
                break
        .globl exc_syscall_in_slot
exc_syscall_in_slot:
                beq $0, $0, 1f
                syscall
                nop
1:              break
        .globl exc_break_in_jump_slot
exc_break_in_jump_slot:
                j exc_break
                break
                break
        .globl exc_teq_in_slot
exc_teq_in_slot:
                beq $0, $0, 1f
                teq $2, $3
                nop
1:              break
        .globl exc_add_in_slot
exc_add_in_slot:
                bgez $0, 1f
                add $2, $3, $4
                nop
1:              break
        .globl exc_tge
exc_tge:
                tge $2, $3
                break
        .globl exc_tgeu
exc_tgeu:
                tgeu $2, $3
                break
        .globl exc_tlt
exc_tlt:
                tlt $2, $3
                break
        .globl exc_tltu
exc_tltu:
                tltu $2, $3
                break
        .globl exc_teq
exc_teq:
                teq $2, $3
                break
        .globl exc_tne
exc_tne:
                tne $2, $3
                break
        .globl exc_tgei
exc_tgei:
                tgei $2, -1
                break
        .globl exc_tgeiu
exc_tgeiu:
                tgeiu $2, -1
                break
        .globl exc_tlti
exc_tlti:
                tlti $2, -1
                break
        .globl exc_tltiu
exc_tltiu:
                tltiu $2, -1
                break
        .globl exc_teqi
exc_teqi:
                teqi $2, -1
                break
        .globl exc_tnei
exc_tnei:
                tnei $2, -1
                break
        .globl exc_ovf_add
exc_ovf_add:
                add $2, $3, $4
                break
        .globl exc_ovf_sub
exc_ovf_sub:
                sub $2, $3, $4
                break
        .globl exc_ovf_dadd
exc_ovf_dadd:
                dadd $2, $3, $4
                break
        .globl exc_ovf_dsub
exc_ovf_dsub:
                dsub $2, $3, $4
                break
        .globl exc_ovf_addi
exc_ovf_addi:
                addi $2, $3, 1
                break
        .globl exc_ovf_daddi
exc_ovf_daddi:
                daddi $2, $3, -1
                break

        # r3 points into a page whose handlers raise TLB misses.
        .globl tlb_lw_own_base
tlb_lw_own_base: lw $2, 0($2)
                break
        .globl tlb_lwl
tlb_lwl:        lwl $2, 1($3)
                break
        .globl tlb_lwr
tlb_lwr:        lwr $2, 1($3)
                break
        .globl tlb_ldl
tlb_ldl:        ldl $2, 3($3)
                break
        .globl tlb_ld
tlb_ld:         ld $2, 8($3)
                break
        .globl tlb_lq
tlb_lq:         lq $2, 0($3)
                break
        .globl tlb_swl
tlb_swl:        swl $2, 1($3)
                break
        .globl tlb_sdr
tlb_sdr:        sdr $2, 3($3)
                break
        .globl tlb_sw
tlb_sw:         sw $2, 4($3)
                break
        .globl tlb_lw_in_slot
tlb_lw_in_slot: beq $0, $0, 1f
                lw $2, 0($3)
                nop
1:              break
        .globl tlb_jump_into_page
tlb_jump_into_page:
                jr $3
                nop
                break
