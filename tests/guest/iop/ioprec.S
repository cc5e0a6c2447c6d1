# IOP snippets run on both IOP engines: each starts at a global label and ends by jumping into
# the self-loop at "done". Registers $2-$7 hold the operands the tests give.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl done
done:           b done
                nop

        .globl alu_variable
alu_variable:   addu $8, $2, $3
                subu $9, $2, $3
                and $10, $2, $3
                or $11, $2, $3
                xor $12, $2, $3
                nor $13, $2, $3
                slt $14, $2, $3
                sltu $15, $2, $3
                sllv $16, $2, $3
                srlv $17, $2, $3
                srav $18, $2, $3
                add $19, $2, $0
                sub $20, $0, $3
                addu $2, $2, $3
                subu $3, $3, $2
                and $4, $4, $2
                or $5, $3, $5
                xor $6, $6, $6
                nor $7, $7, $3
                b done
                nop

        .globl alu_known_rs
alu_known_rs:   lui $21, 0x8000
                ori $21, $21, 0x0001
                addu $8, $21, $3
                subu $9, $21, $3
                and $10, $21, $3
                or $11, $21, $3
                xor $12, $21, $3
                nor $13, $21, $3
                slt $14, $21, $3
                sltu $15, $21, $3
                sllv $16, $3, $21
                srlv $17, $3, $21
                srav $18, $3, $21
                addiu $22, $0, -1
                xor $19, $22, $3
                xor $3, $22, $3
                and $20, $0, $2
                or $4, $0, $4
                b done
                nop

        .globl alu_known_rt
alu_known_rt:   addiu $21, $0, 5
                addu $8, $2, $21
                subu $9, $2, $21
                and $10, $2, $21
                or $11, $2, $21
                xor $12, $2, $21
                nor $13, $2, $21
                slt $14, $2, $21
                sltu $15, $2, $21
                sllv $16, $21, $2
                srlv $17, $21, $2
                srav $18, $21, $2
                subu $2, $2, $21
                nor $3, $3, $0
                b done
                nop

        .globl alu_known_both
alu_known_both: lui $21, 0x7fff
                ori $21, $21, 0xffff
                addiu $22, $0, -1
                addu $8, $21, $22
                subu $9, $22, $21
                and $10, $21, $22
                or $11, $21, $22
                xor $12, $21, $22
                nor $13, $21, $22
                slt $14, $21, $22
                sltu $15, $21, $22
                addiu $23, $0, 33
                srav $16, $22, $23
                sllv $17, $21, $23
                srlv $18, $22, $23
                addu $0, $21, $22
                b done
                nop

        .globl immediates
immediates:     addiu $8, $2, -1
                addi $9, $2, 0x7fff
                slti $10, $2, -1
                sltiu $11, $2, -1
                andi $12, $2, 0x8001
                ori $13, $2, 0x8001
                xori $14, $2, 0xffff
                addiu $2, $2, 1
                sltiu $15, $3, 0
                slti $16, $3, 1
                ori $17, $0, 0xffff
                xori $18, $17, 0xf0f0
                andi $19, $17, 0x00ff
                addiu $20, $19, -0x100
                slti $21, $20, 0
                sltiu $22, $20, 0
                addiu $0, $0, 5
                b done
                nop

        .globl shifts_imm
shifts_imm:     sll $8, $2, 4
                srl $9, $2, 31
                sra $10, $2, 31
                sll $11, $2, 0
                sll $2, $2, 1
                sra $3, $3, 3
                srl $4, $4, 0
                lui $21, 0x8000
                sra $12, $21, 4
                srl $13, $21, 4
                sll $14, $21, 1
                b done
                nop

        .globl muldiv_variable
muldiv_variable: mult $2, $3
                mfhi $8
                mflo $9
                multu $2, $3
                mfhi $10
                mflo $11
                div $0, $2, $3
                mfhi $12
                mflo $13
                divu $0, $2, $3
                mfhi $14
                mflo $15
                mthi $2
                mtlo $3
                b done
                nop

        .globl muldiv_known_rs
muldiv_known_rs: lui $21, 0x8000
                mult $21, $3
                mfhi $8
                mflo $9
                multu $21, $3
                mfhi $10
                mflo $11
                div $0, $21, $3
                mfhi $12
                mflo $13
                divu $0, $21, $3
                mfhi $14
                mflo $15
                addiu $22, $0, -7
                div $0, $22, $3
                mfhi $16
                mflo $17
                mthi $22
                mfhi $18
                mtlo $21
                mflo $19
                b done
                nop

        .globl muldiv_known_rt
muldiv_known_rt: addiu $21, $0, -1
                mult $2, $21
                mfhi $8
                mflo $9
                multu $2, $21
                mfhi $10
                mflo $11
                div $0, $2, $21
                mfhi $12
                mflo $13
                divu $0, $2, $21
                mfhi $14
                mflo $15
                addiu $22, $0, 3
                div $0, $2, $22
                mfhi $16
                mflo $17
                b done
                nop

        .globl muldiv_known_both
