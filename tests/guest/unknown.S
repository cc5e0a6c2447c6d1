# Words that no table knows, and class words whose slot is empty: all execute as nothing.
        .set noreorder
        .set noat
        .set nomacro
        .text

        # Every unused primary opcode, with all other bits set.
        .globl unk_primary
unk_primary:
                .word 0x4fffffff        # primary 19
                .word 0x77ffffff        # primary 29
                .word 0xc3ffffff        # primary 48
                .word 0xcbffffff        # primary 50
                .word 0xd3ffffff        # primary 52
                .word 0xd7ffffff        # primary 53
                .word 0xe3ffffff        # primary 56
                .word 0xebffffff        # primary 58
                .word 0xefffffff        # primary 59
                .word 0xf3ffffff        # primary 60
                .word 0xf7ffffff        # primary 61
                break
        # MMI function 2 with every register field set.
        .globl unk_mmi
unk_mmi:        .word 0x73ffffc2        # function 2, rs = rt = rd = 31, sa = 31
                break
        # COP1 with rs = 20 (W) and function 0.
        .globl unk_cop1_w
unk_cop1_w:     .word 0x46800000
                break
        # COP0 with rs = 1.
        .globl unk_cop0
unk_cop0:       .word 0x40200000
                break
