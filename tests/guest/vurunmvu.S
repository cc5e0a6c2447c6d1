# vu-run's fixture for the VU recompiler: a micro program of FMAC and VI arithmetic and an I-bit
# pair as raw pairs (lower word, then upper word), each with its mnemonic;
# tests/core/vu/VuAssemblerTest.cpp checks the words against the encoder. It ends with VI01 0x21,
# VI02 0x42, VI03 0x41, VI04 0x61, I = pi, VF03 = VF01 + VF02, VF04.xy = VF03.xy x VF02.x and
# VF05.w = VF01.w - VF02.w, after five pairs; the MUL waits three cycles for VF03.
        .text
        .globl vurunmvu
vurunmvu:
        .word 0x10010021, 0x01e208e8    # IADDIU VI01, VI00, 0x21       | ADD.xyzw VF03, VF01, VF02
        .word 0x800108b0, 0x01821918    # IADD VI02, VI01, VI01         | MULx.xy VF04, VF03, VF02
        .word 0x40490fdb, 0x800002ff    # I = 0x40490fdb                | NOP, I bit
        .word 0x12031001, 0x400002ff    # ISUBIU VI03, VI02, 1          | NOP, E bit
        .word 0x80011935, 0x0022096c    # IOR VI04, VI03, VI01          | SUB.w VF05, VF01, VF02
