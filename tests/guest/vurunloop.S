# vu-run's fixture of a loop: raw pairs (lower word, then upper word), each with its mnemonic;
# tests/core/vu/VuAssemblerTest.cpp checks the words against the encoder. VI01 counts 100 rounds
# down in a body that the IBNE enters in the middle of the first block, so the program is a loop
# of two blocks and its end; the IADD before the IBNE writes no VI, so that it tests the new count.
        .text
        .globl vurunloop
vurunloop:
        .word 0x10010064, 0x000002ff    # IADDIU VI01, VI00, 100        | NOP
        .word 0x12010801, 0x000002ff    # ISUBIU VI01, VI01, 1          | NOP
        .word 0x80000030, 0x000002ff    # IADD VI00, VI00, VI00         | NOP
        .word 0x52000ffd, 0x000002ff    # IBNE VI00, VI01, -3           | NOP
        .word 0x8000033c, 0x000002ff    # MOVE (no fields)              | NOP
        .word 0x8000033c, 0x400002ff    # MOVE (no fields)              | NOP, E bit
        .word 0x8000033c, 0x000002ff    # MOVE (no fields)              | NOP
