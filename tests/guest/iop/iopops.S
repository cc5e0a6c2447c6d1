# IOP instruction snippets for the interpreter tests: each starts at a global label and ends in
# BREAK. Data words that a snippet reads or writes follow it.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl add_no_trap
add_no_trap:    add $4, $2, $3
                addi $5, $2, 1
                sub $6, $3, $2
                addiu $0, $0, 5
                break

        .globl logic
logic:          and $4, $2, $3
                or $5, $2, $3
                xor $6, $2, $3
                nor $7, $2, $3
                break

        .globl logic_imm
logic_imm:      andi $4, $2, 0x8001
                ori $5, $2, 0x8001
                xori $6, $2, 0xffff
                lui $7, 0x8765
                break

        .globl compare
compare:        slt $4, $2, $3
                sltu $5, $2, $3
                slti $6, $3, -1
                sltiu $7, $3, -1
                slti $8, $2, -1
                sltiu $9, $2, -1
                break

        .globl shifts
shifts:         sll $4, $2, 4
                srl $5, $2, 4
                sra $6, $2, 4
                sllv $7, $2, $3
                srlv $8, $2, $3
                srav $9, $2, $3
                break

        .globl mult_signed
mult_signed:    mult $2, $3
                break

        .globl mult_unsigned
mult_unsigned:  multu $2, $3
                break

        .globl div_signed
div_signed:     div $0, $2, $3
                break

        .globl div_unsigned
div_unsigned:   divu $0, $2, $3
                break

        .globl hilo_moves
hilo_moves:     mthi $2
                mtlo $3
                mfhi $4
                mflo $5
                break

        .globl loads
loads:          lb $2, 0($8)
                lbu $3, 1($8)
                lh $4, 2($8)
                lhu $5, 0($8)
                lw $6, 0($8)
                lh $7, 1($8)
                break
        .globl loads_data
loads_data:     .word 0xf3f28180

        .globl lwl_lwr
lwl_lwr:        lwl $2, 0($8)
                lwl $3, 1($8)
                lwl $4, 2($8)
                lwl $5, 3($8)
                lwr $6, 0($8)
                lwr $7, 1($8)
                lwr $9, 2($8)
                lwr $10, 3($8)
                break
        .globl lwl_lwr_data
lwl_lwr_data:   .word 0x44332211

        .globl swl_swr
swl_swr:        swl $2, 0($8)
                swl $2, 5($8)
                swl $2, 10($8)
                swl $2, 15($8)
                swr $2, 16($8)
                swr $2, 21($8)
                swr $2, 26($8)
                swr $2, 31($8)
                break
        .globl swl_swr_data
swl_swr_data:   .word 0x44332211, 0x44332211, 0x44332211, 0x44332211
                .word 0x44332211, 0x44332211, 0x44332211, 0x44332211

        .globl stores
stores:         sb $2, 1($8)
                sh $2, 6($8)
                sw $2, 8($8)
                break
        .globl stores_data
stores_data:    .word 0, 0, 0

        .globl jalr_same
jalr_same:      .word 0x01204809                # jalr $9, $9 (the assembler refuses it)
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
        .globl jalr_away
jalr_away:      addiu $7, $0, 1
                break

        .globl jumps
jumps:          jal 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
1:              jr $31
                addiu $7, $0, 1

        .globl jump_far
jump_far:       j 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
1:              addiu $7, $0, 1
                break

        .globl bgezal_not_taken
bgezal_not_taken:
                bgezal $2, 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
1:              addiu $7, $0, 1
                break

        .globl bltzal_taken
bltzal_taken:   bltzal $2, 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
1:              addiu $7, $0, 1
                break

# The conditional branches: r2 and r3 decide; the slot adds 1 to r5, the word after it to r6,
# the target to r7.
        .globl br_beq
br_beq:         beq $2, $3, 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
1:              addiu $7, $0, 1
                break
        .globl br_bne
br_bne:         bne $2, $3, 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
1:              addiu $7, $0, 1
                break
        .globl br_blez
br_blez:        blez $2, 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
1:              addiu $7, $0, 1
                break
        .globl br_bgtz
br_bgtz:        bgtz $2, 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
1:              addiu $7, $0, 1
                break
        .globl br_bltz
br_bltz:        bltz $2, 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
1:              addiu $7, $0, 1
                break
        .globl br_bgez
br_bgez:        bgez $2, 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
                break
1:              addiu $7, $0, 1
                break

        .globl cop0_moves
cop0_moves:     mtc0 $2, $12
                rfe
                mfc0 $3, $12
                mtc0 $4, $3
                mfc0 $5, $3
                ctc0 $4, $7
                cfc0 $6, $7
                break

        .globl cop2_word
cop2_word:      c2 0x1234
                break

        .globl load_to_zero
load_to_zero:   lw $0, 0($8)
                break
