/* Guest test programs: the code at a fixed guest address, everything else out of the way at low
   addresses, so that the raw image is the .text section alone. */
SECTIONS
{
  .text 0x00100000 : { *(.text) }
  .data 0x00000000 : { *(.data) *(.bss) }
  .reginfo 0x00000100 : { *(.reginfo) }
}
