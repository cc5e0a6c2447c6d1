# vu-run's fixture: a VU1 micro program as raw pairs (lower word, then upper word), each with its
# mnemonic; tests/core/vu/VuAssemblerTest.cpp checks the words against the encoder. With
# vurundata.bin as data memory it loads (1, 2, 3, 4), kicks the 32-byte packet at quadword 0 to
# path 1 and doubles the vector.
        .text
        .globl vurun
vurun:
        .word 0x01e10001, 0x000002ff    # LQ.xyzw VF01, 1(VI00)         | NOP
        .word 0x10020012, 0x000002ff    # IADDIU VI02, VI00, 0x12       | NOP
        .word 0x800006fc, 0x000002ff    # XGKICK VI00                   | NOP
        .word 0x8000033c, 0x41e108a8    # MOVE (no fields)              | ADD.xyzw VF02, VF01, VF01, E bit
        .word 0x8000033c, 0x000002ff    # MOVE (no fields)              | NOP
