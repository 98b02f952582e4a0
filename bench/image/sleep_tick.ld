/* The idle image: the sixteen words of the system exceptions' vector table at 0, code after it,
   stack at the top of the first 8 KiB of RAM. RAM holds only what the code sets itself. */
ENTRY(Reset_Handler)

MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 1M
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 256K
}

SECTIONS
{
  .vectors : { KEEP(*(.vectors)) } > FLASH
  .text : { *(.text*) *(.rodata*) } > FLASH
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.ARM.attributes) }
  ASSERT(SIZEOF(.vectors) == 64, "the vector table must be sixteen words at 0")
}
