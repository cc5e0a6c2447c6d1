# System-control instructions: one instruction per snippet for the COP0 move, interrupt-enable,
# exception-return and TLB tables, and BC0 branches and a TLB mapping in use.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl mfc0_index
mfc0_index:     mfc0 $2, $0
                break
        .globl mfc0_random
mfc0_random:    mfc0 $2, $1
                break
        .globl mfc0_entrylo0
mfc0_entrylo0:  mfc0 $2, $2
                break
        .globl mfc0_entrylo1
mfc0_entrylo1:  mfc0 $2, $3
                break
        .globl mfc0_pagemask
mfc0_pagemask:  mfc0 $2, $5
                break
        .globl mfc0_entryhi
mfc0_entryhi:   mfc0 $2, $10
                break
        .globl mfc0_taglo
mfc0_taglo:     mfc0 $2, $28
                break
        .globl mfc0_badvaddr
mfc0_badvaddr:  mfc0 $2, $8
                break
        .globl mfc0_count
mfc0_count:     mfc0 $2, $9
                break
        .globl mfc0_count_r0
mfc0_count_r0:  mfc0 $0, $9
                break
        .globl mfc0_status
mfc0_status:    mfc0 $2, $12
                break
        .globl mfc0_status_r0
mfc0_status_r0: mfc0 $0, $12
                break
        .globl mfc0_epc
mfc0_epc:       mfc0 $2, $14
                break
        .globl mfc0_config
mfc0_config:    mfc0 $2, $16
                break
        .globl mfc0_errorepc
mfc0_errorepc:  mfc0 $2, $30
                break
# Debug with 5 in the instruction's low bits.
        .globl mfc0_debug
mfc0_debug:     .word 0x4002c005
                break
# Perf with the selector in the low bits: 0 PCCR, 1 PCR0, 2 nothing, 3 PCR1.
        .globl mfc0_perf0
mfc0_perf0:     .word 0x4002c800
                break
        .globl mfc0_perf1
mfc0_perf1:     .word 0x4002c801
                break
        .globl mfc0_perf2
mfc0_perf2:     .word 0x4002c802
                break
        .globl mfc0_perf3
mfc0_perf3:     .word 0x4002c803
                break

        .globl mtc0_count
mtc0_count:     mtc0 $2, $9
                break
        .globl mtc0_status
mtc0_status:    mtc0 $2, $12
                break
        .globl mtc0_entryhi
mtc0_entryhi:   mtc0 $2, $10
                break
        .globl mtc0_index
mtc0_index:     mtc0 $2, $0
                break
        .globl mtc0_debug
mtc0_debug:     .word 0x4082c007
                break
        .globl mtc0_perf0
mtc0_perf0:     .word 0x4082c800
                break
        .globl mtc0_perf1
mtc0_perf1:     .word 0x4082c801
                break
        .globl mtc0_perf2
mtc0_perf2:     .word 0x4082c802
                break
        .globl mtc0_perf3
mtc0_perf3:     .word 0x4082c803
                break

        .globl cop0_ei
cop0_ei:        ei
                break
        .globl cop0_di
cop0_di:        di
                break
        .globl cop0_eret
cop0_eret:      eret
                break
        .globl cop0_tlbwi
cop0_tlbwi:     tlbwi
                break
        .globl cop0_tlbwr
cop0_tlbwr:     tlbwr
                break
        .globl cop0_tlbr
cop0_tlbr:      tlbr
                break
        .globl cop0_tlbp
cop0_tlbp:      tlbp
                break

# The BC0 forms: r2 is set by the delay slot, r3 only on the fall-through path.
        .globl bc0t_snippet
bc0t_snippet:   bc0t 1f
                addiu $2, $0, 1
                addiu $3, $0, 1
1:              break
        .globl bc0f_snippet
bc0f_snippet:   bc0f 1f
                addiu $2, $0, 1
                addiu $3, $0, 1
1:              break
        .globl bc0tl_snippet
bc0tl_snippet:  bc0tl 1f
                addiu $2, $0, 1
                addiu $3, $0, 1
1:              break
        .globl bc0fl_snippet
bc0fl_snippet:  bc0fl 1f
                addiu $2, $0, 1
                addiu $3, $0, 1
1:              break

# ERET to the address in r2: r3 is set at the target, r4 only if ERET fell through.
        .globl eret_snippet
eret_snippet:   mtc0 $2, $14
                eret
                addiu $4, $0, 1
                break
        .globl eret_target
eret_target:    addiu $3, $0, 7
                break

# Maps virtual 0x30000000 onto physical 0x00200000 as a 4 KB even half, stores r4 through the
# mapping and reads it back through the kernel segment.
        .globl tlb_map_and_use
tlb_map_and_use:
                lui $8, 0x3000
                mtc0 $8, $10
                mtc0 $0, $5
                ori $9, $0, 0x8002
                mtc0 $9, $2
                mtc0 $0, $3
                ori $10, $0, 2
                mtc0 $10, $0
                tlbwi
                lui $11, 0x8020
                sw $4, 0($8)
                lw $2, 0($11)
                break

# The CACHE instruction's operation is its rt field, its address r4 plus the offset.
        .globl cache_load_tag
cache_load_tag: cache 0x10, 1($4)
                break
