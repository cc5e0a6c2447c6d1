# Loads and stores of 8 to 128 bits. Every snippet addresses the data below through r4, which
# the tests point at ls_data; a snippet's memory is restored when the program is reloaded.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .align 4
        .globl ls_data
ls_data:        .word 0x84838281, 0x88878685, 0x8c8b8a89, 0x908f8e8d
                .word 0x14131211, 0x18171615, 0x1c1b1a19, 0x201f1e1d
        .globl ls_lb
ls_lb:
                lb $2, 0($4)
                break
        .globl ls_lb16
ls_lb16:
                lb $2, 16($4)
                break
        .globl ls_lbu
ls_lbu:
                lbu $2, 0($4)
                break
        .globl ls_lh
ls_lh:
                lh $2, 2($4)
                break
        .globl ls_lhu
ls_lhu:
                lhu $2, 2($4)
                break
        .globl ls_lw
ls_lw:
                lw $2, 4($4)
                break
        .globl ls_lw16
ls_lw16:
                lw $2, 16($4)
                break
        .globl ls_lwu
ls_lwu:
                lwu $2, 4($4)
                break
        .globl ls_ld
ls_ld:
                ld $2, 8($4)
                break
        .globl ls_lq
ls_lq:
                lq $2, 0($4)
                break
        .globl ls_lq_odd
ls_lq_odd:
                lq $2, 7($4)
                break
        .globl ls_lq_high
ls_lq_high:
                lq $2, 0x1f($4)
                break
        .globl ls_lw_negative_offset
ls_lw_negative_offset:
                lw $2, -4($4)
                break
        .globl ls_loads_to_r0
ls_loads_to_r0:
                lw $0, 0($4)
                lbu $0, 1($4)
                ld $0, 8($4)
                break
        .globl ls_lq_to_r0
ls_lq_to_r0:
                lq $0, 16($4)
                break
        .globl ls_lwl0
ls_lwl0:
                lwl $2, 16($4)
                break
        .globl ls_lwr0
ls_lwr0:
                lwr $2, 16($4)
                break
        .globl ls_lwl1
ls_lwl1:
                lwl $2, 17($4)
                break
        .globl ls_lwr1
ls_lwr1:
                lwr $2, 17($4)
                break
        .globl ls_lwl2
ls_lwl2:
                lwl $2, 18($4)
                break
        .globl ls_lwr2
ls_lwr2:
                lwr $2, 18($4)
                break
        .globl ls_lwl3
ls_lwl3:
                lwl $2, 19($4)
                break
        .globl ls_lwr3
ls_lwr3:
                lwr $2, 19($4)
                break
        .globl ls_lwl_negative
ls_lwl_negative:
                lwl $2, 0($4)
                break
        .globl ls_lwr_negative
ls_lwr_negative:
                lwr $2, 0($4)
                break
        .globl ls_ldl0
ls_ldl0:
                ldl $2, 8($4)
                break
        .globl ls_ldr0
ls_ldr0:
                ldr $2, 8($4)
                break
        .globl ls_ldl1
ls_ldl1:
                ldl $2, 9($4)
                break
        .globl ls_ldr1
ls_ldr1:
                ldr $2, 9($4)
                break
        .globl ls_ldl2
ls_ldl2:
                ldl $2, 10($4)
                break
        .globl ls_ldr2
ls_ldr2:
                ldr $2, 10($4)
                break
        .globl ls_ldl3
ls_ldl3:
                ldl $2, 11($4)
                break
        .globl ls_ldr3
ls_ldr3:
                ldr $2, 11($4)
                break
        .globl ls_ldl4
ls_ldl4:
                ldl $2, 12($4)
                break
        .globl ls_ldr4
ls_ldr4:
                ldr $2, 12($4)
                break
        .globl ls_ldl5
ls_ldl5:
                ldl $2, 13($4)
                break
        .globl ls_ldr5
ls_ldr5:
                ldr $2, 13($4)
                break
        .globl ls_ldl6
ls_ldl6:
                ldl $2, 14($4)
                break
        .globl ls_ldr6
