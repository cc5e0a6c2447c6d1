# The memory-map tests' own minimal BIOS program, placed at the start of a 4 MB image and run
# from the reset vector 0xbfc00000: it prints through the program-output port (SIO_TXFIFO) by
# bytes and by one word, stores into RAM through the cached kernel segment, reads it back
# through the uncached one, and stops at BREAK. Position independent: no absolute code addresses.
        .set noreorder
        .set noat
        .set nomacro
        .text

        .globl fakebios_start
fakebios_start: lui $8, 0xb000
                ori $8, $8, 0xf180          # SIO_TXFIFO through kseg1
                addiu $9, $0, 0x62          # 'b'
                sb $9, 0($8)
                addiu $9, $0, 0x6f          # 'o'
                sb $9, 0($8)
                sb $9, 0($8)
                addiu $9, $0, 0x74          # 't'
                sb $9, 0($8)
                addiu $9, $0, 0x0d          # carriage return, then line feed: one line end
                sb $9, 0($8)
                addiu $9, $0, 0x0a
                sb $9, 0($8)
                lui $9, 0x0a21              # "ok!\n" as one word, lowest byte first
                ori $9, $9, 0x6b6f
                sw $9, 0($8)
                lui $10, 0x8010             # RAM 0x00100000 through kseg0
                addiu $11, $0, 0x1234
                sw $11, 0($10)
                lui $10, 0xa010             # the same byte through kseg1
                lw $2, 0($10)
                break
