# Multiply, divide and the HI/LO moves of both pipelines.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl md_mult
md_mult:        mult $5, $2, $3
                break
        .globl md_multu
md_multu:       multu $5, $2, $3
                break
        .globl md_div
md_div:         div $0, $2, $3
                break
        .globl md_divu
md_divu:        divu $0, $2, $3
                break
        # DIV and DIVU with a non-zero rd field: the divides never write rd.
        .globl md_div_rd
md_div_rd:      .word 0x0043281a        # div with rs = 2, rt = 3, rd = 5
                .word 0x0043281b        # divu, the same fields
                break
        .globl md_mult1
md_mult1:       mult1 $5, $2, $3
                break
        .globl md_multu1
md_multu1:      multu1 $5, $2, $3
                break
        .globl md_div1
md_div1:        div1 $0, $2, $3
                break
        .globl md_divu1
md_divu1:       divu1 $0, $2, $3
                break
        .globl md_madd
md_madd:        madd $5, $2, $3
                break
        .globl md_maddu
md_maddu:       maddu $5, $2, $3
                break
        .globl md_madd1
md_madd1:       madd1 $5, $2, $3
                break
        .globl md_maddu1
md_maddu1:      maddu1 $5, $2, $3
                break
        .globl md_moves
md_moves:       mthi $2
                mtlo $3
                mfhi $5
                mflo $6
                break
        .globl md_moves1
md_moves1:      mthi1 $2
                mtlo1 $3
                mfhi1 $5
                mflo1 $6
                break
        .globl md_move_from_r0
md_move_from_r0: mthi $0
                mtlo1 $0
                break