ls_ldr6:
                ldr $2, 14($4)
                break
        .globl ls_ldl7
ls_ldl7:
                ldl $2, 15($4)
                break
        .globl ls_ldr7
ls_ldr7:
                ldr $2, 15($4)
                break
        .globl ls_sb
ls_sb:
                sb $2, 1($4)
                break
        .globl ls_sh
ls_sh:
                sh $2, 2($4)
                break
        .globl ls_sw
ls_sw:
                sw $2, 4($4)
                break
        .globl ls_sd
ls_sd:
                sd $2, 8($4)
                break
        .globl ls_sq_odd
ls_sq_odd:
                sq $2, 5($4)
                break
        .globl ls_swl0
ls_swl0:
                swl $2, 16($4)
                break
        .globl ls_swr0
ls_swr0:
                swr $2, 16($4)
                break
        .globl ls_swl1
ls_swl1:
                swl $2, 17($4)
                break
        .globl ls_swr1
ls_swr1:
                swr $2, 17($4)
                break
        .globl ls_swl2
ls_swl2:
                swl $2, 18($4)
                break
        .globl ls_swr2
ls_swr2:
                swr $2, 18($4)
                break
        .globl ls_swl3
ls_swl3:
                swl $2, 19($4)
                break
        .globl ls_swr3
ls_swr3:
                swr $2, 19($4)
                break
        .globl ls_sdl0
ls_sdl0:
                sdl $2, 8($4)
                break
        .globl ls_sdr0
ls_sdr0:
                sdr $2, 8($4)
                break
        .globl ls_sdl1
ls_sdl1:
                sdl $2, 9($4)
                break
        .globl ls_sdr1
ls_sdr1:
                sdr $2, 9($4)
                break
        .globl ls_sdl2
ls_sdl2:
                sdl $2, 10($4)
                break
        .globl ls_sdr2
ls_sdr2:
                sdr $2, 10($4)
                break
        .globl ls_sdl3
ls_sdl3:
                sdl $2, 11($4)
                break
        .globl ls_sdr3
ls_sdr3:
                sdr $2, 11($4)
                break
        .globl ls_sdl4
ls_sdl4:
                sdl $2, 12($4)
                break
        .globl ls_sdr4
ls_sdr4:
                sdr $2, 12($4)
                break
        .globl ls_sdl5
ls_sdl5:
                sdl $2, 13($4)
                break
        .globl ls_sdr5
ls_sdr5:
                sdr $2, 13($4)
                break
        .globl ls_sdl6
ls_sdl6:
                sdl $2, 14($4)
                break
        .globl ls_sdr6
ls_sdr6:
                sdr $2, 14($4)
                break
        .globl ls_sdl7
ls_sdl7:
                sdl $2, 15($4)
                break
        .globl ls_sdr7
ls_sdr7:
                sdr $2, 15($4)
                break
        .globl ls_stores_of_r0
ls_stores_of_r0:
                sq $0, 16($4)
                sw $0, 4($4)
                sb $0, 0($4)
                break
        .globl ls_unaligned_lwl_lwr_pair
ls_unaligned_lwl_lwr_pair:
                lwl $2, 7($4)
                lwr $2, 4($4)
                break
        .globl ls_misaligned_lh
ls_misaligned_lh:
                lh $2, 1($4)
                break
        .globl ls_misaligned_lhu
ls_misaligned_lhu:
                lhu $2, 3($4)
                break
        .globl ls_misaligned_lw
ls_misaligned_lw:
                lw $2, 2($4)
                break
        .globl ls_misaligned_lwu
ls_misaligned_lwu:
                lwu $2, 1($4)
                break
        .globl ls_misaligned_ld
ls_misaligned_ld:
                ld $2, 4($4)
                break
        .globl ls_misaligned_sh
ls_misaligned_sh:
                sh $2, 1($4)
                break
        .globl ls_misaligned_sw
ls_misaligned_sw:
                sw $2, 2($4)
                break
        .globl ls_misaligned_sd
ls_misaligned_sd:
                sd $2, 12($4)
                break
