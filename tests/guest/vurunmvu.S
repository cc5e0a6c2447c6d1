# vu-run's fixture for the VU recompiler: a micro program of VI arithmetic and an I-bit pair as raw
# pairs (lower word, then upper word), each with its mnemonic; tests/core/vu/VuAssemblerTest.cpp
# checks the words against the encoder. It ends with VI01 0x21, VI02 0x42, VI03 0x41, VI04 0x61
# and I = pi, after five pairs.
        .text
        .globl vurunmvu
vurunmvu:
        .word 0x10010021, 0x000002ff    # IADDIU VI01, VI00, 0x21       | NOP
        .word 0x800108b0, 0x000002ff    # IADD VI02, VI01, VI01         | NOP
        .word 0x40490fdb, 0x800002ff    # I = 0x40490fdb                | NOP, I bit
        .word 0x12031001, 0x400002ff    # ISUBIU VI03, VI02, 1          | NOP, E bit
        .word 0x80011935, 0x000002ff    # IOR VI04, VI03, VI01          | NOP
