/* The compute workload image: a two-word vector table at 0, code after it, stack at the top of
   the first 8 KiB of RAM. Nothing is initialised in RAM. */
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
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.ARM.attributes) }
  ASSERT(SIZEOF(.vectors) == 8, "the vector table must be two words at 0")
}
