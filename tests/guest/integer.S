# Arithmetic, logic, shifts and moves: one snippet per label, each ending in BREAK. The tests
# set the registers before and check them after.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl int_addiu
int_addiu:      addiu $2, $0, -1
                break
        .globl int_ori
int_ori:        ori $2, $0, 0xffff
                break
        .globl int_addu
int_addu:       addu $2, $3, $4
                break
        .globl int_add
int_add:        add $2, $3, $4
                break
        .globl int_subu
int_subu:       subu $2, $3, $4
                break
        .globl int_sub
int_sub:        sub $2, $3, $4
                break
        .globl int_daddu
int_daddu:      daddu $2, $3, $4
                break
        .globl int_dadd
int_dadd:       dadd $2, $3, $4
                break
        .globl int_dsubu
int_dsubu:      dsubu $2, $3, $4
                break
        .globl int_dsub
int_dsub:       dsub $2, $3, $4
                break
        .globl int_addi_plus1
int_addi_plus1: addi $2, $3, 1
                break
        .globl int_addi_minus1
int_addi_minus1: addi $2, $3, -1
                break
        .globl int_daddi
int_daddi:      daddi $2, $3, -1
                break
        .globl int_daddiu
int_daddiu:     daddiu $2, $3, -1
                break
        .globl int_and
int_and:        and $2, $3, $4
                break
        .globl int_or
int_or:         or $2, $3, $4
                break
        .globl int_xor
int_xor:        xor $2, $3, $4
                break
        .globl int_nor
int_nor:        nor $2, $3, $4
                break
        .globl int_slt
int_slt:        slt $2, $3, $4
                break
        .globl int_sltu
int_sltu:       sltu $2, $3, $4
                break
        .globl int_slti
int_slti:       slti $2, $3, -1
                break
        .globl int_sltiu
int_sltiu:      sltiu $2, $3, -1
                break
        .globl int_andi
int_andi:       andi $2, $3, 0xffff
                break
        .globl int_xori
int_xori:       xori $2, $3, 0x8000
                break
        .globl int_lui
int_lui:        lui $2, 0x8000
                break
        .globl int_sll
int_sll:        sll $2, $3, 4
                break
        .globl int_srl0
int_srl0:       srl $2, $3, 0
                break
        .globl int_srl4
int_srl4:       srl $2, $3, 4
                break
        .globl int_sra
int_sra:        sra $2, $3, 4
                break
        .globl int_sllv
int_sllv:       sllv $2, $3, $4
                break
        .globl int_srlv
int_srlv:       srlv $2, $3, $4
                break
        .globl int_srav
int_srav:       srav $2, $3, $4
                break
        .globl int_dsll
int_dsll:       dsll $2, $3, 31
                break
        .globl int_dsrl
int_dsrl:       dsrl $2, $3, 4
                break
        .globl int_dsra
int_dsra:       dsra $2, $3, 4
                break
        .globl int_dsll32
int_dsll32:     dsll32 $2, $3, 4
                break
        .globl int_dsrl32
int_dsrl32:     dsrl32 $2, $3, 0
                break
        .globl int_dsra32
int_dsra32:     dsra32 $2, $3, 0
                break
        .globl int_dsllv
int_dsllv:      dsllv $2, $3, $4
                break
        .globl int_dsrlv
int_dsrlv:      dsrlv $2, $3, $4
                break
        .globl int_dsrav
int_dsrav:      dsrav $2, $3, $4
                break
        .globl int_movz
int_movz:       movz $2, $3, $4
                break
        .globl int_movn
int_movn:       movn $2, $3, $4
                break
        .globl int_mtsa_mfsa
int_mtsa_mfsa:  mtsa $3
                mfsa $2
                break
        .globl int_mtsab
int_mtsab:      mtsab $3, 5
                break
        .globl int_mtsah
int_mtsah:      mtsah $3, 1
                break
        .globl int_r0_targets
int_r0_targets: addiu $0, $0, 5
                lui $0, 1
                or $0, $3, $3
                dsll32 $0, $3, 0
                mult $0, $3, $3
                break