muldiv_known_both: lui $21, 0x8000
                addiu $22, $0, -1
                div $0, $21, $22
                mfhi $8
                mflo $9
                mult $21, $22
                mfhi $10
                mflo $11
                multu $21, $22
                mfhi $12
                mflo $13
                addiu $23, $0, 7
                divu $0, $22, $23
                mfhi $14
                mflo $15
                div $0, $22, $23
                mfhi $16
                mflo $17
                b done
                nop

        .globl cop0_moves
cop0_moves:     mfc0 $8, $12
                mtc0 $2, $14
                mfc0 $9, $14
                ori $21, $0, 0x1234
                mtc0 $21, $13
                mfc0 $10, $13
                b done
                nop

        .globl loads_stores
loads_stores:   sw $2, 0($4)
                sh $3, 4($4)
                sb $3, 7($4)
                lw $8, 0($4)
                lh $9, 4($4)
                lhu $10, 4($4)
                lb $11, 7($4)
                lbu $12, 7($4)
                lw $13, 0($5)
                lw $0, 0($4)
                lb $0, 7($4)
                lui $21, 0x8000
                or $21, $21, $4
                lw $14, 0($21)
                lui $22, 0x0020
                or $22, $22, $4
                lw $15, 0($22)
                lwl $16, 1($4)
                lwr $16, 4($4)
                lwl $17, 3($4)
                lwr $17, 0($4)
                swl $2, 9($4)
                swr $2, 14($4)
                lw $18, 8($4)
                lw $19, 12($4)
                sw $2, -4($4)
                lw $20, -4($4)
                b done
                nop

# A store into its own loop block: the first pass writes "addiu $8, $8, 16" over the word
# that added 1, and the second pass runs the new word.
        .globl self_modify
self_modify:    lui $21, %hi(self_modify_word)
                addiu $21, $21, %lo(self_modify_word)
                lui $22, 0x2508
                ori $22, $22, 0x0010
                addiu $9, $0, 2
self_modify_word:
                addiu $8, $8, 1
                sw $22, 0($21)
                addiu $9, $9, -1
                bne $9, $0, self_modify_word
                nop
                b done
                nop

        .globl branches
branches:       beq $2, $3, 1f
                addiu $8, $8, 1
                addiu $9, $9, 1
1:              bne $2, $3, 2f
                addiu $2, $2, 1
                addiu $10, $10, 1
2:              blez $2, 3f
                addiu $11, $11, 1
                addiu $12, $12, 1
3:              bgtz $3, 4f
                nop
                addiu $13, $13, 1
4:              bltz $3, 5f
                addiu $3, $3, -1
                addiu $14, $14, 1
5:              bgez $3, 6f
                nop
                addiu $15, $15, 1
6:              bltzal $2, 7f
                addiu $16, $31, 0
                addiu $17, $17, 1
7:              bgezal $2, 8f
                addiu $18, $31, 0
                addiu $19, $19, 1
8:              beq $5, $5, 9f
                addiu $20, $20, 1
                addiu $20, $20, 1
9:              bne $5, $5, 10f
                nop
                addiu $21, $21, 1
10:             addiu $22, $0, 4
                beq $22, $4, 11f
                nop
                addiu $23, $23, 1
11:             bne $22, $4, 12f
                nop
                addiu $24, $24, 1
12:             bgezal $0, 13f
                addiu $25, $31, 0
13:             bltzal $0, 14f
                addiu $26, $31, 0
14:             .word 0x07f00000 + ((15f - . - 4) >> 2)   # bltzal $31, 15f
                nop
                addiu $27, $27, 1
15:             b done
                nop

        .globl calls
calls:          jal 1f
                addiu $8, $31, 0
                addiu $9, $9, 1
                b 2f
                nop
1:              jr $31
                addiu $10, $10, 1
2:              lui $4, %hi(calls_callee)
                addiu $4, $4, %lo(calls_callee)
                jalr $5, $4
                addiu $11, $5, 0
                addiu $12, $12, 1
                b 4f
                nop
calls_callee:   jr $5
                addiu $13, $13, 1
4:              b done
                nop

# JALR with rd = rs: the recompiler jumps to the old rs and leaves the link in rd.
        .globl jalr_same
jalr_same:      lui $6, %hi(calls_self)
                addiu $6, $6, %lo(calls_self)
                .word 0x00c03009                # jalr $6, $6
                nop
        .globl jalr_same_link
jalr_same_link: b done
                nop
calls_self:     addiu $14, $6, 0
                jr $6
                nop

        .globl loop
loop:           addiu $8, $0, 100
1:              addu $9, $9, $8
                sll $10, $8, 2
                addiu $8, $8, -1
                bne $8, $0, 1b
                xor $11, $11, $10
                b done
                nop

        .globl syscall_mid
syscall_mid:    addiu $8, $8, 1
                syscall
                addiu $9, $9, 1
                beq $0, $0, 1f
                syscall
                addiu $10, $10, 1
1:              addiu $11, $11, 1
                break
                b done
                nop

# The exception handler the tests copy to the vector at 0x80: counts in $7 and returns past the
# instruction that raised (past the delay slot when it was one).
        .globl handler
handler:        mfc0 $26, $13
                mfc0 $27, $14
                addiu $7, $7, 1
                bgez $26, 1f
                addiu $27, $27, 4
                addiu $27, $27, 4
1:              jr $27
                rfe
        .globl handler_end
handler_end:    nop
